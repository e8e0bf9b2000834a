#include "orvane/pipeline/tracker_ids.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "orvane/pipeline/identity.hpp"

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

namespace {
// The caller's id of a detection (null when it has none) and its box, when readable.
std::pair<const Value*, std::optional<utils::Box>> id_and_box(const Value& detection) {
  if (!detection.is_map()) return {nullptr, std::nullopt};
  const Value* id = detection.find("track_id");
  if (id && id->is_null()) id = nullptr;
  return {id, utils::detection_box(detection)};
}
}  // namespace

bool StreamIdentities::tracks(const List& detections, bool track) {
  if (!caller_ && carries_track_ids(detections)) {
    caller_ = true;
    take_over(detections);
    tracker_.reset();
  }
  return !caller_ && track && (tracker_ || !detections.empty());
}

void StreamIdentities::take_over(const List& detections) {
  given_ = {};
  if (!tracker_) return;
  std::vector<std::pair<std::int64_t, utils::Box>> in_view;
  for (const tracker::Track& t : tracker_->tracks()) {
    if (t.id == 0 || t.state != tracker::TrackState::Tracked || t.last_frame != tracker_->frame_count()) continue;
    const double cx = t.kf.mean[0], cy = t.kf.mean[1], w = t.kf.mean[2], h = t.kf.mean[3];
    in_view.emplace_back(t.id, utils::Box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
  }
  struct Pair {
    double iou;
    std::size_t seen, at;
  };
  std::vector<Pair> pairs;
  for (std::size_t at = 0; at < detections.size() && !in_view.empty(); ++at) {
    const auto [id, box] = id_and_box(detections[at]);
    if (!id || !box || !id->hashable()) continue;
    for (std::size_t seen = 0; seen < in_view.size(); ++seen) {
      const double iou = utils::box_iou(box, std::optional<utils::Box>(in_view[seen].second));
      if (iou > 0.0) pairs.push_back({iou, seen, at});
    }
  }
  // Best overlap first; of equal ones, the identity given first, then the caller's ids in their
  // own order, so that the frame's order decides nothing.
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
    if (a.iou != b.iou) return a.iou > b.iou;
    if (a.seen != b.seen) return in_view[a.seen].first < in_view[b.seen].first;
    const Value& x = *detections[a.at].find("track_id");
    const Value& y = *detections[b.at].find("track_id");
    return raw_id_before(x, y);
  });
  std::vector<bool> passed(in_view.size(), false);
  for (const Pair& p : pairs) {
    const Value& id = *detections[p.at].find("track_id");
    if (passed[p.seen] || taken_.contains(id)) continue;
    passed[p.seen] = true;
    taken_.set(id, library_id(in_view[p.seen].first));
  }
}

bool StreamIdentities::carries_taken(const List& detections) const {
  if (taken_.empty()) return false;
  for (const Value& d : detections) {
    if (!d.is_map()) continue;
    const Value* id = d.find("track_id");
    if (id && !id->is_null() && id->hashable() && taken_.contains(*id)) return true;
  }
  return false;
}

void StreamIdentities::pass_on(List& detections) const {
  for (Value& d : detections) {
    if (!d.is_map()) continue;
    const Value* id = d.find("track_id");
    if (!id || id->is_null() || !id->hashable()) continue;
    if (const Value* identity = taken_.find(*id)) {
      const Value kept = *identity;
      d.mut_map().set("track_id", kept);
    }
  }
}

bool StreamIdentities::frame(Value& detections, const Value& confidence_threshold, bool track) {
  if (!tracks(detections.as_list(), track)) {
    if (carries_taken(detections.as_list())) pass_on(detections.mut_list());
    return false;
  }
  return frame(detections.mut_list(), confidence_threshold, track);
}

bool StreamIdentities::frame(List& detections, const Value& confidence_threshold, bool track) {
  if (!tracks(detections, track)) {
    if (carries_taken(detections)) pass_on(detections);
    return false;
  }
  if (!tracker_) tracker_ = std::make_unique<tracker::AdvancedTracker>(tracker_settings(confidence_threshold));
  const std::vector<std::int64_t>& ids = tracker_->update_ids(detections);
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, 2 * detections.size()));
  if (given_.size() < slots) given_.assign(slots, Given{});
  const std::size_t mask = given_.size() - 1;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    if (ids[i] == 0) continue;
    Given& given = given_[static_cast<std::size_t>(ids[i]) & mask];
    if (given.track != ids[i]) given = {ids[i], library_id(ids[i])};
    detections[i].mut_map().set("track_id", given.id);
  }
  return true;
}

void StreamIdentities::reset() noexcept {
  caller_ = false;
  tracker_.reset();
  taken_.clear();
  given_ = {};
}

}  // namespace orv::pipeline
