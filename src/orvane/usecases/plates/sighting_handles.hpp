// The handles plate reads get for the library tracker's tracks, and the box between reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvane/tracker/advanced_tracker.hpp"

namespace orv::usecases {

// The handles the plate reads get for the library tracker's tracks. The tracker drops a tentative
// track on the first frame without its box, so a box seen every other frame founds a new track
// each time. A dropped tentative track (or one confirmed on its one box and not found on the next
// frame, until the tracker finds it again) is held a couple of frames out of view, and a track
// founded where it was expected continues its handle, taking the motion between them, so a moving
// box is expected where it goes next. A box beside its place (another camera's view of the car on
// the frames between) does not hide it, unless it took its motion. Where its motion is not known, a
// box as tall (kTall) in its row is where it was expected up to a box's width away for each frame
// since (a car moving its width a frame), one where a new track took its motion. A new track just
// past one dropped on its frame takes the motion between them, on its way where its motion is
// known. Other tracks keep their founding as handle; no handle is
// on two boxes of a frame. Frames are the stream's where the steps carry its frame numbers (photos
// far apart on the stream are never one blinking box), else the tracker's steps.
class SightingHandles {
 public:
  // Frames a dropped tentative track is held without its box.
  static constexpr std::int64_t kHeld = 2;
  // Least overlap (IoU) of a new track's box with where a held one was expected.
  static constexpr double kOverlap = 0.3;
  // Where a held track's motion is not known: the most a new box's height may differ from the held
  // box's (a share of the taller): a box growing or shrinking by a tenth between its sightings, as
  // a car's plate coming nearer or going away does, or jittering by a little more.
  static constexpr double kTall = 0.125;
  // The held tracks a new track weighs first (the best placed); past them, the best one left.
  static constexpr std::size_t kChoices = 4;

  // After the tracker's update for a frame of `detections` detections: the handle of each
  // detection's track into `out` (by position, 0: none), then the handles held without a box.
  // `stream_frame`: the frame's number on the stream, where known; the frames since the step
  // before are counted on it while it advances, else as one.
  void step(const tracker::AdvancedTracker& tracker, std::size_t detections, std::vector<std::int64_t>& out,
            std::optional<std::int64_t> stream_frame = std::nullopt);
  void clear() { *this = SightingHandles(); }

  struct Place {
    double cx, cy, w, h;  // the box in centre form
    double vx = 0, vy = 0;  // its centre's motion a frame, where known
    std::int64_t frame = 0;  // the frame it was seen on (on clock_)
  };

 private:
  // Places found by where they are, in groups of one size (their larger side within a factor of
  // two), so that a few boxes of another size widen no other's lookups: each group in rows of its
  // tallest place's height, each row sorted sideways.
  class Index {
   public:
    // The sizes of a group's places.
    struct Sizes {
      double w, h;  // the widest and tallest
      double low_h;  // the least tall
      double low_area, high_area;  // the least and largest
      // A place of the group as tall as `h` within a factor `share`, or as large as `area`.
      bool as_tall(double height, double share) const;
      bool as_large(double area, double share) const;
    };

    // Indexes `n` places, place(i) giving the i-th (it keeps their centres, and each group's
    // sizes).
    template <class PlaceOf>
    void build(std::size_t n, PlaceOf&& place);
    // f(i) for each place whose centre is within (rx, ry) = reach(w, h) of (x, y), w and h the
    // widest and tallest of the place's group, in the groups whose Sizes fit (a lookup for boxes
    // as tall as its own, or overlapping it well, looks through no group of boxes of another
    // size); group by group, row by row.
    template <class Fits, class Reach, class F>
    void near(double x, double y, Fits&& fits, Reach&& reach, F&& f) const;
    // near() of the places in the rows of `a`, up to `widths` widths sideways.
    template <class Fits, class F>
    void in_rows(const Place& a, double widths, Fits&& fits, F&& f) const {
      near(a.cx, a.cy, fits,
           [&a, widths](double w, double h) { return std::pair(widths * std::max(a.w, w), std::max(a.h, h)); }, f);
    }
    // near() of the places a box `b` may overlap.
    template <class Fits, class F>
    void touching(const Place& b, Fits&& fits, F&& f) const {
      near(b.cx, b.cy, fits, [&b](double w, double h) { return std::pair((b.w + w) / 2, (b.h + h) / 2); }, f);
    }

   private:
    struct Entry {
      std::int32_t row;
      std::uint32_t at;
      double x;
    };
    struct Row {
      std::int32_t row;
      std::uint32_t begin;  // its first entry (the next row's: its end)
    };
    struct Group {
      std::uint32_t begin, end;  // its entries
      std::uint32_t first, last;  // its rows
      Sizes sizes;
      double left, right;  // its leftmost and rightmost centres
      std::uint16_t size;  // its size level
    };
    static std::uint16_t size_of(const Place& p);
    static std::int32_t row_of(double y, double h);
    // A group's rows: as tall as its tallest place.
    static double row_height(const Group& g) { return g.sizes.h > 0 ? g.sizes.h : 1; }
    std::vector<Entry> entries_;  // group by group, each by row, then sideways
    std::vector<Row> rows_;  // group by group, and the end of the last
    std::vector<Group> groups_;
    std::array<std::uint16_t, 2048> group_of_{};  // a size level's group + 1 (0: none)
  };

  struct Seen {
    std::int64_t founding, handle;
    Place place;
    int det;  // the detection it was matched to on its frame (-1: none)
    bool tentative;
    bool fresh = false;  // founded on this frame
  };
  struct Held {
    std::int64_t founding, handle;
    Place place;
    bool kept;  // the tracker still keeps its track (confirmed, lost)
    std::int64_t taker = 0;  // the founding of the new track that took its motion (0: none)
  };
  struct Pair {
    float iou, apart;  // how well placed: overlap, then how far apart
    std::uint32_t fresh, held;
  };

  // `a` as tall as `b` (kTall), in its row (half a height up or down) and at most `widths` box
  // widths sideways: the same plate's box, moved.
  static bool in_row(const Place& a, const Place& b, double widths);
  // How well a new track's box `a` lies where held `b` was expected on `frame` (below kOverlap:
  // not there).
  static double on_way(const Place& a, const Held& b, std::int64_t frame);

  // The tracker's tracks onto now_ (their handles carried on), the new ones in fresh_, the ones
  // dropped on this frame in dropped_.
  void follow(const tracker::AdvancedTracker& tracker);
  // Held tracks the tracker found again are no longer held.
  void release_found();
  // New tracks where a held one was expected continue it, the best placed first, one to one.
  void continue_held();
  // The new track `f` takes held `h`'s handle; a track the tracker still keeps gets one of its own.
  void take(std::size_t f, const Held& h);
  // now_'s track founded as `founding` (nullptr: none).
  Seen* seen_now(std::int64_t founding);
  // New tracks just past one dropped on this frame (on its way where its motion is known) take the
  // motion between them.
  void learn_motion();
  // Held tracks out of view too long end; the ones dropped on this frame are held, unless a box of
  // this frame is on their place.
  void hold_dropped();

  // The longest step counted: a gap past any held track's reach (the clock stays far from
  // overflowing however far the stream's numbers jump).
  static constexpr std::int64_t kFar = std::int64_t{1} << 32;
  // The glue's frame of the tracker's frame `f` (this step's or before; a frame a step before the
  // step before).
  std::int64_t clock_of(std::int64_t f) const { return f >= frame_ ? clock_ : clock_ - step_ - (frame_ - 1 - f); }

  std::int64_t frame_ = 0;  // the tracker's frame of the last step
  std::int64_t clock_ = 0;  // the glue's frame of the last step: stream frames where known
  std::int64_t step_ = 1;  // frames since the step before
  std::optional<std::int64_t> stream_frame_;  // the stream's frame number of the last step
  std::vector<Seen> seen_, now_;  // the tracker's tracks on the frame before and on this one
  std::vector<Held> held_;
  std::vector<Held> dropped_;  // tracks dropped on this frame
  std::vector<std::size_t> fresh_;  // now_'s tracks founded on this frame
  // Scratch of step().
  std::vector<Pair> pairs_;
  std::vector<char> taken_;
  std::vector<char> covered_;  // by dropped_: a box of this frame is on its place
  std::vector<std::size_t> crowded_;
  Index index_;
  bool dropped_indexed_ = false;  // index_ holds dropped_'s places (learn_motion() for hold_dropped())
};

}  // namespace orv::usecases
