// Shared filter, format and counting functions over detection lists and frame-keyed maps.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/utils/box.hpp"

namespace orv::utils {

// Kind of model output: "detection" (a list of detection maps), "classification" (one map
// holding "category" and "confidence"), "object_tracking" (a frame-keyed map of detection
// lists), "activity_recognition" (a list of maps holding "activity").
std::string_view match_results_structure(const Value& data);

// Whether a confidence passes a threshold: it is at or above it. NaN passes none (and a NaN
// threshold lets nothing pass). Every confidence threshold of the use cases is taken this way.
constexpr bool meets_threshold(double confidence, double threshold) noexcept { return confidence >= threshold; }

// Same shape without the detections whose "confidence" (0.0 when absent) does not meet the
// threshold; a null threshold filters nothing.
Value filter_by_confidence(const Value& data, const Value& threshold);
// Same shape with only the detections whose "category" is one of `categories`.
Value filter_by_categories(const Value& data, const Value& categories);

// Category -> count over a detection list or a frame-keyed map.
Value count_objects_by_category(const Value& detections);
// A detection's box as the zone count read it: the box value (null: none to read) and the reading.
using ZoneBoxRead = std::pair<const Value*, BoxRead>;
// Zone name -> (category -> count of detections whose bottom-quarter point lies in the zone);
// an entry for every zone. `reads`, when given: for a list, each item's box as read, by position.
Value count_objects_in_zones(const Value& detections, const Value& zones,
                             std::vector<ZoneBoxRead>* reads = nullptr);
// {"total_objects", "by_category"} and, with zones, "by_zone".
Value calculate_counting_summary(const Value& data, const Value& zones = Value());

// [{"bbox": [x, y, width, height], "score", "category"}] and [[category, cx, cy, w, h, score]];
// a detection whose box cannot be read gives no entry.
Value convert_to_coco_format(const Value& detections);
Value convert_to_yolo_format(const Value& detections);

}  // namespace orv::utils
