// Flare analysis: judges gas flares in the still image or video handed in with each call. The
// detections are filtered, mapped, smoothed, tracked and given stable identities; the central
// part of each flare is cut out of the pixels and its dominant colours named; counts, alerts, an
// incident, tracking statistics, colour analytics and a summary record make one frame entry.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "orvane/pipeline/media_usecase.hpp"
#include "orvane/utils/calmkit.hpp"

namespace orv::usecases {

// The stream state flare analysis adds to the shared media state; reset_stream makes it anew.
struct FlareAnalysisStream {
  std::shared_ptr<utils::BBoxSmoothingTracker> smoothing_tracker;
  pipeline::IdSets _per_category_total_track_ids;  // category -> the ids counted (each target from the start)
};

class FlareAnalysisUseCase : public pipeline::MediaUseCase, public FlareAnalysisStream {
 public:
  FlareAnalysisUseCase();
  std::string class_name() const override { return "FlareAnalysisUseCase"; }

  static const Value& CATEGORY_DISPLAY();

  // ---- entry
  ResultPtr process_media(const Value& data, const Value& config, const Value& input_bytes,
                          const Value& context, const Value& stream_info) override;

  // ---- resets
  void reset_tracker();
  void reset_flare_tracking();
  void reset_all_tracking();
  void reset_stream() override;

  // ---- identity and totals
  static double _compute_iou(const Value& bbox1, const Value& bbox2);
  // `held`: canonical ids other detections of the same call already hold; `now`: the call's merge
  // clock (pipeline::merge_clock), none: the wall clock.
  Value _merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held = nullptr,
                                 std::optional<double> now = std::nullopt);
  void _update_tracking_state(List& detections, std::optional<double> now = std::nullopt);
  Value get_total_counts() const;
  Value _get_track_ids_info(const Value& detections) const;

  // ---- clock
  static std::string _format_timestamp_for_stream(double t, bool precision = false);

  // ---- configuration
  Value get_config_schema() const override;
  Value create_default_config(const Map& overrides = {}) const;

  // ---- media analysis
  static bool _is_video_bytes(const std::string& media_bytes);
  List _analyze_flares_in_media(const Value& data, const Value& media_bytes, const Value& config) const;
  List _analyze_flares_in_video(const Value& data, const Value& video_bytes, const Value& config) const;
  List _analyze_flares_in_image(const Value& data, const Value& image_bytes, const Value& config) const;
  static Value _get_frame_detections(const Value& data, const Value& frame_key);
  // The central window (half the width and height) of the box clipped to the image; empty when
  // nothing is left or the format is unknown.
  static cv::Mat _crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format);

  // ---- reports
  Value _count_categories(const Value& detections, const Value& config) const;
  List _check_alerts(const Value& summary, const Value& frame_number, const Value& config) const;
  List _generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                           const Value& frame_number = Value(), const Value& stream_info = Value());
  List _generate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                const Value& frame_number = Value(), const Value& stream_info = Value());
  List _generate_business_analytics(const Value& counting_summary, const Value& alerts, const Value& config,
                                    const Value& stream_info = Value(), bool is_empty = false) const;
  List _generate_summary(const Value& counting_summary, const Value& incidents, const Value& tracking_stats,
                         const Value& business_analytics, const Value& alerts) const;

  // ---- per-stream state (besides the shared media state)
  Value total_sets_value() const;
};

}  // namespace orv::usecases
