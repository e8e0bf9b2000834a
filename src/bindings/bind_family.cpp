// Host classes of the detection family's use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "family_binding.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::pyb {

ORV_BINDER(80, family) {
  auto uc = m.def_submodule("usecases");
  bind_member<usecases::LeakDetectionUseCase>(uc);
  bind_member<usecases::GasLeakDetectionUseCase>(uc);
#define ORV_BIND_STAND_IN(Type, key, cat) bind_member<usecases::Type>(uc);
  ORV_STAND_INS(ORV_BIND_STAND_IN)
#undef ORV_BIND_STAND_IN
}

}  // namespace orv::pyb
