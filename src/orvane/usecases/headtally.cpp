// People counting: construction, the call's intake (smoothing, single and multi-frame input),
// configuration and the steps of one frame. Identities and zones are in headtally_tracking.cpp,
// reports in headtally_reports.cpp.
#include "orvane/core/host.hpp"
#include "orvane/usecases/headtally.hpp"

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/tracker_ids.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/usecases/headtally_detail.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/calmkit.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(PeopleCountingUseCase, "PeopleCountingUseCase",
                   "orvane_analytics.post_processing.usecases.headtally");

PeopleCountingUseCase::PeopleCountingUseCase()
    : BaseProcessor("headtally", "orvane_analytics.post_processing.usecases.headtally") {
  category = "general";
}

PeopleCountingUseCase::PeopleCountingUseCase(const std::string& key, const std::string& module)
    : BaseProcessor(key, module) {}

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
    require_usable(*rec);
    pipeline::require_model_output(data);
    const Value batch = pipeline::ordered_batch(data);  // a batch's frames in frame order
    std::string_view format = utils::match_results_structure(batch);
    c->input_format = Value(format);
    c->confidence_threshold = attr(config, "confidence_threshold");
    bool multi = detect_frame_structure(batch);
    Value input = batch;
    if (attr(config, "enable_smoothing").truthy() && format == result_format::OBJECT_TRACKING)
      input = _apply_smoothing(batch, config);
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
    smoothing_tracker = own(std::make_shared<utils::BBoxSmoothingTracker>(cfg));
  }
  HelperInUse in_use(*this, *smoothing_tracker, "BBoxSmoothingTracker", "bbox_smoothing()");
  Value smoothed = utils::bbox_smoothing(data, *smoothing_tracker->config, smoothing_tracker.get());
  logger.debug("Applied bbox smoothing to tracking results");
  return smoothed;
}

ResultPtr PeopleCountingUseCase::_process_single_frame(const Value& data, const Value& config,
                                                       const Value& context, const Value& stream_info) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  // The frame id: the stream's start frame (text unchanged, a frame number in decimal), else
  // "current_frame".
  std::string frame_id = "current_frame";
  if (const Value* settings = stream_info.find("input_settings"); settings && settings->is_map()) {
    if (const Value* start = settings->find("start_frame")) {
      if (start->is_str())
        frame_id = start->as_str();
      else if (auto n = pipeline::read_frame_number(*start))
        frame_id = std::to_string(*n);
    }
  }
  Value fid(frame_id);
  FramePieces p = _process_frame_detections(data, config, fid, stream_info);
  Value agg = create_agg_summary(fid, entry_of(p.incidents), entry_of(p.tracking_stats),
                                 entry_of(p.business_analytics), p.alerts, entry_of(p.summary));
  if (ProcessingContext* c = context_of(context)) c->mark_completed();
  Map out;
  out.reserve(1);
  out.append_new("agg_summary", std::move(agg));
  return create_result(Value(std::move(out)), name, category, context);
}

double PeopleCountingUseCase::batch_clock(const Value& stream_info, const std::string& frame_id) {
  return pipeline::batch_frame_clock(stream_info, Value(frame_id));
}

ResultPtr PeopleCountingUseCase::_process_multi_frame(const Value& data, const Value& config, const Value& context,
                                                      const Value& stream_info) {
  pipeline::require_map(data, "data");
  pipeline::require_map_or_null(stream_info, "stream_info");
  Map incidents, tracking, analytics, texts, alerts;
  const auto n = static_cast<std::int64_t>(data.as_map().size());
  _total_frame_counter += n;
  for (const auto& [key, detections] : data.as_map()) {
    // A key reading as a frame number (7, "7", "007") names that frame.
    const Value key_text(pipeline::frame_key_text(key));
    std::string global = get_global_frame_id(_extract_frame_id_from_tracking(detections, key_text));
    Value gid(global);
    _batch_frame_clock = batch_clock(stream_info, global);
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
  pipeline::require_str(frame_id, "frame_id");
  pipeline::require_map_or_null(stream_info, "stream_info");

  // The frame's merge clock: a batch sets it per frame, else the call's.
  const double clock_now = _batch_frame_clock ? *_batch_frame_clock : pipeline::merge_clock(stream_info);
  _batch_frame_clock.reset();

  FrameMemo memo;
  memo.config = &config;
  memo.stream_info = &stream_info;
  memo.frame_id = &frame_id;
  struct MemoScope {
    FrameMemo*& slot;
    FrameMemo* outer;
    ~MemoScope() { slot = outer; }
  } scope{_frame_memo, _frame_memo};
  _frame_memo = &memo;

  Value working = frame_data.is_list() ? frame_data : empty_list_value();

  Value threshold = attr(config, "confidence_threshold");
  Value mapping = attr(config, "index_to_category");
  Value people = frame_attr(config, &FrameMemo::person_categories, "person_categories");
  static const Value kZero(0);
  static const Value kNone;
  // The category of each kept detection (null: none), as the filters found it.
  std::vector<const Value*> kept_categories;
  if (!mapping.truthy() && (!people.truthy() || people.is_sequence() || people.is_set() || people.is_map())) {
    // Both filters in one pass: the people test of a container never fails, so a failure is
    // that of the confidence test of the same detection, as with one pass each. The input list
    // is kept (shared) while nothing is dropped.
    const bool by_confidence = !threshold.is_null();
    const bool by_people = people.truthy();
    const List& in = working.as_list();
    List kept;
    bool dropped = false;
    kept_categories.reserve(in.size());
    if (by_confidence || by_people)
      for (std::size_t i = 0; i < in.size(); ++i) {
        check_interrupts();
        const Value& d = in[i];
        const Map& det = pipeline::detection_map(d);
        const Value *conf = nullptr, *cat = nullptr;
        for (const auto& [k, v] : det) {
          if (!k.is_str()) continue;
          const std::string_view key = k.str_unchecked();
          if (key == "confidence") conf = &v;
          else if (key == "category") cat = &v;
        }
        bool keep = true;
        if (by_confidence) {
          // Two reals compared directly, as num_ge compares them.
          if (conf && conf->is_real() && threshold.is_real())
            keep = utils::meets_threshold(conf->real_unchecked(), threshold.real_unchecked());
          else
            keep = num_ge(conf ? *conf : kZero, threshold);
        }
        if (keep && by_people) keep = people_include(people, cat ? *cat : kNone);
        if (!keep) {
          if (!dropped) kept.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
          dropped = true;
          continue;
        }
        if (dropped) kept.push_back(d);
        kept_categories.push_back(cat);
      }
    if (dropped) working = Value(std::move(kept));
  } else {
    if (!threshold.is_null()) {
      List kept;
      kept.reserve(working.size());
      for (const Value& d : working.as_list()) {
        check_interrupts();
        const Value* conf = pipeline::detection_map(d).find("confidence");
        if (num_ge(conf ? *conf : kZero, threshold)) kept.push_back(d);
      }
      working = Value(std::move(kept));
    }
    if (mapping.truthy()) working = utils::apply_category_mapping(working, mapping);
    if (people.truthy()) {
      List kept;
      kept.reserve(working.size());
      for (const Value& d : working.as_list()) {
        check_interrupts();
        const Value* cat = pipeline::detection_map(d).find("category");
        if (contains(people, cat ? *cat : kNone)) kept.push_back(d);
      }
      working = Value(std::move(kept));
    }
  }

  Map categories;
  const List& detections = working.as_list();
  const bool found = kept_categories.size() == detections.size() && !detections.empty();
  // Detections of one category follow each other: a run of the same text is counted aside and
  // added to the label's entry when it ends, without a lookup.
  const Value* last_label = nullptr;
  Value* last_count = nullptr;
  std::int64_t run = 0;
  auto end_run = [&] {
    if (run) *last_count = Value(last_count->int_unchecked() + run);
    run = 0;
  };
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    static const Value kUnknown("unknown");
    const Value* cat = found ? kept_categories[i] : pipeline::detection_map(detections[i]).find("category");
    const Value& label = cat ? *cat : kUnknown;
    if (last_label && label.is_str() && last_label->is_str() &&
        same_text(label.str_unchecked(), last_label->str_unchecked())) {
      ++run;
      continue;
    }
    end_run();
    if (!label.hashable()) type_error(std::string("unhashable type: '") + label.type_name() + "'");
    if (Value* slot = categories.find(label)) {
      *slot = Value(slot->as_int() + 1);
      last_count = slot;
    } else {
      last_count = &categories.set(label, 1);
    }
    last_label = &label;
  }
  end_run();

  // A stream without the caller's identities is tracked by the library's tracker.
  _identities.frame(working, threshold, attr(config, "enable_tracking").truthy());

  Map summary_map;
  summary_map.reserve(3);
  summary_map.append_new("total_objects", static_cast<std::int64_t>(detections.size()));
  summary_map.append_new("detections", working);
  summary_map.append_new("categories", Value(std::move(categories)));
  Value summary(std::move(summary_map));

  trace_frame_detections(working);
  Value zone_analysis = empty_map_value();
  Value zone_config = attr(config, "zone_config");
  Value zones;
  if (!zone_config.is_null()) {
    zones = attr(zone_config, "zones");
    if (zones.is_map() && !zones.as_map().empty()) {
      trace_zone_analysis("Zone config: ", zones);
      zone_analysis = utils::count_objects_in_zones(working, zones, &memo.box_reads);
      trace_zone_analysis("Original zone_analysis: ", zone_analysis);
    }
  }

  // Canonical identities before zone tracking, so that zones count the same identities as the
  // totals. The identity step writes into the summary's list: `working` lets go of it first, so
  // that it is not copied.
  working = Value();
  _update_tracking_state(summary, clock_now);
  working = *summary.find("detections");
  after_tracking_state(summary, config, stream_info);

  if (zone_analysis.is_map() && !zone_analysis.as_map().empty() &&
      (!zone_case.zone_tracking_needs_tracking || attr(config, "enable_tracking").truthy())) {
    Value tracked = _update_zone_tracking(zone_analysis, working, config);
    Map& za = zone_analysis.mut_map();
    for (const auto& [zone, record] : tracked.as_map()) za.set(zone, record);
    trace_zone_analysis("Enhanced zone_analysis: ", zone_analysis);
  }

  FramePieces p;
  p.alerts = _check_alerts(summary, zone_analysis, config, frame_id);
  p.incidents = _generate_incidents(summary, zone_analysis, p.alerts, config, frame_id, stream_info);
  p.tracking_stats = _generate_tracking_stats(summary, zone_analysis, config, frame_id, p.alerts, stream_info);
  p.business_analytics = _generate_business_analytics(summary, zone_analysis, config, frame_id, stream_info, true);
  p.summary = _generate_summary(summary, p.incidents, p.tracking_stats, p.business_analytics, p.alerts);
  return p;
}

}  // namespace orv::usecases
