#include "orvane/usecases/headtally.hpp"

#include <algorithm>
#include <cmath>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/calmkit.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv {

ORV_USE_CASE_CLASS(PeopleCountingUseCase, "PeopleCountingUseCase",
                   "orvane_analytics.post_processing.usecases.headtally");

namespace {


using uc::num_ge;

// Membership of `v` in a container value, as the host's `in`.
bool contains(const Value& container, const Value& v) {
  if (container.is_map()) return container.as_map().contains(v);
  if (container.is_sequence() || container.is_set()) {
    for (const Value& x : container.as_list())
      if (x == v) return true;
    return false;
  }
  if (container.is_str()) {
    if (!v.is_str()) type_error("'in <string>' requires string as left operand, not " + std::string(v.type_name()));
    return container.as_str().find(v.as_str()) != std::string::npos;
  }
  type_error(std::string("argument of type '") + container.type_name() + "' is not iterable");
}

void set_add(Map& set, const Value& v) {
  if (!v.hashable()) type_error(std::string("unhashable type: '") + v.type_name() + "'");
  set[v];  // inserted (as null) when absent
}

Value set_items(const Value& set) { return set.is_map() ? Value(set.as_map().keys()) : Value(List{}); }

std::int64_t int_of(const Value* v) { return v && (v->is_int() || v->is_bool()) ? v->as_int() : 0; }

// Entry of a list piece: its first element, or a new empty map.
Value entry_of(const Value& list) {
  if (list.is_list() && !list.as_list().empty()) return list.as_list().front();
  return Value(Map{});
}

// The box of a detection: "bounding_box" when present (even null), else "bbox", else none.
const Value* box_of(const Map& d) {
  if (const Value* b = d.find("bounding_box")) return b;
  return d.find("bbox");
}
const Value* box_of(const Map&&) = delete;

// Readable corners of a box, or nullopt (a box that cannot be read is no box); a coordinate
// that is not a number fails.
std::optional<utils::Box> corners(const Value& box) {
  utils::BoxRead r = utils::read_box_ex(box);
  if (r.form == utils::BoxForm::None) return std::nullopt;
  if (r.bad) utils::throw_bad_coordinate(*r.bad);
  return r.box;
}

std::string id_text(const Value& id) { return fmt::str(id); }

}  // namespace

PeopleCountingUseCase::PeopleCountingUseCase()
    : BaseProcessor("headtally", "orvane_analytics.post_processing.usecases.headtally") {
  category = "general";
  _last_update_time = clock::now();
}

PeopleCountingUseCase::PeopleCountingUseCase(const std::string& key, const std::string& module)
    : BaseProcessor(key, module) {
  _last_update_time = clock::now();
}

// ============================================================== intake

ResultPtr PeopleCountingUseCase::process(const Value& data, const Value& config, const Value& context,
                                         const Value& stream_info) {
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(zone_case.config_type))
    return create_error_result(zone_case.invalid_config_message, zone_case.invalid_config_error_type, name,
                               category, context);
  Value ctx = context;
  try {
    if (ctx.is_null()) ctx = Value(std::make_shared<ProcessingContext>());
    ProcessingContext* c = context_of(ctx);
    if (!c) attribute_error(std::string("'") + ctx.type_name() + "' object has no attribute 'input_format'");
    uc::require_model_output(data);
    std::string_view format = utils::match_results_structure(data);
    c->input_format = Value(format);
    c->confidence_threshold = attr(config, "confidence_threshold");
    bool multi = detect_frame_structure(data);
    Value input = data;
    if (attr(config, "enable_smoothing").truthy() && format == result_format::OBJECT_TRACKING)
      input = _apply_smoothing(data, config);
    if (multi) return _process_multi_frame(input, config, ctx, stream_info);
    return _process_single_frame(input, config, ctx, stream_info);
  } catch (const std::exception& e) {
    std::string message = e.what();
    logger.error(zone_case.failure_prefix + message, true);
    if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, category, ctx);
  }
}

Value PeopleCountingUseCase::_apply_smoothing(const Value& data, const Value& config) {
  if (!smoothing_tracker) {
    auto cfg = std::make_shared<utils::BBoxSmoothingConfig>();
    Value threshold = attr(config, "confidence_threshold");
    if (threshold.is_null() || (threshold.is_numeric() && threshold.as_real() == 0.0)) threshold = Value(0.5);
    cfg->smoothing_algorithm = attr(config, "smoothing_algorithm");
    cfg->window_size = attr(config, "smoothing_window_size");
    cfg->cooldown_frames = attr(config, "smoothing_cooldown_frames");
    cfg->confidence_threshold = threshold;
    cfg->confidence_range_factor = attr(config, "smoothing_confidence_range_factor");
    cfg->enable_smoothing = Value(true);
    cfg->validate();
    smoothing_tracker = std::make_shared<utils::BBoxSmoothingTracker>(cfg);
  }
  Value smoothed = utils::bbox_smoothing(data, *smoothing_tracker->config, smoothing_tracker.get());
  logger.debug("Applied bbox smoothing to tracking results");
  return smoothed;
}

ResultPtr PeopleCountingUseCase::_process_single_frame(const Value& data, const Value& config,
                                                       const Value& context, const Value& stream_info) {
  uc::require_map_or_null(stream_info, "stream_info");
  // The frame id: the stream's start frame (text unchanged, a frame number in decimal), else
  // "current_frame".
  std::string frame_id = "current_frame";
  if (const Value* settings = stream_info.find("input_settings"); settings && settings->is_map()) {
    if (const Value* start = settings->find("start_frame")) {
      if (start->is_str())
        frame_id = start->as_str();
      else if (auto n = uc::read_frame_number(*start))
        frame_id = std::to_string(*n);
    }
  }
  Value fid(frame_id);
  FramePieces p = _process_frame_detections(data, config, fid, stream_info);
  Value agg = create_agg_summary(fid, entry_of(p.incidents), entry_of(p.tracking_stats),
                                 entry_of(p.business_analytics), p.alerts, entry_of(p.summary));
  if (ProcessingContext* c = context_of(context)) c->mark_completed();
  return create_result(Value::map({{"agg_summary", agg}}), name, category, context);
}

ResultPtr PeopleCountingUseCase::_process_multi_frame(const Value& data, const Value& config, const Value& context,
                                                      const Value& stream_info) {
  uc::require_map(data, "data");
  uc::require_map_or_null(stream_info, "stream_info");
  Map incidents, tracking, analytics, texts, alerts;
  const auto n = static_cast<std::int64_t>(data.as_map().size());
  _total_frame_counter += n;
  for (const auto& [key, detections] : data.as_map()) {
    std::string global = get_global_frame_id(_extract_frame_id_from_tracking(detections, key));
    Value gid(global);
    FramePieces p = _process_frame_detections(detections, config, gid, stream_info);
    Value e = entry_of(p.incidents);
    if (e.truthy()) incidents.set(gid, e);
    e = entry_of(p.tracking_stats);
    if (e.truthy()) tracking.set(gid, e);
    e = entry_of(p.business_analytics);
    if (e.truthy()) analytics.set(gid, e);
    e = entry_of(p.summary);
    if (e.truthy()) texts.set(gid, e);
    if (p.alerts.truthy()) alerts.set(gid, p.alerts);
  }
  update_global_frame_offset(n);
  Value agg = create_frame_wise_agg_summary(Value(std::move(incidents)), Value(std::move(tracking)),
                                            Value(std::move(analytics)), Value(std::move(alerts)),
                                            Value(std::move(texts)));
  if (ProcessingContext* c = context_of(context)) c->mark_completed();
  return create_result(Value::map({{"agg_summary", agg}}), name, category, context);
}

// ============================================================== configuration

void PeopleCountingUseCase::use_zone_case_forms() {
  zone_case.default_people = Value::list({"person"});
  zone_case.zone_number = &PeopleCountingUseCase::_robust_zone_total;
  zone_case.analytics_empty_first = true;
  zone_case.incident_people_first = true;
}

Value PeopleCountingUseCase::create_default_config(const Map& overrides) const {
  Map m;
  m.set("category", category);
  m.set("usecase", name);
  m.set("confidence_threshold", 0.5);
  m.set("enable_tracking", false);
  m.set("enable_analytics", true);
  m.set("enable_unique_counting", true);
  m.set("time_window_minutes", 60);
  m.set("person_categories", zone_case.default_people);
  for (const auto& [k, v] : overrides) m.set(k, v);
  return Value(ConfigRecord::make(zone_case.config_type, m));
}

Value PeopleCountingUseCase::get_config_schema() const {
  auto strings = [](std::initializer_list<const char*> l) {
    List out;
    for (const char* s : l) out.push_back(Value(s));
    return Value(std::move(out));
  };
  Value point = Value::map({{"type", "array"}, {"items", Value::map({{"type", "number"}})}, {"minItems", 2},
                            {"maxItems", 2}});
  Value zones = Value::map(
      {{"type", "object"},
       {"additionalProperties", Value::map({{"type", "array"}, {"items", point}, {"minItems", 3}})},
       {"description", "Zone definitions as polygons"}});
  Value zone_thresholds = Value::map(
      {{"type", "object"},
       {"additionalProperties", Value::map({{"type", "number"}, {"minimum", 0.0}, {"maximum", 1.0}})},
       {"description", "Per-zone confidence thresholds"}});
  auto count_map = [](const char* description) {
    return Value::map({{"type", "object"},
                       {"additionalProperties", Value::map({{"type", "integer"}, {"minimum", 1}})},
                       {"description", description}});
  };
  auto string_list = [&](Value dflt, const char* description) {
    return Value::map({{"type", "array"}, {"items", Value::map({{"type", "string"}})}, {"default", dflt},
                       {"description", description}});
  };
  Map props;
  props.set("confidence_threshold", Value::map({{"type", "number"}, {"minimum", 0.0}, {"maximum", 1.0},
                                                {"default", 0.5},
                                                {"description", "Minimum confidence threshold for detections"}}));
  props.set("enable_tracking", Value::map({{"type", "boolean"}, {"default", false},
                                           {"description", "Enable tracking for unique counting"}}));
  props.set("zone_config",
            Value::map({{"type", "object"},
                        {"properties", Value::map({{"zones", zones}, {"zone_confidence_thresholds", zone_thresholds}})}}));
  props.set("person_categories",
            string_list(strings({"person", "people"}), "Category names that represent people"));
  props.set("enable_unique_counting", Value::map({{"type", "boolean"}, {"default", true},
                                                  {"description", "Enable unique people counting using tracking"}}));
  props.set("time_window_minutes", Value::map({{"type", "integer"}, {"minimum", 1}, {"default", 60},
                                               {"description", "Time window for counting analysis in minutes"}}));
  props.set("alert_config",
            Value::map({{"type", "object"},
                        {"properties",
                         Value::map({{"count_thresholds", count_map("Count thresholds for alerts")},
                                     {"occupancy_thresholds", count_map("Zone occupancy thresholds for alerts")},
                                     {"alert_type", string_list(strings({"Default"}),
                                                                "To pass the type of alert. EG: email, sms, etc.")},
                                     {"alert_value",
                                      string_list(strings({"JSON"}),
                                                  "Alert value to pass the value based on type. EG: email id if type is email.")},
                                     {"alert_incident_category",
                                      string_list(strings({"Incident Detection Alert"}),
                                                  "Group and name the Alert category Type")}})}}));
  return Value::map({{"type", "object"},
                     {"properties", Value(std::move(props))},
                     {"required", strings({"confidence_threshold"})},
                     {"additionalProperties", false}});
}

// ============================================================== one frame

PeopleCountingUseCase::FramePieces PeopleCountingUseCase::_process_frame_detections(const Value& frame_data,
                                                                                    const Value& config,
                                                                                    const Value& frame_id,
                                                                                    const Value& stream_info) {
  uc::require_str(frame_id, "frame_id");
  uc::require_map_or_null(stream_info, "stream_info");

  Value working = frame_data.is_list() ? frame_data : Value(List{});

  Value threshold = attr(config, "confidence_threshold");
  if (!threshold.is_null()) {
    static const Value kZero(0);
    List kept;
    kept.reserve(working.size());
    for (const Value& d : working.as_list()) {
      const Value* conf = uc::detection_map(d).find("confidence");
      if (num_ge(conf ? *conf : kZero, threshold)) kept.push_back(d);
    }
    working = Value(std::move(kept));
  }

  Value mapping = attr(config, "index_to_category");
  if (mapping.truthy()) working = apply_category_mapping(working, mapping);

  Value people = attr(config, "person_categories");
  if (people.truthy()) {
    static const Value kNone;
    List kept;
    kept.reserve(working.size());
    for (const Value& d : working.as_list()) {
      const Value* cat = uc::detection_map(d).find("category");
      if (contains(people, cat ? *cat : kNone)) kept.push_back(d);
    }
    working = Value(std::move(kept));
  }

  Map categories;
  for (const Value& d : working.as_list()) {
    static const Value kUnknown("unknown");
    const Value* cat = uc::detection_map(d).find("category");
    const Value& label = cat ? *cat : kUnknown;
    if (!label.hashable()) type_error(std::string("unhashable type: '") + label.type_name() + "'");
    Value* slot = categories.find(label);
    if (slot)
      *slot = Value(slot->as_int() + 1);
    else
      categories.set(label, 1);
  }

  Value summary = Value::map({{"total_objects", static_cast<std::int64_t>(working.size())},
                              {"detections", working},
                              {"categories", Value(std::move(categories))}});

  trace_frame_detections(working);
  // The identity step writes into the summary's list: `working` lets go of it first, so that
  // it is not copied.
  if (zone_case.tracking_before_zones) {
    working = Value();
    _update_tracking_state(summary, uc::merge_clock(stream_info));
    working = *summary.find("detections");
    after_tracking_state(summary, config, stream_info);
  }

  Value zone_analysis = Value(Map{});
  Value zone_config = attr(config, "zone_config");
  if (!zone_config.is_null()) {
    Value zones = attr(zone_config, "zones");
    if (zones.is_map() && !zones.as_map().empty()) {
      trace_zone_analysis("Zone config: ", zones);
      zone_analysis = utils::count_objects_in_zones(working, zones);
      trace_zone_analysis("Original zone_analysis: ", zone_analysis);
      if (zone_analysis.is_map() && !zone_analysis.as_map().empty() &&
          (!zone_case.zone_tracking_needs_tracking || attr(config, "enable_tracking").truthy())) {
        Value tracked = _update_zone_tracking(zone_analysis, working, config);
        Map& za = zone_analysis.mut_map();
        for (const auto& [zone, record] : tracked.as_map()) za.set(zone, record);
        trace_zone_analysis("Enhanced zone_analysis: ", zone_analysis);
      }
    }
  }

  if (!zone_case.tracking_before_zones) {
    working = Value();
    _update_tracking_state(summary, uc::merge_clock(stream_info));
    after_tracking_state(summary, config, stream_info);
  }

  FramePieces p;
  p.alerts = _check_alerts(summary, zone_analysis, config, frame_id);
  p.incidents = _generate_incidents(summary, zone_analysis, p.alerts, config, frame_id, stream_info);
  p.tracking_stats = _generate_tracking_stats(summary, zone_analysis, config, frame_id, p.alerts, stream_info);
  p.business_analytics = _generate_business_analytics(summary, zone_analysis, config, frame_id, stream_info, true);
  p.summary = _generate_summary(summary, p.incidents, p.tracking_stats, p.business_analytics, p.alerts);
  return p;
}

// ============================================================== canonical identities

Value PeopleCountingUseCase::_get_detections_with_confidence(const Value& counting_summary) const {
  uc::require_map(counting_summary, "counting_summary");
  const Value* d = counting_summary.find("detections");
  if (!d) return Value(List{});
  if (!d->is_null() && !d->is_list())
    type_error(std::string("Expected type 'list' for 'detections', got '") + d->type_name() + "'");
  return *d;
}

void PeopleCountingUseCase::_update_tracking_state(Value& counting_summary, std::optional<double> now) {
  {
    const Value detections = _get_detections_with_confidence(counting_summary);
    if (detections.is_null() || detections.as_list().empty()) return;
  }  // released: the list below is written without a copy unless someone else holds it

  // The list inside the summary, written in place.
  List& dets = counting_summary.mut_map().find("detections")->mut_list();

  // Canonical identities that already-assigned raw identities of this frame hold: a new raw
  // identity never merges into one of them.
  Map held;
  for (const Value& d : dets) {
    if (!d.is_map()) continue;
    const Value* raw = d.find("track_id");
    if (!raw || raw->is_null() || !raw->hashable()) continue;
    if (const Value* c = _track_aliases.find(*raw)) set_add(held, *c);
  }

  Map frame_set;
  for (Value& d : dets) {
    const Map& det = uc::detection_map(d);
    const Value* raw = det.find("track_id");
    if (!raw || raw->is_null()) continue;
    const Value* box = box_of(det);
    if (!box || !box->truthy() || !corners(*box)) continue;  // no box: keeps its raw identity
    Value canonical = _merge_or_register_track(*raw, *box, &held, now);
    d.mut_map().set("track_id", canonical);
    set_add(frame_set, canonical);
    set_add(held, canonical);
  }

  std::size_t before = _total_track_ids.size();
  for (const auto& [id, unused] : frame_set) set_add(_total_track_ids, id);
  _total_count = static_cast<std::int64_t>(_total_track_ids.size());
  std::size_t added = _total_track_ids.size() - before;
  std::size_t frame_size = frame_set.size();
  _current_frame_track_ids = std::move(frame_set);
  _last_update_time = clock::now();
  if (frame_size > 0 && logger.enabled(LogLevel::Debug)) {
    if (added > 0)
      logger.debug("Tracking state updated: " + std::to_string(added) +
                   " new canonical track IDs added, total unique tracks: " + std::to_string(_total_count));
    else
      logger.debug("Tracking state updated: " + std::to_string(frame_size) +
                   " current frame canonical tracks, total unique tracks: " + std::to_string(_total_count));
  }
}

Value PeopleCountingUseCase::_count_unique_tracks(Value& counting_summary, const Value& config) {
  uc::require_map(counting_summary, "counting_summary");
  _update_tracking_state(counting_summary);
  if (!config.is_null() && attr(config, "enable_unique_counting").truthy() && _total_count > 0)
    return Value(_total_count);
  return Value();
}

Value PeopleCountingUseCase::_merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held,
                                                     std::optional<double> at) {
  if (!raw_id.hashable()) type_error(std::string("unhashable type: '") + raw_id.type_name() + "'");
  const double now = at ? *at : clock::now();
  if (const Value* canonical = _track_aliases.find(raw_id)) {
    Value c = *canonical;
    if (const Value* idx = _canonical_index.find(c)) {
      CanonicalTrack& t = _canonical_tracks[static_cast<std::size_t>(idx->as_int())];
      t.last_bbox = bbox;
      t.last_update = now;
      set_add(t.raw_ids, raw_id);
    }
    return c;
  }
  for (CanonicalTrack& t : _canonical_tracks) {
    if (uc::clock_gap(now, t.last_update) > _track_merge_time_window) continue;
    if (held && held->contains(t.id)) continue;
    double iou = _compute_iou(bbox, t.last_bbox);
    if (iou >= _track_merge_iou_threshold) {
      _track_aliases.set(raw_id, t.id);
      t.last_bbox = bbox;
      t.last_update = now;
      set_add(t.raw_ids, raw_id);
      ORV_DEBUG(logger, "Merged raw track " + id_text(raw_id) + " into canonical track " + id_text(t.id) +
                            " (IoU=" + fmt::format(iou, ".2f") + ")");
      return t.id;
    }
  }
  _track_aliases.set(raw_id, raw_id);
  CanonicalTrack t;
  t.id = raw_id;
  t.last_bbox = bbox;
  t.last_update = now;
  set_add(t.raw_ids, raw_id);
  _canonical_index.set(raw_id, static_cast<std::int64_t>(_canonical_tracks.size()));
  _canonical_tracks.push_back(std::move(t));
  ORV_DEBUG(logger, "Registered new canonical track " + id_text(raw_id));
  return raw_id;
}

double PeopleCountingUseCase::_compute_iou(const Value& box1, const Value& box2) {
  auto a = corners(box1);
  auto b = corners(box2);
  if (!a || !b) return 0.0;
  if (!(box1.is_map() && box2.is_map())) {
    // Lists and mixed pairs: each axis ordered, so swapped corners are the same box.
    for (utils::Box* x : {&*a, &*b}) {
      if (x->x1 > x->x2) std::swap(x->x1, x->x2);
      if (x->y1 > x->y2) std::swap(x->y1, x->y2);
    }
  }
  return utils::iou(*a, *b);
}

Value PeopleCountingUseCase::_get_canonical_id(const Value& raw_id) const {
  if (const Value* c = _track_aliases.find(raw_id)) return *c;
  return raw_id;
}

// ============================================================== frame numbering

void PeopleCountingUseCase::set_global_frame_offset(std::int64_t offset) {
  _global_frame_offset = offset;
  logger.info("Global frame offset set to: " + std::to_string(offset));
}

void PeopleCountingUseCase::update_global_frame_offset(std::int64_t frames_in_chunk) {
  std::int64_t old = _global_frame_offset;
  _global_frame_offset = old + frames_in_chunk;
  logger.info("Global frame offset updated: " + std::to_string(old) + " -> " + std::to_string(_global_frame_offset) +
              " (added " + std::to_string(frames_in_chunk) + " frames)");
}

std::string PeopleCountingUseCase::get_global_frame_id(const std::string& local_frame_id) {
  if (auto n = uc::parse_int_text(local_frame_id)) return std::to_string(*n);
  return local_frame_id;
}

std::string PeopleCountingUseCase::_extract_frame_id_from_tracking(const Value& frame_detections,
                                                                   const Value& frame_key) {
  uc::require_list(frame_detections, "frame_detections");
  uc::require_str(frame_key, "frame_key");
  if (frame_detections.as_list().empty()) return frame_key.as_str();
  const Value& first = frame_detections.as_list().front();
  if (first.is_map()) {
    const Value* f = first.find("frame");
    if (!f) f = first.find("frame_id");
    if (f) {
      // A frame number that is not text (57, 12.0) is written as its integer.
      if (!f->is_str())
        if (auto n = uc::read_frame_number(*f)) return std::to_string(*n);
      return uc::frame_text(*f);
    }
  }
  return frame_key.as_str();
}

void PeopleCountingUseCase::reset_frame_counter() {
  std::int64_t old = _total_frame_counter;
  _total_frame_counter = 0;
  logger.info("Frame counter reset from " + std::to_string(old) + " to 0");
}

Value PeopleCountingUseCase::get_frame_info() const {
  return Value::map({{"global_frame_offset", _global_frame_offset},
                     {"total_frames_processed", _total_frame_counter},
                     {"frames_in_current_chunk", _frames_in_current_chunk},
                     {"next_global_frame", _global_frame_offset + _frames_in_current_chunk}});
}

// ============================================================== zones

Value PeopleCountingUseCase::_update_zone_tracking(const Value& zone_analysis, const Value& detections,
                                                   const Value& config) {
  uc::require_map(zone_analysis, "zone_analysis");
  uc::require_list(detections, "detections");
  Map result;
  if (zone_analysis.as_map().empty()) return Value(std::move(result));
  Value zone_config = attr(config, "zone_config");
  if (!zone_config.truthy()) return Value(std::move(result));
  Value zones = attr(zone_config, "zones");
  if (!zones.is_map() || zones.as_map().empty()) return Value(std::move(result));

  // Polygons once per call; a zone with a point of fewer than two items, or no point, holds nobody.
  struct Zone {
    Value name;
    std::vector<utils::Vertex> vertices;
    bool usable = true;
  };
  std::vector<Zone> prepared;
  Map frame_sets;
  for (const auto& [zone, polygon] : zones.as_map()) {
    Zone z{zone, {}, true};
    if (!polygon.is_sequence() || polygon.as_list().empty()) z.usable = false;
    if (z.usable)
      for (const Value& p : polygon.as_list()) {
        if (!p.is_sequence() || p.as_list().size() < 2) {
          z.usable = false;
          break;
        }
        const Value& x = p.as_list()[0];
        const Value& y = p.as_list()[1];
        utils::Vertex v;
        if (x.is_numeric()) v.x = x.as_real(); else v.bad_x = &x;
        if (y.is_numeric()) v.y = y.as_real(); else v.bad_y = &y;
        z.vertices.push_back(v);
      }
    prepared.push_back(std::move(z));
    frame_sets.set(zone, Value(Map{}));
    if (!_zone_current_track_ids.contains(zone)) _zone_current_track_ids.set(zone, Value(Map{}));
    if (!_zone_total_track_ids.contains(zone)) _zone_total_track_ids.set(zone, Value(Map{}));
  }

  for (const Value& d : detections.as_list()) {
    const Map& det = uc::detection_map(d);
    const Value* id = det.find("track_id");
    if (!id || id->is_null()) continue;
    const Value* box = box_of(det);
    if (!box || !box->truthy()) continue;
    auto b = corners(*box);
    if (!b) continue;  // a box that cannot be read is in no zone
    double px = (b->x1 + b->x2) / 2.0;
    double py = b->y2 - 0.25 * (b->y2 - b->y1);
    for (const Zone& z : prepared)
      if (z.usable && utils::point_in_polygon(px, py, z.vertices))
        set_add(frame_sets.find(z.name)->mut_map(), *id);
  }

  for (const auto& [zone, entry] : zone_analysis.as_map()) {
    const Value* fs = frame_sets.find(zone);
    Value current = fs ? *fs : Value(Map{});
    _zone_current_track_ids.set(zone, current);
    Value* total = _zone_total_track_ids.find(zone);
    if (!total) key_error(zone);
    Map& total_set = total->mut_map();
    for (const auto& [id, unused] : current.as_map()) set_add(total_set, id);
    auto cur_n = static_cast<std::int64_t>(current.as_map().size());
    auto tot_n = static_cast<std::int64_t>(total_set.size());
    _zone_current_counts.set(zone, cur_n);
    _zone_total_counts.set(zone, tot_n);
    result.set(zone, Value::map({{"current_count", cur_n},
                                 {"total_count", tot_n},
                                 {"current_track_ids", set_items(current)},
                                 {"total_track_ids", set_items(*total)},
                                 {"original_counts", entry}}));
  }
  return Value(std::move(result));
}

namespace {
// Zone names of two count maps, each once, in first-seen order.
List zone_names(const Map& a, const Map& b) {
  Map seen;
  for (const auto& [k, v] : a) seen.set(k, Value());
  for (const auto& [k, v] : b) seen.set(k, Value());
  return seen.keys();
}
}  // namespace

Value PeopleCountingUseCase::get_zone_tracking_info() const {
  Map out;
  for (const Value& zone : zone_names(_zone_current_counts, _zone_total_counts)) {
    const Value* cur = _zone_current_track_ids.find(zone);
    const Value* tot = _zone_total_track_ids.find(zone);
    out.set(zone, Value::map({{"current_count", int_of(_zone_current_counts.find(zone))},
                              {"total_count", int_of(_zone_total_counts.find(zone))},
                              {"current_track_ids", cur ? set_items(*cur) : Value(List{})},
                              {"total_track_ids", tot ? set_items(*tot) : Value(List{})}}));
  }
  return Value(std::move(out));
}

std::int64_t PeopleCountingUseCase::get_zone_current_count(const std::string& zone_name) const {
  return int_of(_zone_current_counts.find(zone_name));
}

std::int64_t PeopleCountingUseCase::get_zone_total_count(const std::string& zone_name) const {
  return int_of(_zone_total_counts.find(zone_name));
}

Value PeopleCountingUseCase::get_all_zone_counts() const {
  Map out;
  for (const Value& zone : zone_names(_zone_current_counts, _zone_total_counts))
    out.set(zone, Value::map({{"current", int_of(_zone_current_counts.find(zone))},
                              {"total", int_of(_zone_total_counts.find(zone))}}));
  return Value(std::move(out));
}

// ============================================================== state inspection and reset

Value PeopleCountingUseCase::get_track_ids_info() const {
  return Value::map({{"total_count", _total_count},
                     {"current_frame_count", get_current_frame_count()},
                     {"total_unique_track_ids", static_cast<std::int64_t>(_total_track_ids.size())},
                     {"current_frame_track_ids", Value(_current_frame_track_ids.keys())},
                     {"last_update_time", _last_update_time},
                     {"total_frames_processed", _total_frame_counter}});
}

Value PeopleCountingUseCase::get_tracking_debug_info() const {
  auto lists = [](const Map& sets) {
    Map out;
    for (const auto& [zone, set] : sets) out.set(zone, set_items(set));
    return Value(std::move(out));
  };
  return Value::map({{"total_track_ids", Value(_total_track_ids.keys())},
                     {"current_frame_track_ids", Value(_current_frame_track_ids.keys())},
                     {"total_count", _total_count},
                     {"current_frame_count", get_current_frame_count()},
                     {"total_frames_processed", _total_frame_counter},
                     {"last_update_time", _last_update_time},
                     {"zone_current_track_ids", lists(_zone_current_track_ids)},
                     {"zone_total_track_ids", lists(_zone_total_track_ids)},
                     {"zone_current_counts", Value(_zone_current_counts)},
                     {"zone_total_counts", Value(_zone_total_counts)},
                     {"global_frame_offset", _global_frame_offset},
                     {"frames_in_current_chunk", _frames_in_current_chunk}});
}

std::int64_t PeopleCountingUseCase::clear_current_frame_tracking() {
  auto cleared = static_cast<std::int64_t>(_current_frame_track_ids.size());
  _current_frame_track_ids.clear();
  std::int64_t zone_total = 0;
  for (const Value& zone : _zone_current_track_ids.keys()) {
    Value* set = _zone_current_track_ids.find(zone);
    zone_total += static_cast<std::int64_t>(set->size());
    *set = Value(Map{});
    _zone_current_counts.set(zone, 0);
  }
  _last_update_time = clock::now();
  logger.info("Cleared " + std::to_string(cleared) + " current frame tracks and " + std::to_string(zone_total) +
              " zone current tracks. Cumulative total preserved: " + std::to_string(_total_count));
  return cleared;
}

std::int64_t PeopleCountingUseCase::clear_expired_tracks(double max_age_seconds) {
  double now = clock::now();
  if (now - _last_update_time > max_age_seconds) {
    std::int64_t cleared = clear_current_frame_tracking();
    logger.info("Manual cleanup: cleared " + std::to_string(cleared) + " expired current frame tracks (age > " +
                fmt::real_repr(max_age_seconds) + "s)");
    return cleared;
  }
  return 0;
}

void PeopleCountingUseCase::reset_tracking_state() {
  _total_track_ids.clear();
  _current_frame_track_ids.clear();
  _total_count = 0;
  _last_update_time = clock::now();
  _zone_current_track_ids.clear();
  _zone_total_track_ids.clear();
  _zone_current_counts.clear();
  _zone_total_counts.clear();
  _total_frame_counter = 0;
  _global_frame_offset = 0;
  _frames_in_current_chunk = 0;
  _canonical_tracks.clear();
  _canonical_index.clear();
  _track_aliases.clear();
  _tracking_start_time = Value();
  logger.warning(
      " FULL tracking state reset - all track IDs, zone data, frame counter, and global frame offset cleared. "
      "Cumulative totals lost!");
}

// ============================================================== alerts

std::int64_t PeopleCountingUseCase::_robust_zone_total(const Value& zone_count) {
  if (zone_count.is_map()) {
    std::int64_t total = 0;
    for (const auto& [k, v] : zone_count.as_map()) {
      if (v.is_int() || v.is_bool()) total += v.as_int();
      else if (v.is_list()) total += static_cast<std::int64_t>(v.size());
    }
    return total;
  }
  if (zone_count.is_list()) return static_cast<std::int64_t>(zone_count.size());
  if (zone_count.is_int() || zone_count.is_bool()) return zone_count.as_int();
  return 0;
}

std::int64_t PeopleCountingUseCase::zone_total(const Value& zone_record) {
  if (zone_record.is_map())
    if (const Value* t = zone_record.find("total_count"); t && (t->is_int() || t->is_bool())) return t->as_int();
  return _robust_zone_total(zone_record);
}

std::int64_t PeopleCountingUseCase::zone_occupancy(const Value& zone_record) {
  if (zone_record.is_map()) {
    const Value* cur = zone_record.find("current_count");
    if (cur && zone_record.find("original_counts") && (cur->is_int() || cur->is_bool())) return cur->as_int();
  }
  return _robust_zone_total(zone_record);
}

std::int64_t PeopleCountingUseCase::zone_field_total(const Value& zone_record, const char* key) {
  if (zone_record.is_map())
    if (const Value* v = zone_record.find(key)) {
      if (v->is_int() || v->is_bool()) return v->as_int();
      if (v->is_real()) return static_cast<std::int64_t>(v->as_real());
      type_error(std::string("unsupported operand type(s) for +=: 'int' and '") + v->type_name() + "'");
    }
  return _robust_zone_total(zone_record);
}

Value PeopleCountingUseCase::_check_alerts(const Value& counting_summary, const Value& zone_analysis,
                                           const Value& config, const Value& frame_id) {
  uc::require_map(counting_summary, "counting_summary");
  uc::require_map(zone_analysis, "zone_analysis");
  uc::require_str(frame_id, "frame_id");
  List alerts;
  Value ac = attr(config, "alert_config");
  if (!ac.truthy()) return Value(std::move(alerts));
  const std::string& fid = frame_id.as_str();
  Value total = counting_summary.get("total_objects", Value(0));
  Value categories = counting_summary.get("categories", Value(Map{}));

  auto make = [&](const std::string& id, const std::string& incident_category, const Value& threshold) {
    Value types = uc::alert_types(ac);
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", id);
    a.set("incident_category", incident_category);
    a.set("threshold_level", threshold);
    a.set("ascending", uc::get_trend(_ascending_alert_list, 900, 0.8));
    a.set("settings", uc::pair_settings(types, uc::alert_values(ac)));
    alerts.push_back(Value(std::move(a)));
  };

  Value counts = attr(ac, "count_thresholds");
  if (counts.is_map() && !counts.as_map().empty()) {
    for (const auto& [key, threshold] : counts.as_map()) {
      if (key.is_str() && key.as_str() == "all" && num_ge(total, threshold)) {
        make("alert_all_" + fid, CASE_TYPE, threshold);
      } else if (const Value* count = categories.find(key)) {
        if (num_ge(*count, threshold)) {
          if (!key.is_str())
            type_error(std::string("can only concatenate str (not \"") + key.type_name() + "\") to str");
          make("alert_" + key.as_str() + "_" + fid, CASE_TYPE, threshold);
        }
      }
    }
  }

  const ConfigRecord* rec = record_of(ac);
  if (rec ? !rec->find("occupancy_thresholds") : !ac.find("occupancy_thresholds"))
    attribute_error(std::string("'") + ac.type_name() + "' object has no attribute 'occupancy_thresholds'");
  Value occupancy = attr(ac, "occupancy_thresholds");
  if (occupancy.truthy()) {
    if (!occupancy.is_map()) type_error(std::string("'") + occupancy.type_name() + "' object has no attribute 'items'");
    for (const auto& [zone, threshold] : occupancy.as_map()) {
      const Value* record = zone_analysis.find(zone);
      if (!record) continue;
      host_print("ZONEEE " + fmt::str(zone) + " " + fmt::str(*record));
      if (num_ge(Value(zone_occupancy(*record)), threshold))
        make("alert_zone_" + fmt::str(zone) + "_" + fid, CASE_TYPE + "_" + fmt::str(zone), threshold);
    }
  }
  return Value(std::move(alerts));
}

// ============================================================== incidents

Value PeopleCountingUseCase::_generate_incidents(const Value& counting_summary, const Value& zone_analysis,
                                                 const Value& alerts, const Value& config, const Value& frame_id,
                                                 const Value& stream_info) {
  const IncidentFrame f = incident_frame(counting_summary, zone_analysis, alerts, config, frame_id, stream_info);
  const Value& camera = f.camera;
  const Value& ac = f.alert_config;
  const Value& alert_settings = f.alert_settings;
  const std::string& current = f.current;
  const double count = f.people;
  List out;
  if (!(count > 0)) {
    _ascending_alert_list.push_back(Value(0));
    out.push_back(Value(Map{}));
    return Value(std::move(out));
  }

  std::string start = _get_start_timestamp_str(stream_info, false);
  uc::update_end_state(current_incident_end_timestamp, _ascending_alert_list, start, current);

  const uc::CountLevel severity = uc::count_level(ac.is_null() ? Value() : attr(ac, "count_thresholds"), count);
  const std::string& level = severity.level;
  _ascending_alert_list.push_back(Value(uc::severity_code(level)));

  std::vector<std::string> lines{"INCIDENTS DETECTED @ " + current + ":",
                                 "\tSeverity Level: " + fmt::repr(Value::tuple({Value(CASE_TYPE), Value(level)}))};
  const std::string& fid = frame_id.as_str();
  out.push_back(create_incident(Value(CASE_TYPE + "_" + fid), Value(CASE_TYPE), Value(level), Value(uc::join_lines(lines)), camera,
                                alerts, alert_settings, Value(start), Value(current_incident_end_timestamp),
                                uc::level_settings()));

  const bool follow = zone_case.zone_events_follow_frame;
  zone_event_incidents(
      out, lines, zone_analysis, zone_case.zone_number,
      [&](std::int64_t n) { return follow ? severity.intensity : std::min(10.0, static_cast<double>(n) / 5.0); },
      camera, alerts, alert_settings, start, fid);
  return Value(std::move(out));
}

void PeopleCountingUseCase::require_report_args(const Value& counting_summary, const Value& zone_analysis,
                                                const Value* alerts, const Value& frame_id, const Value& stream_info) {
  uc::require_map(counting_summary, "counting_summary");
  uc::require_map(zone_analysis, "zone_analysis");
  if (alerts) uc::require_list(*alerts, "alerts");
  uc::require_str(frame_id, "frame_id");
  uc::require_map_or_null(stream_info, "stream_info");
}

PeopleCountingUseCase::IncidentFrame PeopleCountingUseCase::incident_frame(const Value& counting_summary,
                                                                           const Value& zone_analysis,
                                                                           const Value& alerts, const Value& config,
                                                                           const Value& frame_id,
                                                                           const Value& stream_info) {
  require_report_args(counting_summary, zone_analysis, &alerts, frame_id, stream_info);
  IncidentFrame f;
  f.camera = get_camera_info_from_stream(stream_info);
  const Value people = counting_summary.get("total_objects", Value(0));
  auto count_people = [&] {
    if (!people.is_numeric())
      type_error(std::string("'>' not supported between instances of '") + people.type_name() + "' and 'int'");
    f.people = people.as_real();
  };
  const bool people_first = zone_case.incident_people_first;
  if (people_first) count_people();
  f.current = _get_current_timestamp_str(stream_info, false, frame_id);
  uc::trim_history(_ascending_alert_list);
  f.alert_config = attr(config, "alert_config");
  if (people_first && !f.alert_config.truthy()) f.alert_config = Value();
  f.alert_settings = uc::alert_settings_list(f.alert_config, CASE_TYPE);
  if (!people_first) count_people();
  return f;
}

void PeopleCountingUseCase::zone_event_incidents(List& out, std::vector<std::string>& lines,
                                                 const Value& zone_analysis,
                                                 std::int64_t (*zone_number)(const Value&),
                                                 const std::function<double(std::int64_t)>& intensity,
                                                 const Value& camera, const Value& alerts,
                                                 const Value& alert_settings, const std::string& start,
                                                 const std::string& fid) {
  if (zone_analysis.as_map().empty()) return;
  lines.push_back("\t- ZONE EVENTS:");
  for (const auto& [zone, record] : zone_analysis.as_map()) {
    const std::int64_t n = zone_number(record);
    if (n <= 0) continue;
    const double i = intensity(n);
    _ascending_alert_list.push_back(Value(i >= 9 ? 3 : i >= 7 ? 2 : i >= 5 ? 1 : 0));
    const std::string zname = fmt::str(zone);
    lines.push_back("\t\t- Zone name: " + zname);
    lines.push_back("\t\t\t- Total people in zone: " + std::to_string(n));
    out.push_back(create_incident(Value(CASE_TYPE + "_zone_" + zname + fid), Value(CASE_TYPE), Value("info"),
                                  Value(uc::join_lines(lines)), camera, alerts, alert_settings, Value(start),
                                  Value(current_incident_end_timestamp), uc::level_settings()));
  }
}

// ============================================================== tracking statistics

Value PeopleCountingUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis,
                                                      const Value& config, const Value& frame_id, const Value& alerts,
                                                      const Value& stream_info) {
  TrackingFrame tf = tracking_frame(counting_summary, zone_analysis, config, frame_id, stream_info);
  const Value& total_people = tf.total_people;
  const std::int64_t unique = tf.unique;
  const Value& camera = tf.camera;
  const Value& detections = tf.detections;
  const bool zones = !zone_analysis.as_map().empty();

  CountObjects objects = tracking_count_objects(tf.people, zone_analysis, total_people, detections, unique);

  Value ac = attr(config, "alert_config");
  Value alert_settings = uc::alert_settings_list(ac.truthy() ? ac : Value(), CASE_TYPE);

  std::string text;
  if (zones) {
    text = zone_tracking_text(
        total_people, zone_analysis, unique, alerts, frame_id, stream_info, "\t- People Detected: ",
        "\t\t- Total count in zone: ", [](const Value& r) { return std::to_string(zone_total(r)); },
        zone_case.lenient_alert_lines);
  } else {
    text = frame_tracking_text(total_people, objects.detections, unique, config, frame_id, alerts, stream_info);
  }

  std::string start_time = _get_current_timestamp_str(stream_info, true, frame_id);
  std::string reset_time = _get_start_timestamp_str(stream_info, true);
  Value stat = create_tracking_stats(objects.total_counts, objects.current_counts, objects.detections, Value(text),
                                     camera, alerts, alert_settings, Value(), Value(start_time), Value(reset_time));
  return Value(List{stat});
}

PeopleCountingUseCase::TrackingFrame PeopleCountingUseCase::tracking_frame(const Value& counting_summary,
                                                                           const Value& zone_analysis,
                                                                           const Value& config, const Value& frame_id,
                                                                           const Value& stream_info) const {
  require_report_args(counting_summary, zone_analysis, nullptr, frame_id, stream_info);
  TrackingFrame tf;
  tf.total_people = counting_summary.get("total_objects", Value(0));
  tf.unique = get_total_count();
  tf.camera = get_camera_info_from_stream(stream_info);
  Value cats = attr(config, "person_categories");
  const bool listed = zone_case.people_from_any_sequence ? cats.is_sequence() || cats.is_set() : cats.is_list();
  tf.people = cats.truthy() && listed ? cats.as_list() : List{Value("person")};
  tf.detections = counting_summary.get("detections", Value(List{}));
  return tf;
}

std::pair<std::string, std::string> PeopleCountingUseCase::tracking_text_times(const Value& total_people,
                                                                               const Value& total_unique_count,
                                                                               const Value& frame_id,
                                                                               const Value& stream_info) {
  uc::require_int(total_people, "total_people");
  uc::require_int(total_unique_count, "total_unique_count");
  uc::require_str(frame_id, "frame_id");
  uc::require_map_or_null(stream_info, "stream_info");
  std::string current = _get_current_timestamp_str(stream_info, true, frame_id);
  return {current, _get_start_timestamp_str(stream_info, true)};
}

std::string PeopleCountingUseCase::frame_tracking_text(const Value& total_people, const Value&, std::int64_t unique,
                                                       const Value& config, const Value& frame_id,
                                                       const Value& alerts, const Value& stream_info) {
  return _generate_human_text_for_tracking(total_people, Value(unique), config, frame_id, alerts, stream_info);
}

PeopleCountingUseCase::CountObjects PeopleCountingUseCase::tracking_count_objects(const List& people,
                                                                                  const Value& zone_analysis,
                                                                                  const Value& total_people,
                                                                                  const Value& detections,
                                                                                  std::int64_t unique) const {
  const bool zones = !zone_analysis.as_map().empty();
  std::int64_t zone_total = 0, zone_current = 0;
  if (zones)
    for (const auto& [z, record] : zone_analysis.as_map()) {
      zone_total += zone_field_total(record, "total_count");
      zone_current += zone_field_total(record, "current_count");
    }
  List total_counts, current_counts, det_objects;
  for (const Value& c : people) {
    const std::int64_t t = zones ? zone_total : unique;
    if (t > 0) total_counts.push_back(create_count_object(c, t));
  }
  const bool any_people = total_people.is_numeric() && total_people.as_real() > 0;
  for (const Value& c : people) {
    std::int64_t cur = 0;
    if (zones) {
      cur = zone_current;
    } else if (detections.is_list()) {
      for (const Value& d : detections.as_list())
        if (const Value* dc = uc::detection_map(d).find("category"); dc && *dc == c) ++cur;
    }
    if (cur > 0 || any_people) current_counts.push_back(create_count_object(c, cur));
  }
  if (detections.is_list())
    for (const Value& d : detections.as_list()) det_objects.push_back(uc::detection_entry(uc::detection_map(d)));
  return {Value(std::move(total_counts)), Value(std::move(current_counts)), Value(std::move(det_objects))};
}

std::string PeopleCountingUseCase::zone_tracking_text(const Value& total_people, const Value& zone_analysis,
                                                      std::int64_t unique, const Value& alerts, const Value& frame_id,
                                                      const Value& stream_info, const std::string& people_line,
                                                      const std::string& zone_line,
                                                      const std::function<std::string(const Value&)>& zone_number,
                                                      bool lenient_alerts) {
  std::string current = _get_current_timestamp_str(stream_info, false, frame_id);
  std::string start = _get_start_timestamp_str(stream_info, false);
  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":", people_line + fmt::str(total_people), "",
                                 "TOTAL SINCE @ " + start + ":"};
  for (const auto& [zone, record] : zone_analysis.as_map()) {
    lines.push_back("\t- Zone name: " + fmt::str(zone));
    lines.push_back(zone_line + zone_number(record));
  }
  if (unique > 0) lines.push_back("\t- Total unique people in the scene: " + std::to_string(unique));
  uc::alert_lines(lines, alerts, current, lenient_alerts);
  return uc::join_lines(lines);
}

std::string PeopleCountingUseCase::_generate_human_text_for_tracking(const Value& total_people,
                                                                     const Value& total_unique_count,
                                                                     const Value& config, const Value& frame_id,
                                                                     const Value& alerts,
                                                                     const Value& stream_info) {
  const auto [current, start] = tracking_text_times(total_people, total_unique_count, frame_id, stream_info);
  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":",
                                 "\t- People Detected: " + fmt::str(total_people), ""};
  if (total_unique_count.as_int() > 0) {
    lines.push_back("TOTAL SINCE @ " + start + ":");
    lines.push_back("\t- Total unique people count: " + fmt::str(total_unique_count));
  }
  uc::alert_lines(lines, alerts, current, true);
  return uc::join_lines(lines);
}

// ============================================================== analytics, metrics, predictions

Value PeopleCountingUseCase::_generate_business_analytics(const Value& counting_summary, const Value& zone_analysis,
                                                          const Value& config, const Value& frame_id,
                                                          const Value& stream_info, bool is_empty) {
  List out;
  if (is_empty && zone_case.analytics_empty_first) return Value(std::move(out));
  require_report_args(counting_summary, zone_analysis, nullptr, frame_id, stream_info);
  if (is_empty) return Value(std::move(out));
  Value total = counting_summary.get("total_objects", Value(0));
  Value camera = get_camera_info_from_stream(stream_info);
  bool any = total.is_numeric() && total.as_real() > 0;
  if (any || attr(config, "enable_analytics").truthy()) {
    Map stats;
    stats.set("people_count", total);
    stats.set("unique_people_count", get_total_count());
    stats.set("current_frame_count", get_current_frame_count());
    for (const auto& [zone, record] : zone_analysis.as_map()) add_zone_statistics(stats, zone, record);
    std::string current = _get_current_timestamp_str(stream_info, false, frame_id);
    std::string start = _get_start_timestamp_str(stream_info, false);
    Value statistics(std::move(stats));
    std::string text = generate_analytics_human_text("headtally_analytics", statistics, current, start);
    out.push_back(create_business_analytics("headtally_analytics", statistics, text, camera, Value(), Value(), Value()));
  }
  return Value(std::move(out));
}

void PeopleCountingUseCase::add_zone_statistics(Map& stats, const Value& zone, const Value& record) const {
  stats.set(fmt::str(zone) + "_occupancy", zone_case.zone_number(record));
}

Value PeopleCountingUseCase::_generate_summary(const Value& summary, const Value& incidents,
                                               const Value& tracking_stats, const Value& business_analytics,
                                               const Value& alerts) const {
  return uc::generate_summary(CASE_TYPE, CASE_VERSION, summary, incidents, tracking_stats, business_analytics, alerts);
}

Value PeopleCountingUseCase::_calculate_metrics(Value& counting_summary, const Value& zone_analysis,
                                                const Value& config, const Value& context) {
  return uc::zone_metrics(
      counting_summary, zone_analysis, config, context,
      [&] { return _count_unique_tracks(counting_summary, config); }, zone_case.zone_number);
}

Value PeopleCountingUseCase::_normalize_prediction(const Value& item) {
  if (!item.is_map()) return Value(Map{});
  const Map& m = item.as_map();
  auto first = [&m](const char* a, const char* b, Value dflt) {
    if (const Value* v = m.find(a)) return *v;
    if (b)
      if (const Value* v = m.find(b)) return *v;
    return dflt;
  };
  return Value::map({{"category", first("category", "class", Value("unknown"))},
                     {"confidence", first("confidence", "score", Value(0.0))},
                     {"bounding_box", first("bounding_box", "bbox", Value(Map{}))},
                     {"track_id", first("track_id", nullptr, Value())}});
}

Value PeopleCountingUseCase::_extract_predictions(const Value& data) const {
  List out;
  try {
    if (data.is_list()) {
      for (const Value& item : data.as_list()) {
        Value rec = _normalize_prediction(item);
        if (rec.truthy()) out.push_back(rec);
      }
    } else if (data.is_map()) {
      for (const auto& [key, value] : data.as_map()) {
        if (!value.is_list()) continue;
        for (const Value& item : value.as_list()) {
          Value rec = _normalize_prediction(item);
          if (!rec.truthy()) continue;
          rec.mut_map().set("frame_id", key);
          out.push_back(rec);
        }
      }
    }
  } catch (const std::exception& e) {
    logger.warning(std::string("Failed to extract predictions: ") + e.what());
  }
  return Value(std::move(out));
}

// ============================================================== clock

std::string PeopleCountingUseCase::_get_current_timestamp_str(const Value& stream_info, bool precision,
                                                              const Value& frame_id) const {
  return uc::current_timestamp(stream_info, precision, frame_id);
}

std::string PeopleCountingUseCase::_get_start_timestamp_str(const Value& stream_info, bool precision) {
  return uc::start_timestamp(stream_info, precision, _tracking_start_time);
}

std::string PeopleCountingUseCase::_format_timestamp_for_video(double t) { return uc::format_timestamp_for_video(t); }
std::string PeopleCountingUseCase::_format_timestamp_for_stream(double t) { return uc::format_timestamp_for_stream(t); }
std::string PeopleCountingUseCase::_format_timestamp(double t) { return uc::format_timestamp(t); }
std::string PeopleCountingUseCase::_get_tracking_start_time() const { return uc::tracking_start_text(_tracking_start_time); }
void PeopleCountingUseCase::_set_tracking_start_time() { _tracking_start_time = Value(clock::now()); }

}  // namespace orv
