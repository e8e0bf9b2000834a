// The locks over the bound methods and properties of the use cases and of the helper objects with
// state, done once over what was bound: each declared method's dispatch is wrapped (signatures and
// docs stay as bound) to take its object's lock as declared where it was bound (declared.hpp). What
// reads takes the lock to read (and may run inside the object's own call, from its host code); what
// changes or sets takes it to change (refused inside the object's own code, CallGuard and
// StateGuard); what touches no state takes none, so a host use case may hand it to other threads
// while its call runs. Also: what the host set on an instance, kept when a fork's child makes it
// afresh.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binder.hpp"
#include "declared.hpp"
#include "framework.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

namespace {

using py::detail::function_call;
using py::detail::function_record;

// Settable properties that hold stream state, not settings: a fork's child starts them afresh.
const std::unordered_set<std::string_view> kStreamState = {
    "color_det_dict", "_total_frame_counter", "_global_frame_offset", "current_incident_end_timestamp",
    "_ascending_alert_list", "_tracking_start_time",
};

struct Declaration {
  Declared access;
  GuardedDispatch guard;
  std::string what;  // the method as called, for the message refusing it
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

// Every declared method and property takes its lock, but what reads no state and `process`,
// which guards itself after its argument checks.
void wrap_declared() {
  for (auto& [r, d] : declarations()) {
    if (d.access == Declared::free || d.what == "process()") continue;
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

// The settings of the host object `self`: each settable property of the library's classes (the
// first along its class's MRO) that holds no stream state, with its value. A property that does
// not answer (a setting never given) is left out.
std::vector<std::pair<py::object, py::object>> settings_of(py::handle self) {
  std::vector<std::pair<py::object, py::object>> kept;
  std::unordered_set<std::string> seen;
  py::object property = py::module_::import("builtins").attr("property");
  for (py::handle cls : py::type::handle_of(self).attr("__mro__")) {
    py::dict d = cls.attr("__dict__");
    for (auto item : d) {
      const std::string name = py::str(item.first);
      if (!seen.insert(name).second || !py::isinstance(item.second, property)) continue;
      py::object fset = item.second.attr("fset");
      if (fset.is_none() || !record_of(fset) || kStreamState.count(name)) continue;
      try {
        kept.emplace_back(fset, item.second.attr("fget")(self));
      } catch (py::error_already_set& e) {
        if (e.matches(PyExc_AttributeError)) continue;
        throw;
      }
    }
  }
  return kept;
}

}  // namespace

void renew_keeping_host_settings(BaseProcessor& p, const void* as_bound, const std::type_info& bound_type,
                                 Renewal afresh) {
  py::gil_scoped_acquire gil;
  py::handle self = py::detail::get_object_handle(as_bound, py::detail::get_type_info(bound_type));
  if (!self) return afresh(p);  // made by the library alone: nothing the host set
  py::object keep = py::reinterpret_borrow<py::object>(self);
  auto settings = settings_of(keep);
  afresh(p);
  for (auto& [fset, value] : settings) fset(keep, value);
}

void declare_access(py::handle fn, Declared access, GuardedDispatch guard, const std::string& what) {
  for (function_record* r = record_of(fn); r; r = r->next) declarations().try_emplace(r, Declaration{access, guard, what});
}

std::optional<Declared> declared_access(py::handle fn) {
  const function_record* r = record_of(fn);
  if (!r) return std::nullopt;
  auto it = declarations().find(r);
  if (it == declarations().end()) return std::nullopt;
  return it->second.access;
}

// After every binder that defines methods.
ORV_BINDER(1020, instance_locks) {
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
