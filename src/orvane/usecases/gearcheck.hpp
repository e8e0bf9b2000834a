// PPE compliance: keeps the three violation categories (no hardhat, no mask, no safety vest),
// smooths and tracks them, gives each violating object a stable identity and reports the frame's
// violations and the distinct violators since the start under a frame key of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvane/framework/processor.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/utils/calmkit.hpp"

namespace orv::usecases {

// The stream state of PPE compliance: one value, which reset_stream replaces with a new one.
struct PPEComplianceStream {
  PPEComplianceStream();
  std::shared_ptr<utils::BBoxSmoothingTracker> smoothing_tracker;
  std::shared_ptr<tracker::AdvancedTracker> tracker;
  std::int64_t _total_frame_counter = 0;
  Value _tracking_start_time;                       // seconds since the epoch, or null
  std::optional<pipeline::IdSets> _violation_total_track_ids;  // category -> the ids counted
  pipeline::TrackStore _tracks;  // "ppe_N"
};

class PPEComplianceUseCase : public BaseProcessor, public PPEComplianceStream {
 public:
  PPEComplianceUseCase();
  std::string class_name() const override { return "PPEComplianceUseCase"; }

  // Violation category -> display name.
  static const Value& CATEGORY_DISPLAY();

  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;

  // ---- camera and clock
  static Value get_camera_info_from_stream(const Value& stream_info);
  static std::string _format_timestamp_for_video(double t);
  static std::string _format_timestamp_for_stream(double t);
  std::string _get_current_timestamp_str(const Value& stream_info) const;
  std::string _get_start_timestamp_str(const Value& stream_info);

  // ---- identity
  // `now`: the call's merge clock (pipeline::merge_clock), none: the wall clock.
  Value _merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held = nullptr,
                                 std::optional<double> now = std::nullopt);
  Value _get_track_ids_info(const Value& detections) const;
  // Overlap of two boxes; TypeError for a box that cannot be read.
  static double _iou(const Value& bbox1, const Value& bbox2);
  static List _deduplicate_violations(const Value& detections, double iou_thresh = 0.7);
  // Writes canonical ids into the violating detections of `detections` and records them.
  void _update_violation_tracking_state(List& detections, std::optional<double> now = std::nullopt);
  Value get_total_violation_counts() const;

  // ---- resets
  void reset_tracker();
  void reset_violation_tracking();
  void reset_all_tracking();
  void reset_stream() override;

  // ---- steps and reports
  List _robust_apply_category_mapping(const Value& data, const Value& index_to_category) const;
  Value _count_categories(const Value& detections, const Value& config) const;
  List _generate_insights(const Value& summary, const Value& config) const;
  List _check_alerts(const Value& summary, const Value& config) const;
  static List _extract_predictions(const Value& detections);
  std::string _generate_summary(const Value& summary, const Value& alerts) const;
  Value _generate_events(const Value& counting_summary, const Value& alerts, const Value& config,
                         const Value& frame_number = Value(), const Value& stream_info = Value()) const;
  Value _generate_tracking_stats(const Value& counting_summary, const Value& insights, const Value& summary,
                                 const Value& config, const Value& frame_number = Value(),
                                 const Value& stream_info = Value());

  // ---- settings
  List violation_categories;

  // Host views of the set-holding state.
  Value violation_sets_value() const;
  Value canonical_tracks_value() const;
};

}  // namespace orv::usecases
