// Host classes of the abandoned-object and vehicle-monitoring use cases.
#include "binder.hpp"
#include "family_binding.hpp"
#include "orvane/usecases/fleetview.hpp"
#include "orvane/usecases/leftbehind.hpp"

namespace orv::pyb {

ORV_BINDER(85, leftfleet) {
  auto uc = m.def_submodule("usecases");
  bind_member<usecases::AbandonedObjectDetectionUseCase>(uc);
  auto vehicles = bind_member<usecases::VehicleMonitoringUseCase>(uc);
  vehicles.def_free(
      "_normalize_yolo_results",
      [](const usecases::VehicleMonitoringUseCase&, const Value& data, const Value& index_to_category) {
        return usecases::VehicleMonitoringUseCase::normalize_yolo_results(data, index_to_category);
      },
      py::arg("data"), py::arg("index_to_category") = py::none());
}

}  // namespace orv::pyb
