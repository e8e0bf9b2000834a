// Host classes of the water body, pothole, warehouse object, human activity, fashion, drowsy
// driver and smoker detection use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_batch2.hpp"

namespace orv::pyb {

namespace {

template <class T>
void bind_member(py::module_& m) {
  const family::Description& d = T::description_of();
  auto cls = bind_use_case<T, BaseProcessor>(m, d.class_name.c_str(), d.module.c_str());
  cls.attr("CATEGORY_DISPLAY") = to_python(d.category_display);
  cls.def_readwrite("CASE_TYPE", &T::case_type);
  cls.def_readwrite("CASE_VERSION", &T::case_version);
  cls.def_property(
      "target_categories", [](const T& self) { return to_python(Value(self.target_categories)); },
      [](T& self, const Value& v) {
        if (!v.is_list()) type_error("target_categories must be a list");
        self.target_categories = v.as_list();
      });
  cls.def("get_total_counts", [](const T& self) { return self.get_total_counts(); });
  cls.def("_get_tracking_start_time", [](const T& self) { return self.get_tracking_start_time(); });
  cls.def("_set_tracking_start_time", [](T& self) { self.set_tracking_start_time(); });
}

}  // namespace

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
