// Small pieces of the zone use cases' report steps: host comparisons, text lines and the
// detection entries of tracking statistics.
#pragma once

#include <string>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::uc {

// Host comparison a >= b of two numbers (TypeError otherwise).
bool num_ge(const Value& a, const Value& b);
// A detection as a map (AttributeError "'<type>' object has no attribute 'get'" otherwise).
const Map& detection_map(const Value& d);
// Lines joined with "\n", no newline at the end.
std::string join_lines(const std::vector<std::string>& lines);
// "Alerts: {settings} sent @ {stamp}" per alert, or "Alerts: None".
void alert_lines(std::vector<std::string>& lines, const Value& alerts, const std::string& stamp);
// Detection entry of tracking statistics: "bounding_box" ({} when absent), "category" ("person"
// when absent) and the first non-empty of "masks", "segmentation", "mask" as segmentation.
Value detection_entry(const Map& detection);

}  // namespace orv::uc
