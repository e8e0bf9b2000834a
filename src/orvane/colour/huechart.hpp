// Video colour classifier naming the dominant colours of every detection from the 36 named
// colours, with a detailed results file and a colour summary report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "orvane/colour/classifier_core.hpp"
#include "orvane/core/value.hpp"

namespace orv::colour::huechart {

inline constexpr const char* kLoggerName = "orvane_analytics.post_processing.usecases.color.huechart";

// Detection records have ten keys; summary entries are the five keys "timestamp",
// "timestamp_formatted", "track_id", "confidence", "color_confidence".
class VideoColorClassifier : public VideoClassifierCore {
 public:
  explicit VideoColorClassifier(std::int64_t top_k_colors = 3, double min_confidence = 0.5);

  static cv::Mat crop_bbox(const cv::Mat& image, const Value& bbox);
  // "MM:SS.ss"
  static std::string format_timestamp(double seconds);

  // Continuous runs of times (gaps of at most 2 seconds) as {"start", "end", "duration"} maps.
  static List calculate_time_intervals(const Value& timestamps);
  void generate_summary_report(const std::string& output_path, double fps) const;
  static List generate_insights(const Value& summary_report);

 protected:
  // A detection whose box or confidence cannot be read is skipped with a warning.
  bool take_detection(const Value& det, const cv::Mat& rgb, const std::string& frame_id,
                      Detection& out) const override;
  CropColours colours_of(const cv::Mat& crop) const override;
  Value detailed_document() const override;
  void write_summary(const std::string& path, std::optional<double>, double used) const override {
    generate_summary_report(path, used);
  }
};

}  // namespace orv::colour::huechart
