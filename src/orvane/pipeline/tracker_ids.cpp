#include "orvane/pipeline/tracker_ids.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <string_view>

#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/raw_ids.hpp"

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

// The number of the library's identity `text` reads as ("auto-<n>" with any number of "caller:"
// before it), or 0 when it reads as none.
std::int64_t library_number(std::string_view text) {
  while (text.starts_with(kCaller)) text.remove_prefix(kCaller.size());
  if (!text.starts_with(kAuto)) return 0;
  text.remove_prefix(kAuto.size());
  if (text.empty() || text.size() > 18 || text[0] == '0') return 0;
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

bool StreamIdentities::tracks(const List& detections, bool track) {
  if (!caller_ && carries_track_ids(detections)) {
    caller_ = true;
    // Everyone the tracker keeps waits, those it has not confirmed yet too.
    if (tracker_ && tracker_->tracks().empty()) tracker_.reset();
    if (!tracker_) given_ = {};
    for (std::size_t k = 0; tracker_ && k < tracker_->tracks().size(); ++k) tracker_->set_mark(k, kWaits);
  }
  return !caller_ && track && (tracker_ || !detections.empty());
}

void StreamIdentities::follow(const List& detections) {
  const std::size_t n = detections.size();
  inputs_.clear();
  inputs_.reserve(n);
  for (const Value& d : detections) inputs_.push_back(tracker_input(d));
  const std::vector<std::int64_t>& ids = tracker_->update_ids(inputs_);
  // The caller ids of the frame that could take an identity over, and the detections without one.
  seen_.assign(n, Seen{});
  loose_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const Value* id = detections[i].is_map() ? detections[i].find("track_id") : nullptr;
    if (!id || id->is_null()) {
      seen_[i].bare = true;
    } else if (usable_id(*id) && !taken_.contains(*id) && !named_.contains(*id)) {
      seen_[i].fresh = id;
      if (ids[i] == 0 && inputs_[i].has_box) loose_.push_back(i);
      // A text that reads as one of the library's identities not given yet keeps its name: the
      // library's numbers pass over it from now on.
      if (id->is_str())
        if (const std::int64_t number = library_number(id->str_unchecked()); number > 0 && !given_number(number))
          passed_.insert(number);
    }
  }
  carried_.assign(n, Value());
  slots(n);
  // Each waiting identity the tracker matched to a new caller id passes to it (one matched to a
  // detection without an id is carried by it); of detections that overlap the place the tracker
  // puts the person exactly as well, as sure and on no other track, the first caller id in the
  // ids' own order takes it, so that the frame's order decides nothing. A person not confirmed
  // yet has no identity to pass: the caller id names them, and they wait no more.
  std::size_t waiting = 0;
  const std::vector<tracker::Track>& tracks = tracker_->tracks();
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const tracker::Track& t = tracks[k];
    if (t.mark != kWaits) continue;
    ++waiting;
    if (t.det < 0) continue;  // unseen
    std::size_t best = static_cast<std::size_t>(t.det);
    if (seen_[best].bare && t.id != 0) carried_[best] = given(t.id);  // still the library's person
    if (!seen_[best].fresh) continue;
    const double overlap = box_iou(inputs_[best].box, t.predicted);
    for (const std::size_t j : loose_) {
      if (seen_[j].fresh && inputs_[j].score == inputs_[best].score && box_iou(inputs_[j].box, t.predicted) == overlap &&
          raw_id_before(*seen_[j].fresh, *seen_[best].fresh))
        best = j;
    }
    const Value& id = *seen_[best].fresh;
    seen_[best].fresh = nullptr;
    if (taken_.contains(id) || named_.contains(id)) continue;  // the frame gave that caller id twice
    if (t.id != 0)
      taken_.set(id, given(t.id));
    else
      named_.set(id, Value());
    tracker_->set_mark(k, 0);
    --waiting;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (seen_[i].fresh && !taken_.contains(*seen_[i].fresh)) named_.set(*seen_[i].fresh, Value());
  // When no one waits any more (the tracker let go of those who did), the tracker is done.
  if (waiting == 0) {
    tracker_.reset();
    named_.clear();
    passed_.clear();
    given_ = {};
  }
}

const Value* StreamIdentities::written(const Value& detection, Value& marked) const {
  const Value* id = caller_id(detection);
  if (!id) return nullptr;
  if (const Value* identity = taken_.find(*id)) return identity;
  if (!id->is_str() || !given_number(library_number(id->str_unchecked()))) return nullptr;
  marked = Value(std::string(kCaller) + id->str_unchecked());
  return &marked;
}

bool StreamIdentities::writes(const List& detections) const {
  if (std::any_of(carried_.begin(), carried_.end(), [](const Value& id) { return !id.is_null(); })) return true;
  if (taken_.empty() && last_given_ == 0 && later_.empty()) return false;
  Value marked;
  for (const Value& d : detections)
    if (written(d, marked)) return true;
  return false;
}

void StreamIdentities::write(List& detections) const {
  Value marked;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    Value& d = detections[i];
    if (i < carried_.size() && !carried_[i].is_null()) {
      d.mut_map().set("track_id", carried_[i]);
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
  slots(detections.size());
  for (std::size_t i = 0; i < detections.size(); ++i) {
    if (ids[i] == 0) continue;
    detections[i].mut_map().set("track_id", Value(own(ids[i])));
  }
}

std::int64_t StreamIdentities::number_of(std::int64_t track) {
  if (track <= last_given_) return track;
  // Confirmed after the switch: the tracker's number, unless a caller's text took it or an
  // earlier one was given it; then the next free number after both.
  auto [at, fresh] = numbers_.try_emplace(track, track);
  if (!fresh) return at->second;
  std::int64_t n = track;
  if (passed_.contains(n) || later_.contains(n)) {
    n = std::max(track, highest_later_) + 1;
    while (passed_.contains(n) || later_.contains(n)) ++n;
  }
  at->second = n;
  later_.insert(n);
  highest_later_ = std::max(highest_later_, n);
  return n;
}

void StreamIdentities::slots(std::size_t detections) {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * detections));
  if (given_.size() < size) given_.assign(size, Given{});
}


void StreamIdentities::reset() noexcept {
  caller_ = false;
  tracker_.reset();
  taken_.clear();
  named_.clear();
  carried_.clear();
  given_ = {};
  last_given_ = 0;
  later_.clear();
  numbers_.clear();
  highest_later_ = 0;
  passed_.clear();
}

}  // namespace orv::pipeline
