// Box smoothing: settings record, per-stream tracker and the smoothing entry.
#include <pybind11/stl.h>

#include <optional>

#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "exact_args.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/utils/calmkit.hpp"

namespace orv::pyb {

ORV_BINDER(50, calmkit) {
  namespace u = orv::utils;
  using Cfg = u::BBoxSmoothingConfig;
  using Tracker = u::BBoxSmoothingTracker;
  auto sm = m.def_submodule("calmkit", "Box smoothing across frames");

  py::class_<Cfg, std::shared_ptr<Cfg>> cfg(sm, "BBoxSmoothingConfig");
  cfg.def(py::init([](Value a, Value w, Value c, Value t, Value f, Value tc, Value q, Value e) {
            auto r = std::make_shared<Cfg>();
            r->smoothing_algorithm = std::move(a);
            r->window_size = std::move(w);
            r->cooldown_frames = std::move(c);
            r->confidence_threshold = std::move(t);
            r->confidence_range_factor = std::move(f);
            r->track_by_centroid = std::move(tc);
            r->centroid_quantization = std::move(q);
            r->enable_smoothing = std::move(e);
            r->validate();
            return r;
          }),
          py::arg("smoothing_algorithm") = "observability", py::arg("window_size") = 20,
          py::arg("cooldown_frames") = 5, py::arg("confidence_threshold") = 0.5,
          py::arg("confidence_range_factor") = 0.5, py::arg("track_by_centroid") = true,
          py::arg("centroid_quantization") = 10, py::arg("enable_smoothing") = true);
  for (std::size_t i = 0; i < 8; ++i) {
    cfg.def_property(
        Cfg::kFields[i], [i](const Cfg& c) { return *c.field(i); },
        [i](Cfg& c, Value v) { *c.field(i) = std::move(v); });
  }
  cfg.def("__eq__", [](const Cfg& a, py::object b) -> py::object {
    if (!py::isinstance<Cfg>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(a == b.cast<const Cfg&>());
  }, py::arg("other"));
  cfg.attr("__hash__") = py::none();
  cfg.def("__repr__", &Cfg::repr);

  DeclaredClass<Tracker, std::shared_ptr<Tracker>> tr(sm, "BBoxSmoothingTracker");
  tr.def(py::init([](std::shared_ptr<Cfg> c) { return std::make_shared<Tracker>(std::move(c)); }),
         py::arg("config"));
  tr.def_readwrite("config", &Tracker::config);
  tr.def_property_readonly("object_windows", [](const Tracker& t) { return t.object_windows(); });
  tr.def_property_readonly("object_cooldowns", [](const Tracker& t) { return Value(t.object_cooldowns); });
  tr.def_property_readonly("logger", [](const Tracker& t) {
    return py::module_::import("logging").attr("getLogger")(t.logger.name());
  });
  tr.def("reset", &Tracker::reset);
  tr.def("get_stats", &Tracker::get_stats);

  sm.def("_get_object_id", [](const Value& d, const Cfg& c) { return u::object_id_text(d, c); },
         py::arg("detection"), py::arg("config"));
  // The tracker handed in is held in use while it smooths, as its methods hold it.
  sm.def("_apply_window_smoothing", [](const Value& d, const Cfg& c, Tracker& t) {
    StateGuard in_use(t, "BBoxSmoothingTracker", Access::change, "_apply_window_smoothing()");
    return u::apply_window_smoothing(d, c, t);
  }, py::arg("detections"), py::arg("config"), py::arg("tracker"));
  sm.def("_apply_observability_smoothing", [](const Value& d, const Cfg& c, Tracker& t) {
    StateGuard in_use(t, "BBoxSmoothingTracker", Access::change, "_apply_observability_smoothing()");
    return u::apply_observability_smoothing(d, c, t);
  }, py::arg("detections"), py::arg("config"), py::arg("tracker"));
  sm.def("bbox_smoothing", [](py::object detections, const Cfg& c, Tracker* t) -> py::object {
    // Inputs handed back unchanged come back as the very objects given.
    if (!c.enable_smoothing.truthy() || !PyObject_IsTrue(detections.ptr())) return detections;
    if (!PyList_Check(detections.ptr()) && !PyDict_Check(detections.ptr())) return detections;
    const Value read = to_value(detections);
    std::optional<StateGuard> in_use;
    if (t) in_use.emplace(*t, "BBoxSmoothingTracker", Access::change, "bbox_smoothing()");
    return to_python(u::bbox_smoothing(read, c, t));
  }, py::arg("detections"), py::arg("config"), py::arg("tracker") = py::none());
  sm.def("create_bbox_smoothing_tracker", [](std::shared_ptr<Cfg> c) {
    return std::make_shared<Tracker>(std::move(c));
  }, py::arg("config"));
}

}  // namespace orv::pyb
