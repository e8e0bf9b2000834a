#include "orvane/pipeline/tracker_ids.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <string_view>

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

// A detection as the tracker reads it on a caller's frame; one it cannot read follows no track.
tracker::DetectionInput tracker_input(const Value& d) {
  tracker::DetectionInput in{{}, 1.0, false};
  if (!d.is_map()) return in;
  const Value* conf = d.find("confidence");
  if (conf && !conf->is_null()) {
    if (!conf->is_numeric()) return in;
    in.score = conf->as_real();
  }
  in.has_box = tracker::read_detection_box(d, in.box);
  return in;
}

// The caller id of a detection that could name an identity: hashable and not null.
const Value* caller_id(const Value& d) {
  if (!d.is_map()) return nullptr;
  const Value* id = d.find("track_id");
  return id && !id->is_null() && id->hashable() ? id : nullptr;
}

double box_iou(const tracker::Box& a, const tracker::Box& b) {
  const double w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1), h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
  if (w <= 0 || h <= 0) return 0.0;
  const double inter = w * h;
  return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

constexpr std::string_view kCaller = "caller:", kAuto = "auto-";

// Whether `text` reads as the library's identity of a number from 1 to `last`, with any number
// of "caller:" before it.
bool reads_as_library(std::string_view text, std::int64_t last) {
  while (text.starts_with(kCaller)) text.remove_prefix(kCaller.size());
  if (!text.starts_with(kAuto)) return false;
  text.remove_prefix(kAuto.size());
  if (text.empty() || text.size() > 18 || text[0] == '0') return false;
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= last;
}

}  // namespace

bool StreamIdentities::tracks(const List& detections, bool track) {
  if (!caller_ && carries_track_ids(detections)) {
    caller_ = true;
    given_ = {};
    if (tracker_)
      for (const tracker::Track& t : tracker_->tracks())
        if (t.id != 0) waiting_.push_back(t.id);
    if (waiting_.empty()) tracker_.reset();
  }
  return !caller_ && track && (tracker_ || !detections.empty());
}

void StreamIdentities::follow(const List& detections) {
  inputs_.clear();
  inputs_.reserve(detections.size());
  for (const Value& d : detections) inputs_.push_back(tracker_input(d));
  const std::vector<std::int64_t>& ids = tracker_->update_ids(inputs_);
  const std::size_t n = detections.size();
  // The caller ids of the frame that could take an identity over.
  fresh_.assign(n, nullptr);
  carried_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Value* id = detections[i].is_map() ? detections[i].find("track_id") : nullptr;
    if (id && !id->is_null()) {
      if (id->hashable() && !taken_.contains(*id) && !named_.contains(*id)) fresh_[i] = id;
    } else if (std::find(waiting_.begin(), waiting_.end(), ids[i]) != waiting_.end()) {
      carried_[i] = ids[i];  // seen without an id: still the library's person
    }
  }
  // Each waiting identity the tracker matched to a new caller id passes to it; of detections that
  // overlap the place the tracker puts the person exactly as well, as sure and on no other track,
  // the first caller id in the ids' own order takes it, so that the frame's order decides nothing.
  for (const tracker::Track& t : tracker_->tracks()) {
    const auto at = std::find(waiting_.begin(), waiting_.end(), t.id);
    if (t.id == 0 || at == waiting_.end()) continue;
    const auto matched = std::find(ids.begin(), ids.end(), t.id);
    if (matched == ids.end()) continue;
    std::size_t best = static_cast<std::size_t>(matched - ids.begin());
    if (!fresh_[best]) continue;
    const double overlap = box_iou(inputs_[best].box, t.predicted);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == best || !fresh_[j] || ids[j] != 0 || !inputs_[j].has_box ||
          inputs_[j].score != inputs_[best].score || box_iou(inputs_[j].box, t.predicted) != overlap)
        continue;
      if (raw_id_before(*fresh_[j], *fresh_[best])) best = j;
    }
    taken_.set(*fresh_[best], library_id(t.id));
    fresh_[best] = nullptr;
    waiting_.erase(at);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (fresh_[i] && !taken_.contains(*fresh_[i])) named_.set(*fresh_[i], Value());
  fresh_.clear();
  // An identity whose track the tracker let go of waits no more.
  std::erase_if(waiting_, [&](std::int64_t w) {
    return std::none_of(tracker_->tracks().begin(), tracker_->tracks().end(),
                        [w](const tracker::Track& t) { return t.id == w; });
  });
  if (waiting_.empty()) {
    tracker_.reset();
    named_.clear();
  }
}

const Value* StreamIdentities::written(const Value& detection, Value& marked) const {
  const Value* id = caller_id(detection);
  if (!id) return nullptr;
  if (const Value* identity = taken_.find(*id)) return identity;
  if (!id->is_str() || !reads_as_library(id->str_unchecked(), last_given_)) return nullptr;
  marked = Value(std::string(kCaller) + id->str_unchecked());
  return &marked;
}

bool StreamIdentities::writes(const List& detections) const {
  if (std::any_of(carried_.begin(), carried_.end(), [](std::int64_t n) { return n != 0; })) return true;
  if (taken_.empty() && last_given_ == 0) return false;
  Value marked;
  for (const Value& d : detections)
    if (written(d, marked)) return true;
  return false;
}

void StreamIdentities::write(List& detections) const {
  Value marked;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    Value& d = detections[i];
    if (i < carried_.size() && carried_[i] != 0) {
      d.mut_map().set("track_id", library_id(carried_[i]));
    } else if (const Value* id = written(d, marked)) {
      const Value kept = *id;
      d.mut_map().set("track_id", kept);
    }
  }
}

bool StreamIdentities::frame(Value& detections, const Value& confidence_threshold, bool track) {
  if (tracks(detections.as_list(), track)) {
    give(detections.mut_list(), confidence_threshold);
    return true;
  }
  carried_.clear();
  if (tracker_) follow(detections.as_list());
  if (writes(detections.as_list())) write(detections.mut_list());
  return false;
}

bool StreamIdentities::frame(List& detections, const Value& confidence_threshold, bool track) {
  if (tracks(detections, track)) {
    give(detections, confidence_threshold);
    return true;
  }
  carried_.clear();
  if (tracker_) follow(detections);
  if (writes(detections)) write(detections);
  return false;
}

void StreamIdentities::give(List& detections, const Value& confidence_threshold) {
  if (!tracker_) tracker_ = std::make_unique<tracker::AdvancedTracker>(tracker_settings(confidence_threshold));
  const std::vector<std::int64_t>& ids = tracker_->update_ids(detections);
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, 2 * detections.size()));
  if (given_.size() < slots) given_.assign(slots, Given{});
  const std::size_t mask = given_.size() - 1;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    if (ids[i] == 0) continue;
    Given& given = given_[static_cast<std::size_t>(ids[i]) & mask];
    if (given.track != ids[i]) given = {ids[i], library_id(ids[i])};
    last_given_ = std::max(last_given_, ids[i]);
    detections[i].mut_map().set("track_id", given.id);
  }
}

void StreamIdentities::reset() noexcept {
  caller_ = false;
  tracker_.reset();
  taken_.clear();
  named_.clear();
  waiting_.clear();
  carried_.clear();
  given_ = {};
  last_given_ = 0;
}

}  // namespace orv::pipeline
