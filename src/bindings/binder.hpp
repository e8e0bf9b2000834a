// Self-registration of binding files: each file adds its classes and functions to the
// extension module with ORV_BINDER(order, name) { ... }. Lower orders run first, so base
// classes (order 10) are bound before the classes that derive from them.
#pragma once

#include <pybind11/pybind11.h>

namespace orv::pyb {

namespace py = pybind11;
using BindFn = void (*)(py::module_&);

struct Binder {
  Binder(int order, const char* name, BindFn fn);
};

void run_binders(py::module_& m);

// The pybind11 record behind a bound function or method (null for anything else): binding files
// that rework functions after they are bound reach them through it.
py::detail::function_record* record_of(py::handle fn);

}  // namespace orv::pyb

#define ORV_BINDER(order, name)                                                       \
  static void orv_bind_##name(::pybind11::module_&);                                  \
  static ::orv::pyb::Binder orv_binder_##name(order, #name, &orv_bind_##name);        \
  static void orv_bind_##name(::pybind11::module_& m)
