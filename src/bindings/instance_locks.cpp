// The locks over the bound methods and properties of the use cases and of the helper objects with
// state, done once over what was bound: each declared method's dispatch is wrapped (signatures and
// docs stay as bound) to take its object's lock as declared where it was bound (declared.hpp). What
// reads takes the lock to read (and may run inside the object's own call, from its host code); what
// changes or sets takes it to change (refused inside the object's own code, CallGuard and
// StateGuard); what touches no state takes none, so a host use case may hand it to other threads
// while its call runs.
#include <pybind11/pybind11.h>

#include <string>
#include <unordered_map>

#include "binder.hpp"
#include "declared.hpp"
#include "framework.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

namespace {

using py::detail::function_call;
using py::detail::function_record;

struct Declaration {
  Declared access;
  GuardedDispatch guard;
  std::string what;  // the method as called, for the message refusing it
  bool guards_itself;
};

// The declared access of each bound overload; written while the module loads, read after.
std::unordered_map<const function_record*, Declaration>& declarations() {
  static auto* m = new std::unordered_map<const function_record*, Declaration>();
  return *m;
}

struct Wrapped {
  Dispatch impl;
  const Declaration* declared;
};

std::unordered_map<const function_record*, Wrapped>& wrapped() {
  static auto* m = new std::unordered_map<const function_record*, Wrapped>();
  return *m;
}

py::handle locked(function_call& call) {
  const Wrapped& w = wrapped().at(&call.func);
  const Access access = w.declared->access == Declared::read ? Access::read : Access::change;
  return w.declared->guard(call, w.impl, access, w.declared->what.c_str());
}

// Every declared method and property takes its lock, but what reads no state, what guards itself
// and `process`, which guards itself after its argument checks.
void wrap_declared() {
  for (auto& [r, d] : declarations()) {
    if (d.access == Declared::free || d.guards_itself || d.what == "process()") continue;
    auto* rec = const_cast<function_record*>(r);
    if (rec->impl == &locked) continue;
    wrapped().emplace(rec, Wrapped{rec->impl, &d});
    rec->impl = &locked;
  }
}

const char* access_name(Declared d) {
  switch (d) {
    case Declared::free: return "free";
    case Declared::read: return "read";
    case Declared::setting: return "setting";
    case Declared::change: return "change";
  }
  return nullptr;
}

}  // namespace

void declare_access(py::handle fn, Declared access, GuardedDispatch guard, const std::string& what,
                    bool guards_itself) {
  for (function_record* r = record_of(fn); r; r = r->next)
    declarations().try_emplace(r, Declaration{access, guard, what, guards_itself});
}

std::optional<Declared> declared_access(py::handle fn) {
  const function_record* r = record_of(fn);
  if (!r) return std::nullopt;
  auto it = declarations().find(r);
  if (it == declarations().end()) return std::nullopt;
  return it->second.access;
}

namespace {

// The host's id (id(), as its repr shows it) of the bound object at an address, for the messages
// refusing a wait: a host with several cameras of one class can tell which.
std::uintptr_t bound_object_id(const void* address) {
  if (!PyGILState_Check()) return 0;
  auto& instances = py::detail::get_internals().registered_instances;
  auto it = instances.find(const_cast<void*>(address));
  return it == instances.end() ? 0 : reinterpret_cast<std::uintptr_t>(it->second);
}

}  // namespace

// After every binder that defines methods.
ORV_BINDER(1020, instance_locks) {
  host_object_id = bound_object_id;
  wrap_declared();
  m.def(
      "_declared_access",
      [](py::handle fn) -> py::object {
        if (auto d = declared_access(fn)) return py::str(access_name(*d));
        return py::none();
      },
      py::arg("fn"), "The access a bound method or property accessor declares: free, read, setting or change.");
}

}  // namespace orv::pyb
