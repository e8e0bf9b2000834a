#include "orvane/pipeline/media_usecase.hpp"

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/utils/box.hpp"

namespace orv::pipeline {

void require_batch_measured(const Value& batch, const List& records) {
  if (!records.empty() || !batch.is_map()) return;
  for (const auto& [key, frame] : batch.as_map()) {
    if (!frame.is_list()) continue;
    for (const Value& d : frame.as_list()) {
      const Value* box = utils::detection_box_value(d);
      if (box && box->truthy())
        value_error("nothing of the batch was measured: no frame it names with detections was analysed in the "
                    "media (first such key: " + fmt::repr(key) + "); a clip's batch is keyed by each frame's index "
                    "in the clip, 0 for its first frame and for a still image, and with frame_skip k only every "
                    "k-th frame is analysed");
    }
  }
}

std::string MediaUseCase::_get_current_timestamp_str(const Value& stream_info, bool precision,
                                                     const Value& frame_id) const {
  pipeline::require_map_or_null(stream_info, "stream_info");
  pipeline::require_str_or_null(frame_id, "frame_id");
  return pipeline::current_timestamp(stream_info, precision, frame_id);
}

std::string MediaUseCase::_get_start_timestamp_str(const Value& stream_info, bool precision) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  return pipeline::start_timestamp(stream_info, precision, _tracking_start_time);
}

std::string MediaUseCase::_format_timestamp_for_video(double t) { return pipeline::format_timestamp_for_video(t); }
std::string MediaUseCase::_format_timestamp(double t) { return pipeline::format_timestamp(t); }

std::string MediaUseCase::_get_tracking_start_time() const { return pipeline::tracking_start_text(_tracking_start_time); }
void MediaUseCase::_set_tracking_start_time() { _tracking_start_time = Value(clock::now()); }

std::optional<MediaUseCase::IncidentOpening> MediaUseCase::_open_incident(const Value& counting_summary,
                                                                          const Value& alerts,
                                                                          const Value& frame_number,
                                                                          const Value& stream_info) {
  const Map& cs = pipeline::ops::map_arg(counting_summary, "counting_summary");
  pipeline::ops::list_arg(alerts, "alerts");
  pipeline::ops::int_or_null(frame_number, "frame_number");
  pipeline::require_map_or_null(stream_info, "stream_info");
  IncidentOpening o;
  o.count = cs.get("total_count", Value(0));
  o.current = _get_current_timestamp_str(stream_info);
  o.camera = get_camera_info_from_stream(stream_info);
  pipeline::trim_history(_ascending_alert_list, 900);
  if (!pipeline::ops::gt0(o.count)) {
    _ascending_alert_list.emplace_back(0);
    return std::nullopt;
  }
  o.start = _get_start_timestamp_str(stream_info);
  pipeline::update_end_state(current_incident_end_timestamp, _ascending_alert_list, o.start, o.current);
  return o;
}

}  // namespace orv::pipeline
