// The counting library for the host.
#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "kitargs.hpp"
#include "orvane/utils/tallykit.hpp"

namespace orv::pyb {

namespace {

py::object defaultdict(const char* factory) {
  auto collections = py::module_::import("collections");
  return collections.attr("defaultdict")(py::module_::import("builtins").attr(factory));
}

template <class T, class F>
py::object auto_map(const utils::AutoMap<T>& m, const char* factory, F&& convert) {
  py::object d = defaultdict(factory);
  for (const auto& [key, value] : m) d[to_python(key)] = convert(value);
  return d;
}

bool truthy(py::handle h) {
  const int r = PyObject_IsTrue(h.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::object set_of(const utils::KeySet& s) { return to_python(s.to_value()); }

}  // namespace

ORV_BINDER(50, tallykit) {
  namespace ka = kitargs;
  auto sm = m.def_submodule("tallykit", "Object counting with time windows, zones and duplicate suppression");

  sm.def(
      "calculate_bbox_overlap",
      [](py::object bbox1, py::object bbox2) {
        return utils::calculate_bbox_overlap(ka::dict_arg(bbox1, "bbox1"), ka::dict_arg(bbox2, "bbox2"));
      },
      py::arg("bbox1"), py::arg("bbox2"), "Calculate overlap between two bounding boxes.");
  sm.def(
      "calculate_bbox_fingerprint",
      [](py::object bbox, py::object category) {
        const Value box = ka::dict_arg(bbox, "bbox");
        return utils::calculate_bbox_fingerprint(box, Value(ka::str_arg(category, "category")));
      },
      py::arg("bbox"), py::arg("category") = "", "Calculate a fingerprint for bbox deduplication.");
  sm.def(
      "clean_expired_tracks",
      [](py::object track_timestamps, py::object track_last_seen, py::object current_timestamp,
         py::object expiry_seconds) {
        Value first = ka::dict_arg(track_timestamps, "track_timestamps");
        Value last = ka::dict_arg(track_last_seen, "track_last_seen");
        const double now = ka::number_arg(current_timestamp, "current_timestamp");
        const std::int64_t expiry = ka::int_arg(expiry_seconds, "expiry_seconds");
        utils::clean_expired_tracks(first.mut_map(), last.mut_map(), now, expiry);
        // The caller's dicts stay as they are: the cleaned maps come back as new ones.
        return py::make_tuple(to_python(first), to_python(last));
      },
      py::arg("track_timestamps"), py::arg("track_last_seen"), py::arg("current_timestamp"),
      py::arg("expiry_seconds"), "Clean expired tracks from tracking dictionaries.");

  DeclaredClass<utils::CountingLibrary>(sm, "CountingLibrary",
                              "Library class for handling object counting operations with time-based tracking.")
      .def(py::init([](py::object time_window_seconds, py::object track_expiry_seconds,
                       py::object enable_time_based_counting, py::object enable_bbox_deduplication,
                       py::object bbox_similarity_threshold) {
             const std::int64_t window = ka::int_arg(time_window_seconds, "time_window_seconds");
             const std::int64_t expiry = ka::int_arg(track_expiry_seconds, "track_expiry_seconds");
             const double threshold = ka::number_arg(bbox_similarity_threshold, "bbox_similarity_threshold");
             return utils::CountingLibrary(window, expiry, to_value(enable_time_based_counting),
                                    to_value(enable_bbox_deduplication), threshold);
           }),
           py::arg("time_window_seconds") = 3600, py::arg("track_expiry_seconds") = 300,
           py::arg("enable_time_based_counting") = true, py::arg("enable_bbox_deduplication") = true,
           py::arg("bbox_similarity_threshold") = 0.8)
      // State, handed out as new host containers.
      .def_property_readonly("zone_counters",
                             [](const utils::CountingLibrary& s) {
                               return auto_map(s.zone_counters, "int", [](std::int64_t n) { return py::int_(n); });
                             })
      .def_property_readonly("dwell_times",
                             [](const utils::CountingLibrary& s) {
                               return auto_map(s.dwell_times, "dict", [](const Map& m) { return to_python(Value(m)); });
                             })
      .def_property_readonly("unique_tracks_seen", [](const utils::CountingLibrary& s) { return set_of(s.unique_tracks_seen); })
      .def_property_readonly("track_timestamps", [](const utils::CountingLibrary& s) { return to_python(Value(s.track_timestamps)); })
      .def_property_readonly("track_last_seen", [](const utils::CountingLibrary& s) { return to_python(Value(s.track_last_seen)); })
      .def_property_readonly("zone_unique_tracks",
                             [](const utils::CountingLibrary& s) { return auto_map(s.zone_unique_tracks, "set", set_of); })
      .def_property_readonly("zone_track_timestamps",
                             [](const utils::CountingLibrary& s) {
                               return auto_map(s.zone_track_timestamps, "dict",
                                               [](const Map& m) { return to_python(Value(m)); });
                             })
      .def_property_readonly("bbox_fingerprints", [](const utils::CountingLibrary& s) { return to_python(Value(s.bbox_fingerprints)); })
      .def_property_readonly("seen_bbox_fingerprints", [](const utils::CountingLibrary& s) { return set_of(s.seen_bbox_fingerprints); })
      .def_property_readonly("category_bbox_fingerprints",
                             [](const utils::CountingLibrary& s) { return auto_map(s.category_bbox_fingerprints, "set", set_of); })
      // Settings, which callers may change.
      .def_property(
          "time_window", [](const utils::CountingLibrary& s) { return s.time_window; },
          [](utils::CountingLibrary& s, py::object v) { s.time_window = ka::int_arg(v, "time_window"); })
      .def_property(
          "track_expiry_time", [](const utils::CountingLibrary& s) { return s.track_expiry_time; },
          [](utils::CountingLibrary& s, py::object v) { s.track_expiry_time = ka::int_arg(v, "track_expiry_time"); })
      .def_property(
          "enable_time_based_counting", [](const utils::CountingLibrary& s) { return s.enable_time_based_counting; },
          [](utils::CountingLibrary& s, py::object v) { s.enable_time_based_counting = to_value(v); })
      .def_property(
          "bbox_similarity_threshold", [](const utils::CountingLibrary& s) { return s.bbox_similarity_threshold; },
          [](utils::CountingLibrary& s, py::object v) {
            s.bbox_similarity_threshold = ka::number_arg(v, "bbox_similarity_threshold");
          })
      .def_property(
          "enable_bbox_deduplication", [](const utils::CountingLibrary& s) { return s.enable_bbox_deduplication; },
          [](utils::CountingLibrary& s, py::object v) { s.enable_bbox_deduplication = to_value(v); })
      .def(
          "set_time_window",
          [](utils::CountingLibrary& s, py::object time_window_seconds) {
            s.set_time_window(ka::int_arg(time_window_seconds, "time_window_seconds"));
          },
          py::arg("time_window_seconds"), "Set the time window for statistics collection.")
      .def(
          "count_objects",
          [](utils::CountingLibrary& s, py::object results, py::object identification_keys, py::object current_timestamp) {
            const Value keys = ka::list_arg(identification_keys, "identification_keys", true);
            const auto now = ka::real_or_none_arg(current_timestamp, "current_timestamp");
            auto [same, meta] = s.count_objects(to_value(results), keys, now);
            return py::make_tuple(results, to_python(meta));
          },
          py::arg("results"), py::arg("identification_keys") = py::none(), py::arg("current_timestamp") = py::none(),
          "Count objects with metadata, supporting incremental time-based counting.")
      .def(
          "count_in_zones",
          [](utils::CountingLibrary& s, py::object results, py::object zones, py::object current_timestamp) {
            const Value r = ka::dict_arg(results, "results");
            const Value z = ka::dict_arg(zones, "zones", true);
            const auto now = ka::real_or_none_arg(current_timestamp, "current_timestamp");
            return s.count_in_zones(r, z, now);
          },
          py::arg("results"), py::arg("zones") = py::none(), py::arg("current_timestamp") = py::none(),
          "Count objects in defined zones with configurable rules and time-based tracking.")
      .def(
          "get_unique_count_by_keys",
          [](const utils::CountingLibrary& s, py::object results, py::object keys) {
            const Value k = ka::list_arg(keys, "keys", true);
            py::dict out = to_python(s.get_unique_count_by_keys(to_value(results), k));
            if (!ka::is_none(keys)) out["keys_used"] = keys;  // the caller's own list
            return out;
          },
          py::arg("results"), py::arg("keys") = py::none(), "Get unique count based on specified keys.")
      .def(
          "get_counting_statistics",
          [](const utils::CountingLibrary& s, py::object current_timestamp) {
            return s.get_counting_statistics(ka::real_or_none_arg(current_timestamp, "current_timestamp"));
          },
          py::arg("current_timestamp") = py::none(), "Get comprehensive counting statistics.")
      .def(
          "reset_counters",
          [](utils::CountingLibrary& s, py::object reset_zones, py::object reset_time_tracking) {
            s.reset_counters(truthy(reset_zones), truthy(reset_time_tracking));
          },
          py::arg("reset_zones") = true, py::arg("reset_time_tracking") = true, "Reset counting state.");
}

}  // namespace orv::pyb
