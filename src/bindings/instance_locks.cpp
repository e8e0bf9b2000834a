// The instance lock over the bound methods and properties of the use cases, done once over the
// bound classes: each method's dispatch is wrapped, so signatures and docs stay as bound. What
// reads the state a call changes takes the lock to read it (and may run inside the call, from its
// host code); what changes the state takes it to change it (refused inside the call's own code,
// CallGuard); builders and pure helpers take no lock, so a host use case may hand them to other
// threads while its call runs.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binder.hpp"
#include "framework.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::pyb {

namespace {

using py::detail::function_call;
using py::detail::function_record;
using Impl = py::handle (*)(function_call&);

// Methods that read no state a call changes: builders, the schema and default record (the
// settings, read at once), and helpers of their arguments alone.
const std::unordered_set<std::string_view> kFree = {
    "create_result", "create_error_result", "get_config_schema", "create_default_config", "get_global_frame_id",
    "get_camera_info_from_stream", "_compute_iou", "_format_timestamp", "_format_timestamp_for_stream",
    "_format_timestamp_for_video", "_normalize_prediction", "_is_video_bytes", "_crop_bbox", "_get_frame_detections",
    "_normalize_yolo_results",
};

// Methods that only read the state; every other method may change it.
const std::unordered_set<std::string_view> kReaders = {
    "get_total_count", "get_total_counts", "get_current_frame_count", "get_total_frames_processed",
    "get_global_frame_offset", "get_frame_info", "get_track_ids_info", "_get_track_ids_info",
    "get_tracking_debug_info", "get_global_tracking_debug_info", "get_zone_tracking_info",
    "get_zone_current_count", "get_zone_total_count", "get_all_zone_counts", "get_global_unique_person_count",
    "get_total_category_counts", "get_total_color_counts", "get_total_violation_counts", "_get_tracking_start_time",
};

struct Wrapped {
  Impl impl;
  Access access;
  std::string what;  // the method as called, for the message refusing it
};

// The bound dispatch of each wrapped overload; written while the module loads, read after.
std::unordered_map<const function_record*, Wrapped>& bound() {
  static auto* m = new std::unordered_map<const function_record*, Wrapped>();
  return *m;
}

py::handle locked(function_call& call) {
  const Wrapped& w = bound().at(&call.func);
  py::detail::make_caster<BaseProcessor> self;
  if (call.args.empty() || !self.load(call.args[0], false)) return w.impl(call);
  auto* p = py::detail::cast_op<BaseProcessor*>(self);
  if (!p) return w.impl(call);  // not made yet: the bound method answers
  CallGuard hold(*p, w.access, w.what.c_str());
  return w.impl(call);
}

void wrap(py::handle fn, Access access, const std::string& what) {
  for (function_record* r = record_of(fn); r; r = r->next)
    if (r->is_method && !r->is_constructor && r->impl != &locked) {
      bound().emplace(r, Wrapped{r->impl, access, what});
      r->impl = &locked;
    }
}

// The methods and properties each use-case class defines itself. `process` guards itself, after
// its argument checks.
void wrap_class(py::handle cls) {
  py::object property = py::module_::import("builtins").attr("property");
  py::dict d = cls.attr("__dict__");
  for (auto item : d) {
    py::handle v = item.second;
    const std::string name = py::str(item.first);
    if (py::isinstance(v, property)) {
      wrap(v.attr("fget"), Access::read, name);
      wrap(v.attr("fset"), Access::change, name + " = value");
    } else if (!py::isinstance<py::staticmethod>(v)) {
      if (name == "process" || kFree.count(name)) continue;
      wrap(v, kReaders.count(name) ? Access::read : Access::change, name + "()");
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
