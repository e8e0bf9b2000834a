// Small pieces of the zone use cases' report steps: host comparisons, text lines and the
// detection entries of tracking statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Host comparison a >= b of two numbers (TypeError otherwise).
bool num_ge(const Value& a, const Value& b);
// A detection as a map (AttributeError "'<type>' object has no attribute 'get'" otherwise).
const Map& detection_map(const Value& d);
const Map& detection_map(const Value&&) = delete;
// Lines joined with "\n", no newline at the end.
std::string join_lines(const std::vector<std::string>& lines);
// "Alerts: {settings} sent @ {stamp}" per alert, or "Alerts: None". A non-map alert raises
// AttributeError, or with `lenient` gives {} as its settings.
void alert_lines(std::vector<std::string>& lines, const Value& alerts, const std::string& stamp,
                 bool lenient = false);
// Detection entry of tracking statistics: "bounding_box" ({} when absent), "category" ("person"
// when absent) and the first non-empty of "masks", "segmentation", "mask" as segmentation.
Value detection_entry(const Map& detection);

// Severity of `count` people in a frame: with a non-empty `thresholds` map, the intensity count /
// "all" (default 10) out of 10 (10 for a threshold of 0 or less) and its level; without, the
// level of the count itself and the intensity 10, 9, 7 or count / 3 (at most 10).
struct CountLevel {
  std::string level;
  double intensity;
};
CountLevel count_level(const Value& thresholds, double count);

// Metrics of one frame: people, processing time, input format, threshold, zones, detection rate,
// coverage, unique people (from `unique`, when unique counting is on and it gives a number) and
// per-zone shares; a zone's count is `zone_total` of its record.
Value zone_metrics(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                   const Value& context, const std::function<Value()>& unique,
                   const std::function<std::int64_t(const Value&)>& zone_total);

// Alerts of a frame: a count alert per reached "all" threshold (and per category threshold of a
// "by_category" map), then a zone alert per zone of the analysis whose `zone_count` reaches its
// occupancy threshold; "ascending" is the trend of `history` (900, 0.8).
Value zone_alerts(const std::string& case_type, std::span<const Value> history, const Value& counting_summary,
                  const Value& zone_analysis, const Value& config, const Value& frame_id,
                  const std::function<std::int64_t(const Value&)>& zone_count);

}  // namespace orv::pipeline
