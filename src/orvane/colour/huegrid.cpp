#include "orvane/colour/huegrid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "orvane/colour/kmeans.hpp"
#include "orvane/core/errors.hpp"

namespace orv::colour::huegrid {

namespace {

// numpy's round(x, 2): scale, round half to even, scale back.
double round2(double x) { return std::nearbyint(x * 100.0) / 100.0; }

}  // namespace

std::array<int, 3> rgb_to_lab(int r, int g, int b) {
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(r, g, b)), lab;
  cv::cvtColor(px, lab, cv::COLOR_RGB2Lab);
  const cv::Vec3b v = lab.at<cv::Vec3b>(0, 0);
  return {v[0], v[1], v[2]};
}

const std::vector<ColorInfo>& palette() {
  static const std::vector<ColorInfo> table = [] {
    const std::vector<std::pair<const char*, std::array<int, 3>>> rgb = {
        {"red", {255, 0, 0}},          {"dark red", {139, 0, 0}},       {"brick", {203, 65, 84}},
        {"maroon", {128, 0, 0}},       {"pink", {255, 192, 203}},       {"hot pink", {255, 105, 180}},
        {"peach", {255, 229, 180}},    {"beige", {245, 245, 220}},      {"light tan", {210, 180, 140}},
        {"tan", {198, 144, 96}},       {"brown", {165, 42, 42}},        {"light brown", {181, 101, 29}},
        {"chocolate", {123, 63, 0}},   {"white", {255, 255, 255}},      {"light gray", {211, 211, 211}},
        {"gray", {128, 128, 128}},     {"dark gray", {64, 64, 64}},     {"charcoal", {54, 69, 79}},
        {"black", {0, 0, 0}},          {"yellow", {255, 255, 0}},       {"gold", {255, 215, 0}},
        {"orange", {255, 165, 0}},     {"dark orange", {255, 140, 0}},  {"green", {0, 128, 0}},
        {"lime", {0, 255, 0}},         {"olive", {128, 128, 0}},        {"teal", {0, 128, 128}},
        {"cyan", {0, 255, 255}},       {"sky blue", {135, 206, 235}},   {"light blue", {173, 216, 230}},
        {"blue", {0, 0, 255}},         {"navy", {0, 0, 128}},           {"denim", {21, 96, 189}},
        {"purple", {128, 0, 128}},     {"violet", {238, 130, 238}},     {"magenta", {255, 0, 255}},
    };
    std::vector<ColorInfo> v;
    v.reserve(rgb.size());
    for (const auto& [name, c] : rgb) v.push_back({name, c, rgb_to_lab(c[0], c[1], c[2])});
    return v;
  }();
  return table;
}

double lab_distance(const std::array<double, 3>& c1, const std::array<double, 3>& c2) {
  const double d0 = c1[0] - c2[0], d1 = c1[1] - c2[1], d2 = c1[2] - c2[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

std::pair<int, double> find_nearest_color(const std::array<double, 3>& lab) {
  double best = std::numeric_limits<double>::infinity();
  int index = -1;
  const auto& p = palette();
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double d = lab_distance(lab, {double(p[i].lab[0]), double(p[i].lab[1]), double(p[i].lab[2])});
    if (d < best) {
      best = d;
      index = static_cast<int>(i);
    }
  }
  return {index, best};
}

Value to_value(const NamedShares& shares) {
  List l;
  l.reserve(shares.size());
  for (const auto& s : shares) l.push_back(Value::tuple({Value(s.name), Value(s.coverage), Value(s.confidence)}));
  return Value(std::move(l));
}

NamedShares extract_major_colors(const cv::Mat& rgb, std::int64_t k) {
  if (rgb.empty()) return {};
  if (rgb.type() != CV_8UC3) value_error("extract_major_colors needs an 8-bit image with 3 channels");
  cv::Mat lab;
  cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
  const std::size_t n = lab.total();
  if (static_cast<std::int64_t>(n) < k) k = static_cast<std::int64_t>(n);
  if (k < 1)
    value_error("The 'n_clusters' parameter of KMeans must be an int in the range [1, inf). Got " +
                std::to_string(k) + " instead.");
  std::vector<float> pts;
  pts.reserve(3 * n);
  for (int r = 0; r < lab.rows; ++r) {
    const auto* row = lab.ptr<cv::Vec3b>(r);
    for (int c = 0; c < lab.cols; ++c)
      for (int j = 0; j < 3; ++j) pts.push_back(row[c][j]);
  }
  const KMeansResult km = kmeans3(pts.data(), n, k);
  std::vector<std::size_t> counts(km.centres.size(), 0);
  for (int l : km.labels) ++counts[static_cast<std::size_t>(l)];
  const auto& pal = palette();
  NamedShares out;
  for (std::size_t i = 0; i < km.centres.size(); ++i) {
    const auto [index, dist] = find_nearest_color(km.centres[i]);
    const double coverage = static_cast<double>(counts[i]) / static_cast<double>(n) * 100.0;
    const double confidence = std::max(0.0, 1.0 - dist / 40.0);
    if (!(dist <= 30.0) || coverage < 5.0 || index < 0) continue;
    out.push_back({pal[static_cast<std::size_t>(index)].name, round2(coverage), round2(confidence)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const NamedShare& a, const NamedShare& b) { return a.coverage > b.coverage; });
  return out;
}

}  // namespace orv::colour::huegrid
