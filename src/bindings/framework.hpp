// Binding helpers for use cases: the trampoline that lets host classes derive from a C++ use
// case, and the registration of a C++ use-case class with its host class object.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

#include "convert.hpp"
#include "declared.hpp"
#include "errors_py.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

namespace py = pybind11;

// The host class object of a C++ use-case class, and the reverse.
void link_native_class(py::handle py_type, ClassPtr native);
py::object host_class_of(const UseCaseClass& cls);
ClassPtr class_from_host(py::handle cls);

// What a host process() handed back, as a result; anything else cannot take a processing_time.
inline ResultPtr host_result(const py::object& r) {
  if (!py::isinstance<ProcessingResult>(r))
    attribute_error("'" + py_type_name(r) + "' object has no attribute 'processing_time'");
  return r.cast<ResultPtr>();
}

// Host-side overrides of a use case's virtual methods.
template <class B>
class PyUseCase : public B {
 public:
  using B::B;

  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override {
    py::gil_scoped_acquire gil;
    if (py::function f = py::get_override(static_cast<const B*>(this), "process")) {
      HostOverrideScope outermost(*this);
      return guard_host([&] {
        return host_result(f(to_python(data), to_python(config), to_python(context), to_python(stream_info)));
      });
    }
    return B::process(data, config, context, stream_info);
  }

  ResultPtr process_media(const Value& data, const Value& config, const Value& input_bytes,
                          const Value& context, const Value& stream_info) override {
    py::gil_scoped_acquire gil;
    if (py::function f = py::get_override(static_cast<const B*>(this), "process")) {
      HostOverrideScope outermost(*this);
      return guard_host([&] {
        return host_result(f(to_python(data), to_python(config), to_python(input_bytes), to_python(context),
                             to_python(stream_info)));
      });
    }
    return B::process_media(data, config, input_bytes, context, stream_info);
  }

  Value get_config_schema() const override {
    py::gil_scoped_acquire gil;
    if (py::function f = py::get_override(static_cast<const B*>(this), "get_config_schema"))
      return guard_host([&] { return to_value(f()); });
    return B::get_config_schema();
  }

  std::string class_name() const override {
    py::gil_scoped_acquire gil;
    py::handle self = py::detail::get_object_handle(static_cast<const B*>(this), py::detail::get_type_info(typeid(B)));
    if (self) return py::str(py::type::handle_of(self).attr("__name__"));
    return B::class_name();
  }
};

// Bind a C++ use case T (derived from Base) under its host class name and link the class
// objects both ways, so the registry and the front end see one class.
template <class T, class Base>
DeclaredClass<T, Base, PyUseCase<T>, std::shared_ptr<T>> bind_use_case(py::module_& m, const char* name,
                                                                       const char* module_path) {
  DeclaredClass<T, Base, PyUseCase<T>, std::shared_ptr<T>> cls(m, name, py::dynamic_attr());
  cls.def(py::init<>());
  cls.attr("__module__") = module_path;
  link_native_class(cls, native_class<T>(name, module_path));
  return cls;
}

}  // namespace orv::pyb
