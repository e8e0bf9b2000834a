// Host classes of the detection family's use cases, every member declared in family_members.hpp.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::pyb {

ORV_BINDER(80, family) {
  using namespace usecases;
  auto uc = m.def_submodule("usecases");
  bind_member<LeakDetectionUseCase>(uc);
  bind_member<GasLeakDetectionUseCase>(uc);
#define ORV_BIND_STAND_IN(Type, key, cat) bind_member<usecases::Type>(uc);
  ORV_STAND_INS(ORV_BIND_STAND_IN)
#undef ORV_BIND_STAND_IN

  bind_member<FieldMappingUseCase>(uc);
  bind_member<LeafUseCase>(uc);
  bind_member<LeafDiseaseDetectionUseCase>(uc);
  bind_member<PriceTagUseCase>(uc);
  bind_member<ConcreteCrackUseCase>(uc);
  bind_member<FlowerUseCase>(uc);

  bind_member<WaterBodyUseCase>(uc);
  bind_member<PotholeSegmentationUseCase>(uc);
  bind_member<WarehouseObjectUseCase>(uc);
  bind_member<HumanActivityUseCase>(uc);
  bind_member<FashionDetectionUseCase>(uc);
  bind_member<DrowsyDriverUseCase>(uc);
  bind_member<SmokerDetectionUseCase>(uc);

  bind_member<EmergencyVehicleUseCase>(uc);
  bind_member<CropWeedDetectionUseCase>(uc).def(
      "_normalize_category",
      [](const CropWeedDetectionUseCase& self, const Value& category) { return self.normalize_category(category); },
      py::arg("category"));
  bind_member<WeaponDetectionUseCase>(uc);
  bind_member<DistractedDriverUseCase>(uc);
  bind_member<ParkingSpaceUseCase>(uc);
  bind_member<ShopliftingDetectionUseCase>(uc);
  bind_member<CarDamageDetectionUseCase>(uc);
  bind_member<UnderwaterPlasticUseCase>(uc);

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
