// Identities from the library's tracker for detections that come without them.
#pragma once

#include <memory>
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
// stream keeps the caller's ids: its frames never reach the tracker, and a detection without an
// id stays without one. Until then, and only when asked to track, the library's tracker gives
// them (LibraryId: shown as "auto-1", "auto-2", ...), which no value the caller gives ever equals,
// so that ids arriving later from the caller are never taken for the library's.
// When the caller's ids arrive, each identity the library gave to someone in view (on the last
// frame it tracked) passes to the caller's id whose box overlaps its last box best, one to one:
// from then on that caller id is written as the library's identity.
class StreamIdentities {
 public:
  // One frame of the stream (after the use case's filters). A frame without a caller's id, on a
  // stream that has had none, is tracked when `track` holds: each detection on a confirmed track
  // gets its identity as "track_id" (a detection shared with the caller is copied first; one on
  // no confirmed track is left as it is), and an empty frame ages the tracks of a tracker in use.
  // Returns whether the tracker tracked the frame. Detections that are not maps, or with a box of
  // the wrong shape, fail with TypeError (nothing changed).
  bool frame(List& detections, const Value& confidence_threshold, bool track);
  // The same for a list value, made writable only when the tracker tracks the frame.
  bool frame(Value& detections, const Value& confidence_threshold, bool track);
  // Whether a frame of the stream has carried a caller's id.
  bool caller_ids() const noexcept { return caller_; }
  // A new stream: nothing decided, no tracker.
  void reset() noexcept;
  // The identity the library gives to its tracker's track `n`.
  static Value library_id(std::int64_t n) { return LibraryId::make(n); }

 private:
  bool tracks(const List& detections, bool track);
  // The caller's ids of the first frame that carries them take over the identities in view: the
  // tracker's tracks seen on the last frame it tracked, at the boxes it places them.
  void take_over(const List& detections);
  // Whether a detection of the frame carries a caller id that took over an identity.
  bool carries_taken(const List& detections) const;
  // Writes the identities taken over in place of the caller ids that took them.
  void pass_on(List& detections) const;
  bool caller_ = false;
  // The identities given lately, in the slot of their track number (modulo the size, a power of
  // two, at least twice a frame's detections): the frames that see a track share its identity,
  // and one that takes the slot of another makes a new one. Identities of one number are equal
  // whichever object holds them.
  struct Given {
    std::int64_t track = 0;
    Value id;
  };
  std::vector<Given> given_;
  Map taken_;  // caller id -> the library's identity it took over
  std::unique_ptr<tracker::AdvancedTracker> tracker_;
};

}  // namespace orv::pipeline
