// The part of a video colour classifier that does not depend on how colours are named: the
// frame walk, detection reading, records, the per-category summary and the report files. A
// classifier derives from VideoClassifierCore and supplies the hooks below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"

namespace orv::colour {

// The colours named for one crop, as a detection record holds them.
struct CropColours {
  Value major_colors;      // the extractor's list
  std::string main_color;  // name of its first entry, or "unknown"
  double color_confidence = 0.0;
};

// The fields of one detection that a record is made from, and its crop of the frame.
struct Detection {
  Value confidence{1.0};
  Value box;
  Value category{"unknown"};
  Value track;
  cv::Mat crop;
};

// Box corners: left, top, right, bottom.
using Corners = std::array<std::int64_t, 4>;
// The corners under the four keys `names` as host ints; false when the box has no first key.
// KeyError when one of the others is missing.
bool named_corners(const Map& box, const std::array<const char*, 4>& names, Corners& out);
// The box's part of the image (a view) clamped to the image, or an empty Mat. The box is a map
// (TypeError otherwise) in the "xmin"/"ymin"/"xmax"/"ymax" form or one that `other_forms` reads.
cv::Mat crop_box(const cv::Mat& image, const Value& bbox, Corners (*other_forms)(const Value& bbox, const Map& box));

// "MM:" (whole minutes, at least two digits) followed by `seconds_part` of the seconds within
// the minute (the remainder of a division by 60, with the sign of `seconds`). ValueError for
// NaN or infinity.
std::string minutes_text(double seconds, std::string (*seconds_part)(double rest));

// Number of occurrence entries of one category (colour -> list of entries).
std::int64_t category_total(const Map& colours);
// counts[key] += n, a missing key counting 0.
void add_count(Map& counts, const Value& key, std::int64_t n);

// What a classifier fixes once: its logger, box forms, time text, the record keys copied (in
// this order) into an occurrence entry, and whether values without a JSON form are written as
// their text. One static instance per classifier.
struct ClassifierParts {
  const char* logger_name;
  cv::Mat (*crop_bbox)(const cv::Mat& image, const Value& bbox);
  std::string (*format_timestamp)(double seconds);
  std::vector<const char*> occurrence_keys;
  bool text_for_unwritable;
};

class VideoClassifierCore : public Guarded {
 public:
  VideoClassifierCore(const ClassifierParts& parts, std::int64_t top_k_colors, double min_confidence);
  virtual ~VideoClassifierCore() = default;
  VideoClassifierCore(const VideoClassifierCore&) = default;
  VideoClassifierCore(VideoClassifierCore&&) = default;
  VideoClassifierCore& operator=(const VideoClassifierCore&) = default;
  VideoClassifierCore& operator=(VideoClassifierCore&&) = default;

  std::int64_t top_k_colors() const { return top_k_; }
  double min_confidence() const { return min_conf_; }
  // Detection records in processing order (ten keys each).
  const List& detailed_results() const { return detailed_; }
  // Category text -> colour name -> list of occurrence entries.
  const Map& summary_results() const { return summary_; }

  void reset();

  // Writes the video to a temporary file, walks it, writes both reports and returns their paths
  // (detailed, summary). The temporary file is always removed.
  std::pair<std::string, std::string> process_video_with_predictions(const std::string& video_bytes,
                                                                     const Value& predictions,
                                                                     const std::string& output_dir = "./output",
                                                                     std::optional<double> fps = std::nullopt);
  // Reads every frame, analyses those named by `predictions` (a map); returns the frame rate used.
  double process_video_frames(const std::string& video_path, const Value& predictions,
                              std::optional<double> fps = std::nullopt);
  void process_frame_detections(const cv::Mat& rgb_frame, const Value& detections, const std::string& frame_id,
                                double timestamp);
  // Files the record's occurrence entry under its category and main colour.
  void update_summary_data(const Value& detection_entry);
  void save_detailed_results(const std::string& output_path) const;

 protected:
  const Logger& log() const { return lg_; }

  // Reads one detection into `out` (see read_detection); false to skip it.
  virtual bool take_detection(const Value& det, const cv::Mat& rgb, const std::string& frame_id,
                              Detection& out) const = 0;
  virtual CropColours colours_of(const cv::Mat& crop) const = 0;
  // The detailed results document.
  virtual Value detailed_document() const = 0;
  // Writes the summary report; `requested` is the caller's frame rate, `used` the walk's.
  virtual void write_summary(const std::string& path, std::optional<double> requested, double used) const = 0;

  // Confidence, box, category and track with their fall-back keys, and the box's crop; false
  // when the confidence is under the minimum or there is no box.
  bool read_detection(const Map& det, const cv::Mat& rgb, Detection& out) const;
  // Writes a report document and logs "<what> saved to <path>".
  void write_document(const std::string& path, const Value& doc, const char* what) const;
  // Adds the insights of `insights_of` under "insights" and writes the summary report.
  template <class F>
  void write_summary_document(const std::string& path, Value report, F&& insights_of) const {
    List insights = insights_of(report);
    report.mut_map().set("insights", Value(std::move(insights)));
    write_document(path, report, "Summary report");
  }

  std::int64_t top_k_;
  double min_conf_;
  List detailed_;
  Map summary_;

 private:
  const ClassifierParts* parts_;
  Logger lg_;
};

// A classifier of kind C made for one call of process_video_with_predictions.
template <class C>
std::pair<std::string, std::string> process_video_with_huescan(const std::string& video_bytes,
                                                               const Value& predictions,
                                                               const std::string& output_dir,
                                                               std::int64_t top_k_colors, double min_confidence,
                                                               std::optional<double> fps) {
  C classifier(top_k_colors, min_confidence);
  return classifier.process_video_with_predictions(video_bytes, predictions, output_dir, fps);
}

}  // namespace orv::colour
