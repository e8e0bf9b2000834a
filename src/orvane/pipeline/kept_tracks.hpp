// The canonical tracks a merge may still reach, kept by position in their owner's vector: where a
// track is by its number, whether the positions are in order of number, and the drop of tracks
// out of reach, a few at a time as tracks are added, so that no call pays for many.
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
  bool in_order() const noexcept { return in_order_; }

  // Appends `t`; returns its position.
  std::size_t add(std::vector<Track>& tracks, Track t) {
    const std::size_t pos = tracks.size();
    if (pos >= std::numeric_limits<std::uint32_t>::max()) runtime_error("too many identities");
    if (!tracks.empty() && t.number < tracks.back().number) in_order_ = false;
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
        in_order_ = false;
        tracks.pop_back();
        moved(last, pos);
      } else {
        tracks.pop_back();
      }
      any = true;
    }
    return any;
  }

  void clear() {
    position_.clear();
    in_order_ = true;
    cursor_ = 0;
    looks_ = 0;
  }

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> position_;  // track number -> position
  bool in_order_ = true;
  std::size_t cursor_ = 0;  // where the drop looks next
  std::size_t looks_ = 0;   // tracks the drop may look at
};

}  // namespace orv::pipeline
