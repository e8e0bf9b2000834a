// Canonical tracks of a stream kept compactly: every raw id and the canonical id it was given stay
// for the stream's life, in compact tables; the last box and time of a track (and the raw ids it
// gathered) stay only while a later merge can still reach it, i.e. until the stream's clock is
// more than twice the merge window past its last sighting.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/kept_tracks.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::pipeline {

class TrackStore {
 public:
  struct Rules {
    // A new raw id joins the track overlapping it most (the first registered of equal overlaps)
    // among those, false: overlapping it at least `iou_threshold`, seen at most `window` ago;
    // true: overlapping it more than `iou_threshold` and more than 0, seen less than `window` ago.
    bool best = false;
    bool keep_raw_ids = false;  // tracks list the raw ids they gathered
    std::string prefix;         // a new track's id: prefix + a count from 0; empty: the raw id
    double (*overlap)(const Value& a, const Value& b) = nullptr;  // overlap of two readable boxes
  };
  explicit TrackStore(Rules rules) : rules_(std::move(rules)) {}
  const Rules& rules() const noexcept { return rules_; }

  // Canonical id of `raw_id` seen at `bbox` at `now`: the id it was given before, else the track
  // the rule finds (never one whose id `held` holds), else a new track. A null id is returned as it
  // is; a new raw id with a null box or one that cannot be read joins and founds nothing and is its
  // own identity (named apart from the split names); an id that cannot be hashed is a TypeError.
  Value merge(const Value& raw_id, const Value& bbox, const Map* held, double now, double iou_threshold,
              double window);
  // The canonical id a raw id was given, or null when it has none.
  Value canonical_of(const Value& raw_id) const;
  bool knows(const Value& raw_id) const noexcept { return aliases_.contains(raw_id); }
  // The number of the identity a raw id was given, or null.
  const std::uint32_t* number_of(const Value& raw_id) const noexcept { return aliases_.find(raw_id); }
  // The raw id identity `number` was last seen with, or null when that was longer ago than the
  // window of the last merge at `now`.
  const Value* last_raw(std::uint32_t number, double now) const;
  // The canonical id of identity `number`.
  Value id_of(std::uint32_t number) const { return ids_[number]; }
  // Gives a known raw id an identity of its own, whose track its next sighting opens.
  void split(const Value& raw_id);
  RivalCheck& rival_check() noexcept { return rivals_; }
  // Whether a raw id ever joined another's identity: until then no two raw ids name one identity.
  bool raw_ids_joined() const noexcept { return joined_; }
  void clear();

  // Host views: {raw id: canonical id}; {canonical id: {"last_bbox", "last_update"[, "raw_ids"
  // (a set)]}} of the tracks kept, in order of registration.
  Value aliases_value() const;
  Value tracks_value() const;
  std::size_t tracks_kept() const noexcept { return tracks_.size(); }
  std::size_t aliases() const noexcept { return aliases_.size(); }

 private:
  struct Track {
    Value box;  // the last box, as given
    double at;  // the time it was last seen
    std::uint32_t number;
    std::vector<Value> raw_ids;
    Value last_raw;  // the raw id it was last seen with
    bool shared = false;  // named by more than one raw id: last_raw follows them
  };
  std::size_t track_of(std::uint32_t number) const { return kept_.position(number); }  // or npos when dropped
  void touch(std::size_t pos, const Value& raw_id, const Value& bbox, double now, double window);
  std::size_t add_track(Track t);
  void place(std::size_t pos);
  // Position of the track a new raw id joins, or npos.
  std::size_t find_match(const Value& bbox, const Map* held, double now, double iou_threshold, double window);
  void prune(double now, double window);

  Rules rules_;
  IdTable aliases_;  // raw id -> track number
  IdList ids_;       // canonical id by track number
  std::vector<Track> tracks_;
  using Kept = KeptTracks<Track, &Track::at>;
  Kept kept_;
  std::int64_t counter_ = 0;
  SplitNames names_;  // where a track is named by its raw id
  // The identity of a raw id kept as its own (no box to merge by), named apart from the split names.
  Value own_identity(const Value& raw_id) { return rules_.prefix.empty() ? names_.founded(raw_id) : raw_id; }
  RivalCheck rivals_;
  bool joined_ = false;
  utils::OverlapIndex index_;
  double indexed_window_ = -1.0;
  double window_ = 0.0;  // of the last merge
};

}  // namespace orv::pipeline
