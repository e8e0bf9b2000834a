// Exact host type checks for arguments declared as a plain dict, list or int (a value of a
// derived type is refused), with the host's message.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "convert.hpp"
#include "orvane/core/errors.hpp"

namespace orv::pyb {

inline void require_exact(py::handle h, PyTypeObject* type, const char* name, const char* expected) {
  if (Py_TYPE(h.ptr()) != type)
    type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected +
               ", got " + py_type_name(h) + ")");
}
inline void require_dict(py::handle h, const char* name) { require_exact(h, &PyDict_Type, name, "dict"); }
inline void require_list(py::handle h, const char* name) { require_exact(h, &PyList_Type, name, "list"); }

}  // namespace orv::pyb
