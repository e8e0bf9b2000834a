#include "orvane/usecases/stackglow.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvane/colour/common.hpp"
#include "orvane/colour/media.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/release.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(FlareAnalysisUseCase, "FlareAnalysisUseCase",
                   "orvane_analytics.post_processing.usecases.stackglow");

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.stackglow";
constexpr const char* kConfigType = "FlareAnalysisConfig";

const List& flare_classes() {
  static const List l{"BadFlare", "GoodFlare"};
  return l;
}
Value index_table() { return Value::map({{Value(0), "BadFlare"}, {Value(1), "GoodFlare"}}); }

void define_records() {
  std::vector<FieldDef> fields = colour::media::settings_fields(flare_classes(), index_table());
  define_record({kConfigType, "BaseConfig", "orvane_analytics.post_processing.core.config",
                 "Configuration for flare analysis use case.", std::move(fields), colour::media::validate_settings});
  config_manager::register_usecase("stackglow", kConfigType);
}
const bool records_defined = (define_records(), true);

using namespace pipeline::ops;

const Map& entries_of(const Value& v) {
  if (!v.is_map()) type_error(std::string("'") + v.type_name() + "' object has no attribute 'items'");
  return v.as_map();
}
const Map& entries_of(const Value&&) = delete;

void bump(Map& counts, const Value& key) {
  if (!key.hashable()) type_error(std::string("unhashable type: '") + key.type_name() + "'");
  Value& n = counts[key];
  n = Value((n.is_null() ? 0 : n.as_int()) + 1);
}

// Colour with the largest count of a colour map (the first of equal counts), or "unknown".
Value dominant_colour(const Value& colours) {
  const Map& m = entries_of(colours);
  if (m.empty()) return Value("unknown");
  std::size_t best = 0;
  for (std::size_t i = 1; i < m.size(); ++i)
    if (gt(m.at_index(i).second, m.at_index(best).second)) best = i;
  return m.at_index(best).first;
}

Value alert_settings_of(const Value& config, const std::string& case_type) {
  const Value ac = attr(config, "alert_config");
  return ac.truthy() ? pipeline::alert_settings_list(ac, case_type) : Value(List{});
}

Value reset_settings() {
  return Value::list(
      {Value::map({{"interval_type", "daily"}, {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
}

}  // namespace

// ============================================================== construction and resets

FlareAnalysisUseCase::FlareAnalysisUseCase() : pipeline::MediaUseCase("stackglow", kModule, "flare_detection", "1.2") {
  (void)records_defined;
  category = "flare_detection";
  target_categories = flare_classes();
  for (const Value& c : target_categories) _per_category_total_track_ids[c];
}

const Value& FlareAnalysisUseCase::CATEGORY_DISPLAY() {
  static const Value table = Value::map({{"BadFlare", "BadFlare"}, {"GoodFlare", "GoodFlare"}});
  return table;
}

void FlareAnalysisUseCase::reset_tracker() {
  if (!tracker) return;
  HelperInUse in_use(*this, *tracker, "AdvancedTracker", "reset()");
  tracker->reset();
  logger.info("AdvancedTracker reset for new flare analysis session");
}

void FlareAnalysisUseCase::reset_flare_tracking() {
  _per_category_total_track_ids.clear();
  for (const Value& c : target_categories)
    if (c.hashable()) _per_category_total_track_ids[c];
  _total_frame_counter = 0;
  _tracking_start_time = Value();
  _tracks.clear();
  _ascending_alert_list = List{};
  current_incident_end_timestamp = "N/A";
  logger.info("Flare tracking state reset");
}

void FlareAnalysisUseCase::reset_all_tracking() {
  reset_tracker();
  reset_flare_tracking();
  logger.info("All flare tracking state reset");
}

void FlareAnalysisUseCase::reset_stream() {
  MediaUseCase::reset_stream();
  static_cast<FlareAnalysisStream&>(*this) = FlareAnalysisStream();
  for (const Value& c : target_categories)
    if (c.hashable()) _per_category_total_track_ids[c];
}

// ============================================================== identity and totals

double FlareAnalysisUseCase::_compute_iou(const Value& bbox1, const Value& bbox2) {
  return family::compute_iou(bbox1, bbox2);
}

Value FlareAnalysisUseCase::_merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held,
                                                    std::optional<double> now) {
  return _tracks.merge(raw_id, bbox, held, now ? *now : clock::now(), _track_merge_iou_threshold,
                       _track_merge_time_window);
}

void FlareAnalysisUseCase::_update_tracking_state(List& detections, std::optional<double> now) {
  const double t = now ? *now : clock::now();
  pipeline::assign_canonical_ids(detections, target_categories, _per_category_total_track_ids, _tracks, t,
                                 [this, t](const Value& id, const Value& box, const Map* held) {
                                   return _merge_or_register_track(id, box, held, t);
                                 });
}

Value FlareAnalysisUseCase::get_total_counts() const {
  Map out;
  for (std::size_t i = 0; i < _per_category_total_track_ids.size(); ++i)
    out.set(_per_category_total_track_ids.key_at(i),
            Value(static_cast<std::int64_t>(_per_category_total_track_ids.at(i).size())));
  return Value(std::move(out));
}

Value FlareAnalysisUseCase::_get_track_ids_info(const Value& detections) const {
  return pipeline::track_ids_info(detections, &_per_category_total_track_ids, _total_frame_counter);
}


Value FlareAnalysisUseCase::total_sets_value() const { return _per_category_total_track_ids.value(); }

// ============================================================== clock

std::string FlareAnalysisUseCase::_format_timestamp_for_stream(double t, bool precision) {
  return precision ? fmt::strftime(t, "%Y-%m-%d-%H:%M:%S.%f UTC") : pipeline::format_timestamp_for_stream(t);
}

// ============================================================== configuration

Value FlareAnalysisUseCase::get_config_schema() const {
  Map props = colour::media::settings_schema_properties(flare_classes(), index_table());
  props.set("time_window_minutes", Value::map({{"type", "integer"}, {"minimum", 1}, {"default", 60}}));
  props.set("enable_unique_counting", Value::map({{"type", "boolean"}, {"default", true}}));
  props.set("enable_smoothing", Value::map({{"type", "boolean"}, {"default", true}}));
  props.set("smoothing_algorithm", Value::map({{"type", "string"}, {"default", "observability"}}));
  props.set("smoothing_window_size", Value::map({{"type", "integer"}, {"minimum", 1}, {"default", 20}}));
  props.set("smoothing_cooldown_frames", Value::map({{"type", "integer"}, {"minimum", 0}, {"default", 5}}));
  props.set("smoothing_confidence_range_factor",
            Value::map({{"type", "number"}, {"minimum", 0}, {"default", 0.5}}));
  return colour::media::settings_schema(std::move(props));
}

Value FlareAnalysisUseCase::create_default_config(const Map& overrides) const {
  Map m = colour::media::default_settings(category, name, flare_classes(), index_table());
  m.set("time_window_minutes", 60);
  m.set("enable_unique_counting", true);
  m.set("enable_smoothing", true);
  m.set("smoothing_algorithm", "observability");
  m.set("smoothing_window_size", 20);
  m.set("smoothing_cooldown_frames", 5);
  m.set("smoothing_confidence_range_factor", 0.5);
  for (const auto& [k, v] : overrides) m.set(k, v);
  return Value(ConfigRecord::make(kConfigType, m));
}

// ============================================================== media analysis

bool FlareAnalysisUseCase::_is_video_bytes(const std::string& media_bytes) {
  return colour::media::is_video_bytes(media_bytes);
}

List FlareAnalysisUseCase::_analyze_flares_in_media(const Value& data, const Value& media_bytes,
                                                    const Value& config) const {
  if (!media_bytes.is_bytes()) pipeline::bad_argument("media_bytes", "bytes", media_bytes);
  if (_is_video_bytes(media_bytes.as_bytes())) return _analyze_flares_in_video(data, media_bytes, config);
  return _analyze_flares_in_image(data, media_bytes, config);
}

List FlareAnalysisUseCase::_analyze_flares_in_image(const Value& data, const Value& image_bytes,
                                                    const Value& config) const {
  if (!image_bytes.is_bytes()) pipeline::bad_argument("image_bytes", "bytes", image_bytes);
  return colour::media::analyse_image(data, image_bytes.as_bytes(), config, &FlareAnalysisUseCase::_crop_bbox,
                                      "bounding_box");
}

List FlareAnalysisUseCase::_analyze_flares_in_video(const Value& data, const Value& video_bytes,
                                                    const Value& config) const {
  if (!video_bytes.is_bytes()) pipeline::bad_argument("video_bytes", "bytes", video_bytes);
  return colour::media::analyse_video(data, video_bytes.as_bytes(), config, &FlareAnalysisUseCase::_crop_bbox,
                                      "bounding_box");
}

Value FlareAnalysisUseCase::_get_frame_detections(const Value& data, const Value& frame_key) {
  return colour::media::frame_detections(data, frame_key);
}

cv::Mat FlareAnalysisUseCase::_crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format) {
  const cv::Mat empty(0, 0, CV_8UC3);
  // Under "auto" a box without "xmin" is read in the width-and-height form.
  const std::optional<colour::media::BoxEdges> e = colour::media::box_edges(image, bbox, bbox_format, true);
  if (!e) return empty;
  const std::int64_t h = image.rows, w = image.cols;
  const std::int64_t left = e->left, top = e->top, right = e->right, bottom = e->bottom;
  const double xc = (static_cast<double>(left) + static_cast<double>(right)) / 2.0;
  const double xo = (static_cast<double>(right) - static_cast<double>(left)) / 4.0;
  const double yc = (static_cast<double>(top) + static_cast<double>(bottom)) / 2.0;
  const double yo = (static_cast<double>(bottom) - static_cast<double>(top)) / 4.0;
  auto trunc = [](double v) { return static_cast<std::int64_t>(std::trunc(v)); };
  const std::int64_t x0 = std::max<std::int64_t>(0, trunc(xc - xo));
  const std::int64_t x1 = std::min(w, trunc(xc + xo));
  const std::int64_t y0 = std::max<std::int64_t>(0, trunc(yc - yo));
  const std::int64_t y1 = std::min(h, trunc(yc + yo));
  if (x1 <= x0 || y1 <= y0 || x0 >= w || y0 >= h) return empty;
  return image(cv::Range(static_cast<int>(y0), static_cast<int>(y1)),
               cv::Range(static_cast<int>(x0), static_cast<int>(x1)));
}

// ============================================================== reports

Value FlareAnalysisUseCase::_count_categories(const Value& detections, const Value&) const {
  const List& records = list_arg(detections, "detections");
  Map per_category;
  Map colours;  // category -> colour -> count
  List entries;
  ReleaseOnInterrupt hand_over(entries);
  entries.reserve(records.size());
  for (const Value& rv : records) {
    check_interrupts();
    const Map& r = as_detection(rv);
    const Value cat = r.get("category", "unknown");
    const Value colour = r.get("main_color", "unknown");
    bump(per_category, cat);
    Value& cc = colours[cat];
    if (cc.is_null()) cc = Value(Map{});
    bump(cc.mut_map(), colour);
    Map e;
    e.set("bounding_box", r.get("bounding_box"));
    e.set("category", cat);
    e.set("confidence", r.get("confidence"));
    e.set("track_id", r.get("track_id"));
    e.set("frame_id", r.get("frame_id"));
    e.set("main_color", colour);
    entries.push_back(Value(std::move(e)));
  }
  std::int64_t total = 0;
  for (const auto& [k, v] : per_category) total += v.as_int();
  Map summary;
  summary.set("total_count", total);
  summary.set("per_category_count", Value(std::move(per_category)));
  summary.set("detections", Value(std::move(entries)));
  summary.set("color_distribution", Value(std::move(colours)));
  return Value(std::move(summary));
}

List FlareAnalysisUseCase::_check_alerts(const Value& summary, const Value& frame_number, const Value& config) const {
  const Map& s = map_arg(summary, "summary");
  int_or_null(frame_number, "frame_number");
  const std::string frame_key = frame_key_of(frame_number);
  const Value total = s.get("total_count", Value(0));
  const Value per_category = s.get("per_category_count", Value(Map{}));
  List alerts;
  const Value ac = attr(config, "alert_config");
  if (!ac.truthy()) return alerts;
  const Value thresholds = attr(ac, "count_thresholds");
  if (!thresholds.truthy()) return alerts;
  const Value types = pipeline::alert_types(ac);
  auto make = [&](const Value& key, const Value& threshold) {
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", "alert_" + text(key) + "_" + frame_key);
    a.set("incident_category", CASE_TYPE);
    a.set("threshold_level", threshold);
    a.set("ascending", family::trend_of(_ascending_alert_list, 900, 0.8, family::TrendOutcomes::Two));
    a.set("settings", pipeline::pair_settings(types, pipeline::alert_values(ac)));
    alerts.push_back(Value(std::move(a)));
  };
  for (const auto& [key, threshold] : entries_of(thresholds)) {
    if (key.is_str() && key.as_str() == "all" && gt(total, threshold)) {
      make(key, threshold);
      continue;
    }
    if (const Value* count = entries_of(per_category).find(key); count && gt(*count, threshold))
      make(key, threshold);
  }
  return alerts;
}

List FlareAnalysisUseCase::_generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                                               const Value& frame_number, const Value& stream_info) {
  const std::optional<IncidentOpening> opening = _open_incident(counting_summary, alerts, frame_number, stream_info);
  if (!opening) return List{Value(Map{})};
  const auto& [n, current, camera, start] = *opening;
  const Map& cs = counting_summary.as_map();

  std::string level;
  const Value ac = attr(config, "alert_config");
  const Value thresholds = ac.is_null() ? Value() : attr(ac, "count_thresholds");
  if (thresholds.truthy()) {
    const Value* all = entries_of(thresholds).find("all");
    const Value t = all ? *all : Value(15);
    need_numbers(n, t, "/");
    // A threshold of 0 or less never divides: any detection is critical.
    const double intensity = t.as_real() > 0.0 ? std::min(10.0, n.as_real() / t.as_real() * 10.0) : 10.0;
    level = pipeline::level_for_intensity(intensity);
  } else {
    level = pipeline::level_for_count(n.as_real());
  }
  _ascending_alert_list.push_back(Value(pipeline::severity_code(level)));

  std::string human = pipeline::incident_text(CASE_TYPE, current, level);
  const Value per_category = cs.get("per_category_count", empty_map_value());
  for (const auto& [cat, count] : entries_of(per_category))
    if (gt0(count)) human += "\n\t" + text(cat) + ": " + text(count);

  return List{create_incident(Value(CASE_TYPE + "_" + frame_key_of(frame_number)), Value(CASE_TYPE), Value(level),
                              Value(human), camera, alerts, alert_settings_of(config, CASE_TYPE), Value(start),
                              Value(current_incident_end_timestamp), pipeline::level_settings())};
}

List FlareAnalysisUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& alerts,
                                                    const Value& config, const Value& frame_number,
                                                    const Value& stream_info) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  const List& alert_list = list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");

  const Value total = cs.get("total_count", Value(0));
  const Value totals = cs.get("total_counts", Value(Map{}));
  const Value per_category = cs.get("per_category_count", Value(Map{}));
  const Value distribution = cs.get("color_distribution", Value(Map{}));
  const Value detections = cs.get("detections", Value(List{}));

  const std::string current = _get_current_timestamp_str(stream_info);
  const std::string start = _get_start_timestamp_str(stream_info);
  const std::string precise_start = _get_start_timestamp_str(stream_info, true);
  const std::string precise_reset = _get_start_timestamp_str(stream_info, true);
  const Value camera = get_camera_info_from_stream(stream_info);

  auto dominant = [&](const Value& cat) {
    const Value* colours = entries_of(distribution).find(cat);
    return colours ? dominant_colour(*colours) : Value("unknown");
  };

  List total_counts, current_counts;
  for (const auto& [cat, count] : entries_of(totals))
    if (gt0(count)) total_counts.push_back(Value::map({{"category", cat}, {"count", count}}));
  const bool any = gt0(total);
  for (const auto& [cat, count] : entries_of(per_category))
    if (gt0(count) || any) current_counts.push_back(Value::map({{"category", cat}, {"count", count}}));

  List objects;
  ReleaseOnInterrupt hand_over(objects);
  for (const Value& dv : list_arg(detections, "detections")) {
    check_interrupts();
    const Map& d = as_detection(dv);
    Value obj = create_detection_object(d.get("category", "unknown"), d.get("bounding_box", Value(Map{})));
    obj.mut_map().set("main_color", d.get("main_color", "unknown"));
    objects.push_back(std::move(obj));
  }

  std::vector<std::string> lines{"Tracking Statistics:", "CURRENT FRAME @ " + current};
  for (const auto& [cat, count] : entries_of(per_category))
    if (gt0(count)) lines.push_back("\t" + text(cat) + ": " + text(count) + ", Dominant Color: " + text(dominant(cat)));
  if (!any) lines.push_back("\tNo Flares detected");
  lines.push_back("TOTAL SINCE " + start);
  for (const auto& [cat, count] : entries_of(totals))
    if (gt0(count)) lines.push_back("\t" + text(cat) + ": " + text(count) + ", Dominant Color: " + text(dominant(cat)));
  if (alert_list.empty()) {
    lines.push_back("Alerts: None");
  } else {
    for (const Value& a : alert_list)
      lines.push_back("Alerts: " + fmt::repr(as_detection(a).get("settings", Value(Map{}))) + " sent @ " + current);
  }

  return List{create_tracking_stats(Value(std::move(total_counts)), Value(std::move(current_counts)),
                                    Value(std::move(objects)), Value(join(lines, "\n")), camera, alerts,
                                    alert_settings_of(config, CASE_TYPE), reset_settings(), Value(precise_start),
                                    Value(precise_reset))};
}

List FlareAnalysisUseCase::_generate_business_analytics(const Value& counting_summary, const Value& alerts,
                                                        const Value& config, const Value& stream_info,
                                                        bool is_empty) const {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  list_arg(alerts, "alerts");
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (is_empty) return List{};
  const Value camera = get_camera_info_from_stream(stream_info);
  const Value total = cs.get("total_count", Value(0));
  const Value colour_distribution = cs.get("color_distribution", empty_map_value());
  const Map& distribution = entries_of(colour_distribution);

  std::int64_t unique = 0;
  for (const auto& [cat, colours] : distribution) unique += static_cast<std::int64_t>(entries_of(colours).size());

  std::vector<std::string> lines{"Business Analytics:"};
  if (gt0(total)) {
    lines.push_back("Total Flares: " + text(total));
    lines.push_back("Unique Colors: " + std::to_string(unique));
    for (const auto& [cat, colours] : distribution) {
      const Map& m = colours.as_map();
      if (m.empty()) continue;
      Value count(0);
      for (const auto& [c, k] : m) count = add(count, k);
      lines.push_back(text(cat) + ": " + text(count) + ", Dominant Color: " + text(dominant_colour(colours)));
    }
  } else {
    lines.push_back("No Flares detected");
  }
  const Value statistics = Value::map({{"total_detections", total}, {"unique_colors", unique}});
  return List{create_business_analytics(Value("flare_color_analysis"), statistics, Value(join(lines, "\n")), camera,
                                        alerts, alert_settings_of(config, CASE_TYPE), reset_settings())};
}

List FlareAnalysisUseCase::_generate_summary(const Value& counting_summary, const Value& incidents,
                                             const Value& tracking_stats, const Value& business_analytics,
                                             const Value& alerts) const {
  const Value out = pipeline::generate_summary(Value(CASE_TYPE), Value(CASE_VERSION), counting_summary, incidents,
                                         tracking_stats, business_analytics, alerts, pipeline::SummaryForm{false, true});
  return out.as_list();
}

// ============================================================== entry

ResultPtr FlareAnalysisUseCase::process_media(const Value& data, const Value& config, const Value& input_bytes,
                                              const Value& context, const Value& stream_info) {
  if (!input_bytes.is_null() && !input_bytes.is_bytes()) pipeline::bad_argument("input_bytes", "bytes", input_bytes);
  pipeline::require_map_or_null(stream_info, "stream_info");
  const double started = clock::now();

  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfigType))
    return create_error_result("Invalid configuration type for flare analysis", "ProcessingError", name, category,
                               context);
  Value ctx = context;
  if (ctx.is_null()) ctx = Value(std::make_shared<ProcessingContext>());
  if (input_bytes.is_null() || input_bytes.as_bytes().empty())
    return create_error_result("input_bytes (video/image) is required for flare analysis", "ProcessingError", name,
                               category, ctx);
  if (!data.truthy())
    return create_error_result("Detection data is required for flare analysis", "ProcessingError", name, category,
                               ctx);

  try {
    ProcessingContext* c = context_of(ctx);
    if (!c) attribute_error(std::string("'") + ctx.type_name() + "' object has no attribute 'input_format'");
    require_usable(*rec);
    utils::check_detections(data);
    const Value batch = pipeline::clip_batch(data);  // a clip's frames by index, in order
    const Value threshold = rec->get("confidence_threshold");
    const std::string format(utils::match_results_structure(data));
    c->input_format = Value(format);
    c->confidence_threshold = threshold;
    logger.info("Processing flare analysis with format: " + format);

    Value working = utils::filter_by_confidence(batch, threshold);
    ReleaseOnInterrupt hand_over_working(working);  // what an interrupt cuts off is freed apart
    const Value mapping = rec->get("index_to_category");
    if (mapping.truthy()) working = utils::apply_category_mapping(working, mapping);
    working = utils::filter_by_categories(working, rec->get("target_categories"));

    if (rec->get("enable_smoothing").truthy()) {
      if (!smoothing_tracker) {
        auto cfg = std::make_shared<utils::BBoxSmoothingConfig>(utils::BBoxSmoothingConfig::for_use_case(
            rec->get("smoothing_algorithm"), rec->get("smoothing_window_size"), rec->get("smoothing_cooldown_frames"),
            threshold, rec->get("smoothing_confidence_range_factor")));
        smoothing_tracker = own(std::make_shared<utils::BBoxSmoothingTracker>(cfg));
      }
      HelperInUse in_use(*this, *smoothing_tracker, "BBoxSmoothingTracker", "bbox_smoothing()");
      working = utils::bbox_smoothing(working, *smoothing_tracker->config, smoothing_tracker.get());
    }

    auto track = [this](Value& detections) {
      try {
        if (!tracker) {
          tracker = own(std::make_shared<tracker::AdvancedTracker>(tracker::TrackerConfig{}));
          logger.info("Initialized AdvancedTracker for flare analysis tracking");
        }
        HelperInUse in_use(*this, *tracker, "AdvancedTracker", "update()");
        detections = Value(tracker->update(detections));
      } catch (const std::exception& e) {
        logger.warning(std::string("AdvancedTracker failed: ") + e.what());
      }
    };
    if (working.is_map()) {
      // A clip's batch is tracked frame by frame, frame i merged at the clip's start frame + i.
      Map frames = working.as_map();
      for (auto& [key, list] : frames) {
        if (!list.is_list()) continue;
        track(list);
        const std::int64_t index = pipeline::read_frame_number(key).value_or(0);
        _update_tracking_state(list.mut_list(), pipeline::clip_frame_clock(stream_info, index));
      }
      working = Value(std::move(frames));
    } else {
      track(working);
      List detections = list_arg(working, "detections");
      ReleaseOnInterrupt hand_over(detections);
      _update_tracking_state(detections, pipeline::merge_clock(stream_info));
      working = Value(std::move(detections));
    }
    ++_total_frame_counter;
    const Value frame_number = family::frame_number_of(stream_info);

    List records = _analyze_flares_in_media(working, input_bytes, config);
    ReleaseOnInterrupt hand_over_records(records);
    if (pipeline::is_frame_batch(batch)) pipeline::require_batch_measured(working, records);
    Value summary = _count_categories(Value(records), config);
    ReleaseOnInterrupt hand_over_summary(summary);
    summary.mut_map().set("total_counts", get_total_counts());

    const List alerts = _check_alerts(summary, frame_number, config);
    const List incidents = _generate_incidents(summary, Value(alerts), config, frame_number, stream_info);
    List stats = _generate_tracking_stats(summary, Value(alerts), config, frame_number, stream_info);
    ReleaseOnInterrupt hand_over_stats(stats);
    const List analytics = _generate_business_analytics(summary, Value(alerts), config, stream_info);
    const List summaries =
        _generate_summary(summary, Value(incidents), Value(stats), Value(analytics), Value(alerts));

    auto first = [](const List& l) { return l.empty() ? Value(Map{}) : l.front(); };
    Map entry;
    entry.set("incidents", first(incidents));
    entry.set("tracking_stats", first(stats));
    entry.set("business_analytics", first(analytics));
    entry.set("alerts", Value(alerts));
    entry.set("human_text", first(summaries));
    Map agg;
    agg.set(frame_key_of(frame_number), Value(std::move(entry)));
    Map payload;
    payload.set("agg_summary", Value(std::move(agg)));

    c->mark_completed();
    ResultPtr result = create_result(Value(std::move(payload)), name, category, ctx);
    result->processing_time =
        c->processing_time.truthy() ? c->processing_time.as_real() : clock::now() - started;
    logger.info("Flare analysis completed in " + fmt::format(Value(result->processing_time), ".2f") + "s");
    return result;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    logger.error("Flare analysis failed: " + message, true);
    if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, category, ctx);
  }
}

}  // namespace orv::usecases
