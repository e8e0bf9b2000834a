// Colour detection: names the colours of tracked detections in the still image or video handed in
// with each call, keeps per-track colour and category totals for the stream, and reports them as
// alerts, incidents, tracking statistics and a summary record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "orvane/pipeline/media_usecase.hpp"
#include "orvane/usecases/huescan_state.hpp"

namespace orv::usecases {

// The stream state colour detection adds to the shared media state; reset_stream makes it anew.
struct ColorDetectionStream {
  std::int64_t _global_frame_offset = 0;
  ColourBuckets _color_total_track_ids;  // bucket key -> the track ids counted
  Map _color_current_frame_track_ids;  // the same for the latest update
  ColourChoices color_det_dict;        // track id -> [colour, colour confidence]
};

class ColorDetectionUseCase : public pipeline::MediaUseCase, public ColorDetectionStream {
 public:
  ColorDetectionUseCase();
  std::string class_name() const override { return "ColorDetectionUseCase"; }

  // Category key -> display name (one table for the class).
  static const Value& CATEGORY_DISPLAY();

  // ---- entry
  ResultPtr process_media(const Value& data, const Value& config, const Value& input_bytes,
                          const Value& context, const Value& stream_info) override;

  // ---- configuration
  Value get_config_schema() const override;
  Value create_default_config(const Map& overrides = {}) const;

  // ---- resets
  void reset_tracker();
  void reset_color_tracking();
  void reset_all_tracking();
  void reset_stream() override;

  // ---- media analysis
  static bool _is_video_bytes(const std::string& media_bytes);
  List _analyze_colors_in_media(const Value& data, const Value& media_bytes, const Value& config) const;
  List _analyze_colors_in_video(const Value& data, const Value& video_bytes, const Value& config) const;
  List _analyze_colors_in_image(const Value& data, const Value& image_bytes, const Value& config) const;
  static Value _get_frame_detections(const Value& data, const Value& frame_key);
  // A view of the box's part of an RGB image; an empty 0 x 0 x 3 image when unusable.
  static cv::Mat _crop_bbox(const cv::Mat& image, const Value& bbox, const Value& bbox_format);

  // ---- colour tracking state
  void _update_color_tracking_state_from_analysis(const Value& color_analysis);
  void _update_color_tracking_state(const Value& detections);
  Value get_total_color_counts() const;
  Value get_total_category_counts() const;

  // ---- overlap, de-duplication, identity, masks
  static double _iou(const Value& bbox1, const Value& bbox2);
  static double _compute_iou(const Value& box1, const Value& box2);
  static List _deduplicate_detections(const Value& detections, double iou_thresh = 0.7);
  // `held`: canonical identities other detections of the same frame already hold; `now`: the
  // merge clock (pipeline::merge_clock), none: the wall clock.
  Value _merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held = nullptr,
                                 std::optional<double> now = std::nullopt);
  // New list: the processed detections with "masks" re-attached from the raw ones.
  static List _attach_masks_to_detections(const Value& processed_detections, const Value& raw_detections,
                                          double iou_threshold = 0.5);

  // ---- reports
  Value _calculate_color_summary(const Value& color_analysis, const Value& config) const;
  List _check_alerts(const Value& summary, const Value& frame_number, const Value& config) const;
  List _generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                           const Value& frame_number = Value(), const Value& stream_info = Value());
  List _generate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                                const Value& frame_number = Value(), const Value& stream_info = Value());
  List _generate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                         const Value& business_analytics, const Value& alerts) const;
  Value _get_track_ids_info(const Value& detections) const;
  static Value _calculate_general_summary(const Value& processed_data, const Value& config);
  static Value _calculate_metrics(const Value& color_analysis, const Value& color_summary, const Value& config,
                                  const Value& context);
  static List _extract_predictions(const Value& color_analysis);
  List _generate_events(const Value& color_summary, const Value& alerts, const Value& config,
                        const Value& frame_number = Value()) const;
  static std::string _generate_human_text_for_tracking(const Value& color_summary);

  // ---- clock
  static std::string _format_timestamp_for_stream(double t);

  // Host views of the set-holding state: bucket -> set, canonical records with set "raw_ids".
  static Value buckets_value(const Map& buckets);
  Value canonical_tracks_value() const;
};

}  // namespace orv::usecases
