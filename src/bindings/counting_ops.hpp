// Host operations shared by the bindings of people counting and the zone use cases.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "media_binding.hpp"
#include "orvane/core/errors.hpp"

namespace orv::pyb {

namespace counting_ops {

inline std::int64_t exact_int(py::handle h, const char* name) {
  require_exact(h, &PyLong_Type, name, "int");
  return h.cast<std::int64_t>();
}

inline std::string exact_str(py::handle h, const char* name) {
  require_exact(h, &PyUnicode_Type, name, "str");
  return h.cast<std::string>();
}

// The operations of people counting and the zone use cases built on it: intake, configuration,
// frame numbering, counts, zones, inspection and resets. `stream_info_checked`: `process` raises
// TypeError for stream information that is neither a dict nor None, else the use case answers it.
template <class UC, class Cls>
void bind_counting_operations(Cls& cls, bool stream_info_checked = true) {
  cls.def(
      "process",
      [stream_info_checked](UC& self, const Value& data, const Value& config, const Value& context,
                            py::handle stream_info) {
        if (stream_info_checked && !stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(
            data, config, context, stream_info_checked ? to_value(stream_info) : to_value_lenient(stream_info)));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def_free("get_config_schema", [](const UC& self) { return self.get_config_schema(); });
  cls.def_free("create_default_config", [](const UC& self, py::kwargs overrides) {
    Map m;
    for (auto [k, v] : overrides) m.set(to_value(k), to_value(v));
    return self.create_default_config(m);
  });
  cls.def_readonly("CASE_TYPE", &UC::CASE_TYPE);
  cls.def_readonly("CASE_VERSION", &UC::CASE_VERSION);
  helper_property<UC>(cls, "smoothing_tracker", &UC::smoothing_tracker);
  cls.def_property_readonly("current_incident_end_timestamp",
                            [](const UC& self) { return self.current_incident_end_timestamp; });

  cls.def_readwrite("_track_merge_iou_threshold", &UC::_track_merge_iou_threshold,
                    "Overlap (IoU) at which a new track id joins a track lost within the merge window.");
  cls.def_readwrite("_track_merge_time_window", &UC::_track_merge_time_window,
                    "Seconds (on the stream's clock) within which a lost track can take a new track id.");
  cls.def("get_total_count", &UC::get_total_count);
  cls.def("get_current_frame_count", &UC::get_current_frame_count);
  cls.def("get_total_frames_processed", &UC::get_total_frames_processed);
  cls.def("set_global_frame_offset",
          [](UC& self, py::handle offset) { self.set_global_frame_offset(exact_int(offset, "offset")); },
          py::arg("offset"));
  cls.def("get_global_frame_offset", &UC::get_global_frame_offset);
  cls.def("update_global_frame_offset",
          [](UC& self, py::handle n) { self.update_global_frame_offset(exact_int(n, "frames_in_chunk")); },
          py::arg("frames_in_chunk"));
  cls.def_free("get_global_frame_id",
          [](const UC&, py::handle id) { return UC::get_global_frame_id(exact_str(id, "local_frame_id")); },
          py::arg("local_frame_id"));
  cls.def("get_frame_info", &UC::get_frame_info);
  cls.def("reset_frame_counter", &UC::reset_frame_counter);
  cls.def("get_track_ids_info", &UC::get_track_ids_info);
  cls.def("get_tracking_debug_info", &UC::get_tracking_debug_info);
  cls.def("reset_tracking_state", [](UC& self) { self.reset_tracking_state(); });
  cls.def("clear_current_frame_tracking", &UC::clear_current_frame_tracking);
  cls.def(
      "clear_expired_tracks",
      [](UC& self, py::handle age) {
        if (!PyFloat_Check(age.ptr()) && !(PyLong_Check(age.ptr()) && !PyBool_Check(age.ptr())))
          type_error("Argument 'max_age_seconds' has incorrect type (expected float, got " + py_type_name(age) + ")");
        return self.clear_expired_tracks(age.cast<double>());
      },
      py::arg("max_age_seconds") = 300.0);
  cls.def("get_zone_tracking_info", [](const UC& self) { return self.get_zone_tracking_info(); });
  cls.def("get_zone_current_count",
          [](const UC& self, py::handle z) { return self.get_zone_current_count(exact_str(z, "zone_name")); },
          py::arg("zone_name"));
  cls.def("get_zone_total_count",
          [](const UC& self, py::handle z) { return self.get_zone_total_count(exact_str(z, "zone_name")); },
          py::arg("zone_name"));
  cls.def("get_all_zone_counts", &UC::get_all_zone_counts);
}

}  // namespace counting_ops

}  // namespace orv::pyb
