#include "orvane/family/events.hpp"

#include <cmath>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::family {

namespace {

const Map& settings_of(const Value& stream_info) {
  static const Map kEmpty;
  const Value* s = stream_info.find("input_settings");
  if (!s) return kEmpty;
  if (!s->is_map()) attribute_error(std::string("'") + s->type_name() + "' object has no attribute 'get'");
  return s->as_map();
}
const Map& settings_of(const Value&&) = delete;

bool video_file(const Value& stream_info) {
  return settings_of(stream_info).get("stream_type", Value("video_file")) == Value("video_file");
}

// The stream time of the top-level "stream_time", read by the shared clock.
double top_level_stream_time(const Value& stream_info) {
  const Value text = stream_info.get("stream_time", Value(""));
  return pipeline::stream_time(
      Value::map({{"input_settings", Value::map({{"stream_info", Value::map({{"stream_time", text}})}})}}));
}

std::string wall_stamp() { return fmt::strftime(clock::now(), "%Y-%m-%d-%H:%M:%S UTC"); }

Value sum_of(const Value& counts) {
  Value sum(0);
  if (!counts.truthy()) return sum;
  if (!counts.is_map()) type_error(std::string("'") + counts.type_name() + "' object has no attribute 'values'");
  for (const auto& [k, n] : counts.as_map())
    sum = sum.is_int() && n.is_int() ? Value(sum.as_int() + n.as_int()) : Value(sum.as_real() + n.as_real());
  return sum;
}

const char* congestion(double pct) {
  if (pct < 20) return "Low";
  if (pct <= 50) return "Moderate";
  if (pct <= 70) return "Heavy";
  return "Severe";
}

Value event(const Value& type, const Value& level, double intensity, const Value& app, const std::string& version,
            const Value& location, std::string text) {
  Map e;
  e.set("type", type);
  e.set("stream_time", wall_stamp());
  e.set("level", level);
  e.set("intensity", intensity);
  e.set("config", Value::map({{"min_value", 0},
                              {"max_value", 10},
                              {"level_settings", Value::map({{"info", 2}, {"warning", 5}, {"critical", 7}})}}));
  e.set("application_name", app);
  e.set("application_version", version);
  e.set("location_info", location);
  e.set("human_text", std::move(text));
  return Value(std::move(e));
}

}  // namespace

// ---------------------------------------------------------------- clock

std::string events_current_timestamp(const Value& stream_info) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00.00";
  if (video_file(stream_info)) {
    const Value v = stream_info.get("video_timestamp", Value(""));
    const std::string s = v.is_str() ? v.as_str() : fmt::str(v);
    return s.substr(0, 8);
  }
  return pipeline::format_timestamp_for_stream(top_level_stream_time(stream_info));
}

std::string events_start_timestamp(const Value& stream_info, Value& start) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00";
  if (settings_of(stream_info).get("is_video_chunk").truthy() || video_file(stream_info)) return "00:00:00";
  if (start.is_null()) start = Value(top_level_stream_time(stream_info));
  fmt::DateTime t = fmt::utc_from_epoch(start.as_real());
  t.minute = t.second = t.microsecond = 0;
  return fmt::strftime(t, "%Y:%m:%d %H:%M:%S");
}

std::string events_video_clock(double t) {
  if (!std::isfinite(t)) value_error("cannot convert float " + fmt::num(t) + " to integer");
  if (t < 0) t = 0;
  double hours = std::floor(t / 3600.0);
  std::int64_t minutes = static_cast<std::int64_t>(std::floor(std::fmod(t, 3600.0) / 60.0));
  std::string sec = fmt::format(std::fmod(t, 60.0), "06.2f");
  if (sec == "060.00") {
    sec = "000.00";
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    hours += 1.0;
  }
  return pipeline::whole_number_text(hours) + ":" + fmt::format(minutes, "02d") + ":" + sec;
}

namespace {

// The first `n` characters (code points) of a text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen++ == n) break;
  }
  return s.substr(0, i);
}

}  // namespace

std::string toplevel_current_timestamp(const Value& stream_info, bool precision) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00.00";
  if (video_file(stream_info)) {
    const Value v = stream_info.get("video_timestamp", Value(""));
    if (!v.is_str()) type_error(std::string("'") + v.type_name() + "' object is not subscriptable");
    return first_chars(v.as_str(), 8);
  }
  if (precision) return pipeline::precise_now();
  return pipeline::format_timestamp_for_stream(top_level_stream_time(stream_info));
}

std::string toplevel_start_timestamp(const Value& stream_info, bool precision, Value& start) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00";
  if (video_file(stream_info)) return "00:00:00";
  if (precision) return pipeline::precise_now();
  if (start.is_null()) start = Value(top_level_stream_time(stream_info));
  fmt::DateTime t = fmt::utc_from_epoch(start.as_real());
  t.minute = t.second = t.microsecond = 0;
  return fmt::strftime(t, "%Y:%m:%d %H:%M:%S");
}

// ---------------------------------------------------------------- texts

List FamilyUseCase::generate_insights(const Value& summary, const Value& config) const {
  pipeline::require_map(summary, "summary");
  const Value per = summary.get("per_category_count", Value(Map{}));
  const Value total = summary.get("total_count", Value(0));
  List out;
  if (total.is_numeric() && total.as_real() == 0.0) {
    out.push_back(Value("No detections in the scene"));
    return out;
  }
  out.push_back(Value("EVENT: Detected " + fmt::str(total) + "  in the scene"));
  const Value ac = field_of(config, "alert_config");
  const Value ct = ac.truthy() ? field_of(ac, "count_thresholds") : Value();
  if (ct.truthy() && ct.is_map()) {
    const Value* cap = ct.find("all");
    if (cap && !cap->is_null()) {
      // A capacity of 0 or less has no share to show: the scene counts as full.
      const double pct = cap->as_real() > 0 ? total.as_real() / cap->as_real() * 100.0 : 100.0;
      std::string head = congestion(pct);
      head = head == "Heavy" ? "INTENSITY:  Heavy congestion in the scene ("
                             : "INTENSITY: " + head + " congestion in the scene (";
      out.push_back(Value(head + fmt::format(pct, ".1f") + "% of capacity)"));
    }
  }
  const Value& display = d_.category_display;
  for (const auto& [cat, n] : per.as_map()) {
    const Value* shown = display.is_map() ? display.find(cat) : nullptr;
    out.push_back(Value(fmt::str(shown ? *shown : cat) + ":" + fmt::str(n)));
  }
  return out;
}

std::string FamilyUseCase::generate_summary_text(const Value& summary, const Value& alerts) const {
  pipeline::require_map(summary, "summary");
  pipeline::require_list(alerts, "alerts");
  const Value total = summary.get("total_count", Value(0));
  const Value per = summary.get("per_category_count", Value(Map{}));
  std::string t;
  auto line = [&t](const std::string& s) {
    if (!t.empty()) t += '\n';
    t += s;
  };
  if (total.as_real() > 0) {
    line(fmt::str(total) + " detections");
    if (per.truthy()) {
      line("detections:");
      for (const auto& [cat, n] : per.as_map()) line("\t" + fmt::str(cat) + ":" + fmt::str(n));
    }
  } else {
    line("No  detections");
  }
  line("Total detections: " + fmt::str(sum_of(summary.get("total_counts", Value(Map{})))));
  if (!alerts.as_list().empty()) line(std::to_string(alerts.as_list().size()) + " alert(s)");
  return t;
}

List FamilyUseCase::generate_events(const Value& counting_summary, const Value& alerts, const Value& config,
                                    const Value& frame_number, const Value& stream_info) const {
  pipeline::require_map(counting_summary, "counting_summary");
  pipeline::require_list(alerts, "alerts");
  if (!frame_number.is_null() && !frame_number.is_int()) pipeline::bad_argument("frame_number", "int", frame_number);
  pipeline::require_map_or_null(stream_info, "stream_info");
  const Value total = counting_summary.get("total_count", Value(0));
  const Value ac = field_of(config, "alert_config");
  const Value ct = ac.truthy() ? field_of(ac, "count_thresholds") : Value();
  const bool configured = ct.truthy();
  double capacity = 15.0;
  if (configured && ct.is_map())
    if (const Value* all = ct.find("all")) capacity = all->as_real();

  List events;
  if (total.as_real() > 0) {
    std::string level;
    double raw;
    if (configured) {
      // A capacity of 0 or less never divides: any detection is at the top of the scale.
      raw = capacity > 0 ? std::min(10.0, total.as_real() / capacity * 10.0) : 10.0;
      level = raw >= 7 ? "critical" : raw >= 5 ? "warning" : "info";
    } else if (total.as_real() > 25) {
      level = "critical", raw = 9.0;
    } else if (total.as_real() > 15) {
      level = "warning", raw = 7.0;
    } else {
      level = "info", raw = std::min(10.0, total.as_real() / 3.0);
    }
    events.push_back(event(Value(d_.events.event_type), Value(level), fmt::round_half_even(raw, 1),
                           Value(d_.events.application_name), d_.events.application_version, Value(),
                           "EVENTS DETECTED:\n    - " + fmt::str(total) + "  detected [INFO]"));
  }
  std::string text;
  if (configured || !d_.events.congestion_without_config) {
    const double pct = capacity > 0 ? total.as_real() / capacity * 100.0 : 0.0;
    text = std::string("ALERT: ") + congestion(pct) + " congestion in the scene";
  } else {
    const double n = total.as_real();
    text = n > 15 ? "ALERT: Heavy congestion in the scene"
           : n == 1 ? "ALERT: Low congestion in the scene"
                    : "ALERT: Moderate congestion in the scene";
  }
  for (const auto& a : alerts.as_list()) {
    if (!a.is_map()) type_error(std::string("alert must be a dict, got ") + a.type_name());
    events.push_back(event(a.get("type", Value("congestion_alert")), a.get("severity", Value("warning")), 8.0,
                           Value("Congestion Alert System"), d_.events.application_version, a.get("zone"),
                           wall_stamp() + " : " + text));
  }
  Map container;
  container.set(frame_number.is_null() ? std::string("current_frame") : fmt::str(frame_number),
                Value(std::move(events)));
  return List{Value(std::move(container))};
}

List FamilyUseCase::generate_event_tracking_stats(const Value& counting_summary, const Value& insights,
                                                  const Value& summary, const Value& /*config*/,
                                                  const Value& frame_number, const Value& stream_info) {
  pipeline::require_map(counting_summary, "counting_summary");
  if (!(d_.events.null_insights_summary && insights.is_null())) pipeline::require_list(insights, "insights");
  if (!(d_.events.null_insights_summary && summary.is_null())) pipeline::require_str(summary, "summary");
  if (!frame_number.is_null() && !frame_number.is_int()) pipeline::bad_argument("frame_number", "int", frame_number);
  pipeline::require_map_or_null(stream_info, "stream_info");

  const std::string key = frame_number.is_null() ? std::string("current_frame") : fmt::str(frame_number);
  const Value total = counting_summary.get("total_count", Value(0));
  const Value totals = counting_summary.get("total_counts", Value(Map{}));
  const Value per = counting_summary.get("per_category_count", Value(Map{}));
  const Value detections = counting_summary.get("detections", Value(List{}));
  const Value track_info = get_track_ids_info(detections);
  const std::string current = get_current_timestamp_str(stream_info);
  const std::string start = get_start_timestamp_str(stream_info);

  std::string t = "CURRENT FRAME @ " + current + ":";
  auto line = [&t](const std::string& s) { t += "\n" + s; };
  if (total.as_real() > 0) {
    line("\t- " + count_phrase(per) + " detected");
  } else {
    line("\t- No detections");
  }
  line("");
  line("TOTAL SINCE " + start + ":");
  line(d_.texts.total_detected + fmt::str(sum_of(totals)));
  if (totals.truthy())
    for (const auto& [cat, n] : totals.as_map())
      if (n.as_real() > 0) line("\t- " + fmt::str(cat) + ": " + fmt::str(n));

  Value reported = detections;
  if (d_.events.reported_detections) {
    List out;
    ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
    for (const auto& det : detections.as_list()) {
      check_interrupts();
      if (!det.is_map()) type_error(std::string("detection must be a dict, got ") + det.type_name());
      const Map& m = det.as_map();
      Map r;
      r.set("category", m.get("category"));
      r.set("confidence", m.get("confidence"));
      r.set("bounding_box", m.get("bounding_box"));
      r.set("track_id", m.get("track_id"));
      r.set("frame_id", m.get("frame_id"));
      const Value* masks = m.find("masks");
      const Value* mask = m.find("mask");
      r.set("masks", masks ? *masks : mask ? *mask : Value(List{}));
      out.push_back(Value(std::move(r)));
    }
    reported = Value(std::move(out));
  }
  Map rec;
  rec.set("type", d_.events.stats_type);
  rec.set("category", category);
  rec.set("count", total);
  rec.set("insights", insights);
  rec.set("summary", summary);
  rec.set("timestamp", wall_stamp());
  rec.set("human_text", t);
  rec.set("track_ids_info", track_info);
  rec.set("global_frame_offset", global_frame_offset);
  rec.set("local_frame_id", key);
  rec.set("detections", reported);
  Map container;
  container.set(key, Value::list({Value(std::move(rec))}));
  return List{Value(std::move(container))};
}

ResultPtr FamilyUseCase::finish_events(const Value& data, Value counting_summary, const List& working,
                                       const Value& config, const Value& frame_number, const Value& stream_info,
                                       ProcessingContext* ctx, const Value& ctx_value) {
  ReleaseOnInterrupt hand_over_summary(counting_summary);
  const Value general = utils::calculate_counting_summary(data);
  const Value insights(generate_insights(counting_summary, config));
  const Value alerts(check_alerts(counting_summary, frame_number, config));
  Value predictions = extract_predictions(Value(working));
  ReleaseOnInterrupt hand_over_predictions(predictions);
  const std::string summary = generate_summary_text(counting_summary, alerts);
  const List events = generate_events(counting_summary, alerts, config, frame_number, stream_info);
  const List stats = generate_event_tracking_stats(counting_summary, insights, Value(summary), config, frame_number,
                                                   stream_info);
  after_step(Step::Reports, counting_summary, Value(events), config);
  ctx->mark_completed();
  Map out;
  out.set("counting_summary", counting_summary);
  out.set("general_counting_summary", general);
  out.set("alerts", alerts);
  out.set("total_detections", counting_summary.get("total_count", Value(0)));
  out.set("events", events.front());
  out.set("tracking_stats", stats.front());
  ResultPtr r = create_result(Value(std::move(out)), name, category, ctx_value);
  after_event_reports(insights, alerts, predictions, summary, events, stats, r->data);
  r->summary = Value(summary);
  r->insights = insights.as_list();
  r->predictions = predictions;
  return r;
}

}  // namespace orv::family
