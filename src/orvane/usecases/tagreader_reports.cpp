// Plate reading's texts and reports: the plate texts of detections, plate counts, tracking
// statistics, summary and the clocks of their stamps.
#include "orvane/usecases/tagreader.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/tagreader_detail.hpp"

namespace orv::usecases {

// ---------------------------------------------------------------- plate texts

Value LicensePlateMonitorUseCase::update_detections_with_ocr(const Value& detections,
                                                             const Value& ocr_analysis) const {
  pipeline::require_list(detections, "detections");
  pipeline::require_list(ocr_analysis, "ocr_analysis");
  Map texts;  // track id or box key -> plate text
  for (const Value& rec : ocr_analysis.as_list()) {
    const Map& r = det_map(rec);
    const Value* text = r.find("plate_text");
    if (!non_empty(text)) continue;
    const Value track = r.get("track_id");
    const Value* bbox = r.find("bbox");
    if (!track.is_null()) {
      texts.set(track, *text);
    } else if (non_empty(bbox)) {
      texts.set(box_key(*bbox), *text);
    }
    ORV_DEBUG(logger, "OCR record: track_id=" + fmt::str(track) + ", plate_text=" + fmt::str(*text) +
                          ", bbox=" + fmt::str(bbox ? *bbox : Value()));
  }
  Value out = detections;
  for (Value& det : out.mut_list()) {
    const Map& m = det_map(det);
    const Value track = m.get("track_id");
    const Value* bb = m.find("bounding_box");
    const Value* b = m.find("bbox");
    Value key;
    if (non_empty(bb) || non_empty(b)) key = box_key(bb ? *bb : *b);
    Value text;
    if (const Value* t = track.is_null() ? nullptr : texts.find(track)) {
      text = *t;
    } else if (!key.is_null() && key.size() > 0) {
      if (const Value* t2 = texts.find(key)) text = *t2;
    }
    ORV_DEBUG(logger, "Detection track_id=" + fmt::str(track) + ", bbox=" + fmt::str(bb ? *bb : Value()) +
                          ": Assigned plate_text=" + fmt::str(text));
    det.mut_map().set("plate_text", text);
  }
  return out;
}

namespace {

// A partial read: one text held in the other.
bool holds(const std::string& a, const std::string& b) {
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

}  // namespace

int LicensePlateMonitorUseCase::PlateSighting::plate() const {
  int best = -1;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (reads[i] > 0 && (best < 0 || reads[i] > reads[best])) best = static_cast<int>(i);
  return best;
}

void LicensePlateMonitorUseCase::read_plate(PlateTrack& track, const std::string& text, const Value& track_id) {
  const std::int64_t now = plate_calls_;
  if (track.sightings.empty()) track.sightings.push_back(PlateSighting{{}, {}, now, now});
  PlateSighting* car = &track.sightings.back();
  const int plate = car->plate();
  // The text read, or a text that holds it or that it holds: the car's plate first.
  int at = -1;
  const int n = static_cast<int>(car->texts.size());
  for (int i = 0; i < n && at < 0; ++i)
    if (car->texts[i] == text) at = i;
  if (at < 0 && plate >= 0 && holds(car->texts[plate], text)) at = plate;
  for (int i = 0; i < n && at < 0; ++i)
    if (holds(car->texts[i], text)) at = i;
  if (at < 0) {
    at = n;
    car->texts.push_back(text);
    car->reads.push_back(0);
    track.since.push_back(0);
    track.since_first.push_back(now);
  } else if (code_points(Value(text)) > code_points(Value(car->texts[at]))) {
    car->texts[at] = text;
  }
  ++car->reads[at];
  car->last = now;
  if (at == plate) {
    std::fill(track.since.begin(), track.since.end(), 0);
  } else if (track.since[at]++ == 0) {
    track.since_first[at] = now;
  }
  // Read steadily since the car's plate was last read, and that plate read steadily before:
  // the next car.
  if (at != plate && plate >= 0 && track.since[at] == kSteadyReads && car->reads[plate] >= kSteadyReads) {
    car->reads[at] -= kSteadyReads;
    car->last = track.since_first[at] - 1;
    PlateSighting next{{car->texts[at]}, {kSteadyReads}, track.since_first[at], now};
    track.sightings.push_back(std::move(next));  // car is left behind here
    track.since.assign(1, 0);
    track.since_first.assign(1, now);
    ORV_DEBUG(logger, "track_id=" + fmt::str(track_id) + " reads another plate: " + text);
  }
  const PlateSighting& seen = track.sightings.back();
  const std::string& shown = seen.texts[seen.plate()];
  Value& kept = tracked_plate_texts[track_id];
  if (!kept.is_str() || kept.as_str() != shown) {
    kept = Value(shown);
    plates_changed_ = true;
    ORV_DEBUG(logger, "Updated track_id=" + fmt::str(track_id) + " with new longest plate_text=" + shown);
  }
}

void LicensePlateMonitorUseCase::update_plate_texts(const Value& detections) {
  pipeline::require_list(detections, "detections");
  ++plate_calls_;
  bool read = false;
  for (const Value& det : detections.as_list()) {
    const Map& m = det_map(det);
    const Value* text = m.find("plate_text");
    const Value track = m.get("track_id");
    if (!non_empty(text) || track.is_null()) continue;
    if (!text->is_str()) code_points(*text);  // refuses a text that is not one
    Value& index = plate_track_index_[track];
    if (index.is_null()) {
      index = Value(static_cast<std::int64_t>(plate_tracks_.size()));
      plate_tracks_.emplace_back();
    }
    read_plate(plate_tracks_[static_cast<std::size_t>(index.as_int())], text->as_str(), track);
    read = true;
    ORV_DEBUG(logger, "Added plate_text=" + fmt::str(*text) + " for track_id=" + fmt::str(track) + " to seen texts");
  }
  if (read) refresh_distinct_plates();
}

void LicensePlateMonitorUseCase::refresh_distinct_plates() {
  // Without a plate held in another, the plates are the distinct texts and change only with them.
  if (!plates_changed_ && held_in_.empty()) return;
  // Each car's plate with the calls it was read on; equal plates are one.
  struct Plate {
    std::string_view text;
    std::size_t length;  // code points
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    bool kept = true;
  };
  std::vector<Plate> plates;
  std::unordered_map<std::string_view, std::size_t> at;
  for (const PlateTrack& track : plate_tracks_)
    for (const PlateSighting& car : track.sightings) {
      const int p = car.plate();
      if (p < 0) continue;
      const std::string& text = car.texts[p];
      auto [it, added] = at.try_emplace(text, plates.size());
      if (added) plates.push_back({text, code_points(Value(text)), {}});
      plates[it->second].seen.emplace_back(car.first, car.last);
    }
  if (plates_changed_) {
    held_in_.clear();
    for (const Plate& longer : plates)
      for (std::size_t from = 0; from < longer.text.size(); ++from)
        for (std::size_t n = 1; from + n <= longer.text.size() && n < longer.text.size(); ++n)
          if (at.count(longer.text.substr(from, n))) held_in_[std::string(longer.text.substr(from, n))].emplace_back(longer.text);
    plates_changed_ = false;
  }
  // Longest first: a plate held in a kept longer one is a partial read of that car, unless the
  // two were read at the same time (two cars side by side).
  std::vector<std::size_t> order(plates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return plates[a].length > plates[b].length; });
  auto together = [](const Plate& a, const Plate& b) {
    for (const auto& [f1, l1] : a.seen)
      for (const auto& [f2, l2] : b.seen)
        if (f1 <= l2 && f2 <= l1) return true;
    return false;
  };
  distinct_plates_.clear();
  for (std::size_t i : order) {
    Plate& plate = plates[i];
    if (const auto h = held_in_.find(std::string(plate.text)); h != held_in_.end())
      for (const std::string& longer : h->second) {
        const Plate& l = plates[at.at(longer)];
        if (l.kept && !together(l, plate)) plate.kept = false;
      }
    if (plate.kept) distinct_plates_.emplace_back(plate.text);
  }
  std::sort(distinct_plates_.begin(), distinct_plates_.end());
}

Value LicensePlateMonitorUseCase::count_plate_categories(const Value& detections) const {
  pipeline::require_list(detections, "detections");
  Map counts, seen;  // category -> count; category -> {unique key: true}
  List valid;
  for (const Value& det : detections.as_list()) {
    const Map& m = det_map(det);
    if (!m.contains("category") || !m.contains("confidence") || !m.contains("bounding_box")) {
      logger.warning("Skipping invalid detection: " + fmt::str(det));
      continue;
    }
    const Value& cat = m.at("category");
    const Value track = m.get("track_id");
    const Value key = track.is_null() ? box_key(m.at("bounding_box")) : track;
    Value& keys = seen[cat];
    if (!keys.is_map()) keys = Value(Map{});
    if (!keys.as_map().contains(key)) {
      keys.mut_map().set(key, Value(true));
      Value& n = counts[cat];
      n = Value(n.is_null() ? 1 : n.as_int() + 1);
    }
    Map e;
    e.set("bounding_box", m.at("bounding_box"));
    e.set("category", cat);
    e.set("confidence", m.at("confidence"));
    e.set("track_id", track);
    e.set("frame_id", m.get("frame_id"));
    e.set("masks", m.get("masks", Value(List{})));
    e.set("plate_text", m.get("plate_text"));
    valid.push_back(Value(std::move(e)));
  }
  ORV_DEBUG(logger, "Valid detections after filtering: " + std::to_string(valid.size()));
  std::int64_t total = 0;
  for (const auto& [cat, n] : counts) total += n.as_int();
  Map out;
  out.set("total_count", total);
  out.set("per_category_count", Value(std::move(counts)));
  out.set("detections", Value(std::move(valid)));
  return Value(std::move(out));
}

Value LicensePlateMonitorUseCase::get_total_plate_counts() const {
  Map out;
  out.set(kPlate, static_cast<std::int64_t>(distinct_plate_texts().size()));
  return Value(std::move(out));
}

// ---------------------------------------------------------------- reports

List LicensePlateMonitorUseCase::generate_plate_tracking_stats(const Value& counting_summary, const Value& alerts,
                                                               const Value& config, const Value& frame_number,
                                                               const Value& stream_info) {
  pipeline::require_map(counting_summary, "counting_summary");
  if (!frame_number.is_null() && !frame_number.is_int()) pipeline::bad_argument("frame_number", "int", frame_number);
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (!alerts.is_sequence() && alerts.truthy()) pipeline::bad_argument("alerts", "list", alerts);

  const Map& cs = counting_summary.as_map();
  const Value total = cs.get("total_count", Value(0));
  const Value per = cs.get("per_category_count", Value(Map{}));
  const Value totals = cs.get("total_counts", Value(Map{}));
  const Value dets = cs.get("detections", Value(List{}));
  pipeline::require_map(per, "per_category_count");
  pipeline::require_map(totals, "total_counts");
  if (!dets.is_sequence()) pipeline::bad_argument("detections", "list", dets);

  // Cumulative total: each distinct count once.
  Value sum(0);
  Map distinct;
  for (const auto& [cat, n] : totals.as_map()) {
    if (distinct.contains(n)) continue;
    distinct.set(n, Value(true));
    if (!n.is_numeric()) type_error(std::string("unsupported operand type(s) for +: 'int' and '") + n.type_name() + "'");
    sum = (sum.is_real() || n.is_real()) ? Value(sum.as_real() + n.as_real()) : Value(sum.as_int() + n.as_int());
  }

  const std::string current = get_current_timestamp_str(stream_info, false);
  const std::string start = get_start_timestamp_str(stream_info, false);
  const std::string precise = get_current_timestamp_str(stream_info, true);
  const std::string precise_start = get_start_timestamp_str(stream_info, true);
  const Value camera = get_camera_info_from_stream(stream_info);

  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":"};
  const bool any = positive(total);
  if (any) {
    std::vector<std::string> phrases;
    for (const auto& [cat, n] : per.as_map()) phrases.push_back(fmt::str(n) + " " + fmt::str(cat));
    std::string text;
    if (phrases.size() == 1) {
      text = phrases[0];
    } else if (!phrases.empty()) {
      for (std::size_t i = 0; i + 1 < phrases.size(); ++i) text += (i ? ", " : "") + phrases[i];
      text += ", and " + phrases.back();
    }
    lines.push_back("\t- " + text + " detected");
    Map retained;
    for (const Value& d : dets.as_list()) {
      const Value* t = det_map(d).find("plate_text");
      if (non_empty(t) && !retained.contains(*t)) retained.set(*t, Value(true));
    }
    if (!retained.empty()) {
      std::string joined;
      for (const auto& [t, _] : retained) joined += (joined.empty() ? "" : ", ") + fmt::str(t);
      lines.push_back("\t- License Plates: " + joined);
    }
  } else {
    lines.push_back("\t- No detections");
  }
  lines.push_back("");
  lines.push_back("TOTAL SINCE " + start + ":");
  lines.push_back("\t- Total Detected: " + fmt::str(sum));
  if (const std::vector<std::string> unique = distinct_plate_texts(); !unique.empty()) {
    lines.push_back("\t- Unique License Plates:");
    for (const auto& t : unique) lines.push_back("\t\t- " + t);
  }
  if (alerts.truthy()) {
    lines.push_back("Alerts: " + fmt::str(det_map(alerts.as_list().front()).get("settings", Value(Map{}))));
  } else {
    lines.push_back("Alerts: None");
  }
  std::string human;
  for (std::size_t i = 0; i < lines.size(); ++i) human += (i ? "\n" : "") + lines[i];

  List current_counts, total_counts, objects;
  for (const auto& [cat, n] : per.as_map())
    if (positive(n) || any) current_counts.push_back(create_count_object(cat, n));
  const bool any_total = positive(sum);
  for (const auto& [cat, n] : totals.as_map())
    if (positive(n) || any_total) total_counts.push_back(create_count_object(cat, n));
  for (const Value& d : dets.as_list()) {
    const Map& m = det_map(d);
    Value mask(List{});
    for (const char* k : {"masks", "segmentation", "mask"})
      if (const Value* v = m.find(k)) {
        mask = *v;
        break;
      }
    objects.push_back(create_detection_object(m.get("category", Value(kPlate)), m.get("bounding_box", Value(Map{})),
                                              mask, m.get("plate_text", Value(""))));
  }
  const Value settings = pipeline::alert_settings_list(attr(config, "alert_config"), case_type);
  Value reset = Value::list({Value::map(
      {{"interval_type", "daily"}, {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
  List out;
  out.push_back(create_tracking_stats(Value(std::move(total_counts)), Value(std::move(current_counts)),
                                      Value(std::move(objects)), Value(std::move(human)), camera,
                                      alerts.is_null() ? Value(List{}) : alerts, settings, reset, Value(precise),
                                      Value(precise_start)));
  return out;
}

List LicensePlateMonitorUseCase::generate_plate_summary(const Value& summary, const Value& incidents,
                                                        const Value& tracking_stats, const Value& business_analytics,
                                                        const Value& alerts) const {
  pipeline::require_map(summary, "summary");
  pipeline::require_list(incidents, "incidents");
  pipeline::require_list(tracking_stats, "tracking_stats");
  pipeline::require_list(business_analytics, "business_analytics");
  pipeline::require_list(alerts, "alerts");
  std::string text = "Application Name: " + case_type + "\nApplication Version: " + case_version;
  auto first_text = [](const Value& list, const char* dflt) {
    return fmt::str(det_map(list.as_list().front()).get("human_text", Value(dflt)));
  };
  if (incidents.size() > 0) text += "\nIncidents: \n\t" + first_text(incidents, "No incidents detected");
  if (tracking_stats.size() > 0)
    text += "\nTracking Statistics: \t" + first_text(tracking_stats, "No tracking statistics detected");
  if (business_analytics.size() > 0)
    text += "\nBusiness Analytics: \t" + first_text(business_analytics, "No business analytics detected");
  if (incidents.size() == 0 && tracking_stats.size() == 0 && business_analytics.size() == 0)
    text += "\nSummary: No Summary Data";
  return List{Value(std::move(text))};
}

// ---------------------------------------------------------------- clocks

std::string LicensePlateMonitorUseCase::format_timestamp(const Value& timestamp) {
  Value v = timestamp;
  if (v.is_numeric()) v = Value(fmt::strftime(v.as_real(), "%Y-%m-%d-%H:%M:%S.%f UTC"));
  if (!v.is_str()) return fmt::str(v);
  const std::string& s = v.as_str();
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  const std::string main = s.substr(0, dot), rest = s.substr(dot + 1);
  const std::size_t blank = rest.find(' ');
  std::string fraction = blank == std::string::npos ? rest : rest.substr(0, blank);
  const std::string suffix = blank == std::string::npos ? "" : rest.substr(blank);
  fraction = (fraction + "00").substr(0, 2);
  return main + "." + fraction + suffix;
}

std::string LicensePlateMonitorUseCase::get_current_timestamp_str(const Value& stream_info, bool precision,
                                                                  const Value& frame_id) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  pipeline::require_str_or_null(frame_id, "frame_id");
  if (host_prints()) {
    host_print("STREAM INFO-------------------------------");
    host_print(fmt::str(stream_info));
  }
  const pipeline::StreamMode mode = pipeline::stream_mode(stream_info);
  if (mode == pipeline::StreamMode::None) return "00:00:00.00";
  if (mode == pipeline::StreamMode::Video) {
    const Value chunk = stream_info.as_map().get("input_settings", Value(Map{})).get("stream_time", Value("NA"));
    if (host_prints()) host_print("CURRENTTTT TIME------------------------------- " + fmt::str(chunk));
    return format_timestamp(chunk);
  }
  if (precision) return pipeline::precise_now();
  return pipeline::format_timestamp_for_stream(pipeline::stream_time(stream_info));
}

std::string LicensePlateMonitorUseCase::get_start_timestamp_str(const Value& stream_info, bool /*precision*/) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00";
  const Value settings = stream_info.as_map().get("input_settings", Value(Map{}));
  if (!settings.is_map())
    attribute_error(std::string("'") + settings.type_name() + "' object has no attribute 'get'");
  const Value start_frame = settings.get("start_frame", Value("na"));
  if (start_timer.is_null() || (start_frame.is_numeric() && start_frame.as_real() == 1.0))
    start_timer = settings.get("stream_time", Value("NA"));
  return format_timestamp(start_timer);
}

std::string LicensePlateMonitorUseCase::plate_tracking_start_time() const {
  return tracking_start_time.is_null() ? "N/A" : format_timestamp(tracking_start_time);
}

}  // namespace orv::usecases
