// Binding pieces the detection use cases share: an argument of exactly one kind or None, the
// media form of process() with the configuration operations and identity fields of a use case
// that reads the image or video of each call, and a helper object the use case holds.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "convert.hpp"
#include "exact_args.hpp"
#include "framework.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/utils/calmkit.hpp"

namespace orv::pyb {

// Exactly the named kind or None.
inline Value exact_or_none(py::handle h, PyTypeObject* type, const char* name, const char* expected) {
  if (h.is_none()) return Value();
  require_exact(h, type, name, expected);
  return to_value(h);
}

// A read-only property handing out the helper object `member` holds (None while it holds none).
// The host shares it: a helper made anew later (a fork's child starts the stream afresh) leaves the
// one the host holds alive.
template <class UC, class Cls, class C, class T>
void helper_property(Cls& cls, const char* name, std::shared_ptr<T> C::*member) {
  cls.def_property_readonly(name, [member](const UC& self) { return self.*member; });
}

// process(data, config, input_bytes=None, context=None, stream_info=None), get_config_schema,
// create_default_config(**overrides), CASE_TYPE, CASE_VERSION, target_categories and tracker.
template <class UC, class Cls>
void bind_media_use_case(Cls& cls) {
  cls.def(
      "process",
      [](UC& self, const Value& data, const Value& config, py::handle input_bytes, const Value& context,
         py::handle stream_info) {
        Value bytes = exact_or_none(input_bytes, &PyBytes_Type, "input_bytes", "bytes");
        Value info = exact_or_none(stream_info, &PyDict_Type, "stream_info", "dict");
        CallGuard hold(self);  // one call at a time on an instance
        return object_failure_checked(self.process_media(data, config, bytes, context, info));
      },
      py::arg("data"), py::arg("config"), py::arg("input_bytes") = py::none(), py::arg("context") = py::none(),
      py::arg("stream_info") = py::none());
  cls.def_free("get_config_schema", [](const UC& self) { return self.get_config_schema(); });
  cls.def_free("create_default_config", [](const UC& self, py::kwargs overrides) {
    Map m;
    for (auto [k, v] : overrides) m.set(to_value(k), to_value(v));
    return self.create_default_config(m);
  });
  cls.def_readonly("CASE_TYPE", &UC::CASE_TYPE);
  cls.def_readonly("CASE_VERSION", &UC::CASE_VERSION);
  cls.def_property(
      "target_categories", [](const UC& self) { return to_python(Value(self.target_categories)); },
      [](UC& self, py::handle h) {
        const Value v = to_value(h);
        self.target_categories = v.as_list();
      });
  helper_property<UC>(cls, "tracker", &UC::tracker);
}

}  // namespace orv::pyb
