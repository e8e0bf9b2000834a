// PPE compliance and flare analysis use cases: the host classes with their public operations.
#include <pybind11/pybind11.h>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "media_binding.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/usecases/gearcheck.hpp"
#include "orvane/usecases/stackglow.hpp"

namespace orv::pyb {

namespace {

void bind_gearcheck(py::module_& uc) {
  using UC = usecases::PPEComplianceUseCase;
  const char* module = "orvane_analytics.post_processing.usecases.gearcheck";
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "PPEComplianceUseCase", module);
  cls.doc() = "PPE compliance: violations of the frame and distinct violators since the start.";
  cls.attr("CATEGORY_DISPLAY") = to_python(UC::CATEGORY_DISPLAY());
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(data, config, context, exact_or_none(stream_info, &PyDict_Type, "stream_info", "dict")));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none());
  cls.def("reset_tracker", &UC::reset_tracker);
  cls.def("reset_violation_tracking", &UC::reset_violation_tracking);
  cls.def("reset_all_tracking", &UC::reset_all_tracking);
  cls.def("get_total_violation_counts", &UC::get_total_violation_counts);
  cls.def_static("get_camera_info_from_stream", &UC::get_camera_info_from_stream, py::arg("stream_info"));
  cls.def_property_readonly("violation_categories", [](const UC& self) { return Value(self.violation_categories); });
  helper_property<UC>(cls, "smoothing_tracker", &UC::smoothing_tracker);
  helper_property<UC>(cls, "tracker", &UC::tracker);
}

void bind_stackglow(py::module_& uc) {
  using UC = usecases::FlareAnalysisUseCase;
  const char* module = "orvane_analytics.post_processing.usecases.stackglow";
  auto cls = bind_use_case<UC, BaseProcessor>(uc, "FlareAnalysisUseCase", module);
  cls.doc() = "Flare analysis: dominant colours of good and bad flares in still images and videos.";
  cls.attr("CATEGORY_DISPLAY") = to_python(UC::CATEGORY_DISPLAY());
  bind_media_use_case<UC>(cls);
  helper_property<UC>(cls, "smoothing_tracker", &UC::smoothing_tracker);
  cls.def_property_readonly("current_incident_end_timestamp",
                            [](const UC& self) { return self.current_incident_end_timestamp; });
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
