// Every method and property of a use case takes the instance's call lock, as its calls do: a
// reset, setter or getter from another thread waits for a call on the same instance to end (with
// the interpreter lock released), and the thread making the call may enter again. Done once over
// the bound classes: each method's dispatch is wrapped, so signatures and docs stay as bound.
#include <pybind11/pybind11.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "binder.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

namespace {

using py::detail::function_call;
using py::detail::function_record;
using Impl = py::handle (*)(function_call&);

// The bound dispatch of each wrapped overload; written while the module loads, read after.
std::unordered_map<const function_record*, Impl>& bound() {
  static auto* m = new std::unordered_map<const function_record*, Impl>();
  return *m;
}

py::handle locked(function_call& call) {
  const Impl impl = bound().at(&call.func);
  py::detail::make_caster<BaseProcessor> self;
  if (call.args.empty() || !self.load(call.args[0], false)) return impl(call);
  auto* p = py::detail::cast_op<BaseProcessor*>(self);
  if (!p) return impl(call);  // not made yet: the bound method answers
  CallGuard hold(*p);
  return impl(call);
}

void wrap(py::handle fn) {
  for (function_record* r = record_of(fn); r; r = r->next)
    if (r->is_method && !r->is_constructor && r->impl != &locked) {
      bound().emplace(r, r->impl);
      r->impl = &locked;
    }
}

// The methods and properties each use-case class defines itself.
void wrap_class(py::handle cls) {
  py::object property = py::module_::import("builtins").attr("property");
  py::dict d = cls.attr("__dict__");
  for (auto item : d) {
    py::handle v = item.second;
    if (py::isinstance(v, property)) {
      wrap(v.attr("fget"));
      wrap(v.attr("fset"));
    } else if (!py::isinstance<py::staticmethod>(v)) {
      wrap(v);
    }
  }
}

void walk(py::handle module, const std::string& root, py::handle base, std::unordered_set<PyObject*>& visited) {
  if (!visited.insert(module.ptr()).second) return;
  py::dict d = module.attr("__dict__");
  for (auto item : d) {
    py::handle v = item.second;
    if (PyModule_Check(v.ptr())) {
      if (py::str(v.attr("__name__")).cast<std::string>().rfind(root, 0) == 0) walk(v, root, base, visited);
    } else if (PyType_Check(v.ptr()) && PyObject_IsSubclass(v.ptr(), base.ptr()) == 1 && visited.insert(v.ptr()).second) {
      wrap_class(v);
    }
  }
}

}  // namespace

// After every binder that defines methods.
ORV_BINDER(1020, instance_locks) {
  std::unordered_set<PyObject*> visited;
  walk(m, py::str(m.attr("__name__")), py::type::of<BaseProcessor>(), visited);
}

}  // namespace orv::pyb
