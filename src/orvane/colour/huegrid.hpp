// Named colours by nearest distance in OpenCV's 8-bit L*a*b* encoding, and dominant named
// colours of an image region by k-means in that space.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "orvane/core/value.hpp"

namespace orv::colour::huegrid {

struct ColorInfo {
  std::string name;
  std::array<int, 3> rgb;
  std::array<int, 3> lab;  // 8-bit encoding: L*255/100, a*+128, b*+128
};

// The 36 named colours in scan order (earlier entries win ties).
const std::vector<ColorInfo>& palette();

// OpenCV's RGB -> Lab conversion of one 8-bit colour.
std::array<int, 3> rgb_to_lab(int r, int g, int b);
double lab_distance(const std::array<double, 3>& c1, const std::array<double, 3>& c2);
// Index of the nearest palette colour and its distance; index -1 and infinity when no distance
// compares (a NaN component).
std::pair<int, double> find_nearest_color(const std::array<double, 3>& lab);

// (name, coverage in percent, confidence)
struct NamedShare {
  std::string name;
  double coverage = 0.0;
  double confidence = 0.0;
  bool operator==(const NamedShare&) const = default;
};
using NamedShares = std::vector<NamedShare>;
Value to_value(const NamedShares& shares);

// Dominant named colours of an 8-bit RGB image (rows x columns x 3), largest coverage first.
// Clusters farther than 30 from their named colour or under 5 percent of the pixels are left
// out. An empty image gives an empty list; k < 1 is a ValueError.
NamedShares extract_major_colors(const cv::Mat& rgb, std::int64_t k = 3);

}  // namespace orv::colour::huegrid
