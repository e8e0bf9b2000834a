#include "orvane/setupkit/setupkit.hpp"

#include <cctype>
#include <cmath>
#include <initializer_list>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::setupkit {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them, from i: the end of the run, or npos when
// there is no digit at i.
std::size_t digit_run(const std::string& s, std::size_t i) {
  if (i >= s.size() || !is_digit(s[i])) return std::string::npos;
  ++i;
  while (i < s.size() && (is_digit(s[i]) || (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1]))))
    i += s[i] == '_' ? 2 : 1;
  return i;
}

// [+-]? ( D ( '.' D? )? | '.' D ) ( [eE] [+-]? D )?  with D a digit run.
bool decimal_text(const std::string& s) {
  std::size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
  if (i < s.size() && s[i] == '.') {
    i = digit_run(s, i + 1);
    if (i == std::string::npos) return false;
  } else {
    i = digit_run(s, i);
    if (i == std::string::npos) return false;
    if (i < s.size() && s[i] == '.') {
      const std::size_t f = digit_run(s, i + 1);
      i = f == std::string::npos ? i + 1 : f;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    i = digit_run(s, i);
    if (i == std::string::npos) return false;
  }
  return i == s.size();
}

// Text of a number as the host's float() accepts it: blanks around, a sign, digits with
// single underscores between them, a fraction, an exponent, or inf/infinity/nan.
double parse_real_text(const std::string& raw, const Value& original) {
  std::size_t b = 0, e = raw.size();
  while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
  const std::string s = raw.substr(b, e - b);
  if (decimal_text(s)) {
    std::string digits;
    for (char c : s)
      if (c != '_') digits.push_back(c);
    return std::strtod(digits.c_str(), nullptr);
  }
  const std::string word = fmt::lower(s.substr(!s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0));
  if (word == "inf" || word == "infinity" || word == "nan") {
    const bool neg = s[0] == '-';
    const double v = word == "nan" ? std::nan("") : HUGE_VAL;
    return neg ? -v : v;
  }
  value_error("could not convert string to float: " + fmt::repr(original));
}

Value point(double x, double y) { return Value(List{Value(x), Value(y)}); }

// Integer polygon of the examples.
Value ipoly(std::initializer_list<std::pair<int, int>> pts) {
  List out;
  for (const auto& [x, y] : pts) out.push_back(Value(List{Value(x), Value(y)}));
  return Value(std::move(out));
}

Value strings(std::initializer_list<const char*> names) {
  List out;
  for (const char* n : names) out.push_back(Value(n));
  return Value(std::move(out));
}

// The record's keywords: the builder's own, then the extras; a repeat of one the builder sets
// without a parameter of that name is refused.
RecordPtr build(const char* builder, const char* type, Map own, const Map& extras,
                std::initializer_list<const char*> reserved) {
  for (const char* r : reserved)
    if (extras.contains(r))
      type_error(std::string(builder) + "() got multiple values for keyword argument '" + r + "'");
  for (const auto& [k, v] : extras) own.set(k, v);
  return ConfigRecord::make(type, own);
}

Value record(const char* type, Map settings) { return Value(ConfigRecord::make(type, settings)); }

}  // namespace

double coordinate(const Value& v) {
  switch (v.kind()) {
    case Kind::Real:
    case Kind::Int:
    case Kind::Bool: return v.as_real();
    case Kind::Str: return parse_real_text(v.as_str(), v);
    case Kind::Bytes: return parse_real_text(v.as_bytes(), v);
    default:
      type_error(std::string("float() argument must be a string or a real number, not '") + v.type_name() + "'");
  }
}

Value create_zone_from_bbox(double x, double y, double width, double height) {
  const double right = width + x;
  const double bottom = y + height;
  return Value(List{point(x, y), point(right, y), point(right, bottom), point(x, bottom)});
}

namespace {
// The two values of one point pair, unpacked as the host unpacks an iterable.
std::pair<Value, Value> unpack_pair(const Value& item) {
  List parts;
  switch (item.kind()) {
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: parts = item.as_list(); break;
    case Kind::Map: parts = item.as_map().keys(); break;
    case Kind::Str: {
      const std::string& s = item.as_str();
      for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) n = 4; else if (c >= 0xE0) n = 3; else if (c >= 0xC0) n = 2;
        parts.push_back(Value(s.substr(i, n)));
        i += n;
      }
      break;
    }
    case Kind::Bytes:
      for (unsigned char c : item.as_bytes()) parts.push_back(Value(static_cast<int>(c)));
      break;
    default: type_error(std::string("cannot unpack non-iterable ") + item.type_name() + " object");
  }
  if (parts.size() > 2) value_error("too many values to unpack (expected 2)");
  if (parts.size() < 2)
    value_error("not enough values to unpack (expected 2, got " + std::to_string(parts.size()) + ")");
  return {parts[0], parts[1]};
}
}  // namespace

Value create_polygon_zone(const Value& points) {
  if (!points.is_list()) type_error(std::string("points must be a list, not '") + points.type_name() + "'");
  List out;
  out.reserve(points.size());
  for (const Value& item : points.as_list()) {
    auto [x, y] = unpack_pair(item);
    const double cx = coordinate(x);
    out.push_back(point(cx, coordinate(y)));
  }
  return Value(std::move(out));
}

std::pair<bool, std::string> validate_zone_polygon(const Value& polygon) {
  if (!polygon.is_list()) return {false, "Polygon must be a list"};
  const List& pts = polygon.as_list();
  if (pts.size() < 3) return {false, "Polygon must have at least 3 points"};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Value& p = pts[i];
    if (!p.is_list() || p.size() != 2)
      return {false, "Point " + std::to_string(i) + " must be a list of 2 coordinates"};
    try {
      coordinate(p.as_list()[0]);
      coordinate(p.as_list()[1]);
    } catch (const HostError&) {
      return {false, "Point " + std::to_string(i) + " coordinates must be numeric"};
    }
  }
  return {true, ""};
}

Value create_retail_store_zones(double store_width, double store_height, double entrance_width,
                                double checkout_width) {
  Map zones;
  zones.set("entrance", create_zone_from_bbox(0, 0, entrance_width, store_height));
  zones.set("shopping_area", create_zone_from_bbox(entrance_width, 0, (store_width - entrance_width) - checkout_width,
                                                   store_height));
  zones.set("checkout", create_zone_from_bbox(store_width - checkout_width, 0, checkout_width, store_height));
  return Value(std::move(zones));
}

Value create_office_zones(double office_width, double office_height, double reception_height) {
  const double third = std::floor(office_width / 3);
  const double lower = office_height - reception_height;
  Map zones;
  zones.set("reception", create_zone_from_bbox(0, 0, office_width, reception_height));
  zones.set("waiting_area", create_zone_from_bbox(0, reception_height, third, lower));
  // The work area reaches the right wall, so every pixel belongs to a zone.
  zones.set("work_area", create_zone_from_bbox(third, reception_height, office_width - third, lower));
  return Value(std::move(zones));
}

Value get_use_case_examples() {
  Map ex;
  ex.set("headtally",
         Value::map({{"usecase", "headtally"},
                     {"category", "general"},
                     {"confidence_threshold", 0.6},
                     {"enable_tracking", true},
                     {"time_window_minutes", 60},
                     {"person_categories", strings({"person", "people"})},
                     {"zone_config", Value::map({{"zones", Value::map({
                                                      {"entrance", ipoly({{0, 0}, {200, 0}, {200, 100}, {0, 100}})},
                                                      {"main_area", ipoly({{200, 0}, {800, 0}, {800, 600}, {200, 600}})},
                                                      {"exit", ipoly({{800, 0}, {1000, 0}, {1000, 100}, {800, 100}})},
                                                  })}})},
                     {"alert_config",
                      Value::map({{"count_thresholds", Value::map({{"entrance", 10}, {"main_area", 50}, {"exit", 10}})},
                                  {"alert_cooldown", 60.0}})}}));
  auto security = [](const char* usecase, Value zones) {
    return Value::map({{"usecase", usecase},
                       {"category", "security"},
                       {"confidence_threshold", 0.6},
                       {"enable_tracking", true},
                       {"time_window_minutes", 60},
                       {"person_categories", strings({"person"})},
                       {"zone_config", Value::map({{"zones", std::move(zones)}})},
                       {"alert_config", Value::map({{"count_thresholds", Value::map({{"Boarding Gate", 0}})},
                                                    {"alert_cooldown", 10.0}})}});
  };
  ex.set("zonebreach",
         security("zonebreach",
                  Value::map({{"Boarding Gate", ipoly({{314, 652}, {1034, 317}, {1854, 845}, {987, 1491}})}})));
  ex.set("nearwatch", security("nearwatch", Value(Map{})));
  ex.set("queuedesk",
         Value::map({{"usecase", "queuedesk"},
                     {"category", "sales"},
                     {"confidence_threshold", 0.5},
                     {"enable_tracking", true},
                     {"staff_categories", strings({"staff", "employee"})},
                     {"customer_categories", strings({"customer", "person"})},
                     {"service_proximity_threshold", 120.0},
                     {"customer_areas", Value::map({{"waiting_area", ipoly({{0, 0}, {300, 0}, {300, 200}, {0, 200}})},
                                                    {"service_area", ipoly({{300, 0}, {600, 0}, {600, 200}, {300, 200}})}})},
                     {"staff_areas", Value::map({{"service_desk", ipoly({{350, 50}, {550, 50}, {550, 150}, {350, 150}})}})},
                     {"tracking_config", Value::map({{"tracking_method", "kalman"},
                                                     {"max_age", 30},
                                                     {"min_hits", 3},
                                                     {"iou_threshold", 0.3}})}}));
  ex.set("advanced_queuedesk",
         Value::map({{"usecase", "advanced_queuedesk"},
                     {"category", "sales"},
                     {"confidence_threshold", 0.6},
                     {"enable_tracking", true},
                     {"enable_analytics", true},
                     {"staff_categories", strings({"staff", "employee"})},
                     {"customer_categories", strings({"customer", "person"})},
                     {"service_proximity_threshold", 100.0},
                     {"max_service_time", 1800.0},
                     {"enable_journey_analysis", true},
                     {"enable_queue_analytics", true},
                     {"customer_areas", Value::map({{"entrance", ipoly({{0, 0}, {100, 0}, {100, 100}, {0, 100}})},
                                                    {"queue_area", ipoly({{100, 0}, {400, 0}, {400, 150}, {100, 150}})},
                                                    {"service_area", ipoly({{400, 0}, {700, 0}, {700, 150}, {400, 150}})}})},
                     {"staff_areas", Value::map({{"reception", ipoly({{450, 50}, {650, 50}, {650, 100}, {450, 100}})}})},
                     {"service_areas", Value::map({{"service_counter", ipoly({{400, 0}, {700, 0}, {700, 50}, {400, 50}})}})},
                     {"tracking_config", Value::map({{"tracking_method", "bytetrack"},
                                                     {"max_age", 50},
                                                     {"min_hits", 3},
                                                     {"iou_threshold", 0.3}})},
                     {"alert_config", Value::map({{"service_time_threshold", 1800.0},
                                                  {"dwell_time_threshold", 300.0},
                                                  {"alert_cooldown", 120.0}})}}));
  ex.set("basic_counting_tracking",
         Value::map({{"usecase", "basic_counting_tracking"},
                     {"category", "general"},
                     {"confidence_threshold", 0.5},
                     {"target_categories", strings({"person", "car", "bicycle"})},
                     {"enable_tracking", true},
                     {"tracking_method", "kalman"},
                     {"max_age", 30},
                     {"min_hits", 3},
                     {"enable_unique_counting", true},
                     {"zones", Value::map({{"entrance", ipoly({{0, 0}, {200, 0}, {200, 100}, {0, 100}})},
                                           {"main_area", ipoly({{200, 0}, {800, 0}, {800, 400}, {200, 400}})},
                                           {"exit", ipoly({{800, 0}, {1000, 0}, {1000, 100}, {800, 100}})}})},
                     {"count_thresholds", Value::map({{"person", 20}, {"car", 10}, {"all", 30}})},
                     {"zone_thresholds", Value::map({{"entrance", 5}, {"main_area", 25}, {"exit", 5}})},
                     {"alert_cooldown", 60.0}}));
  return Value(std::move(ex));
}

RecordPtr create_zone_case_config(ZoneCase which, double confidence_threshold, const Value& zones,
                                  const Value& person_categories, const Value& enable_tracking,
                                  const Value& time_window_minutes, const Value& alert_thresholds,
                                  const std::string& category, const Map& extras) {
  const char* builder = which == ZoneCase::Headtally    ? "create_headtally_config"
                        : which == ZoneCase::Zonebreach ? "create_zonebreach_config"
                                                        : "create_nearwatch_config";
  const char* type = which == ZoneCase::Headtally    ? "PeopleCountingConfig"
                     : which == ZoneCase::Zonebreach ? "IntrusionConfig"
                                                     : "ProximityConfig";
  const char* usecase = which == ZoneCase::Headtally ? "headtally" : which == ZoneCase::Zonebreach ? "zonebreach" : "nearwatch";
  Value zone_config = zones.truthy() ? record("ZoneConfig", Map{{Value("zones"), zones}}) : Value();
  Value alert_config =
      alert_thresholds.truthy() ? record("AlertConfig", Map{{Value("count_thresholds"), alert_thresholds}}) : Value();
  Value persons = person_categories.truthy() ? person_categories
                  : which == ZoneCase::Headtally ? strings({"person", "people"})
                                                 : strings({"person"});
  Map own;
  own.set("category", category);
  own.set("usecase", usecase);
  own.set("confidence_threshold", confidence_threshold);
  own.set("zone_config", zone_config);
  own.set("person_categories", persons);
  own.set("enable_tracking", enable_tracking);
  own.set("time_window_minutes", time_window_minutes);
  own.set("alert_config", alert_config);
  return build(builder, type, std::move(own), extras, {"usecase", "zone_config", "alert_config"});
}

RecordPtr create_queuedesk_config(double confidence_threshold, const Value& customer_areas,
                                  const Value& staff_areas, const Value& service_areas,
                                  const Value& staff_categories, const Value& customer_categories,
                                  double service_proximity_threshold, const Value& enable_tracking,
                                  const Value& enable_alerts, const std::string& category, const Map& extras) {
  Value tracking = enable_tracking.truthy() ? record("TrackingConfig", Map{{Value("tracking_method"), Value("kalman")},
                                                                           {Value("max_age"), Value(30)},
                                                                           {Value("min_hits"), Value(3)}})
                                            : Value();
  Value alerts = enable_alerts.truthy() ? record("AlertConfig", Map{}) : Value();
  auto or_map = [](const Value& v) { return v.truthy() ? v : Value(Map{}); };
  Map own;
  own.set("category", category);
  own.set("usecase", "queuedesk");
  own.set("confidence_threshold", confidence_threshold);
  own.set("customer_areas", or_map(customer_areas));
  own.set("staff_areas", or_map(staff_areas));
  own.set("service_areas", or_map(service_areas));
  own.set("staff_categories", staff_categories.truthy() ? staff_categories : strings({"staff", "employee"}));
  own.set("customer_categories", customer_categories.truthy() ? customer_categories : strings({"customer", "person"}));
  own.set("service_proximity_threshold", service_proximity_threshold);
  own.set("enable_tracking", enable_tracking);
  own.set("tracking_config", tracking);
  own.set("alert_config", alerts);
  return build("create_queuedesk_config", "CustomerServiceConfig", std::move(own), extras,
               {"usecase", "tracking_config", "alert_config"});
}

RecordPtr create_advanced_queuedesk_config(const Value& customer_areas, const Value& staff_areas,
                                           const Value& service_areas, const Value& staff_categories,
                                           const Value& customer_categories, double service_proximity_threshold,
                                           double max_service_time, const std::string& tracking_method,
                                           const Value& enable_analytics, double confidence_threshold,
                                           const Value& alert_thresholds, const std::string& category,
                                           const Map& extras) {
  Value staff = staff_categories.is_null() ? strings({"staff", "employee", "worker"}) : staff_categories;
  Value customers = customer_categories.is_null() ? strings({"customer", "person", "visitor"}) : customer_categories;
  Value service = service_areas.is_null() ? Value(Map{}) : service_areas;
  List targets = staff.as_list();
  for (const auto& c : customers.as_list()) targets.push_back(c);
  Value tracking = record("TrackingConfig", Map{{Value("tracking_method"), Value(tracking_method)},
                                                {Value("max_age"), Value(30)},
                                                {Value("min_hits"), Value(3)},
                                                {Value("iou_threshold"), Value(0.3)},
                                                {Value("target_classes"), Value(std::move(targets))},
                                                {Value("use_appearance_features"), Value(true)},
                                                {Value("appearance_threshold"), Value(0.7)}});
  Value alerts = alert_thresholds.truthy()
                     ? record("AlertConfig", Map{{Value("count_thresholds"), alert_thresholds},
                                                 {Value("occupancy_thresholds"), Value(Map{})},
                                                 {Value("service_time_threshold"), Value(max_service_time)},
                                                 {Value("alert_cooldown"), Value(30.0)}})
                     : Value();
  Map own;
  own.set("category", category);
  own.set("usecase", "advanced_queuedesk");
  own.set("customer_areas", customer_areas);
  own.set("staff_areas", staff_areas);
  own.set("service_areas", service);
  own.set("staff_categories", staff);
  own.set("customer_categories", customers);
  own.set("service_proximity_threshold", service_proximity_threshold);
  own.set("max_service_time", max_service_time);
  own.set("confidence_threshold", confidence_threshold);
  own.set("enable_analytics", enable_analytics);
  own.set("enable_tracking", true);
  own.set("tracking_config", tracking);
  own.set("alert_config", alerts);
  return build("create_advanced_queuedesk_config", "CustomerServiceConfig", std::move(own), extras,
               {"usecase", "enable_tracking", "tracking_config", "alert_config"});
}

RecordPtr create_basic_counting_tracking_config(double confidence_threshold, const Value& target_categories,
                                                const Value& zones, const Value& enable_tracking,
                                                const std::string& tracking_method, const Value& max_age,
                                                const Value& min_hits, const Value& count_thresholds,
                                                const Value& zone_thresholds, double alert_cooldown,
                                                const Value& enable_unique_counting, const Map& extras) {
  Map own;
  own.set("category", "general");
  own.set("usecase", "basic_counting_tracking");
  own.set("confidence_threshold", confidence_threshold);
  own.set("target_categories", target_categories.truthy() ? target_categories : strings({"person", "people", "object"}));
  own.set("zones", zones);
  own.set("enable_tracking", enable_tracking);
  own.set("tracking_method", tracking_method);
  own.set("max_age", max_age);
  own.set("min_hits", min_hits);
  own.set("count_thresholds", count_thresholds);
  own.set("zone_thresholds", zone_thresholds);
  own.set("alert_cooldown", alert_cooldown);
  own.set("enable_unique_counting", enable_unique_counting);
  return build("create_basic_counting_tracking_config", "BasicCountingTrackingConfig", std::move(own), extras,
               {"category", "usecase"});
}

}  // namespace orv::setupkit
