#include "orvane/colour/huegrid.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orvane/core/errors.hpp"

namespace orv::colour::huegrid {
namespace {

std::array<double, 3> d3(const std::array<int, 3>& a) { return {double(a[0]), double(a[1]), double(a[2])}; }

cv::Mat pixels(const std::vector<std::pair<int, cv::Vec3b>>& runs) {
  int n = 0;
  for (const auto& r : runs) n += r.first;
  cv::Mat m(1, n, CV_8UC3);
  int i = 0;
  for (const auto& [count, px] : runs)
    for (int j = 0; j < count; ++j) m.at<cv::Vec3b>(0, i++) = px;
  return m;
}

TEST(HueGrid, PaletteAndLabConversion) {
  EXPECT_EQ(rgb_to_lab(255, 255, 255), (std::array<int, 3>{255, 128, 128}));
  EXPECT_EQ(rgb_to_lab(0, 0, 0), (std::array<int, 3>{0, 128, 128}));
  EXPECT_EQ(rgb_to_lab(128, 128, 128), (std::array<int, 3>{137, 128, 128}));
  const auto& p = palette();
  ASSERT_EQ(p.size(), 36u);
  EXPECT_EQ(p.front().name, "red");
  EXPECT_EQ(p[13].name, "white");
  EXPECT_EQ(p[32].name, "denim");
  EXPECT_EQ(p.back().name, "magenta");
  for (const auto& c : p) EXPECT_EQ(c.lab, rgb_to_lab(c.rgb[0], c.rgb[1], c.rgb[2])) << c.name;
  EXPECT_DOUBLE_EQ(lab_distance({10, 0, 0}, {20, 0, 0}), 10.0);
  EXPECT_DOUBLE_EQ(lab_distance({20, 0, 0}, {10, 0, 0}), 10.0);
}

TEST(HueGrid, NearestColourAndTies) {
  EXPECT_EQ(find_nearest_color({255, 128, 128}), std::make_pair(13, 0.0));
  EXPECT_EQ(find_nearest_color({0, 128, 128}), std::make_pair(18, 0.0));
  const auto none = find_nearest_color({NAN, 128, 128});
  EXPECT_EQ(none.first, -1);
  EXPECT_TRUE(std::isinf(none.second));
  // A point midway between two palette colours with no third one nearer goes to the earlier.
  const auto& p = palette();
  int checked = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      const auto a = d3(p[i].lab), b = d3(p[j].lab);
      const std::array<double, 3> mid{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
      if (lab_distance(mid, a) != lab_distance(mid, b)) continue;
      const auto [index, dist] = find_nearest_color(mid);
      if (dist < lab_distance(mid, a)) continue;  // a third colour is nearer
      EXPECT_EQ(index, static_cast<int>(i)) << p[i].name << " / " << p[j].name;
      ++checked;
    }
  EXPECT_GT(checked, 0);
}

TEST(HueGrid, DominantColoursCoverageAndConfidence) {
  EXPECT_TRUE(extract_major_colors(cv::Mat(), 3).empty());
  EXPECT_EQ(extract_major_colors(pixels({{1, {255, 255, 255}}}), 3), (NamedShares{{"white", 100.0, 1.0}}));
  // Two pixels, k = 3: two clusters at most.
  EXPECT_EQ(extract_major_colors(pixels({{1, {255, 255, 255}}, {1, {0, 0, 0}}}), 3),
            (NamedShares{{"white", 50.0, 1.0}, {"black", 50.0, 1.0}}));
  // 1 of 20 pixels (5 %) stays, 1 of 21 (4.76 %) is left out.
  EXPECT_EQ(extract_major_colors(pixels({{19, {255, 255, 255}}, {1, {0, 0, 0}}}), 2),
            (NamedShares{{"white", 95.0, 1.0}, {"black", 5.0, 1.0}}));
  EXPECT_EQ(extract_major_colors(pixels({{20, {255, 255, 255}}, {1, {0, 0, 0}}}), 2),
            (NamedShares{{"white", 95.24, 1.0}}));
  // Thirds, and two clusters naming one colour.
  const auto thirds = extract_major_colors(pixels({{2, {0, 0, 255}}, {1, {255, 0, 0}}}), 2);
  EXPECT_EQ(thirds, (NamedShares{{"blue", 66.67, 1.0}, {"red", 33.33, 1.0}}));
  const auto whites = extract_major_colors(pixels({{5, {255, 255, 255}}, {5, {250, 250, 250}}}), 2);
  ASSERT_EQ(whites.size(), 2u);
  EXPECT_EQ(whites[0].name, "white");
  EXPECT_EQ(whites[1].name, "white");
  EXPECT_DOUBLE_EQ(whites[0].coverage, 50.0);
  EXPECT_LT(whites[1].confidence, 1.0);
  EXPECT_THROW(extract_major_colors(pixels({{3, {1, 2, 3}}}), 0), HostError);
}

TEST(HueGrid, ColourFarFromEveryNameIsLeftOut) {
  // Find an RGB colour well beyond the distance limit of 30 from all 36 names.
  cv::Vec3b far{0, 0, 0};
  double best = 0;
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) {
        const double d = find_nearest_color(d3(rgb_to_lab(r, g, b))).second;
        if (d > best) {
          best = d;
          far = cv::Vec3b(r, g, b);
        }
      }
  ASSERT_GT(best, 40.0);
  EXPECT_TRUE(extract_major_colors(pixels({{10, far}}), 3).empty());
}

}  // namespace
}  // namespace orv::colour::huegrid
