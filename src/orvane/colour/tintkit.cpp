#include "orvane/colour/tintkit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orvane/colour/common.hpp"
#include "orvane/colour/kmeans.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"

namespace orv::colour::tintkit {

namespace {

const Logger& lg() {
  static const Logger l(kLoggerName);
  return l;
}

// Channel value of a cluster centre or mean as an 8-bit value: the fraction dropped.
int to_u8(double x) {
  if (!(x >= 0.0)) return 0;
  if (x >= 255.0) return 255;
  return static_cast<int>(x);
}

std::string hex_of(int r, int g, int b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

DominantColour triple(double r, double g, double b, double share) {
  const int R = to_u8(r), G = to_u8(g), B = to_u8(b);
  return {rgb_to_color_name(R, G, B), hex_of(R, G, B), share};
}

// The region as N rows of 3 values; raises when it cannot be read that way or holds a value that
// is not finite (no colour has it).
std::size_t pixel_rows(const Region& region) {
  if (!region.problem.empty()) raise("AttributeError", region.problem);
  if (region.values.size() % 3 != 0)
    value_error("cannot reshape array of size " + std::to_string(region.values.size()) + " into shape (3)");
  if (region.non_finite != std::string::npos) non_finite_error(region.values[region.non_finite], region.non_finite);
  return region.values.size() / 3;
}

}  // namespace

Colours colours_from_clusters(const std::vector<std::array<double, 3>>& centres, const int* labels, std::size_t n) {
  std::vector<std::size_t> counts(centres.size(), 0);
  for (std::size_t i = 0; i < n; ++i) ++counts[static_cast<std::size_t>(labels[i])];
  Colours out;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    if (counts[c] == 0) continue;
    out.push_back(triple(centres[c][0], centres[c][1], centres[c][2],
                         static_cast<double>(counts[c]) / static_cast<double>(n)));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DominantColour& a, const DominantColour& b) { return a.share > b.share; });
  return out;
}

namespace {

// Fixed state of OpenCV's generator for one call, the caller's state put back afterwards.
class CvRngScope {
 public:
  CvRngScope() : saved_(cv::theRNG().state) { cv::theRNG().state = 0x2545F4914F6CDD1DULL; }
  ~CvRngScope() { cv::theRNG().state = saved_; }

 private:
  std::uint64_t saved_;
};

// sRGB component (0..1) to linear light.
double linearise(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
double lab_f(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

}  // namespace

Value to_value(const Colours& colours) {
  List l;
  l.reserve(colours.size());
  for (const auto& c : colours) l.push_back(Value::tuple({Value(c.name), Value(c.hex), Value(c.share)}));
  return Value(std::move(l));
}

Region region_from_mat(const cv::Mat& image) {
  Region r;
  if (image.empty()) return r;
  const cv::Mat src = image.isContinuous() ? image : image.clone();
  cv::Mat flat = src.reshape(1, 1), f;
  flat.convertTo(f, CV_32F);
  r.values.assign(f.ptr<float>(), f.ptr<float>() + f.total());
  if (image.depth() == CV_32F || image.depth() == CV_64F || image.depth() == CV_16F) r.find_non_finite();
  return r;
}

void Region::find_non_finite() {
  const auto at = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
  non_finite = at == values.end() ? std::string::npos : static_cast<std::size_t>(at - values.begin());
}

Region unusable_region(std::string why) {
  Region r;
  r.problem = std::move(why);
  return r;
}

const std::vector<std::pair<std::string, std::array<int, 3>>>& canonical_colours() {
  static const std::vector<std::pair<std::string, std::array<int, 3>>> table = {
      {"brown", {150, 75, 0}},    {"red", {255, 0, 0}},      {"orange", {255, 165, 0}},
      {"yellow", {255, 255, 0}},  {"green", {0, 128, 0}},    {"lime", {191, 255, 0}},
      {"cyan", {0, 255, 255}},    {"blue", {0, 0, 255}},     {"purple", {128, 0, 128}},
      {"pink", {255, 192, 203}},  {"white", {255, 255, 255}}, {"grey", {128, 128, 128}},
      {"black", {0, 0, 0}},
  };
  return table;
}

std::array<double, 3> rgb_to_lab(double r, double g, double b) {
  const double R = linearise(r / 255.0), G = linearise(g / 255.0), B = linearise(b / 255.0);
  const double x = (0.412453 * R + 0.357580 * G + 0.180423 * B) / 0.95047;
  const double y = (0.212671 * R + 0.715160 * G + 0.072169 * B) / 1.0;
  const double z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

const std::vector<std::array<double, 3>>& canonical_lab() {
  static const std::vector<std::array<double, 3>> lab = [] {
    std::vector<std::array<double, 3>> v;
    for (const auto& [name, c] : canonical_colours()) v.push_back(rgb_to_lab(c[0], c[1], c[2]));
    return v;
  }();
  return lab;
}

std::string rgb_to_color_name(double r, double g, double b) {
  const auto lab = rgb_to_lab(r, g, b);
  const auto& names = canonical_colours();
  const auto& table = canonical_lab();
  double best = std::numeric_limits<double>::infinity();
  std::string name = "unknown";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double d0 = lab[0] - table[i][0], d1 = lab[1] - table[i][1], d2 = lab[2] - table[i][2];
    const double d = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    if (d < best) {
      best = d;
      name = names[i].first;
    }
  }
  return name;
}

bool kmeans_available() { return true; }

bool probe_kmeans() {
  lg().debug("sklearn successfully imported for color clustering");
  return kmeans_available();
}

Colours extract_kmeans(const Region& region, std::int64_t k) {
  const std::size_t n = pixel_rows(region);
  const KMeansResult km = kmeans3(region.values.data(), n, k);
  return colours_from_clusters(km.centres, km.labels.data(), n);
}

Colours extract_mean(const Region& region, std::int64_t) {
  try {
    if (region.problem.empty() && region.values.empty()) return {};
    const std::size_t n = pixel_rows(region);
    double s[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
      for (int j = 0; j < 3; ++j) s[j] += region.values[3 * i + j];
    return {triple(s[0] / n, s[1] / n, s[2] / n, 1.0)};
  } catch (const std::exception& e) {
    lg().error(std::string("Basic color extraction failed: ") + e.what() + ". Returning default.");
    return {{"unknown", "#808080", 1.0}};
  }
}

Colours extract_opencv(const Region& region, std::int64_t k) {
  try {
    const std::size_t n = pixel_rows(region);
    if (k < 1 || static_cast<std::uint64_t>(k) > n || k > std::numeric_limits<int>::max())
      value_error("kmeans needs 1 <= K <= N (N=" + std::to_string(n) + ", K=" + std::to_string(k) + ")");
    cv::Mat data(static_cast<int>(n), 3, CV_32F, const_cast<float*>(region.values.data()));
    cv::Mat labels, centres;
    {
      CvRngScope rng;
      cv::kmeans(data, static_cast<int>(k), labels, cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 10, 1.0),
                 10, cv::KMEANS_RANDOM_CENTERS, centres);
    }
    std::vector<std::array<double, 3>> cs(static_cast<std::size_t>(centres.rows));
    for (int c = 0; c < centres.rows; ++c)
      for (int j = 0; j < 3; ++j) cs[static_cast<std::size_t>(c)][j] = centres.at<float>(c, j);
    return colours_from_clusters(cs, labels.ptr<int>(), n);
  } catch (const std::exception& e) {
    lg().error(std::string("OpenCV color extraction failed: ") + e.what() + ". Using basic color analysis.");
    return extract_mean(region, k);
  }
}

Colours extract_major_colors(const Region& region, std::int64_t k, bool kmeans_first) {
  if (kmeans_first) {
    try {
      return extract_kmeans(region, k);
    } catch (const std::exception& e) {
      lg().warning(std::string("sklearn color extraction failed: ") + e.what() + ". Using OpenCV fallback.");
      return extract_opencv(region, k);
    }
  }
  lg().debug("Using OpenCV fallback method for color extraction");
  return extract_opencv(region, k);
}

Colours extract_major_colors(const cv::Mat& rgb, std::int64_t k) {
  return extract_major_colors(region_from_mat(rgb), k, kmeans_available());
}

// ------------------------------------------------------------------ video colour classifier

namespace {

const ClassifierParts& parts() {
  static const ClassifierParts p{kLoggerName, &VideoColorClassifier::crop_bbox,
                                 &VideoColorClassifier::format_timestamp,
                                 {"timestamp", "confidence", "track_id"}, true};
  return p;
}

}  // namespace

VideoColorClassifier::VideoColorClassifier(std::int64_t top_k_colors, double min_confidence)
    : VideoClassifierCore(parts(), top_k_colors, min_confidence) {}

std::string VideoColorClassifier::format_timestamp(double seconds) {
  return minutes_text(seconds, [](double rest) {
    if (rest < 0) rest += 60.0;
    return fmt::format(static_cast<std::int64_t>(rest), "02d");
  });
}

cv::Mat VideoColorClassifier::crop_bbox(const cv::Mat& image, const Value& bbox) {
  return crop_box(image, bbox, [](const Value&, const Map& m) {
    Corners c{};
    if (named_corners(m, {"x1", "y1", "x2", "y2"}, c)) return c;
    if (m.contains("x")) {  // corner and size
      const Value& x = m.at("x");
      const Value& y = m.at("y");
      return Corners{host_int(x), host_int(y), host_int(host_add(x, m.at("width"))),
                     host_int(host_add(y, m.at("height")))};
    }
    // No named form: the first four values in order.
    if (m.size() < 4) index_error("list index out of range");
    for (std::size_t i = 0; i < 4; ++i) c[i] = host_int(m.at_index(i).second);
    return c;
  });
}

bool VideoColorClassifier::take_detection(const Value& det, const cv::Mat& rgb, const std::string&,
                                          Detection& out) const {
  if (!det.is_map()) attribute_error(std::string("'") + det.type_name() + "' object has no attribute 'get'");
  return read_detection(det.as_map(), rgb, out);
}

CropColours VideoColorClassifier::colours_of(const cv::Mat& crop) const {
  const Colours colours = extract_major_colors(region_from_mat(crop), top_k_, kmeans_available());
  if (colours.empty()) return {to_value(colours), "unknown", 0.0};
  return {to_value(colours), colours.front().name, colours.front().share};
}

Value VideoColorClassifier::detailed_document() const {
  Map info;
  info.set("total_detections", Value(static_cast<std::int64_t>(detailed_.size())));
  info.set("processing_timestamp", Value(local_iso_now()));
  Map doc;
  doc.set("processing_info", Value(std::move(info)));
  doc.set("detections", Value(detailed_));
  return Value(std::move(doc));
}

void VideoColorClassifier::generate_summary_report(const std::string& output_path,
                                                   std::optional<double> fps) const {
  Map info;
  info.set("total_detections", Value(static_cast<std::int64_t>(detailed_.size())));
  info.set("fps", fps ? Value(*fps) : Value());
  info.set("processing_timestamp", Value(local_iso_now()));
  Map analysis_all, distribution;
  for (const auto& [category, colours_v] : summary_) {
    const Map& colours = colours_v.as_map();
    const std::int64_t total = category_total(colours);
    Map breakdown;
    Value dominant;
    const Value* best_colour = nullptr;
    std::int64_t best = -1;
    for (const auto& [c, list] : colours) {
      const auto n = static_cast<std::int64_t>(list.size());
      breakdown.set(c, Value(n));
      add_count(distribution, c, n);
      if (n > best) {
        best = n;
        best_colour = &c;
      }
    }
    if (best_colour) {
      const double pct = static_cast<double>(best) / static_cast<double>(total) * 100.0;
      dominant = Value::map({{"color", *best_colour}, {"count", Value(best)},
                             {"percentage", Value(fmt::round_half_even(pct, 2))}});
    }
    Map a;
    a.set("total_detections", Value(total));
    a.set("color_breakdown", Value(std::move(breakdown)));
    a.set("dominant_color", dominant);
    a.set("color_diversity", Value(static_cast<std::int64_t>(colours.size())));
    analysis_all.set(category, Value(std::move(a)));
  }
  Map doc;
  doc.set("processing_info", Value(std::move(info)));
  doc.set("category_color_analysis", Value(std::move(analysis_all)));
  doc.set("color_distribution", Value(std::move(distribution)));
  write_summary_document(output_path, Value(std::move(doc)), generate_insights);
}

List VideoColorClassifier::generate_insights(const Value& summary_report) {
  if (!summary_report.is_map()) bad_argument("summary_report", "dict", summary_report);
  const Map& s = summary_report.as_map();
  List out;
  const Value& total = s.at("processing_info").as_map().at("total_detections");
  out.push_back(Value("Processed " + fmt::str(total) + " total detections"));
  const Map& dist = s.at("color_distribution").as_map();
  if (!dist.empty()) {
    const Map::Entry* best = &dist.at_index(0);
    for (const auto& e : dist)
      if (e.second.as_real() > best->second.as_real()) best = &e;
    out.push_back(Value("Most common color across all categories: " + fmt::str(best->first) + " (" +
                        fmt::str(best->second) + " detections)"));
  }
  for (const auto& [category, analysis_v] : s.at("category_color_analysis").as_map()) {
    const Map& a = analysis_v.as_map();
    const std::string name = fmt::title(category_text(category));
    const Value& dom = a.at("dominant_color");
    if (!dom.is_null()) {
      const Map& dm = dom.as_map();
      out.push_back(Value(name + ": predominantly " + fmt::str(dm.at("color")) + " (" +
                          fmt::str(dm.at("percentage")) + "%)"));
    }
    const Value& div = a.at("color_diversity");
    if (div.as_real() > 5)
      out.push_back(Value(name + ": high color diversity (" + fmt::str(div) + " different colors)"));
  }
  return out;
}

}  // namespace orv::colour::tintkit
