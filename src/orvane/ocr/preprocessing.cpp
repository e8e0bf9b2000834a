#include "orvane/ocr/preprocessing.hpp"

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

#include "orvane/core/errors.hpp"

namespace orv::ocr {

Image ImagePreprocessor::preprocess(const cv::Mat& image, bool grayscale) const {
  if (image.depth() != CV_8U) type_error("image must hold uint8 pixels");
  const int ch = image.channels();
  if (ch != 1 && ch != 3 && ch != 4) value_error("image must have 1, 3 or 4 channels, got " + std::to_string(ch));
  Image out;
  if (!grayscale || ch == 1 || image.empty()) {
    out.mat = image.clone();
  } else {
    cv::cvtColor(image, out.mat, ch == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
  }
  return out;
}

namespace {

// Grey levels two regions must lie apart to be told apart.
constexpr double kMinGap = 40;

// Otsu's split of the grey levels lo..255 of a histogram: the threshold (levels above it are
// bright) and the gap between the means of the two sides; gap 0 when there is nothing to split.
struct Split {
  int threshold = 0;
  double gap = 0;
};

Split otsu(const std::array<double, 256>& hist, int lo) {
  double total = 0, sum = 0;
  for (int v = lo; v < 256; ++v) {
    total += hist[v];
    sum += v * hist[v];
  }
  Split best;
  double best_var = -1, w0 = 0, s0 = 0;
  for (int t = lo; t < 255; ++t) {
    w0 += hist[t];
    s0 += t * hist[t];
    const double w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const double m0 = s0 / w0, m1 = (sum - s0) / w1;
    const double var = w0 * w1 * (m1 - m0) * (m1 - m0);
    if (var > best_var) {
      best_var = var;
      best = {t, m1 - m0};
    }
  }
  return best;
}

// The panel among the regions brighter than the threshold (see plate_panel), or the whole crop.
cv::Rect panel_above(const cv::Mat& gray, int threshold) {
  const cv::Rect all(0, 0, gray.cols, gray.rows);
  cv::Mat bright;
  cv::threshold(gray, bright, threshold, 255, cv::THRESH_BINARY);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(bright, labels, stats, centroids, 4, CV_32S);
  auto rect_of = [&](int i) {
    return cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                    stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
  };
  auto area_of = [&](int i) { return stats.at<int>(i, cv::CC_STAT_AREA); };
  int best = 0;  // label 0 is the dark part
  for (int i = 1; i < n; ++i) {
    const cv::Rect r = rect_of(i);
    // A plate's background fills most of its own rectangle; characters take the rest.
    if (3 * r.width < gray.cols || 3 * r.height < gray.rows || 2 * area_of(i) < r.area()) continue;
    if (best == 0 || area_of(i) > area_of(best)) best = i;
  }
  if (best == 0) return all;
  cv::Rect panel = rect_of(best);
  if (4 * panel.area() < all.area()) return all;
  for (int i = 1; i < n; ++i) {
    if (i == best) continue;
    const cv::Rect r = rect_of(i);
    if ((r & panel) == panel) continue;  // a ring around the panel: a light body or border gap
    const int overlap = std::min(r.y + r.height, panel.y + panel.height) - std::max(r.y, panel.y);
    if (2 * r.height >= panel.height && 2 * overlap >= r.height && 2 * area_of(i) >= r.area()) panel |= r;
  }
  return panel;
}

}  // namespace

cv::Rect plate_panel(const cv::Mat& gray) {
  const cv::Rect all(0, 0, gray.cols, gray.rows);
  // Too small to hold a margin and a line of characters.
  if (gray.rows < 8 || gray.cols < 16) return all;
  std::array<double, 256> hist{};
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) ++hist[row[x]];
  }
  const Split first = otsu(hist, 0);
  if (first.gap < kMinGap) return all;
  const cv::Rect panel = panel_above(gray, first.threshold);
  if (panel != all) return panel;
  // Dark characters on a plate against a mid-grey body: the first split parts the characters
  // from the rest; a second one, among the bright levels, parts the plate from the body.
  const Split second = otsu(hist, first.threshold + 1);
  if (second.gap < kMinGap) return all;
  return panel_above(gray, second.threshold);
}

}  // namespace orv::ocr
