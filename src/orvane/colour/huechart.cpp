#include "orvane/colour/huechart.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "orvane/colour/common.hpp"
#include "orvane/colour/huegrid.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"

namespace orv::colour::huechart {

namespace {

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

// The first entry whose map holds the largest number under `key`; null for an empty map.
const Map::Entry* largest(const Map& entries, const char* key) {
  const Map::Entry* best = nullptr;
  double best_value = 0.0;
  for (const auto& e : entries) {
    const double v = number(e.second.as_map().at(key), key);
    if (!best || v > best_value) {
      best = &e;
      best_value = v;
    }
  }
  return best;
}
const Map::Entry* largest(const Map&&, const char*) = delete;

const ClassifierParts& parts() {
  static const ClassifierParts p{
      kLoggerName, &VideoColorClassifier::crop_bbox, &VideoColorClassifier::format_timestamp,
      {"timestamp", "timestamp_formatted", "track_id", "confidence", "color_confidence"}, false};
  return p;
}

}  // namespace

VideoColorClassifier::VideoColorClassifier(std::int64_t top_k_colors, double min_confidence)
    : VideoClassifierCore(parts(), top_k_colors, min_confidence) {}

std::string VideoColorClassifier::format_timestamp(double seconds) {
  return minutes_text(seconds, [](double rest) { return fmt::format(rest, "05.2f"); });
}

cv::Mat VideoColorClassifier::crop_bbox(const cv::Mat& image, const Value& bbox) {
  return crop_box(image, bbox, [](const Value& box, const Map& m) -> Corners {
    if (!m.contains("x")) value_error("Unsupported bbox format: " + fmt::str(box));
    const Value& x = m.at("x");
    const Value& y = m.at("y");
    const Value& w = m.at("width");
    const Value& h = m.at("height");
    return {host_int(x), host_int(y), host_int(host_add(x, w)), host_int(host_add(y, h))};
  });
}

bool VideoColorClassifier::take_detection(const Value& det, const cv::Mat& rgb, const std::string& frame_id,
                                          Detection& out) const {
  try {
    if (!det.is_map()) type_error(std::string("a detection must be a dict, not '") + det.type_name() + "'");
    return read_detection(det.as_map(), rgb, out);
  } catch (const HostError& e) {
    log().warning("Skipping detection with unreadable box or confidence in frame " + frame_id + ": " + e.what());
    return false;
  }
}

CropColours VideoColorClassifier::colours_of(const cv::Mat& crop) const {
  const huegrid::NamedShares colours = huegrid::extract_major_colors(crop, top_k_);
  if (colours.empty()) return {huegrid::to_value(colours), "unknown", 0.0};
  return {huegrid::to_value(colours), colours.front().name, colours.front().confidence};
}

Value VideoColorClassifier::detailed_document() const {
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
  return Value(std::move(doc));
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
    const std::int64_t total = category_total(colours);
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
      add_count(totals, colour, count);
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
  write_summary_document(output_path, Value(std::move(doc)), generate_insights);
}

List VideoColorClassifier::generate_insights(const Value& summary_report) {
  if (!summary_report.is_map()) bad_argument("summary_report", "dict", summary_report);
  const Map& s = summary_report.as_map();
  const Map& analysis = s.at("category_color_analysis").as_map();
  const Map& dist = s.at("color_distribution").as_map();
  List out;
  if (const Map::Entry* best = largest(analysis, "total_detections")) {
    out.push_back(Value("Most frequently detected object: " + category_text(best->first) + " (" +
                        fmt::str(best->second.as_map().at("total_detections")) + " detections)"));
  }
  if (const Map::Entry* best = largest(dist, "count")) {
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

}  // namespace orv::colour::huechart
