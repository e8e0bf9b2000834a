#include "errors_py.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "convert.hpp"
#include "orvane/core/release.hpp"

namespace orv::pyb {

py::handle exception_class(const std::string& kind) {
  py::object builtins = py::module_::import("builtins");
  if (py::hasattr(builtins, kind.c_str())) {
    py::object cls = builtins.attr(kind.c_str());
    if (PyType_Check(cls.ptr()) && PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()),
                                                    reinterpret_cast<PyTypeObject*>(PyExc_Exception)))
      return cls.release();  // built-in classes live for the process
  }
  return PyExc_RuntimeError;
}

HeldException::HeldException(py::error_already_set& e) : type_(e.type()), value_(e.value()), trace_(e.trace()) {}

HeldException::~HeldException() {
  drop_host_ref(type_);
  drop_host_ref(value_);
  drop_host_ref(trace_);
}

bool host_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

void HostExitStop::stop_thread() noexcept {
  // Signals are the other threads' to take.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) pause();
}

void drop_host_ref(py::object& o) noexcept {
  if (!o) return;
  if (on_releasing_thread()) {
    leave_to_host(o.release().ptr());
  } else if (!Py_IsInitialized()) {
    o.release();
  } else if (PyGILState_Check()) {
    o = py::object();
  } else {
    // Taking the interpreter lock here could end the thread (the interpreter ending meanwhile):
    // the next call on a frame drops it.
    leave_to_host(o.release().ptr());
  }
}

void drop_left_host_refs() {
  for (void* ref : take_left_to_host()) Py_DECREF(static_cast<PyObject*>(ref));
}

void HeldException::restore() const {
  PyErr_Restore(type_.inc_ref().ptr(), value_.inc_ref().ptr(), trace_.inc_ref().ptr());
}

PyRaised::PyRaised(py::error_already_set& e)
    : HostError(py::str(e.type().attr("__name__")), py::str(e.value())), held_(e) {}

namespace {

// Whether frame f ran as a signal handler: the host calls a handler with two positional
// arguments, the signal's number and the frame it interrupted (the frame f returns to), after
// any a partial or a bound method puts first. Reads the frames only: no host code runs here.
bool ran_as_signal_handler(PyFrameObject* f) {
  PyCodeObject* code = PyFrame_GetCode(f);
  PyFrameObject* back = PyFrame_GetBack(f);
  PyObject* locals = PyFrame_GetLocals(f);
  PyObject* names = PyCode_GetVarnames(code);
  PyObject* const interrupted = back ? reinterpret_cast<PyObject*>(back) : Py_None;
  bool found = false;
  if (locals && names && PyTuple_Check(names)) {
    // The locals are a dict, or a view of the frame on newer interpreters: read by key alike.
    auto value = [&](Py_ssize_t i) {
      PyObject* v = i < PyTuple_GET_SIZE(names) ? PyObject_GetItem(locals, PyTuple_GET_ITEM(names, i)) : nullptr;
      if (!v) PyErr_Clear();
      return py::reinterpret_steal<py::object>(v);
    };
    std::vector<py::object> positional;
    for (Py_ssize_t i = 0; i < code->co_argcount; ++i) positional.push_back(value(i));
    if (code->co_flags & CO_VARARGS)
      if (py::object rest = value(code->co_argcount + code->co_kwonlyargcount); rest && PyTuple_Check(rest.ptr()))
        for (py::handle v : py::reinterpret_borrow<py::tuple>(rest)) positional.push_back(py::reinterpret_borrow<py::object>(v));
    for (std::size_t i = 0; !found && i + 1 < positional.size(); ++i) {
      PyObject* signum = positional[i].ptr();
      if (!signum || positional[i + 1].ptr() != interrupted || !PyLong_CheckExact(signum)) continue;
      const long n = PyLong_AsLong(signum);
      found = n > 0 && n < NSIG;
    }
  }
  if (PyErr_Occurred()) PyErr_Clear();
  Py_XDECREF(names);
  Py_XDECREF(locals);
  Py_XDECREF(back);
  Py_DECREF(code);
  return found;
}

// True when e passed through one of the host's signal handlers, of whatever kind (a function, a
// partial, a callable object; installed still or not): a frame on its way ran as one.
bool raised_by_signal_handler(py::error_already_set& e) {
  if (!e.trace() || !_PyOS_IsMainThread()) return false;  // handlers run on the main thread only
  for (PyObject* tb = e.trace().ptr(); tb && PyTraceBack_Check(tb);
       tb = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(tb)->tb_next))
    if (ran_as_signal_handler(reinterpret_cast<PyTracebackObject*>(tb)->tb_frame)) return true;
  return false;
}

}  // namespace

bool is_host_interrupt(py::error_already_set& e) {
  return !e.matches(PyExc_Exception) || raised_by_signal_handler(e);
}

void throw_host_error(py::error_already_set& e) {
  if (is_host_interrupt(e)) throw PyInterrupt(e);
  throw PyRaised(e);
}

void throw_host_error() {
  py::error_already_set e;
  throw_host_error(e);
}

void run_signal_handlers() {
  // Signals are handled on the main thread only; elsewhere this answers at once. Whatever a
  // handler raises ends the call as it is.
  if (PyErr_CheckSignals() != 0) {
    py::error_already_set e;
    throw PyInterrupt(e);
  }
}

namespace {

void blocking(void (*wait)(void*), void* arg) {
  if (!PyGILState_Check()) return wait(arg);
  PyThreadState* state = PyEval_SaveThread();
  wait(arg);
  HostExitStop stop;
  PyEval_RestoreThread(state);
}

}  // namespace

void install_host_hooks() {
  host_hooks.check_interrupts = run_signal_handlers;
  host_hooks.blocking = blocking;
}

void set_python_error(const HostError& e) {
  if (auto* pr = dynamic_cast<const PyRaised*>(&e)) {
    pr->restore();
    return;
  }
  py::handle cls = exception_class(e.kind());
  if (auto* ke = dynamic_cast<const KeyErrorWithKey*>(&e)) {
    PyErr_SetObject(cls.ptr(), to_python(ke->key()).ptr());
    return;
  }
  PyErr_SetString(cls.ptr(), e.what());
}

namespace {
// An error raised by the host's C code has no traceback.
py::object info_of(py::error_already_set& e) {
  py::object trace = e.trace() ? e.trace() : py::none();
  return py::make_tuple(e.type(), e.value(), trace);
}
}  // namespace

py::object exception_info(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (py::error_already_set& e) {
    return info_of(e);
  } catch (const PyRaised& e) {
    e.restore();
    py::error_already_set again;
    return info_of(again);
  } catch (const PyInterrupt& e) {
    e.restore();
    py::error_already_set again;
    return info_of(again);
  } catch (const HostError& e) {
    py::handle cls = exception_class(e.kind());
    py::object value = py::reinterpret_borrow<py::object>(cls)(py::str(e.what()));
    return py::make_tuple(cls, value, py::none());
  } catch (const std::exception& e) {
    py::object value = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(py::str(e.what()));
    return py::make_tuple(py::handle(PyExc_RuntimeError), value, py::none());
  } catch (...) {
    return py::bool_(false);
  }
}

HostError from_python_error(py::error_already_set& e) {
  std::string kind = py::str(e.type().attr("__name__"));
  std::string msg = py::str(e.value());
  return HostError(kind, msg);
}

}  // namespace orv::pyb
