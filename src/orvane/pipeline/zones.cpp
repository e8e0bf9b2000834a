#include "orvane/pipeline/zones.hpp"

#include <algorithm>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/trend.hpp"

namespace orv::pipeline {

bool num_ge(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error(std::string("'>=' not supported between instances of '") + a.type_name() + "' and '" +
               b.type_name() + "'");
  if ((a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool())) return a.as_int() >= b.as_int();
  return a.as_real() >= b.as_real();
}

const Map& detection_map(const Value& d) {
  if (!d.is_map()) attribute_error(std::string("'") + d.type_name() + "' object has no attribute 'get'");
  return d.as_map();
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

void alert_lines(std::vector<std::string>& lines, const Value& alerts, const std::string& stamp, bool lenient) {
  if (!alerts.truthy()) {
    lines.push_back("Alerts: None");
    return;
  }
  for (const Value& a : alerts.as_list()) {
    Value settings = lenient && !a.is_map() ? Value(Map{}) : detection_map(a).get("settings", Value(Map{}));
    lines.push_back("Alerts: " + fmt::str(settings) + " sent @ " + stamp);
  }
}

Value detection_entry(const Map& det) {
  const Value* box = det.find("bounding_box");
  Value bbox = box ? *box : Value(Map{});
  const Value* category = det.find("category");
  Value cat = category ? *category : Value("person");
  for (const char* k : {"masks", "segmentation", "mask"})
    if (const Value* m = det.find(k); m && m->truthy()) return BaseProcessor::create_detection_object(cat, bbox, *m);
  return BaseProcessor::create_detection_object(cat, bbox);
}

CountLevel count_level(const Value& thresholds, double count) {
  if (thresholds.is_map() && !thresholds.as_map().empty()) {
    Value t = thresholds.get("all", Value(10));
    if (!t.is_numeric())
      type_error(std::string("unsupported operand type(s) for /: 'int' and '") + t.type_name() + "'");
    // A threshold of 0 or less never divides: any people give the highest intensity.
    const double intensity = t.as_real() <= 0 ? 10.0 : std::min(10.0, count / t.as_real() * 10.0);
    return {level_for_intensity(intensity), intensity};
  }
  if (count > 30) return {"critical", 10.0};
  if (count > 25) return {"significant", 9.0};
  if (count > 15) return {"medium", 7.0};
  return {"low", std::min(10.0, count / 3.0)};
}

Value zone_metrics(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                   const Value& context, const std::function<Value()>& unique,
                   const std::function<std::int64_t(const Value&)>& zone_total) {
  require_map(counting_summary, "counting_summary");
  require_map(zone_analysis, "zone_analysis");
  const ProcessingContext* ctx = context_of(context);
  if (!ctx) attribute_error(std::string("'") + context.type_name() + "' object has no attribute 'processing_time'");
  if (!ctx->input_format.is_str())
    attribute_error(std::string("'") + ctx->input_format.type_name() + "' object has no attribute 'value'");
  Value total = counting_summary.get("total_objects", Value(0));
  const double t = total.is_numeric() ? total.as_real() : 0.0;
  Map m;
  m.set("total_people", total);
  m.set("processing_time", ctx->processing_time.truthy() ? ctx->processing_time : Value(0.0));
  m.set("input_format", ctx->input_format);
  m.set("confidence_threshold", attr(config, "confidence_threshold"));
  m.set("zones_analyzed", static_cast<std::int64_t>(zone_analysis.as_map().size()));
  m.set("detection_rate", 0.0);
  m.set("coverage_percentage", 0.0);
  Value window = attr(config, "time_window_minutes");
  if (window.truthy() && window.is_numeric() && window.as_real() > 0)
    m.set("detection_rate", t / window.as_real() * 60.0);
  const bool zones = !zone_analysis.as_map().empty();
  if (zones && t > 0) {
    std::int64_t in_zones = 0;
    for (const auto& [z, record] : zone_analysis.as_map()) in_zones += zone_total(record);
    m.set("coverage_percentage", static_cast<double>(in_zones) / t * 100.0);
  }
  if (attr(config, "enable_unique_counting").truthy()) {
    Value u = unique();
    if (!u.is_null()) {
      m.set("unique_people", u);
      m.set("tracking_efficiency", t > 0 ? Value(u.as_real() / t * 100.0) : Value(0));
    }
  }
  if (zones) {
    Map zm;
    for (const auto& [zone, record] : zone_analysis.as_map()) {
      std::int64_t z = zone_total(record);
      zm.set(zone, Value::map({{"count", z},
                               {"percentage", t > 0 ? Value(static_cast<double>(z) / t * 100.0) : Value(0)}}));
    }
    m.set("zone_metrics", Value(std::move(zm)));
  }
  return Value(std::move(m));
}

Value zone_alerts(const std::string& case_type, std::span<const Value> history, const Value& counting_summary,
                  const Value& zone_analysis, const Value& config, const Value& frame_id,
                  const std::function<std::int64_t(const Value&)>& zone_count) {
  require_map(counting_summary, "counting_summary");
  require_map(zone_analysis, "zone_analysis");
  require_str(frame_id, "frame_id");
  List alerts;
  Value ac = attr(config, "alert_config");
  if (!ac.truthy()) return Value(std::move(alerts));
  const std::string& fid = frame_id.as_str();
  Value total = counting_summary.get("total_objects", Value(0));
  // Per-category thresholds read the shared counting summary's "by_category"; the frame summary
  // has none, so on the frame path only "all" and the zone thresholds raise alerts.
  Value by_category = counting_summary.get("by_category", Value(Map{}));
  const Value trend = get_trend(history, 900, 0.8);

  auto make = [&](const std::string& id, const std::string& incident_category, const Value& threshold) {
    Value types = alert_types(ac);
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", id);
    a.set("incident_category", incident_category);
    a.set("threshold_level", threshold);
    a.set("ascending", trend);
    a.set("settings", pair_settings(types, alert_values(ac)));
    alerts.push_back(Value(std::move(a)));
  };

  const ConfigRecord* rec = record_of(ac);
  const Value* counts = rec ? rec->find("count_thresholds") : ac.find("count_thresholds");
  if (counts && counts->is_map() && !counts->as_map().empty()) {
    for (const auto& [key, threshold] : counts->as_map()) {
      if (key.is_str() && key.as_str() == "all" && num_ge(total, threshold)) {
        make("alert_all_" + fid, case_type, threshold);
      } else if (const Value* count = by_category.is_map() ? by_category.find(key) : nullptr) {
        if (num_ge(*count, threshold)) {
          if (!key.is_str())
            type_error(std::string("can only concatenate str (not \"") + key.type_name() + "\") to str");
          make("alert_" + key.as_str() + "_" + fid, case_type, threshold);
        }
      }
    }
  }

  if (rec ? !rec->find("occupancy_thresholds") : !ac.find("occupancy_thresholds"))
    attribute_error(std::string("'") + ac.type_name() + "' object has no attribute 'occupancy_thresholds'");
  Value occupancy = attr(ac, "occupancy_thresholds");
  if (occupancy.is_map()) {
    for (const auto& [zone, threshold] : occupancy.as_map()) {
      const Value* record = zone_analysis.find(zone);
      if (!record) continue;
      if (num_ge(Value(zone_count(*record)), threshold))
        make("alert_zone_" + fmt::str(zone) + "_" + fid, case_type + "_" + fmt::str(zone), threshold);
    }
  }
  return Value(std::move(alerts));
}

}  // namespace orv::pipeline
