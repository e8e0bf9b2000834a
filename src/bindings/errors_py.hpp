// Host exceptions from core errors and back.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"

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

// A host exception kept as the host's (type, value, traceback), dropped with the interpreter lock.
class HeldException {
 public:
  explicit HeldException(py::error_already_set& e);
  HeldException(const HeldException&) = default;
  ~HeldException();
  void restore() const;  // sets it as the host's current error

 private:
  py::object type_, value_, trace_;
};

// A host exception raised inside a host callback that the core called; it keeps the host's
// exception so the host sees it again unchanged, and the core sees its kind and message.
class PyRaised : public HostError {
 public:
  explicit PyRaised(py::error_already_set& e);
  void restore() const { held_.restore(); }

 private:
  HeldException held_;
};

// A host interrupt (KeyboardInterrupt, SystemExit: kinds outside the host's Exception) raised in
// host code the core called: passes the core's error handling and reaches the caller unchanged.
class PyInterrupt : public HostInterrupt {
 public:
  explicit PyInterrupt(py::error_already_set& e) : held_(e) {}
  void restore() const { held_.restore(); }

 private:
  HeldException held_;
};

// The host's current error (or e) as the core's exception: PyInterrupt for interrupts, else PyRaised.
[[noreturn]] void throw_host_error(py::error_already_set& e);
[[noreturn]] void throw_host_error();

// Call f; a host exception becomes PyRaised, a host interrupt PyInterrupt.
template <class F>
auto guard_host(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (py::error_already_set& e) {
    throw_host_error(e);
  }
}

// Installs the core's host hooks: signal checks and waits with the interpreter lock released.
void install_host_hooks();

}  // namespace orv::pyb
