// Host classes of field mapping, leaf, leaf disease, price tag, concrete crack and flower.
#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_batch1.hpp"

namespace orv::pyb {

namespace {

template <class T>
void bind_member(py::module_& m) {
  const family::Description& d = T::description_of();
  auto cls = bind_use_case<T, BaseProcessor>(m, d.class_name.c_str(), d.module.c_str());
  cls.attr("CATEGORY_DISPLAY") = to_python(d.category_display);
  // Members of the events form name their application in their texts and carry no case constants.
  if (d.form == family::ResultForm::Aggregate) {
    cls.def_readwrite("CASE_TYPE", &T::case_type);
    cls.def_readwrite("CASE_VERSION", &T::case_version);
  }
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
