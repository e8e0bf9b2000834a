// Strict argument kinds of the counting, alerting and category-mapping kits: a declared
// dict, list, str or int takes exactly that type (no subclass, no bool for int).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "convert.hpp"
#include "orvane/core/errors.hpp"

namespace orv::pyb::kitargs {

[[noreturn]] inline void wrong_type(const char* name, const char* expected, py::handle h) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected +
             ", got " + py_type_name(h) + ")");
}

inline bool is_none(py::handle h) { return h.ptr() == Py_None; }

inline Value dict_arg(py::handle h, const char* name, bool none_ok = false) {
  if (none_ok && is_none(h)) return Value();
  if (!PyDict_CheckExact(h.ptr())) wrong_type(name, "dict", h);
  return to_value(h);
}

inline Value list_arg(py::handle h, const char* name, bool none_ok = false) {
  if (none_ok && is_none(h)) return Value();
  if (!PyList_CheckExact(h.ptr())) wrong_type(name, "list", h);
  return to_value(h);
}

inline std::string str_arg(py::handle h, const char* name) {
  if (!PyUnicode_CheckExact(h.ptr())) wrong_type(name, "str", h);
  return h.cast<std::string>();
}

inline std::int64_t int_arg(py::handle h, const char* name) {
  if (!PyLong_CheckExact(h.ptr())) wrong_type(name, "int", h);
  return to_value(h).as_int();
}

// A real or None; an int is refused.
inline std::optional<double> real_or_none_arg(py::handle h, const char* name) {
  if (is_none(h)) return std::nullopt;
  if (!PyFloat_CheckExact(h.ptr())) wrong_type(name, "float", h);
  return PyFloat_AS_DOUBLE(h.ptr());
}

// Any number, taken as a real.
inline double number_arg(py::handle h, const char* name) {
  PyObject* o = h.ptr();
  if (PyFloat_Check(o) || PyLong_Check(o)) return PyFloat_AsDouble(o);
  if (PyUnicode_Check(o) || PyBytes_Check(o) || o == Py_None || !PyNumber_Check(o))
    wrong_type(name, "float", h);
  double d = PyFloat_AsDouble(o);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_type(name, "float", h);
  }
  return d;
}

}  // namespace orv::pyb::kitargs
