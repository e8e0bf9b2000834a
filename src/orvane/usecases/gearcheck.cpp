#include "orvane/usecases/gearcheck.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(PPEComplianceUseCase, "PPEComplianceUseCase",
                   "orvane_analytics.post_processing.usecases.gearcheck");

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.gearcheck";
constexpr const char* kConfigType = "PPEComplianceConfig";
constexpr double kMergeIou = 0.7;
constexpr double kMergeWindow = 2.0;

const List& violation_list() {
  static const List l{"NO-Hardhat", "NO-Mask", "NO-Safety Vest"};
  return l;
}

Value index_table() {
  static const char* names[] = {"Hardhat", "Mask",        "NO-Hardhat",  "NO-Mask",   "NO-Safety Vest",
                                "Person",  "Safety Cone", "Safety Vest", "machinery", "vehicle"};
  Map m;
  for (int i = 0; i < 10; ++i) m.set(Value(i), Value(names[i]));
  return Value(std::move(m));
}

FieldDef fd(std::string name, Value dflt) { return FieldDef{std::move(name), std::move(dflt), nullptr, ""}; }

void define_records() {
  std::vector<FieldDef> fields{
      fd("enable_smoothing", true),
      fd("smoothing_algorithm", "observability"),
      fd("smoothing_window_size", 20),
      fd("smoothing_cooldown_frames", 5),
      fd("smoothing_confidence_range_factor", 0.5),
      fd("no_hardhat_threshold", 0.91),
      fd("no_mask_threshold", 0.4),
      fd("no_safety_vest_threshold", 0.4),
      fd("violation_categories", violation_list()),
      FieldDef{"alert_config", Value(), nullptr, "AlertConfig"},
      fd("index_to_category", index_table()),
  };
  define_record({kConfigType, "BaseConfig", "orvane_analytics.post_processing.core.config",
                 "Configuration for PPE compliance detection use case.", std::move(fields), nullptr});
  config_manager::register_usecase("gearcheck_detection", kConfigType);
}
const bool records_defined = (define_records(), true);

using namespace pipeline::ops;

bool is_violation(const List& categories, const Value& cat) {
  return std::find(categories.begin(), categories.end(), cat) != categories.end();
}

// Entry of a map under any key, or the default.
Value entry_or(const Value& m, const Value& key, Value dflt) {
  const Value* v = m.find(key);
  return v ? *v : std::move(dflt);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Display name of a category with " Violations" dropped ("No Hardhat").
std::string short_label(const Value& category) {
  const Value* shown = PPEComplianceUseCase::CATEGORY_DISPLAY().find(category);
  return replace_all(text(shown ? *shown : category), " Violations", "");
}
// The short label in the summary's letter case ("No hardhat").
std::string summary_label(const Value& category) {
  std::string s = short_label(category);
  s = replace_all(s, "Safety Vest", "safety vest");
  s = replace_all(s, "Mask", "mask");
  return replace_all(s, "Hardhat", "hardhat");
}

// Sum of a count map's values, 0 when empty.
Value sum_of(const Value& counts) {
  Value total(0);
  for (const auto& [k, v] : counts.as_map()) total = add(total, v);
  return total;
}

const Value& map_value(const Value& v, const char* name) {
  if (!v.is_map()) type_error(std::string("'") + name + "' must be a dict, got " + v.type_name());
  return v;
}
const Value& map_value(const Value&&, const char*) = delete;

// Corners of a box for the overlap test; TypeError when it cannot be read.
utils::Box box_of(const Value& bbox) {
  std::optional<utils::Box> b = utils::read_box(bbox);
  if (!b) type_error("box must hold the numbers xmin, ymin, xmax, ymax, got " + fmt::repr(bbox));
  return *b;
}

}  // namespace

// ============================================================== construction

PPEComplianceStream::PPEComplianceStream() : _tracks({true, true, "ppe_", &PPEComplianceUseCase::_iou}) {}

PPEComplianceUseCase::PPEComplianceUseCase() : BaseProcessor("gearcheck_detection", kModule) {
  (void)records_defined;
  category = "ppe";
  violation_categories = violation_list();
}

const Value& PPEComplianceUseCase::CATEGORY_DISPLAY() {
  static const Value table = Value::map({{"NO-Hardhat", "No Hardhat Violations"},
                                         {"NO-Mask", "No Mask Violations"},
                                         {"NO-Safety Vest", "No Safety Vest Violations"}});
  return table;
}

// ============================================================== camera and clock

Value PPEComplianceUseCase::get_camera_info_from_stream(const Value& stream_info) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  Map out;
  if (stream_info.is_null() || stream_info.as_map().empty()) {
    out.set("camera_name", Value());
    out.set("camera_group", Value());
    out.set("location", Value());
    return Value(std::move(out));
  }
  Value settings(Map{});
  if (const Value* s = stream_info.find("input_settings")) {
    if (!s->is_map()) no_get(*s);
    settings = *s;
  }
  out.set("camera_name", settings.get("camera_name"));
  out.set("camera_group", settings.get("camera_group"));
  out.set("location", settings.get("location"));
  return Value(std::move(out));
}

std::string PPEComplianceUseCase::_format_timestamp_for_video(double t) {
  return pipeline::format_timestamp_for_video(t, 1);
}
std::string PPEComplianceUseCase::_format_timestamp_for_stream(double t) {
  return pipeline::format_timestamp_for_stream(t);
}
std::string PPEComplianceUseCase::_get_current_timestamp_str(const Value& stream_info) const {
  return pipeline::current_timestamp(stream_info, false, Value(), 1);
}
std::string PPEComplianceUseCase::_get_start_timestamp_str(const Value& stream_info) {
  return pipeline::start_timestamp(stream_info, false, _tracking_start_time);
}

// ============================================================== identity

double PPEComplianceUseCase::_iou(const Value& bbox1, const Value& bbox2) {
  const utils::Box a = box_of(bbox1), b = box_of(bbox2);
  const double left = std::max(a.x1, b.x1), top = std::max(a.y1, b.y1);
  const double right = std::min(a.x2, b.x2), bottom = std::min(a.y2, b.y2);
  const double inter = std::max(0.0, right - left) * std::max(0.0, bottom - top);
  const double uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  if (uni == 0.0) return 0.0;
  return inter / uni;
}

Value PPEComplianceUseCase::_merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held,
                                                    std::optional<double> now) {
  return _tracks.merge(raw_id, bbox, held, now ? *now : clock::now(), kMergeIou, kMergeWindow);
}

void PPEComplianceUseCase::_update_violation_tracking_state(List& detections, std::optional<double> now) {
  const double t = now ? *now : clock::now();
  if (!_violation_total_track_ids) {
    _violation_total_track_ids.emplace();
    for (const Value& c : violation_categories) (*_violation_total_track_ids)[c];
  }
  pipeline::assign_canonical_ids(detections, violation_categories, *_violation_total_track_ids, _tracks, t,
                                 [this, t](const Value& id, const Value& box, const Map* held) {
                                   return _merge_or_register_track(id, box, held, t);
                                 });
}

Value PPEComplianceUseCase::get_total_violation_counts() const {
  Map out;
  if (_violation_total_track_ids)
    for (std::size_t i = 0; i < _violation_total_track_ids->size(); ++i)
      out.set(_violation_total_track_ids->key_at(i),
              Value(static_cast<std::int64_t>(_violation_total_track_ids->at(i).size())));
  return Value(std::move(out));
}

Value PPEComplianceUseCase::_get_track_ids_info(const Value& detections) const {
  return pipeline::track_ids_info(detections, _violation_total_track_ids ? &*_violation_total_track_ids : nullptr,
                            _total_frame_counter);
}

List PPEComplianceUseCase::_deduplicate_violations(const Value& detections, double iou_thresh) {
  // A box that cannot be read is no box: it is compared with nothing.
  auto box = [](const Map& d) -> std::optional<utils::Box> {
    const Value b = d.get("bounding_box");
    if (!b.truthy()) return std::nullopt;
    return utils::read_box(b);
  };
  return pipeline::deduplicate(detections, [&box, iou_thresh](const Value& a, const Value& b) {
    const Map& da = a.as_map();
    const Map& db = b.as_map();
    if (!box(da) || !box(db)) return false;
    return _iou(da.get("bounding_box"), db.get("bounding_box")) > iou_thresh;
  });
}

// ============================================================== resets

void PPEComplianceUseCase::reset_tracker() {
  if (!tracker) return;
  HelperInUse in_use(*this, *tracker, "AdvancedTracker", "reset()");
  tracker->reset();
  logger.info("AdvancedTracker reset for new tracking session");
}

void PPEComplianceUseCase::reset_violation_tracking() {
  _violation_total_track_ids.emplace();
  for (const Value& c : violation_categories) (*_violation_total_track_ids)[c];
  _total_frame_counter = 0;
  _tracking_start_time = Value();
  _tracks.clear();
  logger.info("PPE violation tracking state reset");
}

void PPEComplianceUseCase::reset_all_tracking() {
  reset_tracker();
  reset_violation_tracking();
  logger.info("All PPE tracking state reset");
}

void PPEComplianceUseCase::reset_stream() {
  static_cast<PPEComplianceStream&>(*this) = PPEComplianceStream();
}

// ============================================================== mapping and counting

List PPEComplianceUseCase::_robust_apply_category_mapping(const Value& data, const Value& index_to_category) const {
  if (!data.is_sequence()) type_error(std::string("'") + data.type_name() + "' object is not iterable");
  List out;
  out.reserve(data.as_list().size());
  for (const Value& dv : data.as_list()) {
    check_interrupts();
    const Map& d = as_detection(dv);
    if (!index_to_category.is_map())
      type_error(std::string("index_to_category must be a dict, got ") + index_to_category.type_name());
    const Map& table = index_to_category.as_map();
    const Value* own = d.find("category");
    Value cat = own ? *own : Value();
    if (cat.is_str() && !cat.as_str().empty() &&
        std::all_of(cat.as_str().begin(), cat.as_str().end(), [](unsigned char c) { return std::isdigit(c); })) {
      try {
        cat = Value(static_cast<std::int64_t>(std::stoll(cat.as_str())));
      } catch (const std::exception&) {
        // Too many digits for an index: no label can match.
      }
    }
    const Value* label = cat.hashable() ? table.find(cat) : nullptr;
    if (!label && cat.is_int()) label = table.find(Value(std::to_string(cat.as_int())));
    // A detection keeps its map unless relabelled (maps are copied on write).
    if (label && !label->is_null()) {
      Map copy = d;
      copy.set("category", *label);
      out.push_back(Value(std::move(copy)));
    } else {
      out.push_back(dv);
    }
  }
  return out;
}

Value PPEComplianceUseCase::_count_categories(const Value& detections, const Value&) const {
  const List& dets = list_arg(detections, "detections");
  Map counts;
  List entries;
  for (const Value& dv : dets) {
    check_interrupts();
    const Map& d = as_detection(dv);
    const Value cat = d.get("category", "unknown");
    if (is_violation(violation_categories, cat)) {
      Value& n = counts[cat];
      n = Value((n.is_null() ? 0 : n.as_int()) + 1);
    }
  }
  for (const Value& dv : dets) {
    check_interrupts();
    const Map& d = dv.as_map();
    if (!is_violation(violation_categories, d.get("category"))) continue;
    Map e;
    for (const char* k : {"bounding_box", "category", "confidence", "track_id", "frame_id"}) e.set(k, d.get(k));
    entries.push_back(Value(std::move(e)));
  }
  std::int64_t total = 0;
  for (const auto& [k, v] : counts) total += v.as_int();
  Map summary;
  summary.set("total_count", total);
  summary.set("per_category_count", Value(std::move(counts)));
  summary.set("detections", Value(std::move(entries)));
  return Value(std::move(summary));
}

// ============================================================== reports

List PPEComplianceUseCase::_generate_insights(const Value& summary, const Value&) const {
  const Map& s = map_arg(summary, "summary");
  List out;
  const Value per_category = s.get("per_category_count", Value(Map{}));
  for (const auto& [cat, n] : map_value(per_category, "per_category_count").as_map()) {
    const Value* shown = CATEGORY_DISPLAY().find(cat);
    out.push_back(Value(text(shown ? *shown : cat) + ":" + text(n)));
  }
  return out;
}

List PPEComplianceUseCase::_check_alerts(const Value& summary, const Value& config) const {
  const Map& s = map_arg(summary, "summary");
  List alerts;
  const Value ac = attr(config, "alert_config");
  if (ac.is_null()) return alerts;
  const Value total = s.get("total_count", Value(0));
  const Value thresholds = attr(ac, "count_thresholds");
  if (!thresholds.truthy()) return alerts;
  for (const auto& [key, threshold] : map_value(thresholds, "count_thresholds").as_map()) {
    if (!key.is_str() || key.as_str() != "all") continue;
    if (!ge(total, threshold)) continue;
    const std::string when = fmt::strftime(clock::now(), "%Y-%m-%d-%H:%M:%S UTC");
    const std::string message =
        "PPE violation count (" + text(total) + ") exceeds threshold (" + text(threshold) + ")";
    Map a;
    a.set("type", "count_threshold");
    a.set("severity", "warning");
    a.set("message", message);
    a.set("category", key);
    a.set("current_count", total);
    a.set("threshold", threshold);
    a.set("human_text", "Time: " + when + "\n" + message);
    alerts.push_back(Value(std::move(a)));
  }
  return alerts;
}

List PPEComplianceUseCase::_extract_predictions(const Value& detections) {
  List out;
  for (const Value& dv : list_arg(detections, "detections")) {
    check_interrupts();
    const Map& d = as_detection(dv);
    Map p;
    p.set("category", d.get("category", "unknown"));
    p.set("confidence", d.get("confidence", Value(0.0)));
    p.set("bounding_box", d.get("bounding_box", Value(Map{})));
    out.push_back(Value(std::move(p)));
  }
  return out;
}

std::string PPEComplianceUseCase::_generate_summary(const Value& summary, const Value& alerts) const {
  const Map& s = map_arg(summary, "summary");
  const List& alert_list = list_arg(alerts, "alerts");
  const Value total = s.get("total_count", Value(0));
  const Value per_category = s.get("per_category_count", empty_map_value());
  const Value totals = s.get("total_violation_counts", empty_map_value());
  map_value(per_category, "per_category_count");
  map_value(totals, "total_violation_counts");
  std::vector<std::string> lines;
  if (gt0(total)) {
    lines.push_back(text(total) + " PPE violation(s) detected");
    if (!per_category.as_map().empty()) {
      lines.push_back("violations:");
      for (const auto& [cat, n] : per_category.as_map()) {
        const bool one = n.is_numeric() && !n.is_real() ? n.as_int() == 1 : (n.is_real() && n.as_real() == 1.0);
        lines.push_back("\t" + summary_label(cat) + (one ? std::string() : ":" + text(n)));
      }
    }
  } else {
    lines.push_back("No PPE violation detected");
  }
  lines.push_back("Total PPE violations detected: " + text(sum_of(totals)));
  if (!alert_list.empty()) lines.push_back(std::to_string(alert_list.size()) + " alert(s)");
  return join(lines, "\n");
}

Value PPEComplianceUseCase::_generate_events(const Value& counting_summary, const Value& alerts, const Value&,
                                             const Value& frame_number, const Value& stream_info) const {
  const Map& s = map_arg(counting_summary, "counting_summary");
  list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");
  const std::string level = gt0(s.get("total_count", Value(0))) ? "info" : "none";
  Map e;
  e.set("incident_id", "gearcheck_" + text(frame_number));
  e.set("incident_type", "gearcheck");
  e.set("severity_level", level);
  e.set("human_text", "INCIDENTS DETECTED @ :\n\tSeverity Level: ('gearcheck', '" + level + "')");
  e.set("start_time", "00:00:00");
  e.set("end_time", "00:00:00");
  e.set("camera_info", get_camera_info_from_stream(stream_info));
  e.set("level_settings", Value::map({{"low", 1}, {"medium", 3}, {"significant", 4}, {"critical", 7}}));
  e.set("alerts", alerts);
  e.set("alert_settings", Value(List{}));
  return Value(std::move(e));
}

Value PPEComplianceUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& insights,
                                                     const Value& summary, const Value&, const Value& frame_number,
                                                     const Value& stream_info) {
  const Map& s = map_arg(counting_summary, "counting_summary");
  list_arg(insights, "insights");
  pipeline::require_str(summary, "summary");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");

  const Value total = s.get("total_count", Value(0));
  const Value per_category = s.get("per_category_count", empty_map_value());
  const Value totals = s.get("total_violation_counts", empty_map_value());
  map_value(per_category, "per_category_count");
  map_value(totals, "total_violation_counts");
  const Value detections = s.get("detections", Value(List{}));
  const Value cumulative = sum_of(totals);

  const std::string current = _get_current_timestamp_str(stream_info);
  const std::string start = _get_start_timestamp_str(stream_info);

  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":"};
  if (gt0(total)) {
    lines.push_back("\t- PPE Violations Detected: " + text(total));
    for (const Value& cat : violation_list()) {
      const Value n = entry_or(per_category, cat, Value(0));
      if (gt0(n)) lines.push_back("\t\t- " + short_label(cat) + ": " + text(n));
    }
  } else {
    lines.push_back("\t- No PPE violations detected");
  }
  lines.push_back("");
  lines.push_back("TOTAL SINCE " + start + ":");
  lines.push_back("\t- Total PPE Violations Detected: " + text(cumulative));
  for (const Value& cat : violation_list()) {
    const Value n = entry_or(totals, cat, Value(0));
    if (gt0(n)) lines.push_back("\t\t- " + short_label(cat) + ": " + text(n));
  }

  List total_counts, current_counts;
  for (const Value& cat : violation_list()) {
    total_counts.push_back(Value::map({{"category", cat}, {"count", entry_or(totals, cat, Value(0))}}));
    const Value n = entry_or(per_category, cat, Value(0));
    if (gt0(n)) current_counts.push_back(Value::map({{"category", cat}, {"count", n}}));
  }

  Map r;
  r.set("input_timestamp", pipeline::precise_now());
  r.set("reset_timestamp", "00:00:00");
  r.set("camera_info", get_camera_info_from_stream(stream_info));
  r.set("total_counts", Value(std::move(total_counts)));
  r.set("current_counts", Value(std::move(current_counts)));
  r.set("detections", detections);
  r.set("alerts", Value(List{}));
  r.set("alert_settings", Value(List{}));
  r.set("reset_settings",
        Value::list({Value::map(
            {{"interval_type", "daily"}, {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})}));
  r.set("human_text", join(lines, "\n"));
  return Value(std::move(r));
}

// ============================================================== entry

ResultPtr PPEComplianceUseCase::process(const Value& data, const Value& config, const Value& context,
                                        const Value& stream_info) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfigType))
    return create_error_result("Invalid config type", "ProcessingError", name, category, context);
  Value ctx = context;
  if (ctx.is_null()) ctx = Value(std::make_shared<ProcessingContext>());
  ProcessingContext* c = context_of(ctx);
  if (!c) attribute_error(std::string("'") + ctx.type_name() + "' object has no attribute 'input_format'");
  utils::check_detections(data);
  c->input_format = Value(std::string(utils::match_results_structure(data)));
  c->attributes.set("no_hardhat_threshold", rec->get("no_hardhat_threshold"));

  List working;
  for (const Value& d : _robust_apply_category_mapping(data, rec->get("index_to_category"))) {
    check_interrupts();
    if (is_violation(violation_categories, d.as_map().get("category"))) working.push_back(d);
  }

  if (rec->get("enable_smoothing").truthy()) {
    if (!smoothing_tracker) {
      auto cfg = std::make_shared<utils::BBoxSmoothingConfig>(utils::BBoxSmoothingConfig::for_use_case(
          rec->get("smoothing_algorithm"), rec->get("smoothing_window_size"), rec->get("smoothing_cooldown_frames"),
          rec->get("no_mask_threshold"), rec->get("smoothing_confidence_range_factor")));
      smoothing_tracker = own(std::make_shared<utils::BBoxSmoothingTracker>(cfg));
    }
    HelperInUse in_use(*this, *smoothing_tracker, "BBoxSmoothingTracker", "bbox_smoothing()");
    const Value smoothed = utils::bbox_smoothing(Value(working), *smoothing_tracker->config, smoothing_tracker.get());
    working = list_arg(smoothed, "detections");
  }

  try {
    if (!tracker) {
      tracker = own(std::make_shared<tracker::AdvancedTracker>(tracker::TrackerConfig{}));
      logger.info("Initialized AdvancedTracker for PPE compliance tracking");
    }
    HelperInUse in_use(*this, *tracker, "AdvancedTracker", "update()");
    working = tracker->update(working);
  } catch (const std::exception& e) {
    logger.warning(std::string("AdvancedTracker failed: ") + e.what());
  }

  _update_violation_tracking_state(working, pipeline::merge_clock(stream_info));
  const Value frame_number(++_total_frame_counter);
  const Value detections(std::move(working));

  Value counting_summary = _count_categories(detections, config);
  counting_summary.mut_map().set("total_violation_counts", get_total_violation_counts());
  const List insights = _generate_insights(counting_summary, config);
  const List alerts = _check_alerts(counting_summary, config);
  const List predictions = _extract_predictions(detections);
  const std::string summary = _generate_summary(counting_summary, Value(alerts));
  const Value incident = _generate_events(counting_summary, Value(alerts), config, frame_number, stream_info);
  const Value stats = _generate_tracking_stats(counting_summary, Value(insights), Value(summary), config,
                                               frame_number, stream_info);

  Map human;
  human.set("Application Name", "gearcheck");
  human.set("Application Version", "1.2");
  human.set("Incidents:", incident.get("human_text", Value("")));
  human.set("Tracking Statistics:", stats.get("human_text", Value("")));
  Map entry;
  entry.set("incidents", incident);
  entry.set("tracking_stats", stats);
  entry.set("business_analytics", Value(Map{}));
  entry.set("alerts", Value(alerts));
  entry.set("human_text", Value(std::move(human)));
  Map agg;
  agg.set(std::to_string(frame_number.as_int()), Value(std::move(entry)));
  Map payload;
  payload.set("agg_summary", Value(std::move(agg)));

  c->mark_completed();
  ResultPtr result = create_result(Value(std::move(payload)), name, category, ctx);
  result->summary = Value(summary);
  result->insights = insights;
  result->predictions = Value(predictions);
  return result;
}

// ============================================================== host views

Value PPEComplianceUseCase::violation_sets_value() const {
  return _violation_total_track_ids ? _violation_total_track_ids->value() : Value();
}

Value PPEComplianceUseCase::canonical_tracks_value() const { return _tracks.tracks_value(); }

}  // namespace orv::usecases
