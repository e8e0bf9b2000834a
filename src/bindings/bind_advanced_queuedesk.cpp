// Advanced customer-service analytics use case: the host class and its kept state.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/advanced_queuedesk.hpp"

namespace orv::pyb {

ORV_BINDER(88, advanced_queuedesk) {
  auto uc = m.def_submodule("usecases");
  using UC = usecases::AdvancedCustomerServiceUseCase;
  auto cls = bind_use_case<UC, usecases::CustomerServiceUseCase>(uc, "AdvancedCustomerServiceUseCase",
                                                       "orvane_analytics.post_processing.usecases.advanced_queuedesk");
  cls.doc() = "Advanced customer service analytics with journey analysis.";
  cls.attr("JOURNEY_STATES") = to_python(UC::journey_states());
  cls.def_property_readonly("customer_occupancy", [](const UC& self) { return Value(self.customer_occupancy); });
  cls.def_property_readonly("staff_occupancy", [](const UC& self) { return Value(self.staff_occupancy); });
  cls.def_property_readonly("service_occupancy", [](const UC& self) { return Value(self.service_occupancy); });
  cls.def_property_readonly("customer_journey", [](const UC& self) { return Value(self.customer_journey); });
  cls.def_property_readonly("staff_availability", [](const UC& self) { return Value(self.staff_availability); });
  cls.def_property_readonly("peak_occupancy", [](const UC& self) { return Value(self.peak_occupancy); });
  cls.def_property_readonly("completed_journeys", [](const UC& self) { return self.completed_journeys; });
}

}  // namespace orv::pyb
