// Video colour classifier naming the dominant colours of every detection from the 36 named
// colours, with a detailed results file and a colour summary report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "orvane/core/value.hpp"

namespace orv::colour::huechart {

inline constexpr const char* kLoggerName = "orvane_analytics.post_processing.usecases.color.huechart";

class VideoColorClassifier {
 public:
  explicit VideoColorClassifier(std::int64_t top_k_colors = 3, double min_confidence = 0.5);

  std::int64_t top_k_colors() const { return top_k_; }
  double min_confidence() const { return min_conf_; }
  // Detection records in processing order (ten keys each).
  const List& detailed_results() const { return detailed_; }
  // Category text -> colour name -> occurrence records (five keys each).
  const Map& summary_results() const { return summary_; }

  void reset();

  // Writes the video to a temporary file, walks it, writes both reports and returns their paths
  // (detailed, summary). The temporary file is always removed.
  std::pair<std::string, std::string> process_video_with_predictions(const std::string& video_bytes,
                                                                     const Value& predictions,
                                                                     const std::string& output_dir = "./output",
                                                                     std::optional<double> fps = std::nullopt);
  // Reads every frame, analyses those named by `predictions`; returns the frame rate used.
  double process_video_frames(const std::string& video_path, const Value& predictions,
                              std::optional<double> fps = std::nullopt);
  // A detection whose box or confidence cannot be read is skipped with a warning.
  void process_frame_detections(const cv::Mat& rgb_frame, const Value& detections, const std::string& frame_id,
                                double timestamp);
  static cv::Mat crop_bbox(const cv::Mat& image, const Value& bbox);
  void update_summary_data(const Value& detection_entry);
  // "MM:SS.ss"
  static std::string format_timestamp(double seconds);

  void save_detailed_results(const std::string& output_path) const;
  // Continuous runs of times (gaps of at most 2 seconds) as {"start", "end", "duration"} maps.
  static List calculate_time_intervals(const Value& timestamps);
  void generate_summary_report(const std::string& output_path, double fps) const;
  static List generate_insights(const Value& summary_report);

 private:
  std::int64_t top_k_;
  double min_conf_;
  List detailed_;
  Map summary_;
};

std::pair<std::string, std::string> process_video_with_huescan(const std::string& video_bytes,
                                                               const Value& predictions,
                                                               const std::string& output_dir = "./output",
                                                               std::int64_t top_k_colors = 3,
                                                               double min_confidence = 0.5,
                                                               std::optional<double> fps = std::nullopt);

}  // namespace orv::colour::huechart
