// Colour detection's reports: colour summary, alerts, incidents, tracking statistics, general
// summary, metrics, predictions, events, the tracking text and the stream clock.
#include "orvane/usecases/huescan.hpp"

#include <algorithm>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/usecases/huescan_detail.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::usecases {

using namespace pipeline::ops;
using huescan_detail::bucket;
using huescan_detail::count_thresholds_of;
using huescan_detail::need;
using huescan_detail::print_banner;
using huescan_detail::threshold_of;

// ============================================================== reports

Value ColorDetectionUseCase::_calculate_color_summary(const Value& color_analysis, const Value&) const {
  const List& records = list_arg(color_analysis, "color_analysis");
  Map colours;  // category -> colour -> count
  Map per_category;
  List entries;
  for (const Value& rv : records) {
    const Map& r = as_detection(rv);
    const Value& cat = need(r, "category");
    const Value& colour = need(r, "main_color");
    if (!cat.hashable() || !colour.hashable()) type_error("unhashable category or colour");
    Value& cc = bucket(colours, cat);
    Value& n = cc.mut_map()[colour];
    n = Value((n.is_null() ? 0 : n.as_int()) + 1);
    Value& pc = per_category[cat];
    pc = Value((pc.is_null() ? 0 : pc.as_int()) + 1);
    Map e;
    e.set("bounding_box", need(r, "bbox"));
    e.set("category", cat);
    e.set("confidence", need(r, "confidence"));
    e.set("track_id", need(r, "track_id"));
    e.set("frame_id", need(r, "frame_id"));
    e.set("main_color", colour);
    entries.push_back(Value(std::move(e)));
  }
  print_banner("-------------------category_colors-------------------", Value(colours));
  ORV_DEBUG(logger, "Valid detections after filtering: " + std::to_string(entries.size()));

  std::int64_t total = 0;
  for (const auto& [k, v] : per_category) total += v.as_int();
  Map summary;
  summary.set("total_count", total);
  summary.set("per_category_count", Value(per_category));
  summary.set("detections", Value(std::move(entries)));
  summary.set("dominant_colors", Value(Map{}));
  print_banner("-------------------summary-------------------", Value(summary));

  Map distribution;
  for (const auto& [cat, cc] : colours)
    for (const auto& [colour, n] : cc.as_map()) {
      Value& d = distribution[colour];
      d = Value((d.is_null() ? 0 : d.as_int()) + n.as_int());
    }
  summary.set("color_distribution", Value(std::move(distribution)));
  print_banner("-------------------summary1-------------------", Value(summary));

  Map dominant;
  for (const auto& [cat, cc] : colours) {
    const Map& m = cc.as_map();
    std::size_t best = 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
      sum += m.at_index(i).second.as_int();
      if (m.at_index(i).second.as_int() > m.at_index(best).second.as_int()) best = i;
    }
    const std::int64_t count = m.at_index(best).second.as_int();
    Map e;
    e.set("color", m.at_index(best).first);
    e.set("count", count);
    e.set("percentage", fmt::round_half_even(static_cast<double>(count) / static_cast<double>(sum) * 100.0, 1));
    dominant.set(cat, Value(std::move(e)));
  }
  summary.set("dominant_colors", Value(std::move(dominant)));
  print_banner("-------------------summary2-------------------", Value(summary));
  return Value(std::move(summary));
}

List ColorDetectionUseCase::_check_alerts(const Value& summary, const Value& frame_number,
                                          const Value& config) const {
  const std::string frame_key = frame_key_of(frame_number);
  List alerts;
  const Value ac = attr(config, "alert_config");
  if (!ac.truthy()) return alerts;
  const Value total = summary.get("total_count", Value(0));
  const Value thresholds = attr(ac, "count_thresholds");
  if (!thresholds.truthy()) return alerts;
  const Value per_category = summary.get("per_category_count", Value(Map{}));
  const Value trend = pipeline::get_trend(_ascending_alert_list, 900, 0.8);
  const Value types = pipeline::alert_types(ac);
  auto make = [&](const Value& key, const Value& threshold) {
    if (!key.is_str()) type_error(std::string("can only concatenate str (not \"") + key.type_name() + "\") to str");
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", "alert_" + key.as_str() + "_" + frame_key);
    a.set("incident_category", CASE_TYPE);
    a.set("threshold_level", threshold);
    a.set("ascending", trend);
    a.set("settings", pipeline::pair_settings(types, pipeline::alert_values(ac)));
    alerts.push_back(Value(std::move(a)));
  };
  for (const auto& [key, threshold] : thresholds.as_map()) {
    if (key.is_str() && key.as_str() == "all" && gt(total, threshold)) {
      make(key, threshold);
      continue;
    }
    if (const Value* count = per_category.find(key); count && gt(*count, threshold)) make(key, threshold);
  }
  return alerts;
}

List ColorDetectionUseCase::_generate_incidents(const Value& counting_summary, const Value& alerts,
                                                const Value& config, const Value& frame_number,
                                                const Value& stream_info) {
  const std::optional<IncidentOpening> opening = _open_incident(counting_summary, alerts, frame_number, stream_info);
  if (!opening) return List{Value(Map{})};
  const auto& [n, current, camera, start] = *opening;
  const std::string frame_key = frame_key_of(frame_number);

  std::string level;
  if (const Value thresholds = count_thresholds_of(config); !thresholds.is_null()) {
    const double t = threshold_of(thresholds, 15.0);
    // A threshold of 0 or less never divides: any detection is critical.
    const double intensity = t > 0.0 ? std::min(10.0, n.as_real() / t * 10.0) : 10.0;
    level = pipeline::level_for_intensity(intensity);
  } else {
    level = pipeline::level_for_count(n.as_real());
  }
  _ascending_alert_list.push_back(Value(pipeline::severity_code(level)));

  const Value ac = attr(config, "alert_config");
  const Value settings = ac.truthy() ? pipeline::alert_settings_list(ac, CASE_TYPE) : Value(List{});
  return List{create_incident(Value(CASE_TYPE + "_" + frame_key), Value(CASE_TYPE), Value(level),
                              Value(pipeline::incident_text(CASE_TYPE, current, level)), camera, alerts, settings,
                              Value(start), Value(current_incident_end_timestamp), pipeline::level_settings())};
}

List ColorDetectionUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& alerts,
                                                     const Value& config, const Value& frame_number,
                                                     const Value& stream_info) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");

  const Value total = cs.get("total_count", Value(0));
  const Value colour_totals = cs.get("total_color_counts", Value(Map{}));
  const Value category_totals = cs.get("total_category_counts", Value(Map{}));
  Value cumulative(0);
  if (colour_totals.truthy())
    for (const auto& [k, v] : colour_totals.as_map()) cumulative = add(cumulative, v);
  const Value per_category = cs.get("per_category_count", Value(Map{}));
  const Value detections = cs.get("detections", Value(List{}));

  Map current_colours;
  for (const Value& dv : detections.as_list()) {
    check_interrupts();
    const Value colour = as_detection(dv).get("main_color");
    if (!colour.truthy()) continue;
    Value& c = current_colours[colour];
    c = Value((c.is_null() ? 0 : c.as_int()) + 1);
  }

  const std::string current = _get_current_timestamp_str(stream_info, false);
  const std::string start = _get_start_timestamp_str(stream_info, false);
  const std::string precise_start = _get_current_timestamp_str(stream_info, true);
  const std::string precise_reset = _get_start_timestamp_str(stream_info, true);
  const Value camera = get_camera_info_from_stream(stream_info);

  if (host_prints()) {
    host_print("----------------COLOR_DICT----------------");
    host_print(fmt::repr_interruptible(color_det_dict.value()));
    host_print("----------------COLOR_DICT----------------");
  }

  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":"};
  if (gt0(total)) {
    std::vector<std::string> items;
    for (const auto& [cat, n] : per_category.as_map()) items.push_back(text(n) + " " + text(cat));
    std::string phrase;
    if (items.size() == 1)
      phrase = items[0];
    else if (items.size() == 2)
      phrase = items[0] + " and " + items[1];
    else if (items.size() > 2)
      phrase = join(std::vector<std::string>(items.begin(), items.end() - 1), ", ") + ", and " + items.back();
    lines.push_back("\t- " + phrase + " detected");
    if (!current_colours.empty()) {
      std::vector<std::string> cs_items;
      for (const auto& [colour, n] : current_colours) cs_items.push_back(text(n) + " " + text(colour));
      lines.push_back("\t- Colors: " + join(cs_items, ", "));
    }
  } else {
    lines.push_back("\t- No detections");
  }
  lines.push_back("");
  lines.push_back("TOTAL SINCE " + start + ":");
  lines.push_back("\t- Total Detected (by color): " + text(cumulative));
  if (category_totals.truthy()) {
    lines.push_back("\t- Categories:");
    for (const auto& [cat, n] : category_totals.as_map())
      if (gt0(n)) lines.push_back("\t\t- " + text(cat) + ": " + text(n));
  }
  if (colour_totals.truthy()) {
    lines.push_back("\t- Colors:");
    for (const auto& [colour, n] : colour_totals.as_map())
      if (gt0(n)) lines.push_back("\t\t- " + text(colour) + ": " + text(n));
  }

  List current_counts;
  for (const auto& [cat, n] : per_category.as_map())
    if (gt0(n) || gt0(total)) current_counts.push_back(Value::map({{"category", cat}, {"count", n}}));
  List total_counts;
  for (const auto& [colour, n] : colour_totals.as_map())
    if (gt0(n) || gt0(cumulative)) total_counts.push_back(Value::map({{"category", colour}, {"count", n}}));

  List objects;
  for (const Value& dv : detections.as_list()) {
    check_interrupts();
    const Map& d = as_detection(dv);
    Value seg;
    for (const Value& v : {d.get("masks", Value(List{})), d.get("segmentation"), d.get("mask")})
      if (v.truthy()) {
        seg = v;
        break;
      }
    objects.push_back(create_detection_object(d.get("category", "person"), d.get("bounding_box", Value(Map{})), seg));
  }

  const Value ac = attr(config, "alert_config");
  const Value settings = ac.truthy() ? pipeline::alert_settings_list(ac, CASE_TYPE) : Value(List{});

  if (alerts.truthy()) {
    for (const Value& a : alerts.as_list())
      lines.push_back("Alerts: " + fmt::repr(as_detection(a).get("settings", Value(Map{}))) + " sent @ " + current);
  } else {
    lines.push_back("Alerts: None");
  }

  const Value reset = Value::list(
      {Value::map({{"interval_type", "daily"}, {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
  return List{create_tracking_stats(Value(std::move(total_counts)), Value(std::move(current_counts)),
                                    Value(std::move(objects)), Value(join(lines, "\n")), camera, alerts, settings,
                                    reset, Value(precise_start), Value(precise_reset))};
}

List ColorDetectionUseCase::_generate_summary(const Value& summary, const Value& incidents,
                                             const Value& tracking_stats, const Value& business_analytics,
                                             const Value& alerts) const {
  const Value out = pipeline::generate_summary(Value(CASE_TYPE), Value(CASE_VERSION), summary, incidents, tracking_stats,
                                         business_analytics, alerts);
  return out.as_list();
}

Value ColorDetectionUseCase::_get_track_ids_info(const Value& detections) const {
  return pipeline::track_ids_info(detections, _color_total_track_ids.distinct_ids(), _total_frame_counter);
}

Value ColorDetectionUseCase::_calculate_general_summary(const Value& processed_data, const Value& config) {
  const Value threshold = attr(config, "confidence_threshold");
  Map counts;
  std::int64_t total = 0;
  auto walk = [&](const List& dets) {
    for (const Value& dv : dets) {
      check_interrupts();
      const Map& d = as_detection(dv);
      const Value conf = d.get("confidence", Value(1.0));
      need_numbers(conf, threshold, ">=");
      if (!utils::meets_threshold(conf.as_real(), threshold.as_real())) continue;
      Value& c = counts[d.get("category", "unknown")];
      c = Value((c.is_null() ? 0 : c.as_int()) + 1);
      ++total;
    }
  };
  if (processed_data.is_map()) {
    for (const auto& [k, v] : processed_data.as_map())
      if (v.is_list()) walk(v.as_list());
  } else if (processed_data.is_list()) {
    walk(processed_data.as_list());
  }
  Map out;
  out.set("total_objects", total);
  out.set("categories_detected", Value(counts.keys()));
  out.set("category_counts", Value(counts));
  // Key order: total, counts, categories.
  Map ordered;
  ordered.set("total_objects", out.at("total_objects"));
  ordered.set("category_counts", out.at("category_counts"));
  ordered.set("categories_detected", out.at("categories_detected"));
  return Value(std::move(ordered));
}

Value ColorDetectionUseCase::_calculate_metrics(const Value& color_analysis, const Value& color_summary,
                                                const Value& config, const Value& context) {
  const List& records = list_arg(color_analysis, "color_analysis");
  const Map& summary = map_arg(color_summary, "color_summary");
  const auto total = static_cast<std::int64_t>(records.size());
  const Value* distribution = summary.find("color_distribution");
  const auto unique = static_cast<std::int64_t>(distribution ? distribution->size() : 0);
  const Value* categories = summary.find("categories");
  const ProcessingContext* ctx = context_of(context);
  Value processing_time = ctx ? ctx->processing_time : attr(context, "processing_time");
  Value input_format = ctx ? ctx->input_format : attr(context, "input_format");
  if (input_format.is_null()) attribute_error("'NoneType' object has no attribute 'value'");
  Map m;
  m.set("total_detections", total);
  m.set("unique_colors", unique);
  m.set("categories_analyzed", static_cast<std::int64_t>(categories ? categories->size() : 0));
  m.set("processing_time", processing_time.truthy() ? processing_time : Value(0.0));
  m.set("input_format", input_format);
  m.set("confidence_threshold", attr(config, "confidence_threshold"));
  m.set("color_diversity", total > 0 ? static_cast<double>(unique) / static_cast<double>(total) * 100.0 : 0.0);
  const Value window = attr(config, "time_window_minutes");
  m.set("detection_rate", window.truthy() && gt0(window)
                              ? static_cast<double>(total) / window.as_real() * 60.0
                              : 0.0);
  m.set("average_colors_per_detection", attr(config, "top_k_colors"));
  if (categories && categories->truthy()) {
    Map cm;
    for (const auto& [cat, colours] : categories->as_map()) {
      Value count(0);
      for (const auto& [c, n] : map_arg(colours, "categories")) count = add(count, n);
      const auto nunique = static_cast<std::int64_t>(colours.size());
      Map e;
      e.set("count", count);
      e.set("unique_colors", nunique);
      e.set("color_diversity",
            gt0(count) ? Value(static_cast<double>(nunique) / count.as_real() * 100.0) : Value(0));
      cm.set(cat, Value(std::move(e)));
    }
    m.set("category_metrics", Value(std::move(cm)));
  }
  Map settings;
  for (const char* f : {"confidence_threshold", "top_k_colors", "frame_skip", "target_categories",
                        "enable_unique_counting"})
    settings.set(f, attr(config, f));
  m.set("processing_settings", Value(std::move(settings)));
  return Value(std::move(m));
}

List ColorDetectionUseCase::_extract_predictions(const Value& color_analysis) {
  List out;
  for (const Value& rv : list_arg(color_analysis, "color_analysis")) {
    const Map& r = as_detection(rv);
    Map p;
    for (const char* k : {"category", "confidence", "bbox", "frame_id", "timestamp", "main_color", "major_colors"})
      p.set(k, need(r, k));
    if (const Value* id = r.find("detection_id")) p.set("id", *id);
    out.push_back(Value(std::move(p)));
  }
  return out;
}

List ColorDetectionUseCase::_generate_events(const Value& color_summary, const Value& alerts, const Value& config,
                                             const Value& frame_number) const {
  const Map& summary = map_arg(color_summary, "color_summary");
  const List& alert_list = list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  auto scale = [] {
    return Value::map({{"min_value", 0},
                       {"max_value", 10},
                       {"level_settings", Value::map({{"info", 2}, {"warning", 5}, {"critical", 7}})}});
  };
  auto stamp = [] { return fmt::strftime(clock::now(), "%Y-%m-%d-%H:%M:%S UTC"); };
  List events;
  const Value n = summary.get("total_detections", Value(0));
  if (gt0(n)) {
    std::string level = "info";
    double intensity = std::min(10.0, n.as_real() / 5.0);
    if (const Value thresholds = count_thresholds_of(config); !thresholds.is_null()) {
      const double t = threshold_of(thresholds, 20.0);
      intensity = t > 0.0 ? std::min(10.0, n.as_real() / t * 10.0) : 10.0;
      level = intensity >= 7 ? "critical" : intensity >= 5 ? "warning" : "info";
    } else if (gt(n, Value(50))) {
      level = "critical";
      intensity = 9.0;
    } else if (gt(n, Value(25))) {
      level = "warning";
      intensity = 7.0;
    }
    const std::string stream_time = stamp();
    const Value distribution = summary.get("color_distribution", Value(Map{}));
    const std::string human = "Event: Color Detection\nLevel: " + fmt::title(level) + "\nTime: " + stamp() +
                              "\nDetections: " + text(n) + " objects analyzed\nUnique Colors: " +
                              std::to_string(distribution.size()) + "\nIntensity: " + fmt::format(intensity, ".1f") +
                              "/10";
    Map e;
    e.set("type", CASE_TYPE);
    e.set("stream_time", stream_time);
    e.set("level", level);
    e.set("intensity", fmt::round_half_even(intensity, 1));
    e.set("config", scale());
    e.set("application_name", "Color Detection System");
    e.set("application_version", "1.2");
    e.set("location_info", Value());
    e.set("human_text", human);
    events.push_back(Value(std::move(e)));
  }
  for (const Value& av : alert_list) {
    const Map& a = as_detection(av);
    const Value* type = a.find("type");
    if (type && !type->is_str()) type_error("alert type must be a string");
    const Value* message = a.find("message");
    Map e;
    e.set("type", type ? *type : Value("color_alert"));
    e.set("stream_time", stamp());
    e.set("level", a.get("severity", "warning"));
    e.set("intensity", 8.0);
    e.set("config", scale());
    e.set("application_name", "Color Detection Alert System");
    e.set("application_version", "1.2");
    e.set("location_info", a.get("category"));
    e.set("human_text", "Event: " + fmt::title(type ? type->as_str() : std::string("Color Alert")) +
                            "\nMessage: " + (message ? text(*message) : std::string("Color detection alert triggered")));
    events.push_back(Value(std::move(e)));
  }
  Map group;
  group.set(frame_key_of(frame_number), Value(std::move(events)));
  return List{Value(std::move(group))};
}

std::string ColorDetectionUseCase::_generate_human_text_for_tracking(const Value& color_summary) {
  const Map& summary = map_arg(color_summary, "color_summary");
  const Value categories = summary.get("categories", Value(Map{}));
  if (!categories.truthy()) return "";
  if (!categories.is_map()) type_error("categories must be a dict");
  std::vector<std::string> lines;
  for (const auto& [cat, colours] : categories.as_map()) {
    if (!cat.is_str()) type_error("category name must be a string");
    Value sum(0);
    const Map& cm = map_arg(colours, "categories");
    for (const auto& [c, n] : cm) sum = add(sum, n);
    if (!gt0(sum)) continue;
    std::size_t best = 0;
    for (std::size_t i = 1; i < cm.size(); ++i)
      if (gt(cm.at_index(i).second, cm.at_index(best).second)) best = i;
    lines.push_back("  " + text(sum) + " " + fmt::title(cat.as_str()) + " detected, Color: " +
                    text(cm.at_index(best).first));
  }
  return join(lines, "\n");
}

// ============================================================== clock

std::string ColorDetectionUseCase::_format_timestamp_for_stream(double t) {
  return pipeline::format_timestamp_for_stream(t);
}

}  // namespace orv::usecases
