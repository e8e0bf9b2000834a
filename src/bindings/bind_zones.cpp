// Intrusion and proximity detection: the host classes with their public operations.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/usecases/nearwatch.hpp"
#include "orvane/usecases/zonebreach.hpp"

namespace orv::pyb {

namespace {

std::int64_t exact_int(py::handle h, const char* name) {
  require_exact(h, &PyLong_Type, name, "int");
  return h.cast<std::int64_t>();
}

std::string exact_str(py::handle h, const char* name) {
  require_exact(h, &PyUnicode_Type, name, "str");
  return h.cast<std::string>();
}

// The operations the zone use cases share with people counting: intake, configuration, frame
// numbering, counts, zones, inspection and resets.
template <class UC, class Cls>
void bind_zone_operations(Cls& cls) {
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
        return self.process(data, config, context, to_value(stream_info));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def("get_config_schema", [](const UC& self) { return self.get_config_schema(); });
  cls.def("create_default_config", [](const UC& self, py::kwargs overrides) {
    Map m;
    for (auto [k, v] : overrides) m.set(to_value(k), to_value(v));
    return self.create_default_config(m);
  });
  cls.def_readonly("CASE_TYPE", &UC::CASE_TYPE);
  cls.def_readonly("CASE_VERSION", &UC::CASE_VERSION);
  cls.def_property_readonly("current_incident_end_timestamp",
                            [](const UC& self) { return self.current_incident_end_timestamp; });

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
  cls.def("get_global_frame_id",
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
  cls.def("_get_tracking_start_time", &UC::_get_tracking_start_time);
  cls.def("_set_tracking_start_time", &UC::_set_tracking_start_time);
}

}  // namespace

ORV_BINDER(86, zones) {
  auto uc = m.def_submodule("usecases");
  {
    using UC = IntrusionUseCase;
    auto cls = bind_use_case<UC, BaseProcessor>(uc, "IntrusionUseCase",
                                                "orvane_analytics.post_processing.usecases.zonebreach");
    cls.doc() = "Intrusion Detection use case with zone analysis and alerting.";
    bind_zone_operations<UC>(cls);
    cls.def("get_global_unique_person_count", &UC::get_global_unique_person_count);
    cls.def("get_global_tracking_debug_info", &UC::get_global_tracking_debug_info);
    cls.def("_calculate_metrics",
            [](UC& self, const Value& summary, const Value& zones, const Value& config, const Value& context) {
              Value s = summary;
              return self._calculate_metrics(s, zones, config, context);
            },
            py::arg("counting_summary"), py::arg("zone_analysis"), py::arg("config"), py::arg("context"));
    cls.def("_extract_predictions", [](const UC& self, const Value& data) { return self._extract_predictions(data); },
            py::arg("data"));
    cls.def("_normalize_prediction", [](const UC&, const Value& item) { return UC::_normalize_prediction(item); },
            py::arg("item"));
  }
  {
    using UC = ProximityUseCase;
    auto cls = bind_use_case<UC, BaseProcessor>(uc, "ProximityUseCase",
                                                "orvane_analytics.post_processing.usecases.nearwatch");
    cls.doc() = "Proximity Detection use case with zone analysis and alerting.";
    bind_zone_operations<UC>(cls);
    cls.def_readonly("_total_proximity_count", &UC::_total_proximity_count);
    cls.def_property_readonly("_last_frame_proximity_pairs",
                              [](const UC& self) { return Value::set(self._last_frame_proximity_pairs.keys()); });
    cls.def_property_readonly("_observed_proximity_pairs",
                              [](const UC& self) { return Value::set(self._observed_proximity_pairs.keys()); });
    cls.def_property(
        "_proximity_iou_duplicate_threshold",
        [](const UC& self) -> py::object {
          if (self._proximity_iou_duplicate_threshold.is_null())
            throw py::attribute_error("'ProximityUseCase' object has no attribute '_proximity_iou_duplicate_threshold'");
          return py::cast(self._proximity_iou_duplicate_threshold);
        },
        [](UC& self, const Value& v) { self._proximity_iou_duplicate_threshold = v; });
    auto stream = [](py::handle stream_info) {
      if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
        type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
      return to_value(stream_info);
    };
    cls.def("_count_proximity_events_by_expanded_bbox",
            [stream](UC& self, const Value& detections, const Value& config, py::handle stream_info) {
              return self._count_proximity_events_by_expanded_bbox(detections, config, stream(stream_info));
            },
            py::arg("detections"), py::arg("config"), py::arg("stream_info") = py::none());
    cls.def("_count_proximity_events",
            [stream](UC& self, const Value& detections, const Value& config, py::handle stream_info) {
              return self._count_proximity_events(detections, config, stream(stream_info));
            },
            py::arg("detections"), py::arg("config"), py::arg("stream_info") = py::none());
    cls.def("_get_meters_per_pixel",
            [stream](const UC& self, const Value& config, py::handle stream_info) {
              return self._get_meters_per_pixel(config, stream(stream_info));
            },
            py::arg("config"), py::arg("stream_info") = py::none());
    cls.def("_nms_by_iou", [](const UC& self, const Value& detections, double t) { return self._nms_by_iou(detections, t); },
            py::arg("detections"), py::arg("iou_threshold"));
    cls.def("_calculate_metrics",
            [](UC& self, const Value& summary, const Value& zones, const Value& config, const Value& context) {
              Value s = summary;
              return self._calculate_metrics(s, zones, config, context);
            },
            py::arg("counting_summary"), py::arg("zone_analysis"), py::arg("config"), py::arg("context"));
    cls.def("_extract_predictions", [](const UC& self, const Value& data) { return self._extract_predictions(data); },
            py::arg("data"));
    cls.def("_normalize_prediction", [](const UC&, const Value& item) { return UC::_normalize_prediction(item); },
            py::arg("item"));
  }
}

}  // namespace orv::pyb
