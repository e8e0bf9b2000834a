// The family engine's reports of a frame: alerts, incidents, tracking statistics, business
// analytics and the summary, and the clock their stamps are read from.
#include "orvane/family/engine.hpp"

#include <algorithm>
#include <charconv>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/family/engine_detail.hpp"
#include "orvane/family/events.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"

namespace orv::family {

// ---------------------------------------------------------------- alerts

List FamilyUseCase::check_alerts(const Value& summary, const Value& frame_number, const Value& config) const {
  map_arg(summary, "summary");
  return alerts_of(summary, frame_number, field_of(config, "alert_config"));
}

List FamilyUseCase::alerts_of(const Value& summary, const Value& frame_number, const Value& ac) const {
  const Map& s = map_arg(summary, "summary");
  List alerts;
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

  const Value types = pipeline::alert_types(ac);
  const Value values = pipeline::alert_values(ac);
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
    a.set("settings", pipeline::pair_settings(types, values));
    alerts.push_back(Value(std::move(a)));
  }
  return alerts;
}

// ---------------------------------------------------------------- incidents

List FamilyUseCase::generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                                       const Value& frame_number, const Value& stream_info) {
  FrameMemo memo(*this, config, stream_info);
  return incidents_of(counting_summary, alerts, frame_number, stream_info, memo);
}

List FamilyUseCase::incidents_of(const Value& counting_summary, const Value& alerts, const Value& frame_number,
                                 const Value& stream_info, FrameMemo& memo) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");

  const Value total = cs.get("total_count", Value(0));
  const std::string current = memo.current(false);
  pipeline::trim_history(ascending_alert_list, 900);
  List out;
  if (!positive(total)) {
    ascending_alert_list.push_back(Value(0));
    out.push_back(empty_map_value());
    return out;
  }
  std::string start = memo.start(false);
  pipeline::update_end_state(current_incident_end_timestamp, ascending_alert_list, start, current);

  const Value& ac = memo.alert_config();
  const Value ct = ac.is_null() ? Value() : field_of(ac, "count_thresholds");
  std::string level;
  if (ct.is_map() && !ct.as_map().empty()) {
    const Value* all = ct.find("all");
    const Value thr = all ? *all : d_.all_divisor_default;
    // A threshold of 0 or less never divides: any detection is at the top of the scale.
    const double intensity =
        thr.as_real() <= 0.0 ? 10.0 : std::min(10.0, total.as_real() / thr.as_real() * 10.0);
    level = pipeline::level_for_intensity(intensity);
  } else {
    level = pipeline::level_for_count(total.as_real());
  }
  ascending_alert_list.push_back(Value(pipeline::severity_code(level)));

  std::string text = pipeline::incident_text(case_type, current, level);
  static const std::string kHeader = "INCIDENTS DETECTED @ ";
  if (d_.texts.incident_header != kHeader && text.rfind(kHeader, 0) == 0)
    text = d_.texts.incident_header + text.substr(kHeader.size());

  const Value settings = pipeline::alert_settings_list(ac, case_type);
  std::string id = case_type + "_" + frame_part(frame_number, d_.null_frame_incident);
  out.push_back(create_incident(Value(std::move(id)), Value(case_type), Value(std::move(level)), Value(std::move(text)),
                                memo.camera(), alerts, settings, Value(std::move(start)), Value(current_incident_end_timestamp),
                                pipeline::level_settings()));
  return out;
}

// ---------------------------------------------------------------- tracking statistics

Value FamilyUseCase::display_category(const Value& category) const { return shown(category); }

const Value& FamilyUseCase::shown(const Value& category) const {
  if (category.is_str() && !d_.display_renames.empty())
    if (const Value* r = d_.display_renames.find(category)) return *r;
  return category;
}

namespace {
// Appends host str() of v (text and integers without a detour through a new string).
void append_str(std::string& out, const Value& v) {
  if (v.is_str()) {
    out += v.str_unchecked();
  } else if (v.is_int()) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.int_unchecked());
    out.append(buf, end);
  } else {
    out += fmt::str(v);
  }
}
// A summary member or a default that outlives the lookup.
const Value& member_or(const Map& m, std::string_view key, const Value& dflt) {
  const Value* v = m.find(key);
  return v ? *v : dflt;
}
const Value kZero(0);
}  // namespace

std::string FamilyUseCase::tracking_text(const Value& counting_summary, const List& alerts, const Value& /*config*/,
                                         const std::string& current, const std::string& start) const {
  const Map& cs = counting_summary.as_map();
  const Value& total_count = member_or(cs, "total_count", kZero);
  const Value& per = member_or(cs, "per_category_count", empty_map_value());
  const Value& totals = member_or(cs, "total_counts", empty_map_value());
  std::string t;
  auto line = [&t](const std::string& s) {
    if (!t.empty()) t += '\n';
    t += s;
  };
  if (d_.tracking_text == TrackingText::Standard) {
    t.reserve(128 + 32 * (per.size() + totals.size()));
    t = "Tracking Statistics:\nCURRENT FRAME @ ";
    t += current;
    if (!d_.texts.current_frame_header.empty()) line(d_.texts.current_frame_header);
    auto count_line = [&t, this](const Value& cat, const Value& n) {
      t += "\n\t";
      append_str(t, shown(cat));
      t += ": ";
      append_str(t, n);
    };
    for (const auto& [cat, n] : per.as_map()) count_line(cat, n);
    t += "\nTOTAL SINCE ";
    t += start;
    if (!d_.texts.total_header.empty()) line(d_.texts.total_header);
    for (const auto& [cat, n] : totals.as_map())
      if (positive(n)) count_line(cat, n);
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
    if (d_.print_totals && host_prints()) host_print(fmt::str(totals));
    for (const auto& [cat, n] : totals.as_map())
      if (positive(n)) line("\t- " + fmt::str(display_category(cat)) + ": " + fmt::str(n));
  }
  if (alerts.empty()) {
    line(d_.stamped_no_alerts ? "Alerts: None sent @ " + current : "Alerts: None");
  } else {
    for (const auto& a : alerts) {
      const Value& settings = member_or(detection_map(a), "settings", empty_map_value());
      line("Alerts: " + fmt::repr(settings) + " sent @ " + current);
      if (d_.alert_lines_first_only) break;
    }
  }
  return t;
}

List FamilyUseCase::generate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                            const Value& frame_number, const Value& stream_info) {
  FrameMemo memo(*this, config, stream_info);
  return tracking_stats(counting_summary, alerts, config, frame_number, stream_info, nullptr, memo);
}

namespace {
// A field of the entry that count_categories makes of detection `m` (validated: with "masks"):
// null for no such key and for a null value.
bool entry_key(std::string_view k, bool validated) {
  return k == "bounding_box" || k == "category" || k == "confidence" || k == "track_id" || k == "frame_id" ||
         (validated && k == "masks");
}
const Value* entry_field(const Map& m, std::string_view k, bool validated) {
  if (k == "bounding_box" || k == "category" || k == "confidence" || k == "track_id" || k == "frame_id")
    return m.find(k);
  if (validated && k == "masks") {
    if (const Value* masks = m.find("masks")) return masks;
    return m.find("mask");  // else an empty list, which no reader takes
  }
  return nullptr;
}
}  // namespace

List FamilyUseCase::tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                   const Value& frame_number, const Value& stream_info,
                                   const std::vector<CountedEntry>* counted, FrameMemo& memo) {
  const Map& cs = map_arg(counting_summary, "counting_summary");
  static const List kNoAlerts;
  const List& alert_list =
      d_.tracking_alerts_any && !alerts.truthy() ? kNoAlerts : list_arg(alerts, "alerts");
  int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");

  Value camera;
  if (!d_.camera_info_after_stamps) camera = memo.camera();
  const Value& total_count = member_or(cs, "total_count", kZero);
  const Value& totals = member_or(cs, "total_counts", empty_map_value());
  const Value& per = member_or(cs, "per_category_count", empty_map_value());
  const std::string current = memo.current(false);
  const std::string start = memo.start(false);
  std::string precise_current = memo.current(true);
  std::string precise_start = memo.start(true);
  if (d_.camera_info_after_stamps) camera = memo.camera();

  List total_entries;
  for (const auto& [cat, n] : map_arg(totals, "total_counts"))
    if (positive(n)) total_entries.push_back(create_count_object(shown(cat), n));
  List current_entries;
  for (const auto& [cat, n] : map_arg(per, "per_category_count"))
    if (d_.current_counts_every_entry || positive(n) || positive(total_count))
      current_entries.push_back(create_count_object(shown(cat), n));

  List objects;
  ReleaseOnInterrupt hand_over(objects);  // what an interrupt cuts off is freed apart
  // One entry: its box and category (null pointers: the entry has no such key), a reader of its
  // other fields and the mask keys that reader can find.
  auto add = [&](const Value* b, const Value* c, auto&& field, const auto& mask_keys) {
    if (d_.detection_entry == DetectionEntry::BuilderBare) {
      objects.push_back(create_detection_object(shown(c ? *c : kNull), b ? *b : Value()));
    } else if (d_.detection_entry == DetectionEntry::Builder) {
      const Value* mask = nullptr;
      for (const auto& k : mask_keys)
        if (const Value* v = field(k); v && v->truthy()) {
          mask = v;
          break;
        }
      const bool pass = d_.segmentation_arg == SegmentationArg::Always ||
                        (d_.segmentation_arg == SegmentationArg::WhenFound && mask);
      Value defaulted;
      if (!c && d_.detection_category_defaulted) defaulted = Value(d_.default_detection_category);
      objects.push_back(create_detection_object(shown(c ? *c : defaulted), b ? *b : Value(Map{}),
                                                !pass ? Value() : mask ? *mask : Value(List{})));
    } else {
      Map o;
      o.reserve(d_.detection_entry == DetectionEntry::Plain ? 2 : 5);
      o.set("category", c ? *c : Value());
      o.set("bounding_box", b ? *b : Value(Map{}));
      if (d_.detection_entry != DetectionEntry::Plain)
        for (const char* k : {"masks", "segmentation", "mask"}) {
          const Value* v = field(std::string_view(k));
          if (v && v->truthy())
            o.set(k, *v);
          else if (d_.detection_entry == DetectionEntry::PlainFull)
            o.set(k, Value());
        }
      objects.push_back(Value(std::move(o)));
    }
  };
  if (counted) {
    // The entries count_categories would have made: every one has a box and a category (null
    // when the detection has none), and no mask key but "masks" when counting validates.
    const bool validated = d_.counting == Counting::Validated;
    std::vector<std::string_view> mask_keys;
    for (const auto& k : d_.mask_keys)
      if (entry_key(k, validated)) mask_keys.push_back(k);
    objects.reserve(counted->size());
    for (const CountedEntry& e : *counted) {
      check_interrupts();
      const Map* m = e.map;
      add(e.box ? e.box : &kNull, e.category ? e.category : &kNull,
          [m, validated](std::string_view k) { return entry_field(*m, k, validated); }, mask_keys);
    }
  } else {
    const Value detections = cs.get("detections", empty_list_value());
    for (const auto& det : list_arg(detections, "detections")) {
      check_interrupts();
      const Map& m = detection_map(det);
      add(m.find("bounding_box"), m.find("category"), [&m](std::string_view k) { return m.find(k); }, d_.mask_keys);
    }
  }

  const Value settings = pipeline::alert_settings_list(memo.alert_config(), case_type);
  const bool print = d_.print_tracking_items && host_prints();
  if (print) {
    host_print(fmt::str(Value(total_entries)));
    host_print(fmt::str(Value(current_entries)));
    host_print(fmt::repr_interruptible(Value(objects)));
    host_print(fmt::str(settings));
  }
  std::string text = tracking_text(counting_summary, alert_list, config, current, start);
  if (print) host_print(text);
  static const Value reset = Value::list({Value::map({{"interval_type", "daily"},
                                                      {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
  List out;
  out.push_back(create_tracking_stats(d_.totals_as_map ? totals : Value(std::move(total_entries)),
                                      Value(std::move(current_entries)), Value(std::move(objects)),
                                      Value(std::move(text)), std::move(camera), alerts, settings, reset,
                                      Value(std::move(precise_current)), Value(std::move(precise_start))));
  if (print) host_print(fmt::str(Value(out)));
  return out;
}

// ---------------------------------------------------------------- analytics and summary

Value FamilyUseCase::generate_business_analytics(const Value& counting_summary, const Value& /*alerts*/,
                                                 const Value& /*config*/, const Value& stream_info, bool is_empty) {
  map_arg(counting_summary, "counting_summary");
  pipeline::require_map_or_null(stream_info, "stream_info");
  return is_empty || d_.analytics_always_list ? Value(List{}) : Value();
}

List FamilyUseCase::generate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                                     const Value& business_analytics, const Value& alerts) const {
  pipeline::SummaryForm form;
  form.colons = d_.texts.summary_colons;
  Value s = pipeline::generate_summary(Value(case_type), Value(case_version), summary, incidents, tracking_stats,
                                 business_analytics, alerts, form);
  return std::move(s.mut_list());
}

// ---------------------------------------------------------------- clock

FamilyUseCase::FrameMemo::FrameMemo(FamilyUseCase& uc, const Value& config, const Value& stream_info)
    : uc_(uc), config_(config), info_(stream_info),
      stamps_(uc.d_.clock == ClockFamily::Standard && !uc.overrides().clock ? Stamps::Unread : Stamps::Called) {}

std::string FamilyUseCase::FrameMemo::current(bool precise) {
  // A live stream reads the wall clock at each stamp; without one the stamps depend on the
  // stream information alone, the current one the same with and without precision.
  if (stamps_ == Stamps::Unread)
    stamps_ = pipeline::stream_mode(info_) == pipeline::StreamMode::Stream ? Stamps::Called : Stamps::Kept;
  if (stamps_ == Stamps::Called) return uc_.get_current_timestamp_str(info_, precise);
  if (!current_) current_ = pipeline::current_timestamp(info_, precise);
  if (!precise && *current_ == "00:00:00.00") return uc_.d_.zero_current_plain;
  return *current_;
}

std::string FamilyUseCase::FrameMemo::start(bool precise) {
  if (stamps_ == Stamps::Unread)
    stamps_ = pipeline::stream_mode(info_) == pipeline::StreamMode::Stream ? Stamps::Called : Stamps::Kept;
  if (stamps_ == Stamps::Called) return uc_.get_start_timestamp_str(info_, precise);
  return precise ? uc_.d_.zero_start_precise : std::string("00:00:00");
}

const Value& FamilyUseCase::FrameMemo::camera() {
  if (!camera_) camera_ = get_camera_info_from_stream(info_);
  return *camera_;
}

const Value& FamilyUseCase::FrameMemo::alert_config() {
  if (!alert_config_) alert_config_ = field_of(config_, "alert_config");
  return *alert_config_;
}

std::string FamilyUseCase::get_current_timestamp_str(const Value& stream_info, bool precision, const Value& frame_id) {
  if (d_.clock == ClockFamily::Events) return events_current_timestamp(stream_info);
  if (d_.clock == ClockFamily::TopLevel) return toplevel_current_timestamp(stream_info, precision);
  std::string stamp = pipeline::current_timestamp(stream_info, precision, frame_id);
  // Only the stamp without stream information reads "00:00:00.00" (a video clock has one decimal).
  if (!precision && stamp == "00:00:00.00") return d_.zero_current_plain;
  return stamp;
}

std::string FamilyUseCase::get_start_timestamp_str(const Value& stream_info, bool precision) {
  if (d_.clock == ClockFamily::Events) return events_start_timestamp(stream_info, tracking_start_time);
  if (d_.clock == ClockFamily::TopLevel) return toplevel_start_timestamp(stream_info, precision, tracking_start_time);
  std::string stamp = pipeline::start_timestamp(stream_info, precision, tracking_start_time);
  // "00:00:00" is the stamp without stream information or of a video (a live stream has a date).
  if (precision && stamp == "00:00:00") return d_.zero_start_precise;
  return stamp;
}

std::string FamilyUseCase::format_timestamp_for_video(double seconds) const {
  if (d_.clock == ClockFamily::Events || d_.clock == ClockFamily::TopLevel) return events_video_clock(seconds);
  return pipeline::format_timestamp_for_video(seconds);
}

std::string FamilyUseCase::get_tracking_start_time() const { return pipeline::tracking_start_text(tracking_start_time); }

void FamilyUseCase::set_tracking_start_time() { tracking_start_time = Value(clock::now()); }

}  // namespace orv::family
