// Intrusion and proximity detection: the host classes with their public operations.
#include <type_traits>

#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "counting_ops.hpp"
#include "framework.hpp"
#include "orvane/usecases/nearwatch.hpp"
#include "orvane/usecases/zonebreach.hpp"

namespace orv::pyb {

namespace {

// The zone use cases' operations: those of people counting, the tracking start and the metrics
// and prediction steps.
template <class UC, class Cls>
void bind_zone_operations(Cls& cls) {
  // Proximity answers stream information of a wrong kind with an error result.
  counting_ops::bind_counting_operations<UC>(cls, !std::is_same_v<UC, usecases::ProximityUseCase>);
  cls.def("_get_tracking_start_time", &UC::_get_tracking_start_time);
  cls.def("_set_tracking_start_time", &UC::_set_tracking_start_time);
  cls.def("_calculate_metrics",
          [](UC& self, const Value& summary, const Value& zones, const Value& config, const Value& context) {
            Value s = summary;
            return self._calculate_metrics(s, zones, config, context);
          },
          py::arg("counting_summary"), py::arg("zone_analysis"), py::arg("config"), py::arg("context"));
  cls.def("_extract_predictions", [](const UC& self, const Value& data) { return self._extract_predictions(data); },
          py::arg("data"));
  cls.def_free("_normalize_prediction", [](const UC&, const Value& item) { return UC::_normalize_prediction(item); },
          py::arg("item"));
}

// A zone use case's host class with its shared operations.
template <class UC>
auto bind_zone_case(py::module_& uc, const char* name, const char* module, const char* doc) {
  auto cls = bind_use_case<UC, BaseProcessor>(uc, name, module);
  cls.doc() = doc;
  bind_zone_operations<UC>(cls);
  return cls;
}

}  // namespace

ORV_BINDER(86, zones) {
  auto uc = m.def_submodule("usecases");
  {
    using UC = usecases::IntrusionUseCase;
    auto cls = bind_zone_case<UC>(uc, "IntrusionUseCase", "orvane_analytics.post_processing.usecases.zonebreach",
                                  "Intrusion Detection use case with zone analysis and alerting.");
    cls.def("get_global_unique_person_count", &UC::get_global_unique_person_count);
    cls.def("get_global_tracking_debug_info", &UC::get_global_tracking_debug_info);
  }
  {
    using UC = usecases::ProximityUseCase;
    auto cls = bind_zone_case<UC>(uc, "ProximityUseCase", "orvane_analytics.post_processing.usecases.nearwatch",
                                  "Proximity Detection use case with zone analysis and alerting.");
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
  }
}

}  // namespace orv::pyb
