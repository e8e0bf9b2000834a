// People counting use case: the host class with its public operations.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "counting_ops.hpp"
#include "framework.hpp"
#include "orvane/usecases/headtally.hpp"

namespace orv::pyb {

ORV_BINDER(80, headtally) {
  auto uc = m.def_submodule("usecases");
  const char* module = "orvane_analytics.post_processing.usecases.headtally";
  using UC = usecases::PeopleCountingUseCase;
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "PeopleCountingUseCase", module);
  cls.doc() = "People counting use case with zone analysis and alerting.";
  counting_ops::bind_counting_operations<UC>(cls);
}

}  // namespace orv::pyb
