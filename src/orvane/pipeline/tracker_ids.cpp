#include "orvane/pipeline/tracker_ids.hpp"

#include <algorithm>
#include <string>

namespace orv::pipeline {

tracker::TrackerConfig tracker_settings(const Value& confidence_threshold) {
  tracker::TrackerConfig tc;
  if (!confidence_threshold.is_null()) {
    const double t = confidence_threshold.as_real();
    tc.track_high_thresh = t;
    tc.track_low_thresh = std::max(0.05, t * 0.5);
    tc.new_track_thresh = t;
  }
  tc.validate();
  return tc;
}

bool carries_track_ids(const List& detections) {
  for (const Value& d : detections) {
    if (!d.is_map()) continue;
    const Value* id = d.find("track_id");
    if (id && !id->is_null()) return true;
  }
  return false;
}

bool StreamIdentities::tracks(const List& detections, bool track) {
  if (!caller_ && carries_track_ids(detections)) {
    caller_ = true;
    tracker_.reset();
  }
  return !caller_ && track && (tracker_ || !detections.empty());
}

bool StreamIdentities::frame(Value& detections, const Value& confidence_threshold, bool track) {
  if (!tracks(detections.as_list(), track)) return false;
  return frame(detections.mut_list(), confidence_threshold, track);
}

bool StreamIdentities::frame(List& detections, const Value& confidence_threshold, bool track) {
  if (!tracks(detections, track)) return false;
  if (!tracker_) tracker_ = std::make_unique<tracker::AdvancedTracker>(tracker_settings(confidence_threshold));
  const std::vector<std::int64_t>& ids = tracker_->update_ids(detections);
  for (std::size_t i = 0; i < detections.size(); ++i)
    if (ids[i] != 0) detections[i].mut_map().set("track_id", library_id(ids[i]));
  return true;
}

void StreamIdentities::reset() noexcept {
  caller_ = false;
  tracker_.reset();
}

Value StreamIdentities::library_id(std::int64_t n) { return Value("auto-" + std::to_string(n)); }

}  // namespace orv::pipeline
