// Host exceptions from core errors and back.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>

#include "orvane/core/errors.hpp"

namespace orv::pyb {

namespace py = pybind11;

// The host's exception class for a kind name (built-ins; RuntimeError for unknown names).
py::handle exception_class(const std::string& kind);
// Raise the host error for a core error (sets the Python error indicator).
void set_python_error(const HostError& e);
// (type, value, traceback) of an exception, for a log record's exc_info.
py::object exception_info(std::exception_ptr p);
// A core error for a host exception caught in C++ (kind = the host class name).
HostError from_python_error(py::error_already_set& e);

}  // namespace orv::pyb

namespace orv::pyb {

// A host exception raised inside a host callback that the core called; it keeps the host's
// exception so the host sees it again unchanged, and the core sees its kind and message.
class PyRaised : public HostError {
 public:
  explicit PyRaised(py::error_already_set& e);
  ~PyRaised() override;
  void restore() const;

 private:
  py::object type_, value_, trace_;
};

// Call f; a host exception becomes PyRaised.
template <class F>
auto guard_host(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (py::error_already_set& e) {
    throw PyRaised(e);
  }
}

}  // namespace orv::pyb
