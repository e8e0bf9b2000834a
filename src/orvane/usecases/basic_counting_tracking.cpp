#include "orvane/usecases/basic_counting_tracking.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/pathkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

namespace {

constexpr const char* kRecord = "BasicCountingTrackingConfig";

// Two numbers, neither NaN.
bool valid_point(const Value& p) {
  auto coordinate = [](const Value& v) { return v.is_int() || (v.is_real() && !std::isnan(v.real_unchecked())); };
  return p.is_sequence() && p.size() == 2 && coordinate(p.as_list()[0]) && coordinate(p.as_list()[1]);
}

// Lines: a map from line name to exactly two points.
void check_lines(const Value& v, List& msgs) {
  if (v.is_null()) return;
  if (!v.is_map()) {
    msgs.push_back(Value("lines must be a dictionary"));
    return;
  }
  for (const auto& [name, pts] : v.as_map()) {
    if (!pts.is_sequence() || pts.size() != 2)
      msgs.push_back(Value("line '" + fmt::str(name) + "' must have exactly 2 points"));
    else if (!valid_point(pts.as_list()[0]) || !valid_point(pts.as_list()[1]))
      msgs.push_back(Value("line '" + fmt::str(name) + "' has an invalid point"));
  }
}

const bool record_defined = [] {
  auto fd = [](const char* n, Value v) { return FieldDef{n, std::move(v), nullptr, ""}; };
  define_record({kRecord, "BaseConfig", BasicCountingTrackingUseCase::kModule,
                 "Basic counting and tracking settings.",
                 {fd("usecase", BasicCountingTrackingUseCase::kKey), fd("confidence_threshold", 0.5),
                  fd("enable_tracking", true), fd("target_categories", Value()),
                  fd("zones", Map{}), fd("lines", Map{}), fd("tracking_method", "kalman"), fd("max_age", 30),
                  fd("min_hits", 3), fd("count_thresholds", Value()), fd("zone_thresholds", Value()),
                  fd("alert_cooldown", 60.0), fd("enable_unique_counting", true)},
                 [](const ConfigRecord& r, List& msgs) {
                   const Value& t = r.get("target_categories");
                   if (!t.is_null()) {
                     bool ok = t.is_list();
                     if (ok)
                       for (const Value& c : t.as_list()) ok = ok && c.is_str();
                     if (!ok) msgs.push_back(Value("target_categories must be a list of strings"));
                   }
                   check_zones(r.get("zones"), "zones", "zone", ZoneCheck::Full, false, msgs);
                   check_lines(r.get("lines"), msgs);
                 }});
  config_manager::register_usecase(BasicCountingTrackingUseCase::kKey, kRecord);
  registry().register_use_case("general", BasicCountingTrackingUseCase::kKey,
                               native_class<BasicCountingTrackingUseCase>("BasicCountingTrackingUseCase",
                                                                          BasicCountingTrackingUseCase::kModule));
  return true;
}();

ORV_USE_CASE_CLASS(BasicCountingTrackingUseCase, "BasicCountingTrackingUseCase",
                   BasicCountingTrackingUseCase::kModule);

// One usable record of the call.
struct Record {
  Value detection;
  Value category;
  Value track_id;   // null when untracked
  Value frame;      // frame key: the record's "frame"/"frame_id", or the batch key
  utils::Box box;
};

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

BasicCountingTrackingUseCase::BasicCountingTrackingUseCase()
    : BaseProcessor(kKey, kModule) {
  category = "general";
}

RecordPtr BasicCountingTrackingUseCase::create_default_config(const Map& overrides) {
  Map settings;
  settings.set("usecase", kKey);
  settings.set("category", "general");
  for (const auto& [k, v] : overrides) settings.set(k, v);
  return ConfigRecord::make(kRecord, settings);
}

Value BasicCountingTrackingUseCase::get_config_schema() const {
  auto prop = [](const char* type, Value dflt, const char* desc) {
    return Value::map({{"type", type}, {"default", std::move(dflt)}, {"description", desc}});
  };
  Map props;
  props.set("confidence_threshold", prop("number", 0.5, "Least confidence of a counted detection"));
  props.set("enable_tracking", prop("boolean", true, "Count distinct track identities"));
  props.set("target_categories", prop("array", Value(), "Categories to count; all when null"));
  props.set("zones", prop("object", Map{}, "Zone name to polygon of [x, y] points"));
  props.set("lines", prop("object", Map{}, "Line name to its two [x, y] points"));
  return Value::map({{"type", "object"}, {"properties", Value(std::move(props))}, {"additionalProperties", false}});
}

ResultPtr BasicCountingTrackingUseCase::process(const Value& data, const Value& config, const Value& context,
                                                const Value& stream_info) {
  Value ctx = context;
  if (!context_of(ctx)) ctx = Value(std::make_shared<ProcessingContext>());
  try {
    const ConfigRecord* cfg = record_of(config);
    if (!cfg || !cfg->is_a(kRecord))
      return create_error_result("Invalid configuration type for basic counting and tracking", "TypeError",
                                 name, category, ctx);
    List problems = cfg->validate();
    if (!problems.empty()) {
      std::string msg = "Invalid configuration: ";
      for (std::size_t i = 0; i < problems.size(); ++i) msg += (i ? "; " : "") + fmt::str(problems[i]);
      return create_error_result(msg, "ValueError", name, category, ctx);
    }
    // Items that are not detections are skipped (counted as malformed); a frame without any
    // detection is an error, and so is data that is neither a list, a map nor null.
    std::size_t skipped = 0;
    pipeline::require_model_output(utils::without_stray_items(data, skipped));
    if (skipped > 0) logger.warning(utils::skipped_items_message(skipped));
    return run(*cfg, pipeline::ordered_batch(data), ctx);
  } catch (const std::exception& e) {
    return failed(e, ctx);
  }
}

ResultPtr BasicCountingTrackingUseCase::failed(const std::exception& e, const Value& context) const {
  logger.error(std::string("Basic counting and tracking failed: ") + e.what(), true);
  Value ctx = context;
  if (!context_of(ctx)) ctx = Value(std::make_shared<ProcessingContext>());
  return create_error_result(e.what(), error_kind(e), name, category, ctx);
}

ResultPtr BasicCountingTrackingUseCase::run(const ConfigRecord& cfg, const Value& data, const Value& ctx) const {
  const double threshold = cfg.get("confidence_threshold").is_null() ? 0.0 : cfg.get("confidence_threshold").as_real();
  const bool tracking = cfg.get("enable_tracking").truthy();
  const Value& targets = cfg.get("target_categories");
  ProcessingContext* pc = context_of(ctx);
  pc->input_format = Value(std::string(utils::match_results_structure(data)));
  pc->confidence_threshold = cfg.get("confidence_threshold");

  // Gather the usable records; skip what is malformed and say so once.
  std::vector<Record> recs;
  std::int64_t total_input = 0, malformed = 0, below = 0;
  auto take = [&](const Value& d, const Value* batch_key) {
    check_interrupts();
    ++total_input;
    if (!d.is_map()) return void(++malformed);
    auto box = utils::detection_box(d);
    const Value* conf = d.find("confidence");
    if (!box || (conf && !conf->is_number() && !conf->is_null())) return void(++malformed);
    const double c = conf && conf->is_number() ? conf->as_real() : 0.0;
    if (!utils::meets_threshold(c, threshold)) return void(++below);
    Value cat = d.get("category", Value("unknown"));
    if (targets.is_list()) {
      bool wanted = false;
      for (const Value& t : targets.as_list()) wanted = wanted || t == cat;
      if (!wanted) return;
    }
    Value tid = tracking ? d.get("track_id") : Value();
    if (!tid.is_null() && !pipeline::usable_id(tid)) {
      if (tid.hashable()) pipeline::refuse_id(tid);  // NaN, a tuple holding one, a failing hash: the call's error
      return void(++malformed);
    }
    Value frame = batch_key ? *batch_key : d.get("frame", d.get("frame_id"));
    if (!frame.is_null() && !frame.hashable()) frame = Value();
    recs.push_back(Record{d, std::move(cat), std::move(tid), std::move(frame), *box});
  };
  if (data.is_list()) {
    recs.reserve(data.as_list().size());  // no large copy midway
    for (const Value& d : data.as_list()) take(d, nullptr);
  } else if (data.is_map() && detect_frame_structure(data)) {
    std::size_t items = 0;
    for (const auto& [k, frame] : data.as_map()) items += frame.as_list().size();
    recs.reserve(items);
    for (const auto& [k, frame] : data.as_map())
      for (const Value& d : frame.as_list()) take(d, &k);
  } else if (!data.is_null()) {
    ++malformed;
  }

  // Counts.
  Map category_counts;
  List kept;
  ReleaseOnInterrupt hand_over(kept);  // what an interrupt cuts off is freed apart
  kept.reserve(recs.size());
  for (const Record& r : recs) {
    check_interrupts();
    Value& slot = category_counts[r.category];
    slot = Value(slot.is_null() ? std::int64_t{1} : slot.as_int() + 1);
    kept.push_back(r.detection);
  }
  const auto total = static_cast<std::int64_t>(recs.size());

  // Tracks: sightings per identity, in first-seen order.
  Map sightings;
  ReleaseOnInterrupt hand_over_sightings(sightings);
  for (const Record& r : recs)
    if (!r.track_id.is_null()) {
      check_interrupts();
      Value& s = sightings[r.track_id];
      s = Value(s.is_null() ? std::int64_t{1} : s.as_int() + 1);
    }
  const auto unique_tracks = static_cast<std::int64_t>(sightings.size());
  Map duration_stats;
  if (unique_tracks > 0) {
    std::int64_t lo = INT64_MAX, hi = 0, sum = 0;
    for (const auto& [id, n] : sightings) {
      check_interrupts();
      lo = std::min(lo, n.as_int());
      hi = std::max(hi, n.as_int());
      sum += n.as_int();
    }
    duration_stats.set("total_tracks", unique_tracks);
    duration_stats.set("average_duration", static_cast<double>(sum) / static_cast<double>(unique_tracks));
    duration_stats.set("min_duration", lo);
    duration_stats.set("max_duration", hi);
  }

  // Zones: records whose box centre lies inside each polygon.
  Map zone_analysis;
  const Value& zones = cfg.get("zones");
  if (zones.is_map()) {
    std::vector<utils::Vertex> verts;
    for (const auto& [zname, poly] : zones.as_map()) {
      utils::unpack_polygon(poly, verts);
      std::int64_t count = 0;
      Map cats, tracks;
      for (const Record& r : recs) {
        check_interrupts();
        if (!utils::point_in_polygon(r.box.cx(), r.box.cy(), verts)) continue;
        ++count;
        Value& s = cats[r.category];
        s = Value(s.is_null() ? std::int64_t{1} : s.as_int() + 1);
        if (!r.track_id.is_null()) tracks.set(r.track_id, true);
      }
      zone_analysis.set(zname, Value::map({{"count", count},
                                           {"categories", Value(std::move(cats))},
                                           {"unique_tracks", static_cast<std::int64_t>(tracks.size())}}));
    }
  }

  // Lines: moves of each track's centre between its sightings, in frame order.
  Map line_crossings;
  const Value& lines = cfg.get("lines");
  if (lines.is_map() && !lines.as_map().empty()) {
    std::vector<const Record*> tracked;
    for (const Record& r : recs) {
      check_interrupts();
      if (!r.track_id.is_null()) tracked.push_back(&r);
    }
    std::stable_sort(tracked.begin(), tracked.end(), [](const Record* a, const Record* b) {
      check_interrupts();
      const bool an = a->frame.is_number(), bn = b->frame.is_number();
      if (an && bn) return a->frame.as_real() < b->frame.as_real();
      return an && !bn;
    });
    for (const auto& [lname, pts] : lines.as_map()) {
      const utils::Point p3 = utils::to_point(pts.as_list()[0]);
      const utils::Point p4 = utils::to_point(pts.as_list()[1]);
      std::unordered_map<Value, utils::Point> last;
      std::int64_t count = 0;
      Map crossed;
      for (const Record* r : tracked) {
        check_interrupts();
        const utils::Point cur{r->box.cx(), r->box.cy()};
        auto it = last.find(r->track_id);
        if (it != last.end() && utils::line_segments_intersect(it->second, cur, p3, p4)) {
          ++count;
          crossed.set(r->track_id, true);
        }
        last[r->track_id] = cur;
      }
      line_crossings.set(lname, Value::map({{"crossings", count}, {"tracks", Value(crossed.keys())}}));
    }
  }

  // Texts.
  List insights;
  std::string summary;
  if (total == 0) {
    insights.push_back(Value("No objects detected"));
    summary = "No objects detected";
  } else {
    std::string cats;
    for (const auto& [c, n] : category_counts) {
      if (!cats.empty()) cats += ", ";
      cats += fmt::str(c) + ": " + fmt::num(n.as_int());
    }
    insights.push_back(Value("Detected " + plural(total, "object", "objects") + " across " +
                             plural(static_cast<std::int64_t>(category_counts.size()), "category", "categories") +
                             " (" + cats + ")"));
    summary = "Detected " + plural(total, "object", "objects") + " in " +
              plural(static_cast<std::int64_t>(category_counts.size()), "category", "categories");
    if (unique_tracks > 0) {
      insights.push_back(Value("Counted " + plural(unique_tracks, "unique track", "unique tracks")));
      summary += ", " + plural(unique_tracks, "unique track", "unique tracks");
    }
  }
  for (const auto& [zname, entry] : zone_analysis)
    insights.push_back(Value("Zone '" + fmt::str(zname) + "': " +
                             plural(entry.find("count")->as_int(), "object", "objects") + " counted"));
  for (const auto& [lname, entry] : line_crossings)
    insights.push_back(Value("Line '" + fmt::str(lname) + "': " +
                             plural(entry.find("crossings")->as_int(), "crossing", "crossings") + " counted"));

  Map info;
  info.set("input_format", pc->input_format);
  info.set("total_input", total_input);
  info.set("counted", total);
  info.set("below_threshold", below);
  info.set("malformed", malformed);
  info.set("confidence_threshold", cfg.get("confidence_threshold"));
  info.set("tracking_enabled", tracking);

  Map metrics;
  metrics.set("total_count", total);
  metrics.set("category_counts", Value(category_counts));
  metrics.set("unique_tracks", unique_tracks);
  metrics.set("track_duration_stats", Value(std::move(duration_stats)));
  metrics.set("zone_analysis", Value(zone_analysis));
  metrics.set("line_crossings", Value(line_crossings));
  metrics.set("processing_info", Value(std::move(info)));

  Map out;
  out.set("total_count", total);
  out.set("category_counts", Value(std::move(category_counts)));
  out.set("unique_tracks", unique_tracks);
  out.set("zone_analysis", Value(std::move(zone_analysis)));
  out.set("line_crossings", Value(std::move(line_crossings)));
  out.set("detections", Value(std::move(kept)));

  pc->mark_completed();
  ResultPtr res = create_result(Value(std::move(out)), name, category, ctx);
  res->insights = std::move(insights);
  res->summary = Value(summary);
  res->human_text = Value(summary);
  res->metrics = Value(std::move(metrics));
  if (malformed > 0) res->add_warning("Skipped " + plural(malformed, "malformed record", "malformed records"));
  return res;
}

}  // namespace orv::usecases
