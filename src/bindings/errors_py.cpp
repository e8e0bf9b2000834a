#include "errors_py.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "convert.hpp"
#include "orvane/core/call_lock.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "paths.hpp"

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
  forget_object_failure();
}

void HeldException::restore() const {
  PyErr_Restore(type_.inc_ref().ptr(), value_.inc_ref().ptr(), trace_.inc_ref().ptr());
}

std::string host_type_name(PyTypeObject* type) {
  // As type.__name__ reads it: a class's own name, a built-in's after its module's.
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) {
    PyObject* name = reinterpret_cast<PyHeapTypeObject*>(type)->ht_name;
    Py_ssize_t n = 0;
    if (const char* p = name && PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &n) : nullptr)
      return std::string(p, static_cast<std::size_t>(n));
    PyErr_Clear();
  }
  const char* dot = std::strrchr(type->tp_name, '.');
  return dot ? dot + 1 : type->tp_name;
}

namespace {
// A kind name of an exception's type object (the class of an instance, as normalized).
std::string kind_of(py::handle type) {
  return PyType_Check(type.ptr()) ? host_type_name(reinterpret_cast<PyTypeObject*>(type.ptr())) : "BaseException";
}

std::string unprintable(py::handle value) { return "<unprintable " + host_type_name(Py_TYPE(value.ptr())) + " object>"; }
}  // namespace

std::string exception_text(py::handle value) {
  if (!value) return "";
  PyObject* s = PyObject_Str(value.ptr());
  if (!s) {
    py::error_already_set failed;
    if (is_host_interrupt(failed)) throw PyInterrupt(failed);
    return unprintable(value);
  }
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s, &n)) {
    std::string text(p, static_cast<std::size_t>(n));
    Py_DECREF(s);
    return text;
  }
  PyErr_Clear();
  PyObject* b = PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace");
  Py_DECREF(s);
  if (!b) {
    PyErr_Clear();
    return unprintable(value);
  }
  std::string text(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
  Py_DECREF(b);
  return text;
}

PyRaised::PyRaised(py::error_already_set& e) : HostError(kind_of(e.type()), exception_text(e.value())), held_(e) {}

void PyRaised::rethrow_with(const std::string& message) const { throw PyRaised(*this, message); }

namespace {

// An exception the library took for an interrupt (what its own run of the signal handlers raised,
// or a host exception told as one) carries a mark in its own attributes, so that it is told as an
// interrupt again wherever it passes later (restored to the host and caught on the way out of a
// batch or media call's frame loop), whatever the handler's variables then hold. The mark lives
// and dies with the exception: nothing here keeps an exception, its traceback or its frames alive,
// and no other exception can be taken for a marked one. The instance's dict is read and written
// directly, so no host code (a class's own __setattr__ or __getattr__) runs. Used under the
// interpreter lock, with no host error set.
PyObject* interrupt_mark_name() {
  static PyObject* const name = PyUnicode_InternFromString("__orvane_interrupt__");
  return name;
}

void mark_interrupt(PyObject* v) {
  if (!v || !PyExceptionInstance_Check(v)) return;
  PyObject*& dict = reinterpret_cast<PyBaseExceptionObject*>(v)->dict;
  if (!dict && !(dict = PyDict_New())) {
    PyErr_Clear();
    return;
  }
  if (PyDict_SetItem(dict, interrupt_mark_name(), Py_True) != 0) PyErr_Clear();
}

bool marked_interrupt(PyObject* v) {
  if (!v || !PyExceptionInstance_Check(v)) return false;
  PyObject* dict = reinterpret_cast<PyBaseExceptionObject*>(v)->dict;
  if (!dict || !PyDict_Check(dict)) return false;
  PyObject* mark = PyDict_GetItemWithError(dict, interrupt_mark_name());  // borrowed
  if (!mark) PyErr_Clear();
  return mark == Py_True;
}

}  // namespace

PyInterrupt::PyInterrupt(py::error_already_set& e) : held_(e) { mark_interrupt(e.value().ptr()); }

bool is_host_interrupt(py::error_already_set& e) {
  return !e.matches(PyExc_Exception) || marked_interrupt(e.value().ptr());
}

void throw_host_error(py::error_already_set& e) {
  if (is_host_interrupt(e)) throw PyInterrupt(e);
  throw PyRaised(e);
}

void throw_host_error() {
  py::error_already_set e;
  throw_host_error(e);
}

namespace {
// The error a host object's own method raised on this thread, kept until the core reads it.
struct ObjectFailure {
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
};
thread_local ObjectFailure object_failure;
}  // namespace

void hold_object_failure() noexcept {
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  if (object_failure.type || !type) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    return;
  }
  PyErr_NormalizeException(&type, &value, &trace);
  if (trace) PyException_SetTraceback(value, trace);
  object_failure = {type, value, trace};
}

void raise_object_failure() {
  if (!object_failure.type) return;
  const ObjectFailure f = std::exchange(object_failure, ObjectFailure{});
  PyErr_Restore(f.type, f.value, f.trace);
  throw_host_error();
}

void forget_object_failure() noexcept {
  const ObjectFailure f = std::exchange(object_failure, ObjectFailure{});
  Py_XDECREF(f.type);
  Py_XDECREF(f.value);
  Py_XDECREF(f.trace);
}

void run_signal_handlers() {
  // Signals are handled on the main thread only; elsewhere (and without the interpreter lock, a
  // lock waited for in the library's own threads) this answers at once. Whatever a handler raises
  // ends the call as it is.
  if (!PyGILState_Check()) return;
  raise_object_failure();
  std::optional<HostCode> host;  // on the thread where handlers run, they may read what the call holds
  if (_PyOS_IsMainThread()) host.emplace();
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
  host_hooks.handles_signals = [] { return PyGILState_Check() && _PyOS_IsMainThread(); };
  host_hooks.raise_object_failure = [] {
    if (PyGILState_Check()) raise_object_failure();
  };
}

namespace {
// The host's OSError(errno, text, filename) of a file's error, of the class `cls`: its str() is
// e.what(), and errno and filename are set.
py::object file_error_value(py::handle cls, const fmt::FileError& e) {
  py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(e.text().data(), static_cast<Py_ssize_t>(e.text().size()), "replace"));
  if (!text) throw py::error_already_set();
  return py::reinterpret_borrow<py::object>(cls)(e.error_number(), text, fs_path_str(e.filename()));
}
}  // namespace

void set_python_error(const HostError& e) {
  if (auto* pr = dynamic_cast<const PyRaised*>(&e)) {
    pr->restore();
    return;
  }
  py::handle cls = exception_class(e.kind());
  if (auto* fe = dynamic_cast<const fmt::FileError*>(&e)) {
    try {
      PyErr_SetObject(cls.ptr(), file_error_value(cls, *fe).ptr());
    } catch (py::error_already_set& failed) {
      failed.restore();
    }
    return;
  }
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
    auto* fe = dynamic_cast<const fmt::FileError*>(&e);
    py::object value = fe ? file_error_value(cls, *fe) : py::reinterpret_borrow<py::object>(cls)(py::str(e.what()));
    return py::make_tuple(cls, value, py::none());
  } catch (const std::exception& e) {
    py::object value = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(py::str(e.what()));
    return py::make_tuple(py::handle(PyExc_RuntimeError), value, py::none());
  } catch (...) {
    return py::bool_(false);
  }
}

HostError from_python_error(py::error_already_set& e) { return HostError(kind_of(e.type()), exception_text(e.value())); }

}  // namespace orv::pyb
