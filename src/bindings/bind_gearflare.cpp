// PPE compliance and flare analysis use cases: the host classes with their public operations.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/usecases/gearcheck.hpp"
#include "orvane/usecases/stackglow.hpp"

namespace orv::pyb {

namespace {

void bind_gearcheck(py::module_& uc) {
  using UC = PPEComplianceUseCase;
  const char* module = "orvane_analytics.post_processing.usecases.gearcheck";
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "PPEComplianceUseCase", module);
  cls.doc() = "PPE compliance: violations of the frame and distinct violators since the start.";
  cls.attr("CATEGORY_DISPLAY") = to_python(UC::CATEGORY_DISPLAY());
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !PyDict_CheckExact(stream_info.ptr()))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) +
                     ")");
        return self.process(data, config, context, to_value(stream_info));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def("reset_tracker", &UC::reset_tracker);
  cls.def("reset_violation_tracking", &UC::reset_violation_tracking);
  cls.def("reset_all_tracking", &UC::reset_all_tracking);
  cls.def("get_total_violation_counts", &UC::get_total_violation_counts);
  cls.def("get_camera_info_from_stream", [](const UC& self, const Value& info) {
    return self.get_camera_info_from_stream(info);
  }, py::arg("stream_info"));
  cls.def_property_readonly("violation_categories", [](const UC& self) { return Value(self.violation_categories); });
  cls.def_property_readonly("smoothing_tracker", [](const UC& self) -> py::object {
    if (!self.smoothing_tracker) return py::none();
    return py::str("BBoxSmoothingTracker");
  });
  cls.def_property_readonly("tracker", [](const UC& self) -> py::object {
    if (!self.tracker) return py::none();
    return py::str("AdvancedTracker");
  });
}

// Exactly the named kind or None.
Value exact_or_none(py::handle h, PyTypeObject* type, const char* name, const char* expected) {
  if (h.is_none()) return Value();
  require_exact(h, type, name, expected);
  return to_value(h);
}

void bind_stackglow(py::module_& uc) {
  using UC = FlareAnalysisUseCase;
  const char* module = "orvane_analytics.post_processing.usecases.stackglow";
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "FlareAnalysisUseCase", module);
  cls.doc() = "Flare analysis: dominant colours of good and bad flares in still images and videos.";
  cls.attr("CATEGORY_DISPLAY") = to_python(UC::CATEGORY_DISPLAY());
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, py::handle input_bytes, const Value& context,
         py::handle stream_info) {
        Value bytes = exact_or_none(input_bytes, &PyBytes_Type, "input_bytes", "bytes");
        Value info = exact_or_none(stream_info, &PyDict_Type, "stream_info", "dict");
        return self.process_media(data, config, bytes, context, info);
      },
      py::arg("data"), py::arg("config"), py::arg("input_bytes") = py::none(), py::arg("context") = py::none(),
      py::arg("stream_info") = py::none());
  cls.def("get_config_schema", [](const UC& self) { return self.get_config_schema(); });
  cls.def("create_default_config", [](const UC& self, py::kwargs overrides) {
    Map m;
    for (auto [k, v] : overrides) m.set(to_value(k), to_value(v));
    return self.create_default_config(m);
  });
  cls.def_readonly("CASE_TYPE", &UC::CASE_TYPE);
  cls.def_readonly("CASE_VERSION", &UC::CASE_VERSION);
  cls.def_property(
      "target_categories", [](const UC& self) { return to_python(Value(self.target_categories)); },
      [](UC& self, py::handle v) { self.target_categories = to_value(v).as_list(); });
  cls.def_property_readonly("tracker", [](const UC& self) -> py::object {
    if (!self.tracker) return py::none();
    return py::str("AdvancedTracker");
  });
  cls.def_property_readonly("smoothing_tracker", [](const UC& self) -> py::object {
    if (!self.smoothing_tracker) return py::none();
    return py::str("BBoxSmoothingTracker");
  });
  cls.def("reset_tracker", &UC::reset_tracker);
  cls.def("reset_flare_tracking", &UC::reset_flare_tracking);
  cls.def("reset_all_tracking", &UC::reset_all_tracking);
  cls.def("get_total_counts", &UC::get_total_counts);
}

}  // namespace

ORV_BINDER(88, gearflare) {
  auto uc = m.def_submodule("usecases");
  bind_gearcheck(uc);
  bind_stackglow(uc);
}

}  // namespace orv::pyb
