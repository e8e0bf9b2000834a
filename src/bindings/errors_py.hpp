// Host exceptions from core errors and back.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"

namespace orv {
class ProcessingResult;
}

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
// type.__name__ of a host type, read from the type itself: no host code runs.
std::string host_type_name(PyTypeObject* type);
// The text of a host exception for a message, str(value) (a lone surrogate written as its
// backslash escape). One whose __str__ fails reads "<unprintable ValueError object>"; an interrupt
// raised there is thrown as PyInterrupt. Under the interpreter lock, with no host error set.
std::string exception_text(py::handle value);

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
  [[noreturn]] void rethrow_with(const std::string& message) const override;

 private:
  PyRaised(const PyRaised& from, const std::string& message) : HostError(from.kind(), message), held_(from.held_) {}
  HeldException held_;
};

// A host interrupt: what a signal handler raised when the library ran the handlers itself, or a
// kind outside the host's Exception (KeyboardInterrupt, SystemExit) raised in host code the core
// called. It passes the core's error handling and reaches the caller unchanged.
class PyInterrupt : public HostInterrupt {
 public:
  // Marks e's exception as an interrupt, so that it is told as one wherever it passes again.
  explicit PyInterrupt(py::error_already_set& e);
  void restore() const { held_.restore(); }

 private:
  HeldException held_;
};

// Keeps the host's current error (clearing it), raised by a host object's own method that the core
// asked without failing (its __eq__ or __hash__): the first one since the last raise is kept,
// later ones are dropped. Under the interpreter lock.
void hold_object_failure() noexcept;
// Throws the kept error, if any, as throw_host_error does: PyInterrupt for an interrupt, else
// PyRaised (its kind and text kept). The core's raise_object_failure hook.
void raise_object_failure();
// Drops a kept error: at the start of a call, one kept outside any call is no failure of it.
void forget_object_failure() noexcept;
// Hashes and compares the host objects among the keys of the result's maps (and the items of its
// sets) as the host's dicts and sets do when the result is handed over, so that what their own
// __eq__ or __hash__ raises there is thrown now, inside the call (as throw_host_error does), and
// not where the host first reads the result: the data is made in its host form here and kept for
// that read (to_python_kept), the other fields' maps with host keys are made, keys alone, and let
// go. Costs one test while no host object travels inside values (and nothing is made then).
void check_host_keys(const ProcessingResult& r);
// A direct call's answer, once a host object's failure kept in the call, where nothing read the
// answer, has been thrown, and a result's host keys checked.
template <class R>
R object_failure_checked(R&& answer) {
  raise_object_failure();
  if constexpr (std::is_same_v<std::decay_t<R>, std::shared_ptr<ProcessingResult>>)
    if (answer) check_host_keys(*answer);
  return std::forward<R>(answer);
}
// Runs the host's pending signal handlers; what one raises is thrown as PyInterrupt. A host
// object's failure kept before is thrown first.
void run_signal_handlers();
// True when e is a host interrupt: not of the host's Exception kinds, or one the library already
// took for an interrupt. Any other exception raised in host code (a signal handler's that ran
// there included) is that host code's failure.
bool is_host_interrupt(py::error_already_set& e);
// The host's current error (or e) as the core's exception: PyInterrupt for interrupts, else PyRaised.
[[noreturn]] void throw_host_error(py::error_already_set& e);
[[noreturn]] void throw_host_error();

// True once the interpreter is ending: a thread other than the one ending it is ended (the host
// unwinds it) when it next waits for the interpreter lock.
bool host_finalizing();
// Drops a host reference under the interpreter lock; a thread without it leaves the reference to
// the next call on a frame (drop_left_host_refs), and once the interpreter ended it is let go.
void drop_host_ref(py::object& o) noexcept;
// Drops the references that values freed apart (release_later) left to the host, and a host
// object's failure kept outside any call; called with the interpreter lock held at the start of a
// call on a frame.
void drop_left_host_refs();

// Placed around a call into host code: if the ending interpreter ends the thread inside (a daemon
// thread at exit), the thread stops here until the process ends, as the interpreter stops its
// daemon threads from 3.14 on. Unwinding further would drop host references without the
// interpreter lock, and a catch of that unwinding inside an error handler ends the process.
class HostExitStop {
 public:
  HostExitStop() = default;
  HostExitStop(const HostExitStop&) = delete;
  HostExitStop& operator=(const HostExitStop&) = delete;
  ~HostExitStop() {
    if (host_finalizing() && !PyGILState_Check()) stop_thread();
  }

 private:
  [[noreturn]] static void stop_thread() noexcept;
};

// Call f; a host exception becomes PyRaised, a host interrupt PyInterrupt. Signals that came
// before are handled first, outside the host's code.
template <class F>
auto guard_host(F&& f) -> decltype(f()) {
  run_signal_handlers();
  HostExitStop stop;
  try {
    return f();
  } catch (py::error_already_set& e) {
    throw_host_error(e);
  }
}

// Installs the core's host hooks: signal checks and waits with the interpreter lock released.
void install_host_hooks();

}  // namespace orv::pyb
