// Alert events from model results (count thresholds, watched categories) with a history,
// and the simple threshold, zone-occupancy and dwell-time checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/value.hpp"
#include "orvane/utils/tallykit.hpp"

namespace orv::utils {

class AlertingLibrary : public Guarded {
 public:
  // Every event emitted by trigger_events, in emission order.
  List alert_history;

  Value filter_by_confidence(const Value& results, double threshold) const;
  // `category_count_threshold`: map label/"all" -> threshold, or null;
  // `category_triggers`: list of labels, or null. Returns the new events (a list).
  Value trigger_events(const Value& results, const Value& category_count_threshold = Value(),
                       const Value& category_triggers = Value());
  Value get_alert_history() const { return Value(alert_history); }
  void clear_alert_history() noexcept { alert_history.clear(); }

  static std::int64_t count_total_detections(const Value& results);
  // Labels of the counted detections ("" for a detection without "category").
  static KeySet get_detected_categories(const Value& results);
  // Label -> count, labels in order of first appearance ("unknown" without "category").
  static Map count_by_category(const Value& results);
};

class SimpleAlerter : public Guarded {
 public:
  SimpleAlerter() : alerting_lib(std::make_shared<AlertingLibrary>()) { own_helper(*this, alerting_lib); }

  std::shared_ptr<AlertingLibrary> alerting_lib;

  Value check_threshold_alert(const Value& results, std::int64_t threshold,
                              const std::string& category = "all");
  Value check_zone_occupancy_alert(const Value& zone_counts, const Value& zone_thresholds) const;
  Value check_dwell_time_alert(const Value& track_dwell_times, double max_dwell_time) const;
};

// One-call forms on a fresh instance.
Value trigger_alerts(const Value& results, const Value& category_count_threshold = Value(),
                     const Value& category_triggers = Value());
Value check_threshold_alert(const Value& results, std::int64_t threshold, const std::string& category = "all");
Value check_zone_occupancy_alert(const Value& zone_counts, const Value& zone_thresholds);
Value check_dwell_time_alert(const Value& track_dwell_times, double max_dwell_time);

}  // namespace orv::utils
