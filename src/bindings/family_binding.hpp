// Binding of a detection-family member: the host class with its case constants, display table,
// target categories, trackers, incident end-time state, counts and the tracking start time.
#pragma once

#include "convert.hpp"
#include "framework.hpp"
#include "media_binding.hpp"
#include "orvane/family/engine.hpp"

namespace orv::pyb {

template <class T>
using MemberClass = DeclaredClass<T, BaseProcessor, PyUseCase<T>, std::shared_ptr<T>>;

// `process` with the argument check of the member's stream information (a plain dict when the
// member asks for exactly that); `doc` is the method's doc text.
template <class T>
void def_member_process(MemberClass<T>& cls, bool exact, const char* doc) {
  cls.def(
      "process",
      [exact](T& self, const Value& data, const Value& config, const Value& context, py::handle stream_info) {
        if (!stream_info.is_none() && !(exact ? PyDict_CheckExact(stream_info.ptr()) : PyDict_Check(stream_info.ptr())))
          type_error("Argument 'stream_info' has incorrect type (expected dict, got " + py_type_name(stream_info) +
                     ")");
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process(data, config, context, to_value(stream_info)));
      },
      py::arg("data"), py::arg("config"), py::arg("context") = py::none(), py::arg("stream_info") = py::none(), doc);
}

template <class T>
MemberClass<T> bind_member(py::module_& m, const char* process_doc = nullptr) {
  const family::Description& d = T::description_of();
  auto cls = bind_use_case<T, BaseProcessor>(m, d.class_name.c_str(), d.module.c_str());
  cls.attr("CATEGORY_DISPLAY") = to_python(d.category_display);
  // Members of the events form name their application in their texts and carry no case constants.
  if (d.form == family::ResultForm::Aggregate) {
    cls.def_readwrite("CASE_TYPE", &T::case_type);
    cls.def_readwrite("CASE_VERSION", &T::case_version);
    cls.def_property_readonly("current_incident_end_timestamp",
                              [](const T& self) { return self.current_incident_end_timestamp; });
  }
  helper_property<T>(cls, "smoothing_tracker", &T::smoothing_tracker);
  helper_property<T>(cls, "tracker", &T::tracker);
  cls.def_property(
      "target_categories", [](const T& self) { return to_python(Value(self.target_categories)); },
      [](T& self, const Value& v) {
        if (!v.is_list()) type_error("target_categories must be a list");
        self.target_categories = v.as_list();
      });
  if (d.exact_stream_info || process_doc) def_member_process(cls, d.exact_stream_info, process_doc ? process_doc : "");
  cls.def("get_total_counts", [](const T& self) { return self.get_total_counts(); });
  cls.def("_get_tracking_start_time", [](const T& self) { return self.get_tracking_start_time(); });
  cls.def("_set_tracking_start_time", [](T& self) { self.set_tracking_start_time(); });
  return cls;
}

}  // namespace orv::pyb
