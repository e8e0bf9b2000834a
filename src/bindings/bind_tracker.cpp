// The multi-object tracker and its settings.
#include <algorithm>
#include <vector>

#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "orvane/core/host.hpp"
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

// The fields the tracker uses, read straight from the caller's dicts. Taken only where the
// converting way would read the same: every detection an exact dict of plain values (text, 64-bit
// integers, reals, booleans, None, and exact dicts, lists and tuples of them, not nested too
// deep) whose confidence is a number or None. Anything else answers false, and the caller goes
// the converting way, which gives the same result or raises the same error.
class DirectRead {
 public:
  explicit DirectRead(std::vector<orv::tracker::DetectionInput>& out) : out_(out) {}

  bool read(PyObject* detections, std::vector<py::object>& items) {
    const bool list = PyList_CheckExact(detections);
    if (!list && !PyTuple_CheckExact(detections)) return false;
    limit_ = std::min(max_depth(), kLimit);
    items.clear();
    out_.clear();
    items.reserve(static_cast<std::size_t>(Py_SIZE(detections)));
    // Sizes are read again each step: an interrupt's handler may run host code.
    for (Py_ssize_t i = 0; i < (list ? PyList_GET_SIZE(detections) : PyTuple_GET_SIZE(detections)); ++i) {
      check_interrupts();
      PyObject* d = list ? PyList_GET_ITEM(detections, i) : PyTuple_GET_ITEM(detections, i);
      if (!PyDict_CheckExact(d) || !plain(d, 1)) return false;
      orv::tracker::DetectionInput& in = out_.emplace_back();
      if (!detection(d, in)) return false;
      items.push_back(py::reinterpret_borrow<py::object>(d));
    }
    return true;
  }

 private:
  // Container depth the reading takes on (the list is depth 0); deeper values are converted.
  static constexpr int kLimit = 64;

  // Whether converting o gives a value without error, whatever it holds, and copy_plain() copies it.
  bool plain(PyObject* o, int depth) {
    PyTypeObject* t = Py_TYPE(o);
    if (t == &PyFloat_Type || t == &PyBool_Type || o == Py_None) return true;
    if (t == &PyUnicode_Type) {
      if (PyUnicode_IS_COMPACT_ASCII(o)) return true;
      Py_ssize_t n = 0;
      if (PyUnicode_AsUTF8AndSize(o, &n)) return true;
      PyErr_Clear();
      return false;
    }
    if (t == &PyLong_Type) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
      if (!overflow && !(v == -1 && PyErr_Occurred())) return true;
      PyErr_Clear();
      return false;
    }
    if (depth >= limit_) return false;
    if (t == &PyDict_Type) {
      PyObject *k, *v;
      Py_ssize_t pos = 0;
      while (PyDict_Next(o, &pos, &k, &v)) {
        if (!plain_scalar(k)) return false;
        if (!plain(k, depth + 1) || !plain(v, depth + 1)) return false;
      }
      return true;
    }
    if (t == &PyList_Type || t == &PyTuple_Type) {
      const bool tuple = t == &PyTuple_Type;
      const Py_ssize_t n = tuple ? PyTuple_GET_SIZE(o) : PyList_GET_SIZE(o);
      for (Py_ssize_t i = 0; i < n; ++i)
        if (!plain(tuple ? PyTuple_GET_ITEM(o, i) : PyList_GET_ITEM(o, i), depth + 1)) return false;
      return true;
    }
    return false;
  }

  // A plain number as the core reads it (an integer known to fit).
  static bool number(PyObject* o, double& x) {
    PyTypeObject* t = Py_TYPE(o);
    if (t == &PyFloat_Type) x = PyFloat_AS_DOUBLE(o);
    else if (t == &PyLong_Type) x = static_cast<double>(PyLong_AsLongLong(o));
    else if (t == &PyBool_Type) x = o == Py_True ? 1.0 : 0.0;
    else return false;
    return true;
  }

  // The keys read, made once.
  struct Keys {
    py::object confidence = host_text("confidence"), bounding_box = host_text("bounding_box"),
               bbox = host_text("bbox");
    py::object corners[4] = {host_text("xmin"), host_text("ymin"), host_text("xmax"), host_text("ymax")};
    py::object points[4] = {host_text("x1"), host_text("y1"), host_text("x2"), host_text("y2")};
  };
  static const Keys& keys() {
    static const auto* k = new Keys();
    return *k;
  }

  // The item under a text key (the dict's keys are of exact built-in types: no host code runs).
  static PyObject* field(PyObject* d, const py::object& key) {
    PyObject* v = PyDict_GetItemWithError(d, key.ptr());
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
  }

  bool detection(PyObject* d, orv::tracker::DetectionInput& in) {
    const Keys& k = keys();
    PyObject* conf = field(d, k.confidence);
    if (!conf || conf == Py_None) in.score = 1.0;  // a detection without a score is taken as certain
    else if (!number(conf, in.score)) return false;
    PyObject* box = field(d, k.bounding_box);
    if (!box) box = field(d, k.bbox);
    in.has_box = box && read_box(box, in.box);
    return true;
  }

  // The box forms a detector gives, read in place; the rarer ones are converted and read by the core.
  static bool read_box(PyObject* box, orv::tracker::Box& out) {
    PyObject* c[4] = {};
    PyTypeObject* t = Py_TYPE(box);
    if (t == &PyList_Type || t == &PyTuple_Type) {
      const bool tuple = t == &PyTuple_Type;
      if ((tuple ? PyTuple_GET_SIZE(box) : PyList_GET_SIZE(box)) < 4) return false;
      for (int k = 0; k < 4; ++k) c[k] = tuple ? PyTuple_GET_ITEM(box, k) : PyList_GET_ITEM(box, k);
    } else if (t != &PyDict_Type || !(all_of(box, keys().corners, c) || all_of(box, keys().points, c))) {
      const Value v = to_value(box);
      return orv::tracker::read_box_value(&v, out);
    }
    double x[4];
    for (int k = 0; k < 4; ++k)
      if (!number(c[k], x[k])) return false;
    return orv::tracker::make_box(x[0], x[1], x[2], x[3], out);
  }

  static bool all_of(PyObject* d, const py::object (&names)[4], PyObject* (&c)[4]) {
    for (int k = 0; k < 4; ++k)
      if (!(c[k] = field(d, names[k]))) return false;
    return true;
  }

  std::vector<orv::tracker::DetectionInput>& out_;
  int limit_ = 0;
};

// The tracker's answer for detections read directly: each a copy of the caller's dict with
// "track_id" set.
py::list tracked(const std::vector<py::object>& items, const std::vector<std::int64_t>& ids) {
  static auto* track_id = new py::object(host_text("track_id"));
  py::list host(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    py::object d = copy_plain(items[i]);
    if (!d) {  // changed by host code run meanwhile
      Value m = to_value(items[i]);
      d = to_python(m);
    }
    const Value id = ids[i] != 0 ? Value(ids[i]) : Value();
    if (PyDict_SetItem(d.ptr(), track_id->ptr(), to_python(id).ptr()) != 0) throw py::error_already_set();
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

  DeclaredClass<AdvancedTracker, std::shared_ptr<AdvancedTracker>>(sm, "AdvancedTracker")
      .def(py::init<TrackerConfig>(), py::arg("tracker_config"))
      .def_guarding("update", [](AdvancedTracker& t, py::handle detections) {
             StateGuard in_use(t, "AdvancedTracker", Access::change, "update()");
             // Host code run while the answer is made (a finaliser) may call the tracker again:
             // the identities are copied first.
             std::vector<orv::tracker::DetectionInput> direct;
             std::vector<py::object> items;
             if (DirectRead(direct).read(detections.ptr(), items)) {
               const std::vector<std::int64_t> ids = t.update_ids(direct);
               return tracked(items, ids);
             }
             const Value read = to_value(detections);
             if (!read.is_sequence()) t.update(read);  // refuses it
             const std::vector<std::int64_t> ids = t.update_ids(read.as_list());
             return tracked(detections, read.as_list(), ids);
           }, py::arg("detections"))
      .def("reset", &AdvancedTracker::reset);
}

}  // namespace orv::pyb
