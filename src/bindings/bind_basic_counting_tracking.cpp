// The basic counting-and-tracking use case.
#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/basic_counting_tracking.hpp"

namespace orv::pyb {

ORV_BINDER(80, basic_counting_tracking) {
  using T = orv::usecases::BasicCountingTrackingUseCase;
  auto sm = m.def_submodule("usecases");
  auto cls = bind_use_case<T, BaseProcessor>(sm, "BasicCountingTrackingUseCase", T::kModule);
  cls.def_free("create_default_config", [](py::object, py::kwargs kw) {
    Map overrides;
    for (auto [k, v] : kw) overrides.set(to_value(k), to_value(v));
    return to_python(Value(T::create_default_config(overrides)));
  });
}

}  // namespace orv::pyb
