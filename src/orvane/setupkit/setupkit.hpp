// Configuration helpers: zone polygons, example configurations and record builders.
#pragma once

#include <string>
#include <utility>

#include "orvane/core/value.hpp"
#include "orvane/framework/records.hpp"

namespace orv::setupkit {

// A coordinate as the host's float() reads it: reals, ints and bools by value, text or bytes
// that read as a decimal number; ValueError for other text, TypeError for other kinds.
double coordinate(const Value& v);

// [[x, y], [x + w, y], [x + w, y + h], [x, y + h]] as reals.
Value create_zone_from_bbox(double x, double y, double width, double height);
// Each element unpacked into exactly two coordinates.
Value create_polygon_zone(const Value& points);
// (valid, reason): never fails.
std::pair<bool, std::string> validate_zone_polygon(const Value& polygon);
Value create_retail_store_zones(double store_width, double store_height, double entrance_width,
                                double checkout_width);
Value create_office_zones(double office_width, double office_height, double reception_height);

// The six example configuration maps, built anew on every call.
Value get_use_case_examples();

// Builders. Arguments arrive checked for kind; extras go to the record after the builder's own
// keywords (a repeat of a keyword the builder sets is a TypeError naming it).
enum class ZoneCase { Headtally, Zonebreach, Nearwatch };
RecordPtr create_zone_case_config(ZoneCase which, double confidence_threshold, const Value& zones,
                                  const Value& person_categories, const Value& enable_tracking,
                                  const Value& time_window_minutes, const Value& alert_thresholds,
                                  const std::string& category, const Map& extras);
RecordPtr create_queuedesk_config(double confidence_threshold, const Value& customer_areas,
                                  const Value& staff_areas, const Value& service_areas,
                                  const Value& staff_categories, const Value& customer_categories,
                                  double service_proximity_threshold, const Value& enable_tracking,
                                  const Value& enable_alerts, const std::string& category, const Map& extras);
RecordPtr create_advanced_queuedesk_config(const Value& customer_areas, const Value& staff_areas,
                                           const Value& service_areas, const Value& staff_categories,
                                           const Value& customer_categories, double service_proximity_threshold,
                                           double max_service_time, const std::string& tracking_method,
                                           const Value& enable_analytics, double confidence_threshold,
                                           const Value& alert_thresholds, const std::string& category,
                                           const Map& extras);
RecordPtr create_basic_counting_tracking_config(double confidence_threshold, const Value& target_categories,
                                                const Value& zones, const Value& enable_tracking,
                                                const std::string& tracking_method, const Value& max_age,
                                                const Value& min_hits, const Value& count_thresholds,
                                                const Value& zone_thresholds, double alert_cooldown,
                                                const Value& enable_unique_counting, const Map& extras);

}  // namespace orv::setupkit
