// Dominant colours of an image region named from 13 canonical colours, and the video colour
// classifier that turns a video and its per-frame detections into two JSON reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "orvane/colour/classifier_core.hpp"
#include "orvane/core/value.hpp"

namespace orv::colour::tintkit {

inline constexpr const char* kLoggerName = "orvane_analytics.post_processing.utils.tintkit";

// (name, hex, share of the region's pixels)
struct DominantColour {
  std::string name;
  std::string hex;
  double share = 0.0;
  bool operator==(const DominantColour&) const = default;
};
using Colours = std::vector<DominantColour>;
// A list of (name, hex, share) tuples.
Value to_value(const Colours& colours);

// A region as the extraction methods read it: its element values in row-major order, or the
// reason they cannot be read as numbers (a null or non-numeric region).
struct Region {
  std::vector<float> values;
  std::string problem;
  // Position of the first value that is NaN or infinite, looked for once where the values came
  // from reals (integers are all finite); npos when there is none.
  std::size_t non_finite = std::string::npos;
  // Sets non_finite from values: for a region made from reals.
  void find_non_finite();
};
Region region_from_mat(const cv::Mat& image);  // any depth and channel count
Region unusable_region(std::string why);

// The canonical colours in table order, and their CIE L*a*b* values (D65, 2 degrees).
const std::vector<std::pair<std::string, std::array<int, 3>>>& canonical_colours();
const std::vector<std::array<double, 3>>& canonical_lab();
// CIE L*a*b* of an sRGB colour given on the 0..255 scale.
std::array<double, 3> rgb_to_lab(double r, double g, double b);
// Nearest canonical name in L*a*b* (earlier entry on ties); "unknown" for a NaN channel.
std::string rgb_to_color_name(double r, double g, double b);

// Whether the k-means method is tried first. Settled at load; always available here.
bool kmeans_available();
// The load-time probe: logs that the clustering is available and returns kmeans_available().
bool probe_kmeans();

// One triple per cluster label that occurs, each built from its own cluster's centre (an empty
// cluster is left out and lends nothing to another), largest share first, ties in cluster order.
Colours colours_from_clusters(const std::vector<std::array<double, 3>>& centres, const int* labels, std::size_t n);

// Dominant colours, largest share first. Tries the k-means method (when `kmeans_first`), then
// OpenCV's k-means, then the mean colour; never fails for the region's content. A region holding
// a NaN or infinite value fails every stage, each naming the value, and gives the default triple.
Colours extract_major_colors(const Region& region, std::int64_t k = 3, bool kmeans_first = true);
// The same for an 8-bit RGB image (rows x columns x 3).
Colours extract_major_colors(const cv::Mat& rgb, std::int64_t k = 3);
// The stages: deterministic k-means (raises), OpenCV k-means (falls back to the mean colour),
// mean colour (falls back to the default triple).
Colours extract_kmeans(const Region& region, std::int64_t k);
Colours extract_opencv(const Region& region, std::int64_t k);
Colours extract_mean(const Region& region, std::int64_t k);

// Reads a video with its frame-keyed detections and writes "detailed_color_results.json" and
// "color_summary_report.json". Detection records have ten keys; summary entries are
// {"timestamp", "confidence", "track_id"}.
class VideoColorClassifier : public VideoClassifierCore {
 public:
  explicit VideoColorClassifier(std::int64_t top_k_colors = 3, double min_confidence = 0.5);

  // The box's part of the image (a view), or an empty Mat.
  static cv::Mat crop_bbox(const cv::Mat& image, const Value& bbox);
  // "MM:SS"
  static std::string format_timestamp(double seconds);

  void generate_summary_report(const std::string& output_path, std::optional<double> fps) const;
  static List generate_insights(const Value& summary_report);

 protected:
  bool take_detection(const Value& det, const cv::Mat& rgb, const std::string& frame_id,
                      Detection& out) const override;
  CropColours colours_of(const cv::Mat& crop) const override;
  Value detailed_document() const override;
  void write_summary(const std::string& path, std::optional<double> requested, double) const override {
    generate_summary_report(path, requested);
  }
};

}  // namespace orv::colour::tintkit
