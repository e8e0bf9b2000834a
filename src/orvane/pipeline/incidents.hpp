// Pieces of the alert and incident scheme shared by the use cases: alert channel settings,
// severity levels and codes, the incident end-time state and the two-line incident text.
#pragma once

#include <span>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Alert types of an alert configuration: its `alert_type`, ["Default"] when the field is absent.
Value alert_types(const Value& alert_config);
// Alert values: its `alert_value`, ["JSON"] when the field is absent.
Value alert_values(const Value& alert_config);
// Types paired position by position with values (shorter list wins; a repeated type keeps its
// first position and its last value). TypeError when either is not a sequence.
Value pair_settings(const Value& types, const Value& values);

// [] or [{"alert_type", "incident_category", "threshold_level", "ascending": true, "settings"}]
// (one record when the alert configuration is set and has `alert_type`).
Value alert_settings_list(const Value& alert_config, const std::string& case_type);

// {"low": 1, "medium": 3, "significant": 4, "critical": 7}
Value level_settings();
// 0 "low", 1 "medium", 2 "significant", 3 "critical".
int severity_code(const std::string& level);
// Level of an intensity 0..10: >= 9 critical, >= 7 significant, >= 5 medium, else low.
std::string level_for_intensity(double intensity);
// Level without thresholds: > 30 critical, > 25 significant, > 15 medium, else low.
std::string level_for_count(double count);

// End-time state after a frame with detections ("N/A" -> "Incident still active" -> the current
// stamp once the last 15 codes average below 1.5 -> "N/A").
void update_end_state(std::string& state, std::span<const Value> history, const std::string& start_stamp,
                      const std::string& current_stamp);

// "INCIDENTS DETECTED @ {stamp}:\n\tSeverity Level: ('{case_type}', '{level}')"
std::string incident_text(const std::string& case_type, const std::string& stamp, const std::string& level);

}  // namespace orv::pipeline
