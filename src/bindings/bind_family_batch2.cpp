// Host classes of the water body, pothole, warehouse object, human activity, fashion, drowsy
// driver and smoker detection use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_batch2.hpp"

namespace orv::pyb {

ORV_BINDER(82, family_batch2) {
  auto uc = m.def_submodule("usecases");
  bind_member<usecases::WaterBodyUseCase>(uc);
  bind_member<usecases::PotholeSegmentationUseCase>(uc);
  bind_member<usecases::WarehouseObjectUseCase>(uc);
  bind_member<usecases::HumanActivityUseCase>(uc);
  bind_member<usecases::FashionDetectionUseCase>(uc);
  bind_member<usecases::DrowsyDriverUseCase>(uc);
  bind_member<usecases::SmokerDetectionUseCase>(uc);
}

}  // namespace orv::pyb
