#include "orvane/utils/warnkit.hpp"

#include <string>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::utils {

namespace {

// a >= b as the host orders numbers and texts.
bool host_ge(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) {
    if (!a.is_real() && !b.is_real()) return a.as_int() >= b.as_int();
    return a.as_real() >= b.as_real();
  }
  if (a.is_str() && b.is_str()) return a.as_str() >= b.as_str();
  type_error(std::string("'>=' not supported between instances of '") + a.type_name() + "' and '" +
             b.type_name() + "'");
}

const Map& require_map(const Value& v, const char* name) {
  if (!v.is_map()) type_error(std::string("Argument '") + name + "' must be a dict, got " + v.type_name());
  return v.as_map();
}
const Map& require_map(const Value&&, const char*) = delete;

// Calls f(element) for every counted element: a list's elements, or those of every list
// value of a map.
template <class F>
void for_each_detection(const Value& results, F&& f) {
  if (results.is_list()) {
    for (const Value& d : results.as_list()) f(d);
  } else if (results.is_map()) {
    for (const auto& [key, frame] : results.as_map())
      if (frame.is_list())
        for (const Value& d : frame.as_list()) f(d);
  }
}

Value label_of(const Value& det, const char* absent) {
  if (!det.is_map()) attribute_error(std::string("'") + det.type_name() + "' object has no attribute 'get'");
  Value label = det.as_map().get("category", Value(absent));
  if (!label.hashable()) type_error(std::string("unhashable type: '") + label.type_name() + "'");
  return label;
}

Value event(std::initializer_list<std::pair<Value, Value>> fields) {
  Value e = Value::map(fields);
  e.mut_map().set("timestamp", clock::now());
  return e;
}

}  // namespace

// ---------------------------------------------------------------- AlertingLibrary

Value AlertingLibrary::filter_by_confidence(const Value& results, double threshold) const {
  return utils::filter_by_confidence(results, Value(threshold));
}

std::int64_t AlertingLibrary::count_total_detections(const Value& results) {
  std::int64_t n = 0;
  if (results.is_list()) return static_cast<std::int64_t>(results.size());
  if (results.is_map())
    for (const auto& [key, frame] : results.as_map())
      if (frame.is_list()) n += static_cast<std::int64_t>(frame.size());
  return n;
}

KeySet AlertingLibrary::get_detected_categories(const Value& results) {
  KeySet out;
  for_each_detection(results, [&out](const Value& d) { out.insert(label_of(d, "")); });
  return out;
}

Map AlertingLibrary::count_by_category(const Value& results) {
  Map counts;
  for_each_detection(results, [&counts](const Value& d) {
    Value& n = counts[label_of(d, "unknown")];
    n = Value(n.is_null() ? std::int64_t{1} : n.int_unchecked() + 1);
  });
  return counts;
}

Value AlertingLibrary::trigger_events(const Value& results, const Value& category_count_threshold,
                                      const Value& category_triggers) {
  if (!category_count_threshold.is_null() && !category_count_threshold.is_map())
    type_error(std::string("Argument 'category_count_threshold' must be a dict or None, got ") +
               category_count_threshold.type_name());
  if (!category_triggers.is_null() && !category_triggers.is_list())
    type_error(std::string("Argument 'category_triggers' must be a list or None, got ") +
               category_triggers.type_name());

  List events;
  auto emit = [&](Value e) {
    events.push_back(e);
    alert_history.push_back(std::move(e));
  };

  if (category_count_threshold.is_map() && category_count_threshold.size() > 0) {
    const Map& thresholds = category_count_threshold.as_map();
    const Map counts = count_by_category(results);
    if (const Value* all = thresholds.find("all")) {
      std::int64_t total = 0;
      for (const auto& [label, n] : counts) total += n.int_unchecked();
      if (host_ge(Value(total), *all))
        emit(event({{"event_type", "count_threshold_exceeded"}, {"threshold", *all}, {"actual_count", total}}));
    }
    for (const auto& [category, threshold] : thresholds) {
      if (category.is_str() && category.as_str() == "all") continue;
      const Value* n = counts.find(category);
      const Value actual = n ? *n : Value(0);
      if (host_ge(actual, threshold))
        emit(event({{"event_type", "category_count_threshold_exceeded"},
                    {"category", category},
                    {"threshold", threshold},
                    {"actual_count", actual}}));
    }
  }

  if (category_triggers.is_list() && category_triggers.size() > 0) {
    const KeySet detected = get_detected_categories(results);
    for (const Value& trigger : category_triggers.as_list()) {
      if (!trigger.hashable()) type_error(std::string("unhashable type: '") + trigger.type_name() + "'");
      if (detected.contains(trigger))
        emit(event({{"event_type", "category_detected"}, {"category", trigger}}));
    }
  }
  return Value(std::move(events));
}

// ---------------------------------------------------------------- SimpleAlerter

Value SimpleAlerter::check_threshold_alert(const Value& results, std::int64_t threshold,
                                           const std::string& category) {
  Value events = alerting_lib->trigger_events(results, Value::map({{category, threshold}}));
  const bool fired = events.size() > 0;
  return Value::map({{"alert_triggered", fired}, {"alerts", std::move(events)},
                     {"threshold", threshold}, {"category", category}});
}

Value SimpleAlerter::check_zone_occupancy_alert(const Value& zone_counts, const Value& zone_thresholds) const {
  const Map& counts = require_map(zone_counts, "zone_counts");
  const Map& thresholds = require_map(zone_thresholds, "zone_thresholds");
  List alerts;
  for (const auto& [zone, n] : counts) {
    const Value* threshold = thresholds.find(zone);
    if (threshold && host_ge(n, *threshold))
      alerts.push_back(event({{"event_type", "zone_occupancy_exceeded"},
                              {"zone", zone},
                              {"count", n},
                              {"threshold", *threshold}}));
  }
  const bool fired = !alerts.empty();
  return Value::map({{"alert_triggered", fired}, {"alerts", Value(std::move(alerts))},
                     {"zone_thresholds", zone_thresholds}});
}

Value SimpleAlerter::check_dwell_time_alert(const Value& track_dwell_times, double max_dwell_time) const {
  const Map& dwell = require_map(track_dwell_times, "track_dwell_times");
  const Value limit(max_dwell_time);
  List alerts;
  for (const auto& [track, seconds] : dwell)
    if (host_ge(seconds, limit))
      alerts.push_back(event({{"event_type", "dwell_time_exceeded"},
                              {"track_id", track},
                              {"dwell_time", seconds},
                              {"threshold", limit}}));
  const bool fired = !alerts.empty();
  return Value::map({{"alert_triggered", fired}, {"alerts", Value(std::move(alerts))},
                     {"max_dwell_time", limit}});
}

// ---------------------------------------------------------------- shortcuts

Value trigger_alerts(const Value& results, const Value& category_count_threshold, const Value& category_triggers) {
  return AlertingLibrary().trigger_events(results, category_count_threshold, category_triggers);
}
Value check_threshold_alert(const Value& results, std::int64_t threshold, const std::string& category) {
  return SimpleAlerter().check_threshold_alert(results, threshold, category);
}
Value check_zone_occupancy_alert(const Value& zone_counts, const Value& zone_thresholds) {
  return SimpleAlerter().check_zone_occupancy_alert(zone_counts, zone_thresholds);
}
Value check_dwell_time_alert(const Value& track_dwell_times, double max_dwell_time) {
  return SimpleAlerter().check_dwell_time_alert(track_dwell_times, max_dwell_time);
}

}  // namespace orv::utils
