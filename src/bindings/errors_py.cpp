#include "errors_py.hpp"

#include "convert.hpp"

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
  if (!Py_IsInitialized()) {
    type_.release();
    value_.release();
    trace_.release();
    return;
  }
  py::gil_scoped_acquire gil;
  type_ = value_ = trace_ = py::object();
}

void HeldException::restore() const {
  PyErr_Restore(type_.inc_ref().ptr(), value_.inc_ref().ptr(), trace_.inc_ref().ptr());
}

PyRaised::PyRaised(py::error_already_set& e)
    : HostError(py::str(e.type().attr("__name__")), py::str(e.value())), held_(e) {}

void throw_host_error(py::error_already_set& e) {
  if (!e.matches(PyExc_Exception)) throw PyInterrupt(e);
  throw PyRaised(e);
}

void throw_host_error() {
  py::error_already_set e;
  throw_host_error(e);
}

namespace {

void check_signals() {
  // Signals are handled on the main thread only; elsewhere this answers at once.
  if (PyErr_CheckSignals() != 0) throw_host_error();
}

void blocking(void (*wait)(void*), void* arg) {
  if (!PyGILState_Check()) return wait(arg);
  PyThreadState* state = PyEval_SaveThread();
  wait(arg);
  PyEval_RestoreThread(state);
}

}  // namespace

void install_host_hooks() {
  host_hooks.check_interrupts = check_signals;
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
