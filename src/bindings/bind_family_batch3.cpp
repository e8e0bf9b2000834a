// Host classes of the emergency-vehicle, crop-and-weed, weapon, distracted-driver, parking-space,
// shoplifting, car-damage and underwater-plastic use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members3.hpp"

namespace orv::pyb {

namespace {

template <class T>
auto bind_member3(py::module_& m) {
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
  if (d.exact_stream_info)
    cls.def(
        "process",
        [](T& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
          if (!stream_info.is_none() && !PyDict_CheckExact(stream_info.ptr()))
            type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) +
                       ")");
          return self.process(data, config, context, to_value(stream_info));
        },
        py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def("get_total_counts", [](const T& self) { return self.get_total_counts(); });
  cls.def("_get_tracking_start_time", [](const T& self) { return self.get_tracking_start_time(); });
  cls.def("_set_tracking_start_time", [](T& self) { self.set_tracking_start_time(); });
  return cls;
}

}  // namespace

ORV_BINDER(83, family_batch3) {
  auto uc = m.def_submodule("usecases");
  bind_member3<usecases::EmergencyVehicleUseCase>(uc);
  bind_member3<usecases::CropWeedDetectionUseCase>(uc).def(
      "_normalize_category",
      [](const usecases::CropWeedDetectionUseCase& self, const Value& category) {
        return self.normalize_category(category);
      },
      py::arg("category"));
  bind_member3<usecases::WeaponDetectionUseCase>(uc);
  bind_member3<usecases::DistractedDriverUseCase>(uc);
  bind_member3<usecases::ParkingSpaceUseCase>(uc);
  bind_member3<usecases::ShopliftingDetectionUseCase>(uc);
  bind_member3<usecases::CarDamageDetectionUseCase>(uc);
  bind_member3<usecases::UnderwaterPlasticUseCase>(uc);
}

}  // namespace orv::pyb
