// The multi-object tracker and its settings.
#include "binder.hpp"
#include "convert.hpp"
#include "orvane/tracker/advanced_tracker.hpp"

namespace orv::pyb {

namespace {

// The tracker's answer as host objects: each detection a copy of the caller's map with
// "track_id" set. Plain maps are copied as they are (their leaves shared), others converted.
py::list tracked(py::handle given, const List& read, const std::vector<std::int64_t>& ids) {
  static auto* track_id = new py::object(host_text("track_id"));
  PyObject* src = given.ptr();
  const bool list = PyList_CheckExact(src), tuple = PyTuple_CheckExact(src);
  const bool aligned = (list && static_cast<std::size_t>(PyList_GET_SIZE(src)) == read.size()) ||
                       (tuple && static_cast<std::size_t>(PyTuple_GET_SIZE(src)) == read.size());
  py::list host(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const Value id = ids[i] != 0 ? Value(ids[i]) : Value();
    py::object d;
    if (aligned) {
      const auto at = static_cast<Py_ssize_t>(i);
      PyObject* item = list ? PyList_GET_ITEM(src, at) : PyTuple_GET_ITEM(src, at);
      if (PyDict_CheckExact(item)) d = copy_plain(item);
    }
    if (d) {
      if (PyDict_SetItem(d.ptr(), track_id->ptr(), to_python(id).ptr()) != 0) throw py::error_already_set();
    } else {
      Value m = read[i];
      m.mut_map().set("track_id", id);
      d = to_python(m);
    }
    PyList_SET_ITEM(host.ptr(), static_cast<Py_ssize_t>(i), d.release().ptr());
  }
  return host;
}

}  // namespace

ORV_BINDER(50, tracker) {
  using orv::tracker::AdvancedTracker;
  using orv::tracker::TrackerConfig;
  auto sm = m.def_submodule("tracker", "Multi-object tracker");

  const TrackerConfig d;
  py::class_<TrackerConfig>(sm, "TrackerConfig")
      .def(py::init([](double high, double low, double fresh, std::int64_t buffer, double match,
                       double low_match, double new_match, bool fuse, double confirm,
                       double occluded, double lost_margin) {
             TrackerConfig c;
             c.track_high_thresh = high;
             c.track_low_thresh = low;
             c.new_track_thresh = fresh;
             c.track_buffer = buffer;
             c.match_thresh = match;
             c.low_match_thresh = low_match;
             c.new_match_thresh = new_match;
             c.fuse_score = fuse;
             c.confirm_score = confirm;
             c.occluded_track_thresh = occluded;
             c.lost_margin = lost_margin;
             c.validate();
             return c;
           }),
           py::arg("track_high_thresh") = d.track_high_thresh,
           py::arg("track_low_thresh") = d.track_low_thresh,
           py::arg("new_track_thresh") = d.new_track_thresh,
           py::arg("track_buffer") = d.track_buffer, py::arg("match_thresh") = d.match_thresh,
           py::arg("low_match_thresh") = d.low_match_thresh,
           py::arg("new_match_thresh") = d.new_match_thresh, py::arg("fuse_score") = d.fuse_score,
           py::arg("confirm_score") = d.confirm_score,
           py::arg("occluded_track_thresh") = d.occluded_track_thresh,
           py::arg("lost_margin") = d.lost_margin)
      .def_readwrite("track_high_thresh", &TrackerConfig::track_high_thresh)
      .def_readwrite("track_low_thresh", &TrackerConfig::track_low_thresh)
      .def_readwrite("new_track_thresh", &TrackerConfig::new_track_thresh)
      .def_readwrite("track_buffer", &TrackerConfig::track_buffer)
      .def_readwrite("match_thresh", &TrackerConfig::match_thresh)
      .def_readwrite("low_match_thresh", &TrackerConfig::low_match_thresh)
      .def_readwrite("new_match_thresh", &TrackerConfig::new_match_thresh)
      .def_readwrite("fuse_score", &TrackerConfig::fuse_score)
      .def_readwrite("confirm_score", &TrackerConfig::confirm_score)
      .def_readwrite("occluded_track_thresh", &TrackerConfig::occluded_track_thresh)
      .def_readwrite("lost_margin", &TrackerConfig::lost_margin)
      .def("__repr__", &TrackerConfig::repr);

  py::class_<AdvancedTracker>(sm, "AdvancedTracker")
      .def(py::init<TrackerConfig>(), py::arg("tracker_config"))
      .def("update", [](AdvancedTracker& t, py::handle detections) {
             const Value read = to_value(detections);
             if (!read.is_sequence()) t.update(read);  // refuses it
             return tracked(detections, read.as_list(), t.update_ids(read.as_list()));
           }, py::arg("detections"))
      .def("reset", &AdvancedTracker::reset);
}

}  // namespace orv::pyb
