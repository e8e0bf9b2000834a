// Traffic sign monitoring: fifteen sign labels numbered from -1; every category in the current
// counts; detection entries carry only "masks"; one alert line.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& TrafficSignMonitoringUseCase_description() {
  static const family::Description d = [] {
    family::Description t;
    t.class_name = "TrafficSignMonitoringUseCase";
    t.module = "orvane_analytics.post_processing.usecases.wayboard";
    t.key = t.case_type = "wayboard";
    t.category = t.registry_category = "traffic";
    t.case_version = "1.0";
    t.config_name = "TrafficSignMonitoringConfig";
    t.config_doc = "Configuration for traffic sign monitoring use case.";
    const char* names[] = {"Green Light",     "Red Light",      "Speed Limit 10", "Speed Limit 100",
                           "Speed Limit 110", "Speed Limit 120", "Speed Limit 20", "Speed Limit 30",
                           "Speed Limit 40",  "Speed Limit 50", "Speed Limit 60", "Speed Limit 70",
                           "Speed Limit 80",  "Speed Limit 90", "Stop"};
    List labels;
    Map index, display;
    std::int64_t key = -1;
    for (const char* n : names) {
      labels.push_back(Value(n));
      index.set(Value(key++), Value(n));
      display.set(Value(n), Value(n));
    }
    t.index_to_category = Value(std::move(index));
    t.category_display = Value(std::move(display));
    t.usecase_categories = t.target_categories = t.instance_targets = labels;
    t.default_confidence = Value(0.6);
    t.threshold_tracker = false;
    t.texts.tracker_init = "Initialized AdvancedTracker for Traffic Sign Monitoring";
    t.texts.confidence_skipped = "Did not apply confidence filtering";
    t.texts.filter_applied = "Applied category filtering";
    t.texts.incident_header = "TRAFFIC SIGN INCIDENTS DETECTED @ ";
    t.trend = family::TrendOutcomes::Two;
    t.default_detection_category = "traffic_sign";
    t.mask_keys = {"masks"};
    t.current_counts_every_entry = true;
    t.alert_lines_first_only = true;
    return t;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(TrafficSignMonitoringUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(TrafficSignMonitoringUseCase, "TrafficSignMonitoringUseCase",
                   "orvane_analytics.post_processing.usecases.wayboard");

}  // namespace orv::usecases
