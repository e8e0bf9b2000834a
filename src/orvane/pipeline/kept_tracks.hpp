// The canonical tracks a merge may still reach, kept by position in their owner's vector: where a
// track is by its number, the track a new box merges into, and the drop of tracks out of reach, a
// few at a time as tracks are added, so that no call pays for many.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::pipeline {

// `Track` has a `std::uint32_t number` (tracks are numbered in order of registration); `At` is its
// member holding the time it was last seen.
template <class Track, auto At>
class KeptTracks {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Below this many tracks none is dropped.
  static constexpr std::size_t kMinKept = 256;
  // Tracks looked at for each track added: a sweep of all tracks takes a quarter as many adds.
  static constexpr std::size_t kLooksPerAdd = 4;

  std::size_t position(std::uint32_t number) const {
    const auto it = position_.find(number);
    return it == position_.end() ? npos : it->second;
  }

  // Appends `t`; returns its position.
  std::size_t add(std::vector<Track>& tracks, Track t) {
    const std::size_t pos = tracks.size();
    if (pos >= std::numeric_limits<std::uint32_t>::max()) runtime_error("too many identities");
    position_[t.number] = static_cast<std::uint32_t>(pos);
    tracks.push_back(std::move(t));
    looks_ += kLooksPerAdd;
    return pos;
  }

  // Drops tracks last seen more than `reach` from `now`, looking at as many as the adds since the
  // last call paid for. A dropped track's place is taken by the last one: `dropped(pos)` runs
  // while the track to drop is still at `pos`, then `moved(from, to)` once the last track moved
  // there; `tracks` is shrunk after each. Returns whether any track was dropped.
  template <class Dropped, class Moved>
  bool drop(std::vector<Track>& tracks, double now, double reach, Dropped&& dropped, Moved&& moved) {
    if (tracks.size() < kMinKept) {
      looks_ = std::min(looks_, tracks.size());
      return false;
    }
    bool any = false;
    for (; looks_ > 0 && !tracks.empty(); --looks_) {
      if (cursor_ >= tracks.size()) cursor_ = 0;
      const std::size_t pos = cursor_;
      // Kept while last seen within `reach` of `now`, either side.
      if (!(clock_gap(now, tracks[pos].*At) > reach)) {
        ++cursor_;
        continue;
      }
      dropped(pos);
      position_.erase(tracks[pos].number);
      const std::size_t last = tracks.size() - 1;
      if (pos != last) {
        tracks[pos] = std::move(tracks[last]);
        position_[tracks[pos].number] = static_cast<std::uint32_t>(pos);
        tracks.pop_back();
        moved(last, pos);
      } else {
        tracks.pop_back();
      }
      any = true;
    }
    return any;
  }

  // What a merge asks of a track: last seen within `window` of `now`, either side, and an overlap
  // of at least `threshold`; `strict`: seen less than `window` away, and an overlap of more than
  // `threshold` and more than 0.
  struct MergeRule {
    double now = 0.0;
    double window = 0.0;
    double threshold = 0.0;
    bool strict = false;

    bool in_window(double at) const {
      const double gap = clock_gap(now, at);
      return strict ? gap < window : !(gap > window);
    }
    bool enough(double overlap) const { return strict ? overlap > threshold && overlap > 0.0 : overlap >= threshold; }
    // Only a positive overlap is enough: the boxes must meet.
    bool positive() const { return strict || threshold > 0.0; }
  };
  struct Match {
    std::size_t pos = npos;  // npos: none
    double overlap = 0.0;
  };

  // The tracks `index` names for a merge of `box` by `rule`, or null when every track must be
  // asked (the rule takes an overlap of 0, or the index cannot narrow the query). `iou`: the
  // rule's overlap is the boxes' IoU, which tracks of a far other size cannot reach.
  const std::vector<std::uint32_t>* candidates(utils::OverlapIndex& index, const utils::Box& box,
                                               const MergeRule& rule, bool iou = false) {
    found_.clear();
    const double min_iou = iou && !rule.strict ? rule.threshold : 0.0;
    return rule.positive() && index.candidates(box, rule.now, found_, min_iou) ? &found_ : nullptr;
  }

  // The track a new box merges into: of the tracks at the positions `candidates` names (null: every
  // track), those within the rule's window that are not `held(pos)` and whose `overlap(pos)` is
  // enough, the one overlapping most; of equal overlaps, the lowest number (the first opened),
  // whatever order the positions are in.
  template <class Held, class Overlap>
  Match best(const std::vector<Track>& tracks, const std::vector<std::uint32_t>* candidates, const MergeRule& rule,
             Held&& held, Overlap&& overlap) const {
    Match m;
    auto consider = [&](std::size_t pos) {
      const Track& t = tracks[pos];
      if (!rule.in_window(t.*At) || held(pos)) return;
      const double o = overlap(pos);
      if (!rule.enough(o)) return;
      if (m.pos == npos || o > m.overlap || (o == m.overlap && t.number < tracks[m.pos].number)) m = {pos, o};
    };
    if (candidates) {
      for (const std::uint32_t pos : *candidates) consider(pos);
    } else {
      for (std::size_t pos = 0; pos < tracks.size(); ++pos) consider(pos);
    }
    return m;
  }

  void clear() {
    position_.clear();
    found_.clear();
    cursor_ = 0;
    looks_ = 0;
  }

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> position_;  // track number -> position
  std::size_t cursor_ = 0;  // where the drop looks next
  std::size_t looks_ = 0;   // tracks the drop may look at
  std::vector<std::uint32_t> found_;  // the last query's candidates
};

}  // namespace orv::pipeline
