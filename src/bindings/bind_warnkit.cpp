// The alerting library, the simple alerter and the alert shortcuts for the host.
#include "binder.hpp"
#include "convert.hpp"
#include "declared.hpp"
#include "kitargs.hpp"
#include "orvane/utils/warnkit.hpp"

namespace orv::pyb {

namespace {

namespace ka = kitargs;

Value thresholds_arg(py::handle h) { return ka::dict_arg(h, "category_count_threshold", true); }
Value triggers_arg(py::handle h) { return ka::list_arg(h, "category_triggers", true); }

// A dwell limit: anything the host converts with float(), except texts and None.
double dwell_limit(py::handle h) { return ka::number_arg(h, "max_dwell_time"); }

py::object zone_check(const Value& result, py::object zone_thresholds) {
  py::dict out = to_python(result);
  out["zone_thresholds"] = zone_thresholds;  // the caller's own dict
  return out;
}

}  // namespace

ORV_BINDER(50, warnkit) {
  auto sm = m.def_submodule("warnkit", "Alert events, alert history and simple alert checks");

  DeclaredClass<utils::AlertingLibrary, std::shared_ptr<utils::AlertingLibrary>>(
      sm, "AlertingLibrary", "Library class for handling alerting and event triggering.")
      .def(py::init<>())
      .def_property_readonly("alert_history", [](const utils::AlertingLibrary& s) { return s.get_alert_history(); })
      .def(
          "filter_by_confidence",
          [](const utils::AlertingLibrary& s, py::object results, py::object threshold) {
            const double t = ka::number_arg(threshold, "threshold");
            return s.filter_by_confidence(to_value(results), t);
          },
          py::arg("results"), py::arg("threshold"), "Filter results by confidence threshold.")
      .def(
          "trigger_events",
          [](utils::AlertingLibrary& s, py::object results, py::object category_count_threshold,
             py::object category_triggers) {
            const Value thresholds = thresholds_arg(category_count_threshold);
            const Value triggers = triggers_arg(category_triggers);
            return s.trigger_events(to_value(results), thresholds, triggers);
          },
          py::arg("results"), py::arg("category_count_threshold") = py::none(),
          py::arg("category_triggers") = py::none(), "Trigger events based on detection conditions.")
      .def("get_alert_history", &utils::AlertingLibrary::get_alert_history, "Get history of triggered alerts.")
      .def("clear_alert_history", &utils::AlertingLibrary::clear_alert_history, "Clear alert history.");

  DeclaredClass<utils::SimpleAlerter>(sm, "SimpleAlerter", "Simple alerter for common use cases.")
      .def(py::init<>())
      .def_readonly("alerting_lib", &utils::SimpleAlerter::alerting_lib)
      .def(
          "check_threshold_alert",
          [](utils::SimpleAlerter& s, py::object results, py::object threshold, py::object category) {
            const std::int64_t t = ka::int_arg(threshold, "threshold");
            const std::string c = ka::str_arg(category, "category");
            return s.check_threshold_alert(to_value(results), t, c);
          },
          py::arg("results"), py::arg("threshold"), py::arg("category") = "all", "Check if count exceeds threshold.")
      .def(
          "check_zone_occupancy_alert",
          [](const utils::SimpleAlerter& s, py::object zone_counts, py::object zone_thresholds) {
            const Value counts = ka::dict_arg(zone_counts, "zone_counts");
            const Value thresholds = ka::dict_arg(zone_thresholds, "zone_thresholds");
            return zone_check(s.check_zone_occupancy_alert(counts, thresholds), zone_thresholds);
          },
          py::arg("zone_counts"), py::arg("zone_thresholds"), "Check zone occupancy alerts.")
      .def(
          "check_dwell_time_alert",
          [](const utils::SimpleAlerter& s, py::object track_dwell_times, py::object max_dwell_time) {
            const Value dwell = ka::dict_arg(track_dwell_times, "track_dwell_times");
            return s.check_dwell_time_alert(dwell, dwell_limit(max_dwell_time));
          },
          py::arg("track_dwell_times"), py::arg("max_dwell_time"), "Check dwell time alerts.");

  sm.def(
      "trigger_alerts",
      [](py::object results, py::object category_count_threshold, py::object category_triggers) {
        const Value thresholds = thresholds_arg(category_count_threshold);
        const Value triggers = triggers_arg(category_triggers);
        return utils::trigger_alerts(to_value(results), thresholds, triggers);
      },
      py::arg("results"), py::arg("category_count_threshold") = py::none(),
      py::arg("category_triggers") = py::none(), "Convenience function to trigger alerts.");
  sm.def(
      "check_threshold_alert",
      [](py::object results, py::object threshold, py::object category) {
        const std::int64_t t = ka::int_arg(threshold, "threshold");
        const std::string c = ka::str_arg(category, "category");
        return utils::check_threshold_alert(to_value(results), t, c);
      },
      py::arg("results"), py::arg("threshold"), py::arg("category") = "all", "Check if count exceeds threshold.");
  sm.def(
      "check_zone_occupancy_alert",
      [](py::object zone_counts, py::object zone_thresholds) {
        const Value counts = ka::dict_arg(zone_counts, "zone_counts");
        const Value thresholds = ka::dict_arg(zone_thresholds, "zone_thresholds");
        return zone_check(utils::check_zone_occupancy_alert(counts, thresholds), zone_thresholds);
      },
      py::arg("zone_counts"), py::arg("zone_thresholds"), "Check zone occupancy alerts.");
  sm.def(
      "check_dwell_time_alert",
      [](py::object track_dwell_times, py::object max_dwell_time) {
        const Value dwell = ka::dict_arg(track_dwell_times, "track_dwell_times");
        return utils::check_dwell_time_alert(dwell, dwell_limit(max_dwell_time));
      },
      py::arg("track_dwell_times"), py::arg("max_dwell_time"), "Check dwell time alerts.");
}

}  // namespace orv::pyb
