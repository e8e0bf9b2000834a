// File path arguments, taken as the host's file functions take them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orv::pyb {

namespace py = pybind11;

// The system's bytes of a str or bytes path, as os.fsencode gives them (a file name that is not
// UTF-8 comes back from its surrogate escapes). A NUL is kept for the file functions to refuse.
inline std::string fs_path_bytes(py::handle p) {
  if (PyBytes_Check(p.ptr())) return std::string(PyBytes_AS_STRING(p.ptr()), PyBytes_GET_SIZE(p.ptr()));
  py::object b = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(p.ptr()));
  if (!b) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(b.ptr()), PyBytes_GET_SIZE(b.ptr()));
}

// A path's system bytes as the host's str, as os.fsdecode gives it (bytes that are not UTF-8 as
// surrogate escapes).
inline py::object fs_path_str(const std::string& bytes) {
  py::object s = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!s) throw py::error_already_set();
  return s;
}

// Whether the host's file functions take `p` as a path: a str, bytes, or an object whose type has
// __fspath__.
inline bool is_path_arg(py::handle p) {
  return PyUnicode_Check(p.ptr()) || PyBytes_Check(p.ptr()) || py::hasattr(py::type::handle_of(p), "__fspath__");
}

// A str, bytes or path-like object's system bytes (os.fspath, then os.fsencode); TypeError with
// the host's message for anything else.
inline std::string fs_path_arg(py::handle p) {
  py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(p.ptr()));
  if (!path) throw py::error_already_set();
  return fs_path_bytes(path);
}

}  // namespace orv::pyb
