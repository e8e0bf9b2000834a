#include "orvane/pipeline/incidents.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"

namespace orv::pipeline {

namespace {
// A field of a record or map, or nullptr when the record has no such field.
const Value* field(const Value& cfg, std::string_view name) {
  if (const ConfigRecord* r = record_of(cfg)) return r->find(name);
  return cfg.find(name);
}
const Value* field(const Value&&, std::string_view) = delete;
}  // namespace

Value alert_types(const Value& alert_config) {
  const Value* v = field(alert_config, "alert_type");
  return v ? *v : Value(List{"Default"});
}

Value alert_values(const Value& alert_config) {
  const Value* v = field(alert_config, "alert_value");
  return v ? *v : Value(List{"JSON"});
}

Value pair_settings(const Value& types, const Value& values) {
  auto iterable = [](const Value& v) { return v.is_sequence() || v.is_set() || v.is_str() || v.is_map(); };
  if (!iterable(types)) type_error(std::string("'") + types.type_name() + "' object is not iterable");
  if (!iterable(values)) type_error(std::string("'") + values.type_name() + "' object is not iterable");
  auto items = [](const Value& v) {
    if (v.is_map()) return v.as_map().keys();
    if (v.is_str()) {
      List out;
      for (char c : v.as_str()) out.push_back(Value(std::string(1, c)));
      return out;
    }
    return v.as_list();
  };
  List t = items(types), vals = items(values);
  Map out;
  for (std::size_t i = 0; i < t.size() && i < vals.size(); ++i) {
    if (!t[i].hashable()) type_error(std::string("unhashable type: '") + t[i].type_name() + "'");
    out.set(t[i], vals[i]);
  }
  return Value(std::move(out));
}

Value alert_settings_list(const Value& alert_config, const std::string& case_type) {
  if (alert_config.is_null()) return Value(List{});
  const Value* types = field(alert_config, "alert_type");
  if (!types) return Value(List{});
  const Value* thresholds = field(alert_config, "count_thresholds");
  Map rec;
  rec.set("alert_type", *types);
  rec.set("incident_category", case_type);
  rec.set("threshold_level", thresholds ? *thresholds : Value(Map{}));
  rec.set("ascending", true);
  rec.set("settings", pair_settings(*types, alert_values(alert_config)));
  return Value(List{Value(std::move(rec))});
}

Value level_settings() {
  // The same map for every incident: shared, and copied only by whoever writes to it.
  static const Value levels = Value::map({{"low", 1}, {"medium", 3}, {"significant", 4}, {"critical", 7}});
  return levels;
}

int severity_code(const std::string& level) {
  if (level == "critical") return 3;
  if (level == "significant") return 2;
  if (level == "medium") return 1;
  return 0;
}

std::string level_for_intensity(double intensity) {
  if (intensity >= 9) return "critical";
  if (intensity >= 7) return "significant";
  if (intensity >= 5) return "medium";
  return "low";
}

std::string level_for_count(double count) {
  if (count > 30) return "critical";
  if (count > 25) return "significant";
  if (count > 15) return "medium";
  return "low";
}

void update_end_state(std::string& state, std::span<const Value> history, const std::string& start_stamp,
                      const std::string& current_stamp) {
  if (!start_stamp.empty() && state == "N/A") {
    state = "Incident still active";
  } else if (!start_stamp.empty() && state == "Incident still active") {
    if (history.size() >= 15) {
      double sum = 0;
      for (std::size_t i = history.size() - 15; i < history.size(); ++i) sum += history[i].as_real();
      if (sum / 15.0 < 1.5) state = current_stamp;
    }
  } else if (state != "Incident still active" && state != "N/A") {
    state = "N/A";
  }
}

std::string incident_text(const std::string& case_type, const std::string& stamp, const std::string& level) {
  // The level line ends in repr((case_type, level)).
  std::string out;
  out.reserve(48 + stamp.size() + case_type.size() + level.size());
  out += "INCIDENTS DETECTED @ ";
  out += stamp;
  out += ":\n\tSeverity Level: (";
  out += fmt::str_repr(case_type);
  out += ", ";
  out += fmt::str_repr(level);
  out += ')';
  return out;
}

}  // namespace orv::pipeline
