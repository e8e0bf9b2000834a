// Multi-object tracker for per-frame detections.
//
// Each track carries a constant-velocity Kalman filter over its box. A frame is associated
// in three stages, each an optimal assignment on overlap (IoU) cost:
//   1. detections at or above track_high_thresh against every confirmed track, followed or
//      lost, at their predicted boxes, the overlap weighed by confidence so that in a crowd
//      the surer detection wins a contested track;
//   2. the detections left over, down to track_low_thresh, against the confirmed tracks left
//      over, on plain overlap with a stricter limit, so an object keeps its track through a
//      dip in confidence and a partly hidden person is found again;
//   3. the detections at or above track_high_thresh still left against the tentative
//      tracks; a match adds the detection's confidence to the track's score, and a track
//      whose score reaches confirm_score is confirmed and gets its identity.
// Lost tracks are matched on boxes widened with the time they have been out of sight.
// Followed tracks left unmatched become lost and are kept, predicted, for track_buffer
// frames; tentative tracks left unmatched are dropped. Detections left over found tentative
// tracks: at or above new_track_thresh, or at or above occluded_track_thresh when a surer
// detection covers part of them (confirmed at once on the first frame, where there is nothing
// to confirm them against, when at or above new_track_thresh). Identities are consecutive
// integers from 1, given at confirmation, and never reused until reset().
#pragma once

#include <cstdint>
#include <vector>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/value.hpp"
#include "orvane/tracker/assignment.hpp"
#include "orvane/tracker/box_reader.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/tracker/kalman.hpp"

namespace orv::tracker {

enum class TrackState : std::uint8_t { Tentative, Tracked, Lost };

struct Track {
  std::int64_t id = 0;  // 0 while tentative
  // Its number from its founding on (consecutive from 1, never reused, not even after reset()):
  // the handle of a track before it has an identity.
  std::int64_t founding = 0;
  TrackState state = TrackState::Tentative;
  std::uint8_t mark = 0;  // the tracker's user's own (set_mark); 0 on a new track
  int det = -1;  // the detection matched on the latest frame (its index in that frame), -1 for none
  KalmanState kf;
  Box predicted;  // box expected in the current frame
  double score = 0.0;
  std::int64_t last_frame = 0;  // last frame with a matched detection
  std::int64_t hits = 0;
  double score_sum = 0.0;  // confidences of the sightings so far (tentative tracks)
};

// A detection as a caller that reads its maps itself hands it over.
struct DetectionInput {
  Box box;           // made with make_box()
  double score;      // the confidence; 1.0 for a detection without one
  bool has_box;      // false: no box, or one that cannot be read
};

class AdvancedTracker : public Guarded {
 public:
  explicit AdvancedTracker(TrackerConfig config = {});

  // Tracks one frame. `detections` is a list (or tuple) of detection maps. Returns the
  // detections in their order, each a new map with every key of the input and "track_id"
  // set to the identity of its confirmed track, or null when it belongs to none (no readable
  // box, too weak, or the first sighting of an object on a tentative track). The caller's
  // values are not changed. Throws TypeError for input of the wrong shape; the tracker's
  // state is then unchanged.
  List update(const Value& detections);
  List update(const List& detections);
  // update() for a caller that builds the answer itself: the identity of each detection's
  // confirmed track (0 for none), in the detections' order, valid until the next call.
  const std::vector<std::int64_t>& update_ids(const List& detections);
  // The same on detections already read.
  const std::vector<std::int64_t>& update_ids(const std::vector<DetectionInput>& detections);

  // Drops every track and restarts frame count and identities.
  void reset();

  const TrackerConfig& config() const noexcept { return config_; }
  std::int64_t frame_count() const noexcept { return frame_; }
  const std::vector<Track>& tracks() const noexcept { return tracks_; }
  // Sets the mark of tracks()[track], which the track keeps for as long as it is kept.
  void set_mark(std::size_t track, std::uint8_t mark) noexcept { tracks_[track].mark = mark; }

 private:
  // update() on its own copy of the list: "track_id" is set in the detection maps (a map shared
  // with another value is copied first). On TypeError the list and the tracker are unchanged.
  void update_in_place(List& detections);
  // Tracks the frame read into dets_: det_id_ holds each detection's identity (0 for none).
  void track();

  struct Det {
    Box box;
    double score;
    bool usable;
  };

  void read_frame(const List& detections);
  // What associate() does with overlapped_ (by track): nothing, note whether each track's box
  // overlaps any of the detections, or pass over the tracks noted as overlapping none.
  enum class Overlaps { kIgnore, kNote, kSkipNone };
  // Matches tracks to detections (indices into tracks_ / dets_) at the given cost limit;
  // matched pairs are applied, the rest go to left_tracks / left_dets.
  void associate(const std::vector<int>& tracks, const std::vector<int>& dets, double limit,
                 bool fuse, std::vector<int>& left_tracks, std::vector<int>& left_dets,
                 Overlaps overlaps = Overlaps::kIgnore);
  // associate() where there are both tracks and detections.
  void pair_up(const std::vector<int>& tracks, const std::vector<int>& dets, double limit, bool fuse,
               std::vector<int>& left_tracks, std::vector<int>& left_dets, Overlaps overlaps);
  void apply_match(int track, int det);
  void found_track(int det, bool confirmed);
  // Largest share of detection i's box covered by a surer detection of the frame.
  double covered_share(int det);

  TrackerConfig config_;
  std::vector<Track> tracks_;
  std::int64_t frame_ = 0;
  std::int64_t next_id_ = 1;
  std::int64_t next_founding_ = 1;

  // Per-frame scratch, reused.
  AssignmentSolver solver_;
  std::vector<Det> dets_;
  std::vector<std::int64_t> det_id_;
  std::vector<int> high_, low_, pool_, left_tracks_, left_dets_, left2_tracks_, left2_dets_,
      tentative_, left3_tracks_, left3_dets_;
  struct Placed {
    std::int64_t band;  // of the top edge
    double x1;
    int slot;  // column of the detection (once grouped: its group)
    int det;   // the detection (once grouped: the group's first), in dets_
  };
  std::vector<Placed> by_band_;
  struct Band {
    std::int64_t band;
    int start;  // first entry in by_band_
  };
  std::vector<Band> bands_;
  // Groups of identical detections and runs of tracks looked for on the same box.
  std::vector<int> group_dets_, group_start_, col_size_, row_size_, row_first_, match_;
  std::vector<char> matched_, overlapped_;
  std::vector<AssignmentFlow> flows_;
  // The frame's boxes for covered_share(), by left edge, built on first use.
  struct Cover {
    Box box;
    double score;
  };
  std::vector<Cover> covers_, outsized_covers_;  // the outsized apart, also by left edge
  double covers_widest_ = 0.0, outsized_covers_widest_ = 0.0;
  bool covers_ready_ = false;
  std::vector<AssignmentEdge> edges_;
};

}  // namespace orv::tracker
