// Base of the use cases that read the still image or video handed in with each call: the media
// entry, the stream clock and the tracking state they keep alike (tracker, frame count, stable
// identities, alert history).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvane/framework/processor.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/utils/box.hpp"

namespace orv::pipeline {

// ValueError when a clip's batch holds detections with a box but the media analysis gave no
// record: no frame the batch names was measured (keys past the clip, or frames not analysed).
void require_batch_measured(const Value& batch, const List& records);

// The stream state the media use cases keep alike: one value, which reset_stream replaces with a
// new one. The use case holds it as a base, so that its fields are named as the use case's own.
struct MediaStream {
  std::shared_ptr<tracker::AdvancedTracker> tracker;
  std::int64_t _total_frame_counter = 0;
  Value _tracking_start_time;  // seconds since the epoch, or null
  // Canonical tracks: a new raw id joins the track seen at most the merge window ago that overlaps
  // it most, by at least the threshold; of equal overlaps, the first opened.
  TrackStore _tracks{{false, false, "", &utils::compute_iou}};
  pipeline::SeverityHistory _ascending_alert_list;
  std::string current_incident_end_timestamp = "N/A";
};

class MediaUseCase : public BaseProcessor, public MediaStream {
 public:
  MediaUseCase(std::string key, std::string module, std::string case_type, std::string case_version)
      : BaseProcessor(std::move(key), std::move(module)),
        CASE_TYPE(std::move(case_type)),
        CASE_VERSION(std::move(case_version)) {}

  // ---- entry
  bool takes_media() const override { return true; }
  // The four-argument form: no media bytes.
  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override {
    return process_media(data, config, Value(), context, stream_info);
  }
  // The stream state made anew; the tracks keep the rules the use case gave them.
  void reset_stream() override {
    MediaStream fresh;
    fresh._tracks = TrackStore(_tracks.rules());
    static_cast<MediaStream&>(*this) = std::move(fresh);
  }

  // ---- clock
  std::string _get_current_timestamp_str(const Value& stream_info, bool precision = false,
                                         const Value& frame_id = Value()) const;
  std::string _get_start_timestamp_str(const Value& stream_info, bool precision = false);
  static std::string _format_timestamp_for_video(double t);
  static std::string _format_timestamp(double t);
  std::string _get_tracking_start_time() const;
  void _set_tracking_start_time();

  // ---- incidents
  // What an incident of the frame starts from: the detection count, the camera, now and the
  // incident's start, with the end state brought up to date. None, with a quiet frame added to
  // the alert history, when nothing was counted. Checks the arguments of an incident report.
  struct IncidentOpening {
    Value count;
    std::string current;
    Value camera;
    std::string start;
  };
  std::optional<IncidentOpening> _open_incident(const Value& counting_summary, const Value& alerts,
                                                const Value& frame_number, const Value& stream_info);

  // ---- settings
  List target_categories;
  std::string CASE_TYPE;
  std::string CASE_VERSION;
  double _track_merge_iou_threshold = 0.05;
  double _track_merge_time_window = 7.0;
};

}  // namespace orv::pipeline
