// The family engine's pipeline: the free helpers, construction, counts and the per-frame steps of
// process. Identities are in engine_identities.cpp, reports in engine_reports.cpp, the events form
// in events.cpp.
#include "orvane/core/host.hpp"
#include "orvane/family/engine.hpp"

#include <algorithm>
#include <limits>
#include <cstring>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/family/engine_detail.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::family {

std::string count_phrase(const Value& per) {
  std::vector<std::string> items;
  for (const auto& [cat, n] : per.as_map()) items.push_back(fmt::str(n) + " " + fmt::str(cat));
  if (items.size() <= 2) return items.empty() ? "" : items.size() == 1 ? items[0] : items[0] + " and " + items[1];
  std::string phrase;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) phrase += (i ? ", " : "") + items[i];
  return phrase + ", and " + items.back();
}

// ---------------------------------------------------------------- free helpers

Value field_of(const Value& config, std::string_view name) { return attr(config, name); }

bool has_field(const Value& config, std::string_view name) {
  if (const ConfigRecord* r = record_of(config)) return r->find(name) != nullptr;
  return config.is_map() && config.find(name) != nullptr;
}

Value trend_of(std::span<const Value> history, int lookback, double threshold, TrendOutcomes outcomes) {
  Value t = pipeline::get_trend(history, static_cast<std::size_t>(lookback), threshold);
  if (outcomes == TrendOutcomes::Two && !t.is_bool()) return Value(false);
  return t;
}

Value frame_number_of(const Value& stream_info) {
  if (!stream_info.is_map() || stream_info.as_map().empty()) return Value();
  const Value* settings = stream_info.find("input_settings");
  if (!settings) return Value();
  if (!settings->is_map())
    attribute_error(std::string("'") + settings->type_name() + "' object has no attribute 'get'");
  const Value* s = settings->find("start_frame");
  const Value* e = settings->find("end_frame");
  if (!s || !e) return Value();
  auto a = pipeline::read_frame_number(*s);
  auto b = pipeline::read_frame_number(*e);
  if (!a || !b || *a != *b) return Value();
  return Value(*a);
}

// ---------------------------------------------------------------- construction

FamilyUseCase::FamilyUseCase(const Description& d)
    : BaseProcessor(d.key, d.module), case_type(d.case_type), case_version(d.case_version),
      target_categories(d.instance_targets), d_(d) {
  category = d.category;
}

void FamilyUseCase::reset_stream() {
  static_cast<FamilyStream&>(*this) = FamilyStream();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
namespace {
// The code that a virtual call of `fn` on `self` runs (GCC's bound member function conversion).
template <class Fn>
const void* code_of(FamilyUseCase& self, Fn fn) {
  return reinterpret_cast<const void*>(self.*fn);
}
}  // namespace
#pragma GCC diagnostic pop
#endif

const FamilyUseCase::Overrides& FamilyUseCase::overrides() {
  if (overrides_) return *overrides_;
  Overrides o;
#if defined(__GNUC__) && !defined(__clang__)
  // An object of the engine's own class runs the defaults.
  static const Description blank;
  static FamilyUseCase base(blank);
  o.normalise_categories =
      code_of(*this, &FamilyUseCase::normalise_categories) != code_of(base, &FamilyUseCase::normalise_categories);
  o.after_step = code_of(*this, &FamilyUseCase::after_step) != code_of(base, &FamilyUseCase::after_step);
  o.tracking_text = code_of(*this, &FamilyUseCase::tracking_text) != code_of(base, &FamilyUseCase::tracking_text);
  o.select_tracked = code_of(*this, &FamilyUseCase::select_tracked) != code_of(base, &FamilyUseCase::select_tracked);
  o.clock = code_of(*this, &FamilyUseCase::get_current_timestamp_str) !=
                code_of(base, &FamilyUseCase::get_current_timestamp_str) ||
            code_of(*this, &FamilyUseCase::get_start_timestamp_str) != code_of(base, &FamilyUseCase::get_start_timestamp_str);
#endif
  overrides_ = o;
  return *overrides_;
}

Value FamilyUseCase::canonical_tracks_value() const {
  // In order of registration, as the tracks were opened.
  std::vector<const CanonicalTrack*> order;
  order.reserve(canonical_tracks.size());
  for (const auto& t : canonical_tracks) order.push_back(&t);
  std::sort(order.begin(), order.end(), [](const CanonicalTrack* a, const CanonicalTrack* b) { return a->number < b->number; });
  Map out;
  for (const CanonicalTrack* t : order) {
    Map rec;
    rec.set("last_bbox", t->last_bbox);
    rec.set("last_update", t->last_update);
    if (d_.keep_raw_ids) rec.set("raw_ids", Value::set(t->raw_ids));
    out.set(t->id, Value(std::move(rec)));
  }
  return Value(std::move(out));
}

// ---------------------------------------------------------------- counts

Value FamilyUseCase::count_categories(const Value& detections) const {
  return count(list_arg(detections, "detections"), true, nullptr);
}

Value FamilyUseCase::count(const List& dets, bool with_entries, std::vector<CountedEntry>* counted,
                           const std::vector<DetectionFields>* fields) const {
  const bool validated = d_.counting == Counting::Validated;
  Map counts;
  List entries;
  ReleaseOnInterrupt hand_over(entries);  // what an interrupt cuts off is freed apart
  if (with_entries) entries.reserve(dets.size());
  if (counted) counted->reserve(dets.size());
  std::int64_t total = 0;
  // The per-category count of the last category seen (runs of one category are common).
  const Value* last_cat = nullptr;
  Value* last_n = nullptr;
  for (std::size_t i = 0; i < dets.size(); ++i) {
    check_interrupts();
    const Value& d = dets[i];
    const Map& m = detection_map(d);
    const Value* box = fields ? (*fields)[i].bounding_box : m.find("bounding_box");
    const Value* c = fields ? (*fields)[i].category : m.find("category");
    const Value* conf = validated || with_entries ? m.find("confidence") : nullptr;
    if (validated && (!c || !conf || !box)) {
      logger.warning("Skipping invalid detection: " + fmt::str(d));
      continue;
    }
    const Value* cat = c ? c : &keys::unknown;
    if (cat->is_str() && !d_.count_key_renames.empty())
      if (const Value* r = d_.count_key_renames.find(*cat)) cat = r;
    if (!last_cat || !(*last_cat == *cat)) {
      last_n = &counts[*cat];
      last_cat = cat;
    }
    *last_n = Value(last_n->is_null() ? 1 : last_n->as_int() + 1);
    ++total;
    if (counted) counted->push_back({&m, box, c});
    if (!with_entries) continue;
    const Value* track = m.find("track_id");
    const Value* frame = m.find("frame_id");
    Map e;
    e.reserve(validated ? 6 : 5);
    e.append_new(keys::bounding_box, box ? *box : kNull);
    e.append_new(keys::category, c ? *c : kNull);
    e.append_new(keys::confidence, conf ? *conf : kNull);
    e.append_new(keys::track_id, track ? *track : kNull);
    e.append_new(keys::frame_id, frame ? *frame : kNull);
    if (validated) {
      const Value* masks = m.find("masks");
      const Value* mask = m.find("mask");
      e.append_new(keys::masks, masks ? *masks : mask ? *mask : Value(List{}));
    }
    entries.push_back(Value(std::move(e)));
  }
  if (validated) ORV_DEBUG(logger, "Valid detections after filtering: " + std::to_string(total));
  Map out;
  out.reserve(4);
  out.append_new(keys::total_count, total);
  out.append_new(keys::per_category_count, Value(std::move(counts)));
  if (with_entries) out.append_new(keys::detections, Value(std::move(entries)));
  return Value(std::move(out));
}

Value FamilyUseCase::get_total_counts() const {
  Map out;
  if (per_category_total_track_ids)
    for (const CategoryIds& c : *per_category_total_track_ids)
      out.set(c.category, static_cast<std::int64_t>(c.ids.size()));
  return Value(std::move(out));
}

Value FamilyUseCase::total_sets_value() const {
  Map out;
  if (per_category_total_track_ids)
    for (const CategoryIds& c : *per_category_total_track_ids) out.set(c.category, Value::set(c.ids.keys()));
  return Value(std::move(out));
}

std::size_t FamilyUseCase::unique_track_ids() const {
  UnionOfSets& u = union_of_sets_;
  if (!per_category_total_track_ids || per_category_total_track_ids->size() < 2) {
    u = {};
    return per_category_total_track_ids && !per_category_total_track_ids->empty()
               ? per_category_total_track_ids->front().ids.size()
               : 0;
  }
  const std::vector<CategoryIds>& sets = *per_category_total_track_ids;
  // The sets are only added to: the union takes the entries past those it read, unless a set is
  // not the one read before at its position, shrank, or no longer ends where it was read to.
  bool in_step = u.read.size() <= sets.size();
  for (std::size_t i = 0; in_step && i < u.read.size(); ++i) {
    const UnionOfSets::Read& r = u.read[i];
    const pipeline::IdTable& ids = sets[i].ids;
    in_step = &ids == r.set && ids.size() >= r.count && (r.count == 0 || identical(ids.key_at(r.count - 1), r.last));
  }
  if (!in_step) u = {};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const pipeline::IdTable& ids = sets[i].ids;
    if (i == u.read.size()) u.read.push_back({&ids, 0, Value()});
    UnionOfSets::Read& r = u.read[i];
    for (std::size_t j = r.count; j < ids.size(); ++j) u.ids.insert(ids.key_at(j));
    r.count = ids.size();
    if (r.count) r.last = ids.key_at(r.count - 1);
  }
  return u.ids.size();
}

Value FamilyUseCase::get_track_ids_info(const Value& detections) const {
  const List& dets = list_arg(detections, "detections");
  Map frame_ids;
  for (const auto& d : dets) {
    check_interrupts();
    Value id = detection_map(d).get("track_id");
    if (!id.is_null()) set_add(frame_ids, id);
  }
  const auto total = static_cast<std::int64_t>(unique_track_ids());
  Map out;
  out.set("total_count", total);
  out.set("current_frame_count", static_cast<std::int64_t>(frame_ids.size()));
  out.set("total_unique_track_ids", total);
  out.set("current_frame_track_ids", Value(frame_ids.keys()));
  out.set("last_update_time", clock::now());
  out.set("total_frames_processed", total_frame_counter);
  return Value(std::move(out));
}

Value FamilyUseCase::extract_predictions(const Value& detections) const {
  const List& dets = list_arg(detections, "detections");
  List out;
  ReleaseOnInterrupt hand_over(out);
  out.reserve(dets.size());
  for (const auto& d : dets) {
    check_interrupts();
    const Map& m = detection_map(d);
    Map p;
    p.reserve(d_.prediction_keys == 4 ? 4 : 3);
    p.append_new(Value("category"), m.get("category", d_.prediction_default_category));
    p.append_new(Value("confidence"), m.get("confidence", Value(0.0)));
    const Value* box = m.find("bounding_box");
    p.append_new(Value("bounding_box"), box ? *box : Value(Map{}));
    if (d_.prediction_keys == 4) {
      const Value* mask = m.find("mask");
      const Value* masks = m.find("masks");
      p.append_new(Value("mask"), mask ? *mask : masks ? *masks : Value());
    }
    out.push_back(Value(std::move(p)));
  }
  return Value(std::move(out));
}

// ---------------------------------------------------------------- pipeline

List FamilyUseCase::targets_for(const Value& config) const {
  if (!d_.targets_from_config) return target_categories;
  List out;
  const Value itc = field_of(config, "index_to_category");
  if (itc.is_map())
    for (const auto& [k, label] : itc.as_map())
      if (std::find(out.begin(), out.end(), label) == out.end()) out.push_back(label);
  return out;
}

List FamilyUseCase::category_filter(const List& detections, const Value& config) const {
  std::optional<List> out = filtered(detections, config);
  return out ? std::move(*out) : detections;
}

std::optional<List> FamilyUseCase::filtered(const List& detections, const Value& config) const {
  const bool all = d_.targets_from_config && target_categories.empty();
  const List kept = filter_categories(config);
  auto keep = [&](const Value& d) {
    check_interrupts();
    const Map& m = detection_map(d);
    if (all) return true;
    const Value* c = nullptr;
    for (const auto& [key, value] : m)
      if (key.is_str() && key.str_unchecked().size() == 8 && std::memcmp(key.str_unchecked().data(), "category", 8) == 0) {
        c = &value;
        break;
      }
    const Value& cat = c ? *c : kNull;
    if (cat.is_str()) {
      // Texts compared as texts; anything else as the host compares.
      for (const Value& k : kept)
        if (k.is_str() ? k.str_unchecked() == cat.str_unchecked() : k == cat) return true;
      return false;
    }
    return std::find(kept.begin(), kept.end(), cat) != kept.end();
  };
  std::size_t i = 0;
  while (i < detections.size() && keep(detections[i])) ++i;
  if (i == detections.size()) return std::nullopt;
  List out;
  ReleaseOnInterrupt hand_over_out(out);
  out.reserve(detections.size());
  out.assign(detections.begin(), detections.begin() + static_cast<std::ptrdiff_t>(i));
  for (++i; i < detections.size(); ++i)
    if (keep(detections[i])) out.push_back(detections[i]);
  return out;
}

List FamilyUseCase::attach_masks(List processed, const List& raw, double iou_threshold) {
  if (processed.empty()) return processed;
  ReleaseOnInterrupt hand_over(processed);
  if (raw.empty()) {
    for (auto& d : processed) {
      check_interrupts();
      if (!detection_map(d).contains("masks")) d.mut_map().set("masks", Value(List{}));
    }
    return processed;
  }
  std::vector<bool> used(raw.size(), false);
  // Each raw box is read once, not once per processed detection.
  std::vector<decltype(utils::read_box(Value()))> raw_boxes;
  raw_boxes.reserve(raw.size());
  for (const auto& r : raw) {
    check_interrupts();
    raw_boxes.push_back(utils::read_box(detection_map(r).get("bounding_box")));
  }
  // Only a raw box that overlaps can be the best one: in a crowded frame the candidates come from
  // an index of the raw boxes (in order, so the first of equal overlaps still wins).
  std::optional<utils::OverlapIndex> index;
  std::vector<std::uint32_t> candidates;
  if (raw.size() > 64 && raw.size() < std::numeric_limits<std::uint32_t>::max()) {
    index.emplace();
    index->set_window(0.0);
    for (std::size_t j = 0; j < raw.size(); ++j) {
      check_interrupts();
      index->place(static_cast<std::uint32_t>(j), raw_boxes[j], 0.0);
    }
  }
  for (auto& d : processed) {
    check_interrupts();
    const auto box = utils::read_box(detection_map(d).get("bounding_box"));
    std::ptrdiff_t best = -1;
    double best_iou = 0.0;
    auto consider = [&](std::size_t j) {
      if (used[j]) return;
      const double iou = utils::box_iou(box, raw_boxes[j]);
      if (iou > best_iou) {
        best_iou = iou;
        best = static_cast<std::ptrdiff_t>(j);
      }
    };
    candidates.clear();
    if (!box) {
      // No overlap with anything.
    } else if (index && index->candidates(*box, 0.0, candidates)) {
      for (const std::uint32_t j : candidates) consider(j);
    } else {
      for (std::size_t j = 0; j < raw.size(); ++j) consider(j);
    }
    if (best >= 0 && best_iou >= iou_threshold) {
      const Map& r = raw[static_cast<std::size_t>(best)].as_map();
      const Value* masks = r.find("masks");
      const Value* mask = r.find("mask");
      Value v = masks ? *masks : mask ? *mask : Value();
      if (!v.is_null()) d.mut_map().set("masks", v);
      used[static_cast<std::size_t>(best)] = true;
    } else if (!d.as_map().contains("masks")) {
      d.mut_map().set("masks", Value::list({"EMPTY"}));
    }
  }
  return processed;
}

void FamilyUseCase::ensure_tracker(const Value& config) {
  if (tracker) return;
  tracker::TrackerConfig tc;
  const Value thr = field_of(config, "confidence_threshold");
  if (d_.threshold_tracker && !thr.is_null()) {
    const double t = thr.as_real();
    tc.track_high_thresh = t;
    tc.track_low_thresh = std::max(0.05, t * 0.5);
    tc.new_track_thresh = t;
  }
  tc.validate();
  tracker = own(std::make_shared<tracker::AdvancedTracker>(tc));
  std::string line = d_.texts.tracker_init;
  if (d_.threshold_tracker)
    line += " with thresholds: high=" + fmt::num(tc.track_high_thresh) + ", low=" +
            fmt::num(tc.track_low_thresh) + ", new=" + fmt::num(tc.new_track_thresh);
  if (!d_.texts.tracker_init.empty()) logger.info(line);
}

void FamilyUseCase::track(List& processed, const Value& config) {
  try {
    ensure_tracker(config);
    List before;
    {
      HelperInUse in_use(*this, *tracker, "AdvancedTracker", "update()");
      if (!overrides().after_step) {
        // Nothing sees the list before the update: the identities are written into it.
        const std::vector<std::int64_t>& ids = tracker->update_ids(processed);
        for (std::size_t i = 0; i < processed.size(); ++i)
          processed[i].mut_map().set(keys::track_id, ids[i] != 0 ? Value(ids[i]) : Value());
        return;
      }
      before = processed;
      processed = tracker->update(processed);
    }
    after_step(Step::Tracker, Value(std::move(before)), Value(processed), config);
  } catch (const std::exception& e) {
    logger.warning(d_.texts.tracker_failed + e.what());
  }
}

const std::vector<std::int64_t>* FamilyUseCase::track_ids(const List& processed, const Value& config,
                                                           std::optional<HelperInUse>& in_use) {
  try {
    ensure_tracker(config);
    in_use.emplace(*this, *tracker, "AdvancedTracker", "update()");
    return &tracker->update_ids(processed);
  } catch (const std::exception& e) {
    logger.warning(d_.texts.tracker_failed + e.what());
    return nullptr;
  }
}

ResultPtr FamilyUseCase::process(const Value& input, const Value& config, const Value& context,
                                 const Value& stream_info) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(d_.config_name))
    return create_error_result("Invalid config type", "ProcessingError", name, category, context);

  Value ctx_value = context;
  if (ctx_value.is_null()) ctx_value = Value(std::make_shared<ProcessingContext>());
  ProcessingContext* ctx = context_of(ctx_value);
  if (!ctx) attribute_error(std::string("'") + ctx_value.type_name() + "' object has no attribute 'input_format'");
  require_usable(*rec);
  Value data = normalise_input(input, config);
  utils::check_detections(data);

  const Value threshold = rec->get("confidence_threshold");
  ctx->input_format = Value(std::string(utils::match_results_structure(data)));
  ctx->confidence_threshold = threshold;
  if (d_.targets_from_config) target_categories = targets_for(config);

  const Overrides& hooks = overrides();
  Value processed = data;
  ReleaseOnInterrupt hand_over_processed(data, processed);  // what an interrupt cuts off is freed apart
  if (processed.is_list() && hooks.normalise_categories) {
    List normalised = processed.as_list();
    ReleaseOnInterrupt hand_over(normalised);
    normalise_categories(normalised, config);
    processed = Value(std::move(normalised));
  }
  if (!threshold.is_null()) {
    processed = utils::filter_by_confidence(processed, threshold);
    after_step(Step::Confidence, data, processed, config);
    if (!d_.texts.confidence_applied.empty())
      ORV_DEBUG(logger, d_.texts.confidence_applied + fmt::str(threshold));
  } else {
    if (!d_.texts.confidence_skipped.empty()) ORV_DEBUG(logger, d_.texts.confidence_skipped);
    confidence_skipped(data, config);
  }
  const Value itc = rec->get("index_to_category");
  if (itc.is_map() && !itc.as_map().empty()) {
    processed = utils::apply_category_mapping(processed, itc);
    after_step(Step::Mapping, Value(), processed, config);
    if (!d_.texts.mapping_applied.empty()) ORV_DEBUG(logger, d_.texts.mapping_applied);
  }
  const Value targets = rec->get(d_.target_list_field);
  if (d_.filter_always || (targets.is_list() && !targets.as_list().empty())) {
    Value before = processed;
    if (std::optional<List> kept = filtered(list_arg(processed, "data"), config)) processed = Value(std::move(*kept));
    after_step(Step::Filter, before, processed, config);
    if (!d_.texts.filter_applied.empty()) ORV_DEBUG(logger, d_.texts.filter_applied);
  }
  if (processed.is_list()) after_category_filter(processed.as_list(), config, stream_info);
  List raw_copies;
  ReleaseOnInterrupt hand_over_copies(raw_copies);
  if (d_.carry_masks && processed.is_list()) raw_copies = processed.as_list();

  if (rec->get("enable_smoothing").truthy()) {
    if (!smoothing_tracker) {
      auto cfg = std::make_shared<utils::BBoxSmoothingConfig>(utils::BBoxSmoothingConfig::for_use_case(
          rec->get("smoothing_algorithm"), rec->get("smoothing_window_size"), rec->get("smoothing_cooldown_frames"),
          threshold, rec->get("smoothing_confidence_range_factor")));
      smoothing_tracker = own(std::make_shared<utils::BBoxSmoothingTracker>(cfg));
    }
    Value before = processed;
    {
      HelperInUse in_use(*this, *smoothing_tracker, "BBoxSmoothingTracker", "bbox_smoothing()");
      processed = utils::bbox_smoothing(processed, *smoothing_tracker->config, smoothing_tracker.get());
    }
    after_step(Step::Smoothing, before, processed, config);
  }

  // The aggregate form without the hooks that see the working detections or their entries:
  // the summary's detection entries are not made. Counting every detection, nothing reads the
  // identities that the tracker and the merge would write into the detections either (a
  // validating count prints the detections it skips).
  const bool lean = d_.form == ResultForm::Aggregate && !hooks.after_step && !hooks.tracking_text &&
                    !hooks.select_tracked;
  const bool unwritten = lean && d_.counting == Counting::All;
  list_arg(processed, "data");
  List working = hooks.after_step ? processed.as_list() : std::move(processed.mut_list());
  ReleaseOnInterrupt hand_over_working(working);
  // With the tracker's ids the identity step and the count read each detection's fields from one
  // scan of its keys. Without them the identity step may write to the detections, and attaching
  // masks does: the count then reads them again.
  std::vector<DetectionFields> fields;
  if (unwritten) {
    std::optional<HelperInUse> tracker_in_use;  // the tracker's ids are read until the identities are made
    const std::vector<std::int64_t>* ids = track_ids(working, config, tracker_in_use);
    if (ids) scan_fields(working, fields);
    identities(working, ids, pipeline::merge_clock(stream_info), ids ? &fields : nullptr);
    if (d_.carry_masks) fields.clear();
  } else {
    track(working, config);
    if (hooks.after_step) after_step(Step::Tracked, processed, Value(working), config);
    select_tracked(working, config);
    update_tracking_state(working, pipeline::merge_clock(stream_info));
  }
  if (d_.carry_masks) working = attach_masks(std::move(working), raw_copies);
  ++total_frame_counter;

  const Value frame_number = frame_number_of(stream_info);
  Value working_value(std::move(working));
  ReleaseOnInterrupt hand_over_counted(working_value);
  if (lean) {
    // Nothing reads the per-detection entries of the summary: the tracking statistics take the
    // counted detections themselves.
    std::vector<CountedEntry> counted;
    Value counting_summary =
        count(working_value.as_list(), false, &counted, fields.empty() ? nullptr : &fields);
    counting_summary.mut_map().set("total_counts", get_total_counts());
    return finish_aggregate(std::move(counting_summary), config, frame_number, stream_info, ctx, ctx_value,
                            &counted);
  }
  Value counting_summary = count_categories(working_value);
  after_step(Step::Counting, working_value, counting_summary, config);
  counting_summary.mut_map().set("total_counts", get_total_counts());
  if (d_.form == ResultForm::Events)
    return finish_events(data, std::move(counting_summary), working_value.as_list(), config, frame_number,
                         stream_info, ctx, ctx_value);
  return finish_aggregate(std::move(counting_summary), config, frame_number, stream_info, ctx, ctx_value, nullptr);
}

ResultPtr FamilyUseCase::finish_aggregate(Value counting_summary, const Value& config, const Value& frame_number,
                                          const Value& stream_info, ProcessingContext* ctx, const Value& ctx_value,
                                          const std::vector<CountedEntry>* counted) {
  ReleaseOnInterrupt hand_over_summary(counting_summary);
  FrameMemo memo(*this, config, stream_info);
  const Value alerts(alerts_of(counting_summary, frame_number, memo.alert_config()));
  List incidents = incidents_of(counting_summary, alerts, frame_number, stream_info, memo);
  List tracking = tracking_stats(counting_summary, alerts, config, frame_number, stream_info, counted, memo);
  const Value analytics = d_.business_analytics == BusinessAnalytics::Called
                              ? generate_business_analytics(counting_summary, alerts, config, stream_info, true)
                              : Value(List{});
  // generate_summary of these lists (each a list, the counting summary a map).
  const List& analytics_list = analytics.as_list();
  auto first = [](const List& l) { return l.empty() ? nullptr : &l.front(); };
  pipeline::SummaryForm form;
  form.colons = d_.texts.summary_colons;
  Value summary = pipeline::summary_record(Value(case_type), Value(case_version), first(incidents), first(tracking),
                                     first(analytics_list), form);

  auto take = [](List& l) { return l.empty() ? empty_map_value() : std::move(l.front()); };
  Value agg = create_agg_summary(Value(frame_part(frame_number, d_.null_frame_key)), take(incidents), take(tracking),
                                 analytics_list.empty() ? empty_map_value() : analytics_list.front(), alerts,
                                 std::move(summary));
  ctx->mark_completed();
  Map out;
  out.reserve(1);
  out.append_new("agg_summary", std::move(agg));
  return create_result(Value(std::move(out)), name, category, ctx_value);
}

}  // namespace orv::family
