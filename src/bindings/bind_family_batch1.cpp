// Host classes of field mapping, leaf, leaf disease, price tag, concrete crack and flower.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_batch1.hpp"

namespace orv::pyb {

ORV_BINDER(81, family_batch1) {
  auto uc = m.def_submodule("usecases");
  bind_member<usecases::FieldMappingUseCase>(uc);
  bind_member<usecases::LeafUseCase>(uc);
  bind_member<usecases::LeafDiseaseDetectionUseCase>(uc);
  bind_member<usecases::PriceTagUseCase>(uc);
  bind_member<usecases::ConcreteCrackUseCase>(uc);
  bind_member<usecases::FlowerUseCase>(uc);
}

}  // namespace orv::pyb
