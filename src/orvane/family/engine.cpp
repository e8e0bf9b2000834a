#include "orvane/family/engine.hpp"

#include "orvane/family/events.hpp"

#include <algorithm>
#include <cmath>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/utils/box.hpp"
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

namespace {

const Value kNull;

bool greater(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() > b.int_unchecked();
  return a.as_real() > b.as_real();
}
bool greater_equal(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() >= b.int_unchecked();
  return a.as_real() >= b.as_real();
}
bool positive(const Value& v) { return v.is_numeric() && v.as_real() > 0.0; }

const Map& map_arg(const Value& v, const char* what) {
  if (!v.is_map()) uc::bad_argument(what, "dict", v);
  return v.as_map();
}
const Map& map_arg(const Value&&, const char*) = delete;
const List& list_arg(const Value& v, const char* what) {
  if (!v.is_list()) uc::bad_argument(what, "list", v);
  return v.as_list();
}
const List& list_arg(const Value&&, const char*) = delete;
void int_or_null(const Value& v, const char* what) {
  if (!v.is_null() && !v.is_int()) uc::bad_argument(what, "int", v);
}
const Map& detection_map(const Value& d) {
  if (!d.is_map()) type_error(std::string("detection must be a dict, got ") + d.type_name());
  return d.as_map();
}
const Map& detection_map(const Value&&) = delete;

// Set kept as the keys of a map (host equality of identities).
void set_add(Map& set, const Value& v) {
  Value& slot = set[v];
  if (slot.is_null()) slot = Value(true);
}

std::string frame_part(const Value& frame_number, const std::string& null_text) {
  return frame_number.is_null() ? null_text : fmt::str(frame_number);
}

}  // namespace

// ---------------------------------------------------------------- free helpers

Value field_of(const Value& config, std::string_view name) { return attr(config, name); }

bool has_field(const Value& config, std::string_view name) {
  if (const ConfigRecord* r = record_of(config)) return r->find(name) != nullptr;
  return config.is_map() && config.find(name) != nullptr;
}

Value trend_of(const List& history, int lookback, double threshold, TrendOutcomes outcomes) {
  Value t = uc::get_trend(history, static_cast<std::size_t>(lookback), threshold);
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
  auto a = uc::read_frame_number(*s);
  auto b = uc::read_frame_number(*e);
  if (!a || !b || *a != *b) return Value();
  return Value(*a);
}

// ---------------------------------------------------------------- construction

FamilyUseCase::FamilyUseCase(const Description& d)
    : BaseProcessor(d.key, d.module), case_type(d.case_type), case_version(d.case_version),
      target_categories(d.instance_targets), d_(d) {
  category = d.category;
}

Value FamilyUseCase::canonical_tracks_value() const {
  Map out;
  for (const auto& t : canonical_tracks) {
    Map rec;
    rec.set("last_bbox", t.last_bbox);
    rec.set("last_update", t.last_update);
    if (d_.keep_raw_ids) rec.set("raw_ids", Value::set(t.raw_ids));
    out.set(t.id, Value(std::move(rec)));
  }
  return Value(std::move(out));
}

// ---------------------------------------------------------------- identity

Value FamilyUseCase::merge_or_register_track(const Value& raw_id, const Value& bbox, const List* held,
                                             std::optional<double> at) {
  if (raw_id.is_null() || bbox.is_null()) return raw_id;
  const double now = at ? *at : clock::now();
  const bool readable = utils::read_box(bbox).has_value();
  auto refresh = [&](CanonicalTrack& t) {
    if (readable) t.last_bbox = bbox;
    t.last_update = now;
    if (d_.keep_raw_ids &&
        std::find(t.raw_ids.begin(), t.raw_ids.end(), raw_id) == t.raw_ids.end())
      t.raw_ids.push_back(raw_id);
  };
  if (const Value* canonical = track_aliases.find(raw_id)) {
    if (const Value* pos = canonical_index.find(*canonical))
      refresh(canonical_tracks[static_cast<std::size_t>(pos->as_int())]);
    return *canonical;
  }
  // A box that cannot be read founds and merges nothing.
  if (!readable) return raw_id;
  for (auto& t : canonical_tracks) {
    if (uc::clock_gap(now, t.last_update) > track_merge_time_window) continue;
    if (held && std::find(held->begin(), held->end(), t.id) != held->end()) continue;
    if (compute_iou(bbox, t.last_bbox) >= track_merge_iou_threshold) {
      track_aliases.set(raw_id, t.id);
      refresh(t);
      return t.id;
    }
  }
  Value id = d_.track_id_prefix.empty()
                 ? raw_id
                 : Value(d_.track_id_prefix + std::to_string(canonical_id_counter++));
  track_aliases.set(raw_id, id);
  CanonicalTrack t{id, bbox, now, {}};
  if (d_.keep_raw_ids) t.raw_ids.push_back(raw_id);
  canonical_index.set(id, Value(static_cast<std::int64_t>(canonical_tracks.size())));
  canonical_tracks.push_back(std::move(t));
  return id;
}

void FamilyUseCase::update_tracking_state(List& detections, std::optional<double> now) {
  const bool all = d_.targets_from_config && target_categories.empty();
  List tracked = target_categories;
  tracked.insert(tracked.end(), d_.extra_tracked_categories.begin(), d_.extra_tracked_categories.end());
  if (!per_category_total_track_ids) {
    per_category_total_track_ids.emplace();
    for (const auto& c : tracked)
      if (!per_category_total_track_ids->contains(c)) per_category_total_track_ids->set(c, Value(Map{}));
  }
  Map current;
  for (const auto& c : tracked)
    if (!current.contains(c)) current.set(c, Value(Map{}));

  // The raw id of a counted detection (one with a raw id and a tracked category), else null;
  // `cat` is set to its category.
  auto counted = [&](const Map& m, Value& cat) -> const Value* {
    const Value* raw = m.find("track_id");
    if (!raw || raw->is_null()) return nullptr;
    const Value* c = m.find("category");
    cat = c ? *c : kNull;
    return all || std::find(tracked.begin(), tracked.end(), cat) != tracked.end() ? raw : nullptr;
  };
  // Canonical ids already held in this frame: those of known raw ids, then those given out.
  List held;
  held.reserve(detections.size());
  Value cat;
  for (const auto& d : detections) {
    const Value* raw = counted(detection_map(d), cat);
    if (!raw) continue;
    if (const Value* c = track_aliases.find(*raw)) held.push_back(*c);
  }
  for (auto& d : detections) {
    const Value* raw = counted(detection_map(d), cat);
    if (!raw) continue;
    const Value* box = utils::detection_box_value(d);
    Value canonical = merge_or_register_track(*raw, box ? *box : kNull, &held, now);
    d.mut_map().set("track_id", canonical);
    held.push_back(canonical);
    Value& total = (*per_category_total_track_ids)[cat];
    if (!total.is_map()) total = Value(Map{});
    set_add(total.mut_map(), canonical);
    Value& cur = current[cat];
    if (!cur.is_map()) cur = Value(Map{});
    set_add(cur.mut_map(), canonical);
  }
  if (d_.keep_current_frame_ids) current_frame_track_ids = std::move(current);
  after_tracking_state();
}

// ---------------------------------------------------------------- counts

Value FamilyUseCase::count_categories(const Value& detections) const {
  const List& dets = list_arg(detections, "detections");
  Map counts;
  List entries;
  entries.reserve(dets.size());
  std::int64_t total = 0;
  for (const auto& d : dets) {
    const Map& m = detection_map(d);
    if (d_.counting == Counting::Validated) {
      if (!m.contains("category") || !m.contains("confidence") || !m.contains("bounding_box")) {
        logger.warning("Skipping invalid detection: " + fmt::str(d));
        continue;
      }
    }
    const Value* c = m.find("category");
    Value cat = c ? *c : Value("unknown");
    if (const Value* r = cat.is_str() ? d_.count_key_renames.find(cat) : nullptr) cat = *r;
    Value& n = counts[cat];
    n = Value(n.is_null() ? 1 : n.as_int() + 1);
    ++total;
    Map e;
    e.reserve(d_.counting == Counting::Validated ? 6 : 5);
    e.set("bounding_box", m.get("bounding_box"));
    e.set("category", m.get("category"));
    e.set("confidence", m.get("confidence"));
    e.set("track_id", m.get("track_id"));
    e.set("frame_id", m.get("frame_id"));
    if (d_.counting == Counting::Validated) {
      const Value* masks = m.find("masks");
      const Value* mask = m.find("mask");
      e.set("masks", masks ? *masks : mask ? *mask : Value(List{}));
    }
    entries.push_back(Value(std::move(e)));
  }
  if (d_.counting == Counting::Validated)
    ORV_DEBUG(logger, "Valid detections after filtering: " + std::to_string(entries.size()));
  Map out;
  out.set("total_count", total);
  out.set("per_category_count", Value(std::move(counts)));
  out.set("detections", Value(std::move(entries)));
  return Value(std::move(out));
}

Value FamilyUseCase::get_total_counts() const {
  Map out;
  if (per_category_total_track_ids)
    for (const auto& [cat, ids] : *per_category_total_track_ids)
      out.set(cat, static_cast<std::int64_t>(ids.size()));
  return Value(std::move(out));
}

Value FamilyUseCase::get_track_ids_info(const Value& detections) const {
  const List& dets = list_arg(detections, "detections");
  Map frame_ids;
  for (const auto& d : dets) {
    Value id = detection_map(d).get("track_id");
    if (!id.is_null()) set_add(frame_ids, id);
  }
  Map all_ids;
  if (per_category_total_track_ids)
    for (const auto& [cat, ids] : *per_category_total_track_ids)
      for (const auto& [id, _] : ids.as_map()) set_add(all_ids, id);
  Map out;
  out.set("total_count", static_cast<std::int64_t>(all_ids.size()));
  out.set("current_frame_count", static_cast<std::int64_t>(frame_ids.size()));
  out.set("total_unique_track_ids", static_cast<std::int64_t>(all_ids.size()));
  out.set("current_frame_track_ids", Value(frame_ids.keys()));
  out.set("last_update_time", clock::now());
  out.set("total_frames_processed", total_frame_counter);
  return Value(std::move(out));
}

Value FamilyUseCase::extract_predictions(const Value& detections) const {
  const List& dets = list_arg(detections, "detections");
  List out;
  out.reserve(dets.size());
  for (const auto& d : dets) {
    const Map& m = detection_map(d);
    Map p;
    p.set("category", m.get("category", d_.prediction_default_category));
    p.set("confidence", m.get("confidence", Value(0.0)));
    p.set("bounding_box", m.get("bounding_box", Value(Map{})));
    if (d_.prediction_keys == 4) {
      const Value* mask = m.find("mask");
      const Value* masks = m.find("masks");
      p.set("mask", mask ? *mask : masks ? *masks : Value());
    }
    out.push_back(Value(std::move(p)));
  }
  return Value(std::move(out));
}

// ---------------------------------------------------------------- alerts

List FamilyUseCase::check_alerts(const Value& summary, const Value& frame_number, const Value& config) const {
  const Map& s = map_arg(summary, "summary");
  List alerts;
  const Value ac = field_of(config, "alert_config");
  if (!ac.truthy()) return alerts;
  const Value total = s.get("total_count", Value(0));
  const Value ct = field_of(ac, "count_thresholds");
  if (!ct.is_map() || ct.as_map().empty()) return alerts;
  const Value per_value = s.get("per_category_count", Value(Map{}));
  const Map empty;
  const Map& per = per_value.is_map() ? per_value.as_map() : empty;

  if (d_.alert_form == AlertForm::Message) {
    for (const auto& [key, thr] : ct.as_map()) {
      Value count;
      std::string message;
      if (key.is_str() && key.as_str() == "all" && greater_equal(total, thr)) {
        count = total;
        message = "Total detections count (" + fmt::str(total) + ") exceeds threshold (" + fmt::str(thr) + ")";
      } else if (const Value* c = per.find(key); c && greater_equal(*c, thr)) {
        count = *c;
        message = fmt::str(key) + " count (" + fmt::str(*c) + ") exceeds threshold (" + fmt::str(thr) + ")";
      } else {
        continue;
      }
      Map a;
      a.set("type", "count_threshold");
      a.set("severity", "warning");
      a.set("message", message);
      a.set("category", key);
      a.set("current_count", count);
      a.set("threshold", thr);
      alerts.push_back(Value(std::move(a)));
    }
    return alerts;
  }

  const Value types = uc::alert_types(ac);
  const Value values = uc::alert_values(ac);
  const Value trend = trend_of(ascending_alert_list, d_.trend_lookback, d_.trend_threshold, d_.trend);
  const std::string frame = frame_part(frame_number, "current_frame");
  for (const auto& [key, thr] : ct.as_map()) {
    bool hit = key.is_str() && key.as_str() == "all" && greater(total, thr);
    if (!hit && d_.alert_category_keys.empty()) {
      const Value* c = per.find(key);
      hit = c && greater(*c, thr);
    } else if (!hit && std::find(d_.alert_category_keys.begin(), d_.alert_category_keys.end(), key) !=
                           d_.alert_category_keys.end()) {
      const Value* c = per.find(key);
      hit = greater(c ? *c : Value(0), thr);
    }
    if (!hit) continue;
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", "alert_" + fmt::str(key) + "_" + frame);
    a.set("incident_category", case_type);
    a.set("threshold_level", thr);
    a.set("ascending", trend);
    a.set("settings", uc::pair_settings(types, values));
    alerts.push_back(Value(std::move(a)));
  }
  return alerts;
}

// ---------------------------------------------------------------- incidents

List FamilyUseCase::generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                                       const Value& frame_number, const Value& stream_info) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  uc::require_map_or_null(stream_info, "stream_info");

  const Value total = cs.get("total_count", Value(0));
  const std::string current = get_current_timestamp_str(stream_info);
  const Value camera = get_camera_info_from_stream(stream_info);
  uc::trim_history(ascending_alert_list, 900);
  List out;
  if (!positive(total)) {
    ascending_alert_list.push_back(Value(0));
    out.push_back(Value(Map{}));
    return out;
  }
  const std::string start = get_start_timestamp_str(stream_info);
  uc::update_end_state(current_incident_end_timestamp, ascending_alert_list, start, current);

  const Value ac = field_of(config, "alert_config");
  const Value ct = ac.is_null() ? Value() : field_of(ac, "count_thresholds");
  std::string level;
  if (ct.is_map() && !ct.as_map().empty()) {
    const Value* all = ct.find("all");
    const Value thr = all ? *all : d_.all_divisor_default;
    // A threshold of 0 or less never divides: any detection is at the top of the scale.
    const double intensity =
        thr.as_real() <= 0.0 ? 10.0 : std::min(10.0, total.as_real() / thr.as_real() * 10.0);
    level = uc::level_for_intensity(intensity);
  } else {
    level = uc::level_for_count(total.as_real());
  }
  ascending_alert_list.push_back(Value(uc::severity_code(level)));

  std::string text = uc::incident_text(case_type, current, level);
  static const std::string kHeader = "INCIDENTS DETECTED @ ";
  if (d_.texts.incident_header != kHeader && text.rfind(kHeader, 0) == 0)
    text = d_.texts.incident_header + text.substr(kHeader.size());

  const Value settings = uc::alert_settings_list(ac, case_type);
  const std::string id = case_type + "_" + frame_part(frame_number, d_.null_frame_incident);
  out.push_back(create_incident(Value(id), Value(case_type), Value(level), Value(std::move(text)), camera, alerts,
                                settings, Value(start), Value(current_incident_end_timestamp),
                                uc::level_settings()));
  return out;
}

// ---------------------------------------------------------------- tracking statistics

Value FamilyUseCase::display_category(const Value& category) const {
  if (category.is_str())
    if (const Value* r = d_.display_renames.find(category)) return *r;
  return category;
}

std::string FamilyUseCase::tracking_text(const Value& counting_summary, const List& alerts, const Value& /*config*/,
                                         const std::string& current, const std::string& start) const {
  const Map& cs = counting_summary.as_map();
  const Value total_count = cs.get("total_count", Value(0));
  const Value per = cs.get("per_category_count", Value(Map{}));
  const Value totals = cs.get("total_counts", Value(Map{}));
  std::string t;
  auto line = [&t](const std::string& s) {
    if (!t.empty()) t += '\n';
    t += s;
  };
  if (d_.tracking_text == TrackingText::Standard) {
    t = "Tracking Statistics:";
    line("CURRENT FRAME @ " + current);
    if (!d_.texts.current_frame_header.empty()) line(d_.texts.current_frame_header);
    for (const auto& [cat, n] : per.as_map()) line("\t" + fmt::str(display_category(cat)) + ": " + fmt::str(n));
    line("TOTAL SINCE " + start);
    if (!d_.texts.total_header.empty()) line(d_.texts.total_header);
    for (const auto& [cat, n] : totals.as_map())
      if (positive(n)) line("\t" + fmt::str(display_category(cat)) + ": " + fmt::str(n));
  } else {
    t = "CURRENT FRAME @ " + current + ":";
    if (positive(total_count)) {
      line("\t- " + count_phrase(per) + " detected");
    } else {
      line("\t- No detections");
    }
    t += '\n';
    line("TOTAL SINCE " + start + ":");
    Value sum(0);
    for (const auto& [cat, n] : totals.as_map())
      sum = (sum.is_int() && n.is_int()) ? Value(sum.as_int() + n.as_int()) : Value(sum.as_real() + n.as_real());
    line(d_.texts.total_detected + fmt::str(sum));
    if (d_.print_totals) host_print(fmt::str(totals));
    for (const auto& [cat, n] : totals.as_map())
      if (positive(n)) line("\t- " + fmt::str(display_category(cat)) + ": " + fmt::str(n));
  }
  if (alerts.empty()) {
    line(d_.stamped_no_alerts ? "Alerts: None sent @ " + current : "Alerts: None");
  } else {
    for (const auto& a : alerts) {
      const Value settings = detection_map(a).get("settings", Value(Map{}));
      line("Alerts: " + fmt::repr(settings) + " sent @ " + current);
      if (d_.alert_lines_first_only) break;
    }
  }
  return t;
}

List FamilyUseCase::generate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                            const Value& frame_number, const Value& stream_info) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  static const List kNoAlerts;
  const List& alert_list =
      d_.tracking_alerts_any && !alerts.truthy() ? kNoAlerts : list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  uc::require_map_or_null(stream_info, "stream_info");

  Value camera;
  if (!d_.camera_info_after_stamps) camera = get_camera_info_from_stream(stream_info);
  const Value total_count = cs.get("total_count", Value(0));
  const Value totals = cs.get("total_counts", Value(Map{}));
  const Value per = cs.get("per_category_count", Value(Map{}));
  const std::string current = get_current_timestamp_str(stream_info, false);
  const std::string start = get_start_timestamp_str(stream_info, false);
  const std::string precise_current = get_current_timestamp_str(stream_info, true);
  const std::string precise_start = get_start_timestamp_str(stream_info, true);
  if (d_.camera_info_after_stamps) camera = get_camera_info_from_stream(stream_info);

  List total_entries;
  for (const auto& [cat, n] : map_arg(totals, "total_counts"))
    if (positive(n)) total_entries.push_back(create_count_object(display_category(cat), n));
  List current_entries;
  for (const auto& [cat, n] : map_arg(per, "per_category_count"))
    if (d_.current_counts_every_entry || positive(n) || positive(total_count))
      current_entries.push_back(create_count_object(display_category(cat), n));

  List objects;
  const Value detections = cs.get("detections", empty_list_value());
  for (const auto& det : list_arg(detections, "detections")) {
    const Map& m = detection_map(det);
    const Value* b = m.find("bounding_box");
    Value box = b ? *b : Value(Map{});
    const Value* c = m.find("category");
    Value cat = c ? *c : d_.detection_category_defaulted ? Value(d_.default_detection_category) : Value();
    if (d_.detection_entry == DetectionEntry::BuilderBare) {
      objects.push_back(create_detection_object(display_category(c ? *c : Value()), b ? *b : Value()));
    } else if (d_.detection_entry == DetectionEntry::Builder) {
      Value mask;
      for (const auto& k : d_.mask_keys)
        if (const Value* v = m.find(k); v && v->truthy()) {
          mask = *v;
          break;
        }
      const bool pass = d_.segmentation_arg == SegmentationArg::Always ||
                        (d_.segmentation_arg == SegmentationArg::WhenFound && !mask.is_null());
      if (pass && mask.is_null()) mask = Value(List{});
      objects.push_back(create_detection_object(display_category(cat), box, pass ? mask : Value()));
    } else {
      Map o;
      o.set("category", c ? *c : Value());
      o.set("bounding_box", box);
      if (d_.detection_entry != DetectionEntry::Plain)
        for (const char* k : {"masks", "segmentation", "mask"}) {
          const Value* v = m.find(k);
          if (v && v->truthy())
            o.set(k, *v);
          else if (d_.detection_entry == DetectionEntry::PlainFull)
            o.set(k, Value());
        }
      objects.push_back(Value(std::move(o)));
    }
  }

  const Value settings = uc::alert_settings_list(field_of(config, "alert_config"), case_type);
  if (d_.print_tracking_items) {
    host_print(fmt::str(Value(total_entries)));
    host_print(fmt::str(Value(current_entries)));
    host_print(fmt::str(Value(objects)));
    host_print(fmt::str(settings));
  }
  std::string text = tracking_text(counting_summary, alert_list, config, current, start);
  if (d_.print_tracking_items) host_print(text);
  static const Value reset = Value::list({Value::map({{"interval_type", "daily"},
                                                      {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
  List out;
  out.push_back(create_tracking_stats(d_.totals_as_map ? totals : Value(std::move(total_entries)),
                                      Value(std::move(current_entries)), Value(std::move(objects)),
                                      Value(std::move(text)), camera, alerts, settings, reset,
                                      Value(precise_current), Value(precise_start)));
  if (d_.print_tracking_items) host_print(fmt::str(Value(out)));
  return out;
}

// ---------------------------------------------------------------- analytics and summary

Value FamilyUseCase::generate_business_analytics(const Value& counting_summary, const Value& /*alerts*/,
                                                 const Value& /*config*/, const Value& stream_info, bool is_empty) {
  map_arg(counting_summary, "counting_summary");
  uc::require_map_or_null(stream_info, "stream_info");
  return is_empty || d_.analytics_always_list ? Value(List{}) : Value();
}

List FamilyUseCase::generate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                                     const Value& business_analytics, const Value& alerts) const {
  Value s = uc::generate_summary(Value(case_type), Value(case_version), summary, incidents, tracking_stats,
                                 business_analytics, alerts);
  List out = s.as_list();
  if (!d_.texts.summary_colons)
    for (auto& rec : out) {
      Map plain;
      for (const auto& [k, v] : rec.as_map()) {
        std::string key = k.as_str();
        if (!key.empty() && key.back() == ':') key.pop_back();
        plain.set(key, v);
      }
      rec = Value(std::move(plain));
    }
  return out;
}

// ---------------------------------------------------------------- clock

std::string FamilyUseCase::get_current_timestamp_str(const Value& stream_info, bool precision, const Value& frame_id) {
  if (d_.clock == ClockFamily::Events) return events_current_timestamp(stream_info);
  if (d_.clock == ClockFamily::TopLevel) return toplevel_current_timestamp(stream_info, precision);
  std::string stamp = uc::current_timestamp(stream_info, precision, frame_id);
  // Only the stamp without stream information reads "00:00:00.00" (a video clock has one decimal).
  if (!precision && stamp == "00:00:00.00") return d_.zero_current_plain;
  return stamp;
}

std::string FamilyUseCase::get_start_timestamp_str(const Value& stream_info, bool precision) {
  if (d_.clock == ClockFamily::Events) return events_start_timestamp(stream_info, tracking_start_time);
  if (d_.clock == ClockFamily::TopLevel) return toplevel_start_timestamp(stream_info, precision, tracking_start_time);
  std::string stamp = uc::start_timestamp(stream_info, precision, tracking_start_time);
  // "00:00:00" is the stamp without stream information or of a video (a live stream has a date).
  if (precision && stamp == "00:00:00") return d_.zero_start_precise;
  return stamp;
}

std::string FamilyUseCase::format_timestamp_for_video(double seconds) const {
  if (d_.clock == ClockFamily::Events || d_.clock == ClockFamily::TopLevel) return events_video_clock(seconds);
  return uc::format_timestamp_for_video(seconds);
}

std::string FamilyUseCase::get_tracking_start_time() const { return uc::tracking_start_text(tracking_start_time); }

void FamilyUseCase::set_tracking_start_time() { tracking_start_time = Value(clock::now()); }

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
  const bool all = d_.targets_from_config && target_categories.empty();
  const List kept = filter_categories(config);
  List out;
  out.reserve(detections.size());
  for (const auto& d : detections) {
    const Value cat = detection_map(d).get("category");
    if (all || std::find(kept.begin(), kept.end(), cat) != kept.end())
      out.push_back(d);
  }
  return out;
}

List FamilyUseCase::attach_masks(List processed, const List& raw, double iou_threshold) const {
  if (processed.empty()) return processed;
  if (raw.empty()) {
    for (auto& d : processed)
      if (!detection_map(d).contains("masks")) d.mut_map().set("masks", Value(List{}));
    return processed;
  }
  std::vector<bool> used(raw.size(), false);
  // Each raw box is read once, not once per processed detection.
  std::vector<decltype(utils::read_box(Value()))> raw_boxes;
  raw_boxes.reserve(raw.size());
  for (const auto& r : raw) raw_boxes.push_back(utils::read_box(detection_map(r).get("bounding_box")));
  for (auto& d : processed) {
    const auto box = utils::read_box(detection_map(d).get("bounding_box"));
    std::ptrdiff_t best = -1;
    double best_iou = 0.0;
    for (std::size_t j = 0; j < raw.size(); ++j) {
      if (used[j]) continue;
      const double iou = utils::box_iou(box, raw_boxes[j]);
      if (iou > best_iou) {
        best_iou = iou;
        best = static_cast<std::ptrdiff_t>(j);
      }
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

void FamilyUseCase::track(List& processed, const Value& config) {
  try {
    if (!tracker) {
      tracker::TrackerConfig tc;
      const Value thr = field_of(config, "confidence_threshold");
      if (d_.threshold_tracker && !thr.is_null()) {
        const double t = thr.as_real();
        tc.track_high_thresh = t;
        tc.track_low_thresh = std::max(0.05, t * 0.5);
        tc.new_track_thresh = t;
      }
      tc.validate();
      tracker = std::make_unique<tracker::AdvancedTracker>(tc);
      std::string line = d_.texts.tracker_init;
      if (d_.threshold_tracker)
        line += " with thresholds: high=" + fmt::num(tc.track_high_thresh) + ", low=" +
                fmt::num(tc.track_low_thresh) + ", new=" + fmt::num(tc.new_track_thresh);
      if (!d_.texts.tracker_init.empty()) logger.info(line);
    }
    List before = processed;
    processed = tracker->update(processed);
    after_step(Step::Tracker, Value(std::move(before)), Value(processed), config);
  } catch (const std::exception& e) {
    logger.warning(d_.texts.tracker_failed + e.what());
  }
}

ResultPtr FamilyUseCase::process(const Value& input, const Value& config, const Value& context,
                                 const Value& stream_info) {
  uc::require_map_or_null(stream_info, "stream_info");
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(d_.config_name))
    return create_error_result("Invalid config type", "ProcessingError", name, category, context);

  Value ctx_value = context;
  if (ctx_value.is_null()) ctx_value = Value(std::make_shared<ProcessingContext>());
  ProcessingContext* ctx = context_of(ctx_value);
  if (!ctx) attribute_error(std::string("'") + ctx_value.type_name() + "' object has no attribute 'input_format'");
  const Value data = normalise_input(input, config);

  const Value threshold = rec->get("confidence_threshold");
  ctx->input_format = Value(std::string(utils::match_results_structure(data)));
  ctx->confidence_threshold = threshold;
  if (d_.targets_from_config) target_categories = targets_for(config);

  Value processed = data;
  if (processed.is_list()) {
    List normalised = processed.as_list();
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
    processed = apply_category_mapping(processed, itc);
    after_step(Step::Mapping, Value(), processed, config);
    if (!d_.texts.mapping_applied.empty()) ORV_DEBUG(logger, d_.texts.mapping_applied);
  }
  const Value targets = rec->get(d_.target_list_field);
  if (d_.filter_always || (targets.is_list() && !targets.as_list().empty())) {
    Value before = processed;
    processed = Value(category_filter(list_arg(processed, "data"), config));
    after_step(Step::Filter, before, processed, config);
    if (!d_.texts.filter_applied.empty()) ORV_DEBUG(logger, d_.texts.filter_applied);
  }
  if (processed.is_list()) after_category_filter(processed.as_list(), config, stream_info);
  List raw_copies;
  if (d_.carry_masks && processed.is_list()) raw_copies = processed.as_list();

  if (rec->get("enable_smoothing").truthy()) {
    if (!smoothing_tracker) {
      auto cfg = std::make_shared<utils::BBoxSmoothingConfig>(utils::BBoxSmoothingConfig::for_use_case(
          rec->get("smoothing_algorithm"), rec->get("smoothing_window_size"), rec->get("smoothing_cooldown_frames"),
          threshold, rec->get("smoothing_confidence_range_factor")));
      smoothing_tracker = std::make_shared<utils::BBoxSmoothingTracker>(cfg);
    }
    Value before = processed;
    processed = utils::bbox_smoothing(processed, *smoothing_tracker->config, smoothing_tracker.get());
    after_step(Step::Smoothing, before, processed, config);
  }

  List working = list_arg(processed, "data");
  track(working, config);
  after_step(Step::Tracked, processed, Value(working), config);
  select_tracked(working, config);
  update_tracking_state(working, uc::merge_clock(stream_info));
  if (d_.carry_masks) working = attach_masks(std::move(working), raw_copies);
  ++total_frame_counter;

  const Value frame_number = frame_number_of(stream_info);
  const Value working_value(std::move(working));
  Value counting_summary = count_categories(working_value);
  after_step(Step::Counting, working_value, counting_summary, config);
  counting_summary.mut_map().set("total_counts", get_total_counts());
  if (d_.form == ResultForm::Events)
    return finish_events(data, std::move(counting_summary), working_value.as_list(), config, frame_number,
                         stream_info, ctx, ctx_value);
  return finish_aggregate(std::move(counting_summary), config, frame_number, stream_info, ctx, ctx_value);
}

ResultPtr FamilyUseCase::finish_aggregate(Value counting_summary, const Value& config, const Value& frame_number,
                                          const Value& stream_info, ProcessingContext* ctx, const Value& ctx_value) {
  const Value alerts(check_alerts(counting_summary, frame_number, config));
  const List incidents = generate_incidents(counting_summary, alerts, config, frame_number, stream_info);
  const List tracking = generate_tracking_stats(counting_summary, alerts, config, frame_number, stream_info);
  const Value analytics = d_.business_analytics == BusinessAnalytics::Called
                              ? generate_business_analytics(counting_summary, alerts, config, stream_info, true)
                              : Value(List{});
  const List summary = generate_summary(counting_summary, Value(incidents), Value(tracking), analytics, alerts);

  auto first = [](const List& l) { return l.empty() ? Value(Map{}) : l.front(); };
  const Value key(frame_part(frame_number, d_.null_frame_key));
  Value agg = create_agg_summary(key, first(incidents), first(tracking), first(analytics.as_list()), alerts,
                                 first(summary));
  ctx->mark_completed();
  Map out;
  out.set("agg_summary", std::move(agg));
  return create_result(Value(std::move(out)), name, category, ctx_value);
}

}  // namespace orv::family
