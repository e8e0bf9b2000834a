// Customer-service analytics use case: the host class, its operations and the area relabelling.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/usecases/queuedesk.hpp"

namespace orv::pyb {

namespace {

Value id_set(const Map& ids) { return Value::set(ids.keys()); }

}  // namespace

ORV_BINDER(87, queuedesk) {
  auto uc = m.def_submodule("usecases");
  const char* module = "orvane_analytics.post_processing.usecases.queuedesk";
  using UC = usecases::CustomerServiceUseCase;

  // The relabelled detections come back as a new list; the caller's list is left as it was.
  uc.def(
      "assign_person_by_area",
      [](const Value& detections, const Value& customer_areas, const Value& staff_areas) {
        Value out = detections;
        usecases::assign_person_by_area(out, customer_areas, staff_areas);
        return out;
      },
      py::arg("detections"), py::arg("customer_areas"), py::arg("staff_areas"));

  auto cls = bind_use_case<UC, BaseProcessor>(uc, "CustomerServiceUseCase", module);
  cls.doc() = "Customer service analytics with comprehensive business intelligence.";
  cls.def_free("get_config_schema", [](const UC& self) { return self.get_config_schema(); });
  cls.def_free("create_default_config", [](const UC& self, py::kwargs overrides) {
    Map m;
    for (auto [k, v] : overrides) m.set(to_value(k), to_value(v));
    return self.create_default_config(m);
  });
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !PyDict_Check(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) + ")");
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(data, config, context, to_value(stream_info)));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());

  cls.def("_extract_detections", &UC::_extract_detections, py::arg("data"));
  cls.def(
      "_categorize_detections",
      [](const UC& self, const Value& d, const Value& s, const Value& c) {
        auto [staff, customers] = self._categorize_detections(d, s, c);
        return Value::tuple({staff, customers});
      },
      py::arg("detections"), py::arg("staff_categories"), py::arg("customer_categories"));
  cls.def("_analyze_area_occupancy", &UC::_analyze_area_occupancy, py::arg("staff_detections"),
          py::arg("customer_detections"), py::arg("config"));
  cls.def("_count_people_in_area", &UC::_count_people_in_area, py::arg("detections"), py::arg("polygon"));
  cls.def("_analyze_service_interactions", &UC::_analyze_service_interactions, py::arg("staff_detections"),
          py::arg("customer_detections"), py::arg("config"));
  cls.def("_calculate_service_quality", &UC::_calculate_service_quality, py::arg("nearby_customers"));
  cls.def("_analyze_customer_journeys", &UC::_analyze_customer_journeys, py::arg("customer_detections"),
          py::arg("config"));
  cls.def("_analyze_single_customer_journey", &UC::_analyze_single_customer_journey, py::arg("detections"),
          py::arg("config"));
  cls.def("_analyze_staff_utilization", &UC::_analyze_staff_utilization, py::arg("staff_detections"),
          py::arg("service_interactions"), py::arg("config"));
  cls.def("_calculate_business_metrics", &UC::_calculate_business_metrics, py::arg("area_analysis"),
          py::arg("service_interactions"), py::arg("customer_analytics"), py::arg("staff_analytics"),
          py::arg("config"));
  cls.def("_calculate_area_utilization", &UC::_calculate_area_utilization, py::arg("area_analysis"),
          py::arg("config"));
  cls.def("_calculate_attention_score", &UC::_calculate_attention_score, py::arg("service_interactions"),
          py::arg("total_customers"));
  cls.def("_identify_peak_areas", &UC::_identify_peak_areas, py::arg("area_analysis"));
  cls.def("_identify_optimization_opportunities", &UC::_identify_optimization_opportunities,
          py::arg("area_analysis"), py::arg("staff_analytics"));
  cls.def("_calculate_overall_performance_score", &UC::_calculate_overall_performance_score, py::arg("metrics"));
  cls.def("_check_alerts", &UC::_check_alerts, py::arg("area_analysis"), py::arg("service_interactions"),
          py::arg("business_metrics"), py::arg("config"));
  cls.def("_generate_insights", &UC::_generate_insights, py::arg("area_analysis"), py::arg("service_interactions"),
          py::arg("customer_analytics"), py::arg("staff_analytics"), py::arg("business_metrics"));
  cls.def("_generate_summary", &UC::_generate_summary, py::arg("staff_count"), py::arg("customer_count"),
          py::arg("interaction_count"), py::arg("alerts"));
  cls.def("_extract_predictions", &UC::_extract_predictions, py::arg("data"));
  cls.def_property_readonly("_global_customer_ids", [](const UC& self) { return id_set(self._global_customer_ids); });
  cls.def_property_readonly("_global_staff_ids", [](const UC& self) { return id_set(self._global_staff_ids); });
}

}  // namespace orv::pyb
