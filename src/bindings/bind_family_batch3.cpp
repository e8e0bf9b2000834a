// Host classes of the emergency-vehicle, crop-and-weed, weapon, distracted-driver, parking-space,
// shoplifting, car-damage and underwater-plastic use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members3.hpp"

namespace orv::pyb {

ORV_BINDER(83, family_batch3) {
  auto uc = m.def_submodule("usecases");
  bind_member<usecases::EmergencyVehicleUseCase>(uc);
  bind_member<usecases::CropWeedDetectionUseCase>(uc).def(
      "_normalize_category",
      [](const usecases::CropWeedDetectionUseCase& self, const Value& category) {
        return self.normalize_category(category);
      },
      py::arg("category"));
  bind_member<usecases::WeaponDetectionUseCase>(uc);
  bind_member<usecases::DistractedDriverUseCase>(uc);
  bind_member<usecases::ParkingSpaceUseCase>(uc);
  bind_member<usecases::ShopliftingDetectionUseCase>(uc);
  bind_member<usecases::CarDamageDetectionUseCase>(uc);
  bind_member<usecases::UnderwaterPlasticUseCase>(uc);
}

}  // namespace orv::pyb
