// Stable identities of tracked objects: a raw track id is merged into a recent canonical track
// whose last box overlaps its box enough, else it founds a canonical track of its own; and the
// track-id figures of a frame against the identities counted so far.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::pipeline {

// Canonical id of the open track a readable box joins at time `now`, or null for none; `held`:
// canonical ids other detections of the same frame already hold, never joined.
using MatchFn = std::function<Value(const Value& bbox, double now, const Map* held)>;

// Where the tracks of a canonical map lie, kept up to date by the merge, so that a match tests only
// the tracks a box can overlap, in the map's order, as a scan of every track would.
class TrackIndex {
 public:
  // Calls `visit(id, record)` on the tracks of `canonical` in order until it returns true: only on
  // those whose last box may overlap `bbox` with a positive area within `window` of `now` when
  // `narrow` and the index can tell, else on every track.
  template <class Visit>
  void visit(const Map& canonical, const Value& bbox, double now, double window, bool narrow, Visit visit) {
    if (narrow && candidates(canonical, bbox, now, window)) {
      for (const std::uint32_t pos : found_) {
        const Map::Entry& e = canonical.at_index(pos);
        if (visit(e.first, e.second)) return;
      }
      return;
    }
    for (const auto& [id, rec] : canonical)
      if (visit(id, rec)) return;
  }
  // The record at `rec` (a member of `canonical`) changed its box or time.
  void moved(const Map& canonical, const Value* rec);
  void clear();

 private:
  bool candidates(const Map& canonical, const Value& bbox, double now, double window);
  utils::OverlapIndex index_;
  std::vector<std::uint32_t> moved_, found_;
  std::vector<bool> is_moved_;
};

struct TrackMerge {
  Map& aliases;        // raw id -> canonical id
  Map& canonical;      // canonical id -> {"last_bbox", "last_update"[, "raw_ids" (set map)]}
  bool keep_raw_ids;   // records hold the set of raw ids they gathered
  MatchFn match;
  // Id of a new canonical track; none: the raw id itself.
  std::function<Value(const Value& raw_id)> new_id = nullptr;
  TrackIndex* index = nullptr;  // told of every track the merge moves
};

// Raw ids in an order of their own, not the list's: numbers by value, then texts, then the rest
// (NaN among them) by their written form.
bool raw_id_before(const Value& a, const Value& b);

// Canonical id of `raw_id` seen at `bbox` at `now` (merge clock): the id it was given before, else
// the track `match` finds, else a new track. A null id or box is returned as it is; a box that
// cannot be read refreshes, joins and founds nothing.
Value merge_or_register_track(const TrackMerge& m, const Value& raw_id, const Value& bbox, const Map* held,
                              double now);

// The first track in order, not held, updated at most `time_window` seconds ago, whose last box
// overlaps at least `iou_threshold`; `index`, when given, must be the merge's.
MatchFn first_overlap(const Map& canonical, double iou_threshold, double time_window, TrackIndex* index = nullptr);

// Identity of one sighting: (raw id, box, canonical ids held in the frame) -> canonical id.
using MergeFn = std::function<Value(const Value& raw_id, const Value& bbox, const Map* held)>;

// Writes the canonical id `merge` gives into each detection of `detections` whose category is one
// of `categories` and that has a track id, and adds it to the category's set (a map whose keys are
// the ids) in `totals`. `aliases` (raw id -> canonical id, null: none yet): the identities the
// frame's known raw ids hold, which no new raw id of the frame joins, whatever the order.
void assign_canonical_ids(List& detections, const List& categories, Map& totals, const Map* aliases,
                          const MergeFn& merge);

// One detection of each group of same-category detections whose boxes `overlap` (two detections,
// each a map, -> whether they are one object): the most confident of the group (the first of equal
// confidences), in the order the groups begin.
List deduplicate(const Value& detections, const std::function<bool(const Value& a, const Value& b)>& overlap);

// {"total_count", "current_frame_count", "total_unique_track_ids", "current_frame_track_ids",
// "last_update_time", "total_frames_processed"}: the track ids of `detections` against every
// member of the sets in `totals` (null: none).
Value track_ids_info(const Value& detections, const Map* totals, std::int64_t frames_processed);

}  // namespace orv::pipeline
