// Identities from the library's tracker for detections that come without them.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/utils/box.hpp"

namespace orv::pipeline {

// The tracker's settings for a use case's confidence threshold: a detection at the threshold
// founds and follows tracks, one down to half of it (not below 0.05) keeps a track. Null: the
// tracker's defaults.
tracker::TrackerConfig tracker_settings(const Value& confidence_threshold);

// Whether a detection of the frame carries an identity ("track_id" other than null).
bool carries_track_ids(const List& detections);

// Who gives the identities of one stream. Once a frame of the stream carries a caller's id, the
// stream keeps the caller's ids: no new identity is given, and a detection without an id stays
// without one (but for a person still waiting to be named, below). Until then, and only when
// asked to track, the library's tracker gives them (LibraryId: shown as "auto-1", "auto-2", ...),
// which no value the caller gives ever equals, so that ids arriving later from the caller are
// never taken for the library's.
// The hand-over is per person: each identity the library gave to someone its tracker still keeps
// when the caller's ids start waits, while the tracker keeps following it (tracks are predicted
// and matched on the caller's frames too, for as long as a lost one is kept), until a caller id
// that has no identity yet is on the detection the tracker matches to it on that frame. From then
// on that caller id is written as the library's identity; until then, a detection without an id
// that the tracker follows as that person carries the identity. Someone the tracker has seen but
// not confirmed yet waits too, and gets the identity the tracker gives on confirming them, unless
// a new caller id on them names them first (they then wait no more); someone
// first seen after the switch gets none, unless the tracker takes them for a waiting person. A
// caller id seen before on the stream has its own identity and takes none over.
// A caller's text that reads as one of the library's identities given on the stream ("auto-1",
// or one so written already with "caller:" before it) is written with one more "caller:" before
// it, so that no two identities are ever shown alike; the library's numbers pass over one that a
// caller's text read as before it was given, so that a shown name never changes.
class StreamIdentities {
 public:
  // One frame of the stream (after the use case's filters). A frame without a caller's id, on a
  // stream that has had none, is tracked when `track` holds: each detection on a confirmed track
  // gets its identity as "track_id" (a detection shared with the caller is copied first; one on
  // no confirmed track is left as it is), and an empty frame ages the tracks of a tracker in use.
  // Returns whether the tracker gave the frame's identities. Detections that are not maps, or
  // with a box of the wrong shape, fail with TypeError on a tracked frame (nothing changed).
  bool frame(List& detections, const Value& confidence_threshold, bool track);
  // The same for a list value, made writable only when something is written.
  bool frame(Value& detections, const Value& confidence_threshold, bool track);
  // Whether a frame of the stream has carried a caller's id.
  bool caller_ids() const noexcept { return caller_; }
  // A new stream: nothing decided, no tracker.
  void reset() noexcept;
  // The identity the library gives to its tracker's track `n`.
  static Value library_id(std::int64_t n) { return LibraryId::make(n); }

 private:
  // Whether the library's tracker gives the frame's identities (deciding, on the first frame with
  // a caller's id, that it never does again).
  bool tracks(const List& detections, bool track);
  void give(List& detections, const Value& confidence_threshold);
  // A frame with the caller's ids while identities wait: the tracker follows it, and each
  // waiting identity it matches to a detection of a new caller id passes to that id (one it
  // matches to a detection without an id is carried by it).
  void follow(const List& detections);
  // The caller id of a detection as it is written: the identity it took over, a text marked as
  // the caller's, or null when it stays as it is.
  const Value* written(const Value& detection, Value& marked) const;
  bool writes(const List& detections) const;
  void write(List& detections) const;

  bool caller_ = false;
  // The identities given lately, in the slot of their track number (modulo the size, a power of
  // two, at least twice a frame's detections): the frames that see a track share its identity,
  // and one that takes the slot of another makes a new one. Identities of one number are equal
  // whichever object holds them.
  struct Given {
    std::int64_t track = 0;
    Value id;
    std::shared_ptr<Object> object;  // id's
    Given() = default;
    Given(std::int64_t t, Value v) : track(t), id(std::move(v)), object(id.as_object()) {}
  };
  std::vector<Given> given_;
  // Slots for a frame of `detections`; the identity of track number `track`, from its slot, on a
  // frame with the caller's ids (every identity the library gives comes from here or from own(), so
  // last_given_ and later_ follow them all).
  void slots(std::size_t detections);
  const Value& given(std::int64_t track) {
    Given& slot = given_[static_cast<std::size_t>(track) & (given_.size() - 1)];
    if (slot.track != track) slot = {track, library_id(number_of(track))};
    return slot.id;
  }
  // The same before the switch, where a track's identity has its own number: the identity's
  // object, from which a detection's value is made without a visit of the kinds.
  const std::shared_ptr<Object>& own(std::int64_t track) {
    Given& slot = given_[static_cast<std::size_t>(track) & (given_.size() - 1)];
    if (slot.track != track) {
      slot = {track, library_id(track)};
      last_given_ = std::max(last_given_, track);
    }
    return slot.object;
  }
  // The number of the identity of track `track`: its own before the switch; after it, one that
  // no caller's text has read as.
  std::int64_t number_of(std::int64_t track);
  // Whether the library has given the identity of number `n` on the stream.
  bool given_number(std::int64_t n) const { return n > 0 && (n <= last_given_ || later_.contains(n)); }
  std::int64_t last_given_ = 0;  // the highest number given before the switch (all up to it are)
  // Numbers given after the switch (to people confirmed then), by track number; the highest.
  std::unordered_set<std::int64_t> later_;
  std::unordered_map<std::int64_t, std::int64_t> numbers_;
  std::int64_t highest_later_ = 0;
  // Numbers a caller's text read as while they were not given (while people wait to be numbered).
  std::unordered_set<std::int64_t> passed_;
  // The mark of a track whose identity (or whose person, not confirmed yet) waits for a caller id.
  static constexpr std::uint8_t kWaits = 1;
  Map named_;  // caller ids seen while identities wait, that took none over
  Map taken_;  // caller id -> the library's identity it took over
  std::unique_ptr<tracker::AdvancedTracker> tracker_;
  // Per frame: the tracker's view of the detections, and the waiting identity each detection
  // without an id is followed as (null: none).
  std::vector<tracker::DetectionInput> inputs_;
  std::vector<Value> carried_;
  struct Seen {
    const Value* fresh = nullptr;  // a caller id that could take an identity over
    bool bare = false;             // no caller id
  };
  std::vector<Seen> seen_;
  std::vector<std::size_t> loose_;  // detections of a fresh caller id on no confirmed track
};

}  // namespace orv::pipeline
