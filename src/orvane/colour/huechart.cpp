#include "orvane/colour/huechart.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "orvane/colour/common.hpp"
#include "orvane/colour/huegrid.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"

namespace orv::colour::huechart {

namespace {

const Logger& lg() {
  static const Logger l(kLoggerName);
  return l;
}

double number(const Value& v, const char* what) {
  if (!v.is_numeric())
    type_error(std::string(what) + " must be a number, not '" + v.type_name() + "'");
  return v.as_real();
}

// a - b for two numbers: ints stay ints.
Value difference(const Value& a, const Value& b) {
  if (!a.is_real() && !b.is_real()) return Value(a.as_int() - b.as_int());
  return Value(a.as_real() - b.as_real());
}

Value interval(const Value& start, const Value& end) {
  return Value::map({{"start", Value(VideoColorClassifier::format_timestamp(start.as_real()))},
                     {"end", Value(VideoColorClassifier::format_timestamp(end.as_real()))},
                     {"duration", round_value(difference(end, start), 2)}});
}

}  // namespace

VideoColorClassifier::VideoColorClassifier(std::int64_t top_k_colors, double min_confidence)
    : top_k_(top_k_colors), min_conf_(min_confidence) {}

void VideoColorClassifier::reset() {
  detailed_ = List();
  summary_ = Map();
}

std::string VideoColorClassifier::format_timestamp(double seconds) {
  if (!std::isfinite(seconds)) value_error("cannot convert float NaN or infinity to integer");
  const auto minutes = static_cast<std::int64_t>(std::floor(seconds / 60.0));
  const double rest = std::fmod(seconds, 60.0);
  return fmt::format(minutes, "02d") + ":" + fmt::format(rest, "05.2f");
}

cv::Mat VideoColorClassifier::crop_bbox(const cv::Mat& image, const Value& bbox) {
  if (!bbox.is_map()) bad_argument("bbox", "dict", bbox);
  const Map& m = bbox.as_map();
  std::int64_t x1, y1, x2, y2;
  if (m.contains("xmin")) {
    x1 = host_int(m.at("xmin"));
    y1 = host_int(m.at("ymin"));
    x2 = host_int(m.at("xmax"));
    y2 = host_int(m.at("ymax"));
  } else if (m.contains("x")) {
    const Value& x = m.at("x");
    const Value& y = m.at("y");
    const Value& w = m.at("width");
    const Value& h = m.at("height");
    x1 = host_int(x);
    y1 = host_int(y);
    x2 = host_int(host_add(x, w));
    y2 = host_int(host_add(y, h));
  } else {
    value_error("Unsupported bbox format: " + fmt::str(bbox));
  }
  x1 = std::max<std::int64_t>(0, x1);
  y1 = std::max<std::int64_t>(0, y1);
  x2 = std::min<std::int64_t>(image.cols, x2);
  y2 = std::min<std::int64_t>(image.rows, y2);
  if (x2 <= x1 || y2 <= y1) return cv::Mat();
  return image(cv::Range(static_cast<int>(y1), static_cast<int>(y2)),
               cv::Range(static_cast<int>(x1), static_cast<int>(x2)));
}

void VideoColorClassifier::update_summary_data(const Value& entry) {
  if (!entry.is_map()) bad_argument("detection_entry", "dict", entry);
  const Map& e = entry.as_map();
  const Value& category = e.at("category");
  const Value& colour = e.at("main_color");
  Map occ;
  for (const char* key : {"timestamp", "timestamp_formatted", "track_id", "confidence", "color_confidence"})
    occ.set(key, e.at(key));
  Value& colours = summary_[Value(category_text(category))];
  if (colours.is_null()) colours = Value(Map());
  Value& list = colours.mut_map()[colour.hashable() ? colour : Value(fmt::str(colour))];
  if (list.is_null()) list = Value(List());
  list.mut_list().push_back(Value(std::move(occ)));
}

void VideoColorClassifier::process_frame_detections(const cv::Mat& rgb_frame, const Value& detections,
                                                    const std::string& frame_id, double timestamp) {
  if (!detections.is_list()) bad_argument("detections", "list", detections);
  const List dets = detections.as_list();
  for (const Value& det : dets) {
    Value confidence(1.0), box, category("unknown"), track;
    cv::Mat crop;
    try {
      if (!det.is_map()) type_error(std::string("a detection must be a dict, not '") + det.type_name() + "'");
      const Map& d = det.as_map();
      if (const Value* c = d.find("confidence")) confidence = *c;
      if (less_than_real(confidence, min_conf_)) continue;
      if (const Value* b = d.find("bounding_box")) box = *b;
      else if (const Value* b2 = d.find("bbox")) box = *b2;
      if (const Value* c = d.find("category")) category = *c;
      else if (const Value* c2 = d.find("class")) category = *c2;
      if (const Value* t = d.find("track_id")) track = *t;
      else if (const Value* t2 = d.find("id")) track = *t2;
      if (box.is_null()) continue;
      crop = crop_bbox(rgb_frame, box);
    } catch (const HostError& e) {
      lg().warning("Skipping detection with unreadable box or confidence in frame " + frame_id + ": " +
                   e.what());
      continue;
    }
    if (crop.empty()) {
      lg().warning("Empty crop for bbox: " + fmt::str(box) + " in frame " + frame_id);
      continue;
    }
    const huegrid::NamedShares colours = huegrid::extract_major_colors(crop, top_k_);
    Map rec;
    rec.set("frame_id", Value(frame_id));
    rec.set("timestamp", Value(fmt::round_half_even(timestamp, 2)));
    rec.set("timestamp_formatted", Value(format_timestamp(timestamp)));
    rec.set("track_id", track);
    rec.set("category", category);
    rec.set("confidence", round_value(confidence, 3));
    rec.set("bbox", box);
    rec.set("major_colors", huegrid::to_value(colours));
    rec.set("main_color", Value(colours.empty() ? std::string("unknown") : colours.front().name));
    rec.set("color_confidence", Value(colours.empty() ? 0.0 : colours.front().confidence));
    Value record(std::move(rec));
    detailed_.push_back(record);
    update_summary_data(record);
  }
}

double VideoColorClassifier::process_video_frames(const std::string& video_path, const Value& predictions,
                                                  std::optional<double> fps) {
  if (!predictions.is_map()) bad_argument("predictions", "dict", predictions);
  cv::VideoCapture cap(video_path);
  if (!cap.isOpened()) value_error("Could not open video file: " + video_path);
  const double rate = usable_fps(fps ? *fps : cap.get(cv::CAP_PROP_FPS));
  const auto total = static_cast<std::int64_t>(cap.get(cv::CAP_PROP_FRAME_COUNT));
  lg().info("Processing video: " + std::to_string(total) + " frames at " + fmt::num(rate) + " FPS");
  const Map& preds = predictions.as_map();
  std::int64_t count = 0;
  cv::Mat frame, rgb;
  while (cap.read(frame) && !frame.empty()) {
    const std::string key = std::to_string(count);
    const double t = static_cast<double>(count) / rate;
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    if (const Value* dets = preds.find(std::string_view(key))) process_frame_detections(rgb, *dets, key, t);
    ++count;
    if (count % 100 == 0)
      lg().info("Processed " + std::to_string(count) + "/" + std::to_string(total) + " frames");
  }
  cap.release();
  lg().info("Completed processing " + std::to_string(count) + " frames");
  return rate;
}

void VideoColorClassifier::save_detailed_results(const std::string& output_path) const {
  std::unordered_set<std::string> frames;
  List categories;
  for (const Value& rec : detailed_) {
    const Value fid = rec.get("frame_id");
    frames.insert(fid.is_str() ? fid.as_str() : fmt::repr(fid));
    const Value cat = rec.get("category", Value("unknown"));
    if (std::find(categories.begin(), categories.end(), cat) == categories.end()) categories.push_back(cat);
  }
  Map meta;
  meta.set("generated_at", Value(local_iso_now()));
  meta.set("total_frames_processed", Value(static_cast<std::int64_t>(frames.size())));
  meta.set("total_detections", Value(static_cast<std::int64_t>(detailed_.size())));
  meta.set("detection_categories", Value(std::move(categories)));
  Map doc;
  doc.set("metadata", Value(std::move(meta)));
  doc.set("detections", Value(detailed_));
  write_report(output_path, Value(std::move(doc)));
  lg().info("Detailed results saved to " + output_path);
}

List VideoColorClassifier::calculate_time_intervals(const Value& timestamps) {
  if (!timestamps.is_list()) bad_argument("timestamps", "list", timestamps);
  List ts = timestamps.as_list();
  for (const Value& t : ts) number(t, "a timestamp");
  std::stable_sort(ts.begin(), ts.end(), [](const Value& a, const Value& b) { return a.as_real() < b.as_real(); });
  List out;
  if (ts.empty()) return out;
  Value start = ts[0], end = ts[0];
  for (std::size_t i = 1; i < ts.size(); ++i) {
    if (ts[i].as_real() - end.as_real() > 2.0) {
      out.push_back(interval(start, end));
      start = ts[i];
    }
    end = ts[i];
  }
  out.push_back(interval(start, end));
  return out;
}

void VideoColorClassifier::generate_summary_report(const std::string& output_path, double fps) const {
  Map meta;
  meta.set("generated_at", Value(local_iso_now()));
  meta.set("total_detections", Value(static_cast<std::int64_t>(detailed_.size())));
  meta.set("video_fps", Value(fps));
  meta.set("categories_detected", Value(summary_.keys()));

  Map analysis_all;
  Map totals;  // colour -> count over all categories, in order of first appearance
  for (const auto& [category, colours_v] : summary_) {
    const Map& colours = colours_v.as_map();
    std::int64_t total = 0;
    for (const auto& [c, occs] : colours) total += static_cast<std::int64_t>(occs.size());
    Map found;
    Value dominant;
    std::int64_t best = 0;
    List cat_ts;
    for (const auto& [colour, occs_v] : colours) {
      const List& occs = occs_v.as_list();
      const auto count = static_cast<std::int64_t>(occs.size());
      List ts;
      double conf_sum = 0.0;
      for (const Value& o : occs) {
        const Value& t = o.as_map().at("timestamp");
        number(t, "a timestamp");
        ts.push_back(t);
        cat_ts.push_back(t);
        conf_sum += number(o.as_map().at("color_confidence"), "a color confidence");
      }
      if (count > best) {
        best = count;
        dominant = colour;
      }
      List intervals = calculate_time_intervals(Value(ts));
      const auto [lo, hi] = std::minmax_element(ts.begin(), ts.end(), [](const Value& a, const Value& b) {
        return a.as_real() < b.as_real();
      });
      if (lo == ts.end()) value_error("min() arg is an empty sequence");
      Map entry;
      entry.set("count", Value(count));
      entry.set("percentage",
                Value(fmt::round_half_even(static_cast<double>(count) / static_cast<double>(total) * 100.0, 2)));
      entry.set("first_seen", Value(format_timestamp(lo->as_real())));
      entry.set("last_seen", Value(format_timestamp(hi->as_real())));
      entry.set("time_intervals", Value(std::move(intervals)));
      entry.set("average_confidence",
                Value(fmt::round_half_even(conf_sum / static_cast<double>(count), 3)));
      found.set(colour, Value(std::move(entry)));
      Value& tot = totals[colour];
      tot = Value((tot.is_null() ? 0 : tot.as_int()) + count);
    }
    Value range = Value::map({{"start", Value()}, {"end", Value()}});
    if (!cat_ts.empty()) {
      const auto [lo, hi] = std::minmax_element(cat_ts.begin(), cat_ts.end(), [](const Value& a, const Value& b) {
        return a.as_real() < b.as_real();
      });
      range = Value::map({{"start", Value(format_timestamp(lo->as_real()))},
                          {"end", Value(format_timestamp(hi->as_real()))},
                          {"duration_seconds", round_value(difference(*hi, *lo), 2)}});
    }
    Map a;
    a.set("total_detections", Value(total));
    a.set("colors_found", Value(std::move(found)));
    a.set("dominant_color", dominant);
    a.set("time_range", range);
    analysis_all.set(category, Value(std::move(a)));
  }

  std::int64_t grand = 0;
  std::vector<const Map::Entry*> order;
  for (const auto& e : totals) {
    grand += e.second.as_int();
    order.push_back(&e);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Map::Entry* a, const Map::Entry* b) { return a->second.as_int() > b->second.as_int(); });
  Map distribution;
  for (const Map::Entry* e : order) {
    const std::int64_t n = e->second.as_int();
    distribution.set(e->first, Value::map({{"count", Value(n)},
                                           {"percentage", Value(fmt::round_half_even(
                                                              static_cast<double>(n) / static_cast<double>(grand) * 100.0, 2))}}));
  }

  Map doc;
  doc.set("metadata", Value(std::move(meta)));
  doc.set("category_color_analysis", Value(std::move(analysis_all)));
  doc.set("time_intervals", Value(Map()));
  doc.set("color_distribution", Value(std::move(distribution)));
  Value report(std::move(doc));
  List insights = generate_insights(report);
  report.mut_map().set("insights", Value(std::move(insights)));
  write_report(output_path, report);
  lg().info("Summary report saved to " + output_path);
}

List VideoColorClassifier::generate_insights(const Value& summary_report) {
  if (!summary_report.is_map()) bad_argument("summary_report", "dict", summary_report);
  const Map& s = summary_report.as_map();
  const Map& analysis = s.at("category_color_analysis").as_map();
  const Map& dist = s.at("color_distribution").as_map();
  List out;
  if (!analysis.empty()) {
    const Map::Entry* best = nullptr;
    double best_total = 0.0;
    for (const auto& e : analysis) {
      const double t = number(e.second.as_map().at("total_detections"), "total_detections");
      if (!best || t > best_total) {
        best = &e;
        best_total = t;
      }
    }
    out.push_back(Value("Most frequently detected object: " + category_text(best->first) + " (" +
                        fmt::str(best->second.as_map().at("total_detections")) + " detections)"));
  }
  if (!dist.empty()) {
    const Map::Entry* best = nullptr;
    double best_count = 0.0;
    for (const auto& e : dist) {
      const double c = number(e.second.as_map().at("count"), "count");
      if (!best || c > best_count) {
        best = &e;
        best_count = c;
      }
    }
    out.push_back(Value("Most common color across all objects: " + category_text(best->first) + " (" +
                        fmt::str(best->second.as_map().at("percentage")) + "%)"));
  }
  for (const auto& [category, a_v] : analysis) {
    const Map& a = a_v.as_map();
    const Value& dom = a.at("dominant_color");
    if (!dom.truthy()) continue;
    const Value& pct = a.at("colors_found").as_map().at(dom).as_map().at("percentage");
    const std::string cat = category_text(category);
    out.push_back(Value(fmt::title(cat) + " objects are predominantly " + category_text(dom) + " (" +
                        fmt::str(pct) + "% of " + cat + " detections)"));
  }
  return out;
}

std::pair<std::string, std::string> VideoColorClassifier::process_video_with_predictions(
    const std::string& video_bytes, const Value& predictions, const std::string& output_dir,
    std::optional<double> fps) {
  if (!predictions.is_map()) bad_argument("predictions", "dict", predictions);
  make_dirs(output_dir);
  return with_temp_video(video_bytes, [&](const std::string& path) {
    const double rate = process_video_frames(path, predictions, fps);
    std::string detailed = join_path(output_dir, "detailed_color_results.json");
    save_detailed_results(detailed);
    std::string summary = join_path(output_dir, "color_summary_report.json");
    generate_summary_report(summary, rate);
    lg().info("Processing complete. Results saved to " + output_dir);
    return std::make_pair(detailed, summary);
  });
}

std::pair<std::string, std::string> process_video_with_huescan(const std::string& video_bytes,
                                                               const Value& predictions,
                                                               const std::string& output_dir,
                                                               std::int64_t top_k_colors, double min_confidence,
                                                               std::optional<double> fps) {
  VideoColorClassifier classifier(top_k_colors, min_confidence);
  return classifier.process_video_with_predictions(video_bytes, predictions, output_dir, fps);
}

}  // namespace orv::colour::huechart
