// Plate reading's texts and reports: the plate texts of detections, plate counts, tracking
// statistics, summary and the clocks of their stamps.
#include "orvane/usecases/tagreader.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/tracker/config.hpp"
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

std::vector<std::string_view> LicensePlateMonitorUseCase::shown_plates() const {
  std::vector<std::string_view> out;
  out.reserve(plates.listed().size());
  bool moved = false;  // a plate shown in a form of its own, its place in the order maybe another
  for (const auto& [text, cars] : plates.listed()) {
    const std::string_view shown = glyphs.shown(text);
    moved |= shown.data() != text.data();
    out.push_back(shown);
  }
  if (moved) std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> LicensePlateMonitorUseCase::distinct_plate_texts() const {
  const std::vector<std::string_view> shown = shown_plates();
  return {shown.begin(), shown.end()};
}

Map LicensePlateMonitorUseCase::tracked_plate_texts() const {
  Map out = plates.tracked();
  if (glyphs.kept() == 0) return out;
  for (auto& [track, plate] : out)
    if (const std::string_view shown = glyphs.shown(plate.as_str()); shown.data() != plate.as_str().data())
      plate = Value(shown);
  return out;
}

void LicensePlateMonitorUseCase::read_plate_texts(const Value& detections, bool untracked,
                                                  const std::vector<std::int64_t>& sightings) {
  pipeline::require_list(detections, "detections");
  std::vector<PlateRead>& frame = glyphs.next_frame();
  const List& list = detections.as_list();
  const std::size_t reads = list.size(), sighted = sightings.size();
  const Value none;
  for (std::size_t i = 0; i < reads; ++i) {
    const Map& m = det_map(list[i]);
    const Value* text = m.find("plate_text");
    const Value* id = m.find("track_id");
    if (id) pipeline::require_id(*id);  // before the counter reads any of the frame
    const Value& track = id ? *id : none;
    const std::int64_t sighting = i < sighted ? sightings[i] : 0;
    // A track or sighting in view, unread: it goes on.
    auto unread = [&] {
      if (sighting != 0 || !track.is_null()) frame.push_back({track, std::string(), sighting});
    };
    if (!non_empty(text)) {
      unread();
      continue;
    }
    if (track.is_null() && !untracked) continue;
    if (!text->is_str()) code_points(*text);  // refuses a text that is not one
    frame.emplace_back(track, text->str_unchecked(), sighting);
    // A text that is nothing once blanks, hyphens and dots are set aside is no read.
    if (!glyphs.enter(frame)) {
      frame.pop_back();
      unread();
    }
  }
  for (std::size_t i = reads; i < sighted; ++i) frame.push_back({none, std::string(), sightings[i], false});
  // The plates the frame's tracks showed before it, for the log.
  const bool debug = logger.enabled(LogLevel::Debug);
  std::vector<std::string>& before = before_;
  if (debug)
    for (before.clear(); const PlateRead& r : frame) {
      const std::string* plate = plates.plate_of(r.track);
      before.push_back(plate ? *plate : std::string());
    }
  glyphs.end_frame(frame, plates.listed(), &plates);
  plates.read(frame);
  if (total_counts_of_ != plates.total()) {
    // In place, unless a caller holds the map still.
    if (total_counts_.is_map()) {
      *total_counts_.mut_map().find(kPlate) = Value(plates.total());
    } else {
      total_counts_ = total_counts(plates.total());
    }
    total_counts_of_ = plates.total();
  }
  if (!debug) return;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i].text.empty()) continue;
    const std::string* plate = plates.plate_of(frame[i].track);
    if (plate && *plate != before[i] &&
        std::find_if(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(i),
                     [&](const PlateRead& r) { return r.track == frame[i].track; }) == frame.begin() + static_cast<std::ptrdiff_t>(i))
      ORV_DEBUG(logger, "Updated track_id=" + fmt::str(frame[i].track) + " with new longest plate_text=" +
                            std::string(glyphs.shown(*plate)));
    ORV_DEBUG(logger, "Added plate_text=" + frame[i].text + " for track_id=" + fmt::str(frame[i].track) + " to seen texts");
  }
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

Value LicensePlateMonitorUseCase::total_counts(std::int64_t total) {
  Map out;
  out.set(kPlate, total);
  return Value(std::move(out));
}

Value LicensePlateMonitorUseCase::get_total_plate_counts() const {
  // Made anew by the read that changed the total (the map is shared copy-on-write).
  return total_counts_of_ == plates.total() ? total_counts_ : total_counts(plates.total());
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
  if (!plates.listed().empty()) {
    lines.push_back("\t- Unique License Plates:");
    for (const std::string_view text : shown_plates()) lines.push_back(std::string("\t\t- ").append(text));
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
