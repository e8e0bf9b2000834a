// The extension module: runs every file's binder, translates errors, bridges logging.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "binder.hpp"
#include "convert.hpp"
#include "errors_py.hpp"
#include "orvane/core/call_lock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/log.hpp"

namespace orv::pyb {

namespace {

struct Entry {
  int order;
  const char* name;
  BindFn fn;
};
std::vector<Entry>& binders() {
  static std::vector<Entry> v;
  return v;
}

// Calls the method `name` of self through the host's own call (no argument tuple or keyword map
// of ours): if the host ends the thread inside (a daemon thread at exit), the thread stops with
// no host reference of ours to drop (guard_host).
py::object call_method(PyObject* name, PyObject* const* args, std::size_t nargs, PyObject* kwnames = nullptr) {
  return guard_host([&] {
    PyObject* r = PyObject_VectorcallMethod(name, args, nargs, kwnames);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
  });
}

PyObject* interned(const char* s) { return PyUnicode_InternFromString(s); }

// Log records go to the host's logging; printed lines to its sys.stdout.
class PySink final : public LogSink {
 public:
  // Host code may run in any of these calls (a handler's I/O, a logger class of the host's), and
  // the host may switch threads there: nothing here is kept across one but owned references.
  bool enabled(const std::string& name, LogLevel level) override {
    // The host logger's own answer cache (cleared by the host whenever levels change) read
    // directly: a level check is on every pipeline step, so it must cost next to nothing
    // (attribute names interned once, not made again on every check).
    py::object lg = logger(name);
    static PyObject* const kDisabled = interned("disabled");
    static PyObject* const kCache = interned("_cache");
    static PyObject* const kIsEnabledFor = interned("isEnabledFor");
    PyObject* disabled = PyObject_GetAttr(lg.ptr(), kDisabled);
    const bool off = disabled && PyObject_IsTrue(disabled) == 1;
    Py_XDECREF(disabled);
    if (!disabled) PyErr_Clear();
    if (off) return false;
    py::object level_number = py::int_(static_cast<int>(level));
    PyObject* cache = PyObject_GetAttr(lg.ptr(), kCache);
    if (cache && PyDict_Check(cache)) {
      PyObject* hit = PyDict_GetItemWithError(cache, level_number.ptr());  // borrowed
      if (hit) {
        const bool on = PyObject_IsTrue(hit) == 1;
        Py_DECREF(cache);
        return on;
      }
    }
    Py_XDECREF(cache);
    PyErr_Clear();
    PyObject* args[] = {lg.ptr(), level_number.ptr()};
    py::object on = call_method(kIsEnabledFor, args, 2);
    return guard_host([&] { return on.cast<bool>(); });
  }
  void write(const std::string& name, LogLevel level, std::string_view message, bool exc_info) override {
    HostCode host;  // its handlers may read what the call holds, and so may other threads meanwhile
    // The text is the host's before any host code runs.
    py::str text(message.data(), message.size());
    py::object info = py::bool_(false);
    if (exc_info && std::current_exception()) info = exception_info(std::current_exception());
    py::object lg = logger(name);
    py::object level_number = py::int_(static_cast<int>(level));
    static PyObject* const kLog = interned("log");
    static PyObject* const kExcInfo = py::make_tuple("exc_info").release().ptr();
    PyObject* args[] = {lg.ptr(), level_number.ptr(), text.ptr(), info.ptr()};
    call_method(kLog, args, 3, kExcInfo);
  }
  void print(std::string_view text) override {
    HostCode host;
    py::str line(text.data(), text.size());
    static PyObject* const kWrite = interned("write");
    py::object out = guard_host([] { return py::module_::import("sys").attr("stdout"); });
    if (out.is_none()) return;  // as the host's print
    PyObject* args[] = {out.ptr(), line.ptr()};
    call_method(kWrite, args, 2);
  }
  bool printing() override {
    // The host's print writes nothing, and formats nothing, while sys.stdout is None.
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    return out && out != Py_None;
  }

 private:
  py::object logger(const std::string& name) {
    if (auto it = loggers_.find(name); it != loggers_.end()) return it->second;
    py::object lg = guard_host([&] { return py::module_::import("logging").attr("getLogger")(name); });
    loggers_.emplace(name, lg);  // another thread may have put it there meanwhile: the same logger
    return lg;
  }
  std::unordered_map<std::string, py::object> loggers_;
};

}  // namespace

Binder::Binder(int order, const char* name, BindFn fn) { binders().push_back({order, name, fn}); }

py::detail::function_record* record_of(py::handle fn) {
  py::handle f = py::detail::get_function(fn);
  if (!f || !PyCFunction_Check(f.ptr())) return nullptr;
  py::handle self = PyCFunction_GET_SELF(f.ptr());
  if (!self || !py::isinstance<py::capsule>(self)) return nullptr;
  auto cap = py::reinterpret_borrow<py::capsule>(self);
  if (!py::detail::is_function_record_capsule(cap)) return nullptr;
  return cap.get_pointer<py::detail::function_record>();
}

namespace {
// pybind11 names its types "package.module.Class"; the host's own classes carry the bare class
// name, which is what error messages show (and CPython cuts type names at 50 characters).
void bare_type_names(py::module_& m) {
  for (auto item : m.attr("__dict__").cast<py::dict>()) {
    py::handle v = item.second;
    if (PyModule_Check(v.ptr())) {
      auto sub = py::reinterpret_borrow<py::module_>(v);
      bare_type_names(sub);
    } else if (PyType_Check(v.ptr())) {
      auto* t = reinterpret_cast<PyTypeObject*>(v.ptr());
      const char* dot = std::strrchr(t->tp_name, '.');
      if (dot && (t->tp_flags & Py_TPFLAGS_HEAPTYPE)) t->tp_name = strdup(dot + 1);  // lives with the type
    }
  }
}
}  // namespace

void run_binders(py::module_& m) {
  auto v = binders();
  std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) {
    return a.order != b.order ? a.order < b.order : std::string(a.name) < b.name;
  });
  for (const auto& e : v) e.fn(m);
  bare_type_names(m);
}

namespace {

constexpr const char* kSubinterpreter =
    "orvane_analytics.post_processing runs in the main interpreter only and cannot be imported in a "
    "subinterpreter (under mod_wsgi: WSGIApplicationGroup %{GLOBAL})";

bool in_main_interpreter() { return PyInterpreterState_Get() == PyInterpreterState_Main(); }

void init_native(py::module_& m) {
  m.doc() = "Native core of orvane_analytics.post_processing";
  static PySink* sink = new PySink();  // lives as long as the process
  orv::set_log_sink(sink);
  install_host_hooks();
  py::register_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const orv::HostError& e) {
      set_python_error(e);
    } catch (const PyInterrupt& e) {
      e.restore();
    }
  });
  run_binders(m);
}

py::module_::module_def native_def;

}  // namespace

}  // namespace orv::pyb

// The module's initialisation as PYBIND11_MODULE writes it, after a check that comes first: the
// binding's shared state is reached through the main interpreter's thread states, so in a
// subinterpreter its first use would wait for a lock that thread holds, for ever. The module is
// made once; its definition asks the interpreter to call this again on every later load, in any
// interpreter and by any path (not to copy the names of the first), so that the check always runs.
extern "C" PYBIND11_EXPORT PyObject* PyInit__native();
extern "C" PYBIND11_EXPORT PyObject* PyInit__native() {
  using namespace orv::pyb;
  if (!in_main_interpreter()) {
    PyErr_SetString(PyExc_ImportError, kSubinterpreter);
    return nullptr;
  }
  static PyObject* made = nullptr;  // lives as long as the process
  if (made) return Py_NewRef(made);
  PYBIND11_CHECK_PYTHON_VERSION
  PYBIND11_ENSURE_INTERNALS_READY
  auto m = py::module_::create_extension_module("_native", nullptr, &native_def);
  try {
    init_native(m);
    native_def.m_size = 0;  // no copy of the names kept for later loads: they call this
    made = Py_NewRef(m.ptr());
    return m.ptr();
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
}
