// Zone tracks, line crossings and track movement statistics.
#include "binder.hpp"
#include "convert.hpp"
#include "exact_args.hpp"
#include "orvane/utils/pathkit.hpp"

namespace orv::pyb {

namespace {

// Detections must be plain dicts; a derived dict would pass the conversion unnoticed.
void refuse_derived_detections(py::handle results) {
  auto check_list = [](py::handle l) {
    for (py::handle d : l)
      if (PyDict_Check(d.ptr()) && !PyDict_CheckExact(d.ptr())) require_dict(d, "detection");
  };
  if (PyList_Check(results.ptr())) {
    check_list(results);
  } else if (PyDict_Check(results.ptr())) {
    PyObject *k, *v;
    Py_ssize_t pos = 0;
    while (PyDict_Next(results.ptr(), &pos, &k, &v))
      if (PyList_Check(v)) check_list(v);
  }
}

// The entries of the caller's history for the tracks of these frames: the only ones a call reads
// or changes, so a long history is neither converted nor written back whole.
Value history_of_frames(const Value& frames, py::dict history) {
  Map part;
  for (const auto& [key, frame] : frames.as_map()) {
    if (!frame.is_list()) continue;
    for (const Value& det : frame.as_list()) {
      const Value* tid = det.is_map() ? det.find("track_id") : nullptr;
      if (!tid || tid->is_null() || !tid->hashable() || part.contains(*tid)) continue;
      py::object k = to_python(*tid);
      PyObject* v = PyDict_GetItemWithError(history.ptr(), k.ptr());
      if (!v) {
        if (PyErr_Occurred()) throw py::error_already_set();
        continue;
      }
      part.set(*tid, to_value(v));
    }
  }
  return Value(std::move(part));
}

}  // namespace

ORV_BINDER(50, pathkit) {
  namespace u = orv::utils;
  auto sm = m.def_submodule("pathkit", "Tracking utilities for post-processing operations.");
  sm.def("track_objects_in_zone", [](py::object results, py::object zone) {
    require_list(zone, "zone_polygon");
    refuse_derived_detections(results);
    return u::track_objects_in_zone(to_value(results), to_value(zone));
  }, py::arg("results"), py::arg("zone_polygon"));
  sm.def("_is_detection_in_zone", [](py::object det, py::object zone) {
    require_dict(det, "detection");
    require_list(zone, "zone_polygon");
    return u::is_detection_in_zone(to_value(det), to_value(zone));
  }, py::arg("detection"), py::arg("zone_polygon"));
  sm.def("detect_line_crossings", [](py::object results, py::object line, py::object history) {
    require_dict(results, "results");
    require_list(line, "line_points");
    if (!history.is_none()) require_dict(history, "track_history");
    const Value frames = to_value(results);
    const Value points = to_value(line);
    Value out = u::detect_line_crossings(frames, points,
                                         history.is_none() ? Value() : history_of_frames(frames, history));
    py::object res = to_python(out);
    // A given history is the caller's map, its entries of these tracks updated in place, handed back.
    if (!history.is_none() && PyDict_Contains(res.ptr(), py::str("track_history").ptr()) == 1) {
      py::dict fresh = res["track_history"];
      for (auto item : fresh) history[item.first] = item.second;
      res["track_history"] = history;
    }
    return res;
  }, py::arg("results"), py::arg("line_points"), py::arg("track_history") = py::none());
  sm.def("analyze_track_movements", [](py::object results) {
    require_dict(results, "results");
    return u::analyze_track_movements(to_value(results));
  }, py::arg("results"));
  sm.def("filter_tracks_by_duration", [](py::object results, py::object min_duration) {
    require_dict(results, "results");
    require_exact(min_duration, &PyLong_Type, "min_duration", "int");
    return u::filter_tracks_by_duration(to_value(results), to_value(min_duration));
  }, py::arg("results"), py::arg("min_duration") = 5);
}

}  // namespace orv::pyb
