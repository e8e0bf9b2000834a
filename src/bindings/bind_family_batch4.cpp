// Host classes of the face-emotion, solar-panel, pipeline, histopathology, traffic-sign,
// weld-defect and shelf-inventory use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members4.hpp"

namespace orv::pyb {

ORV_BINDER(84, family_batch4) {
  using namespace usecases;
  auto uc = m.def_submodule("usecases");
  bind_member<FaceEmotionUseCase>(uc);
  bind_member<SolarPanelUseCase>(uc);
  bind_member<PipelineDetectionUseCase>(uc);
  bind_member<HistopathologicalCancerDetectionUseCase>(uc).def(
      "_generate_insights",
      [](const HistopathologicalCancerDetectionUseCase& self, const Value& summary, const Value& config) {
        return Value(self.cell_insights(summary, config));
      },
      py::arg("summary"), py::arg("config"));
  bind_member<TrafficSignMonitoringUseCase>(
      uc,
      "Main entry point for traffic sign post-processing.\n"
      "Applies category mapping, smoothing, counting, alerting, and summary generation.");
  bind_member<WeldDefectUseCase>(uc);
  bind_member<ShelfInventoryUseCase>(uc);
}

}  // namespace orv::pyb
