// Host classes of the face-emotion, solar-panel, pipeline, histopathology, traffic-sign,
// weld-defect and shelf-inventory use cases.
#include "binder.hpp"
#include "convert.hpp"
#include "framework.hpp"
#include "orvane/usecases/family_members4.hpp"

namespace orv::pyb {

namespace {

template <class T>
using MemberClass = py::class_<T, BaseProcessor, PyUseCase<T>, std::shared_ptr<T>>;

template <class T>
void def_process(MemberClass<T>& cls, bool exact, const char* doc) {
  cls.def(
      "process",
      [exact](T& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !(exact ? PyDict_CheckExact(stream_info.ptr()) : PyDict_Check(stream_info.ptr())))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) +
                     ")");
        return self.process(data, config, context, to_value(stream_info));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none(), doc);
}

template <class T>
MemberClass<T> bind_member(py::module_& m, const char* process_doc = nullptr) {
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
  if (d.exact_stream_info || process_doc) def_process(cls, d.exact_stream_info, process_doc ? process_doc : "");
  cls.def("get_total_counts", [](const T& self) { return self.get_total_counts(); });
  cls.def("_get_tracking_start_time", [](const T& self) { return self.get_tracking_start_time(); });
  cls.def("_set_tracking_start_time", [](T& self) { self.set_tracking_start_time(); });
  return cls;
}

}  // namespace

ORV_BINDER(84, family_batch4) {
  using namespace usecases;
  auto uc = m.def_submodule("usecases");
  bind_member<FaceEmotionUseCase>(uc);
  bind_member<SolarPanelUseCase>(uc);
  bind_member<PipelineDetectionUseCase>(uc);
  bind_member<HistopathologicalCancerDetectionUseCase>(uc).def(
      "_generate_insights",
      [](const HistopathologicalCancerDetectionUseCase& self, const Value& summary, const Value& config) {
        return Value(self.cell_insights(summary, config));
      },
      py::arg("summary"), py::arg("config"));
  bind_member<TrafficSignMonitoringUseCase>(
      uc,
      "Main entry point for traffic sign post-processing.\n"
      "Applies category mapping, smoothing, counting, alerting, and summary generation.");
  bind_member<WeldDefectUseCase>(uc);
  bind_member<ShelfInventoryUseCase>(uc);
}

}  // namespace orv::pyb
