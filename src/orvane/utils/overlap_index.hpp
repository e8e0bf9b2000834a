// Items (tracks) by where their box lies and when they were last seen, so that a merge tests the
// few tracks a new box can overlap instead of every track. Answers are a superset: the caller
// still tests each candidate, so the index only ever saves work.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "orvane/utils/box.hpp"

namespace orv::utils {

class OverlapIndex {
 public:
  // The time window of the queries (times are bucketed by it); changing it places all again.
  void set_window(double window);
  // Places item `pos` (again) at `box`, last seen at `time`. An item without a usable box or time
  // is found by every query.
  void place(std::uint32_t pos, const std::optional<Box>& box, double time);
  // Appends to `out`, ascending and once each, every item whose box may overlap `box` with a
  // positive area and whose time may be within the window of `now`: through the cells the box
  // covers, or, for a box over too many of them (of any size), through every item's box. With
  // `min_iou`, an item whose box is looked at itself may be left out when its size alone keeps
  // its IoU with `box` below that. False, with `out` untouched, before a box gave the cells their side
  // or a window was set (the caller then tests every item).
  bool candidates(const Box& box, double now, std::vector<std::uint32_t>& out, double min_iou = 0.0);
  // Items placed so far (positions below this were all placed).
  std::size_t size() const noexcept { return size_; }
  // Forgets the items from position `n` on (found by no query until placed again).
  void truncate(std::size_t n);
  void clear();

 private:
  static constexpr double kNoArea = std::numeric_limits<double>::infinity();
  struct Item {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, time = 0;
    std::uint32_t version = 0;
    std::uint32_t entries = 0;  // entries in the cells (or the odd list)
    bool usable = false;        // box and time read
    bool odd = false;
  };
  struct Entry {
    std::uint32_t pos, version;
  };
  void insert(std::uint32_t pos);
  // Appends the items of `entries` (null: every item) whose box may meet the query `q`
  // (normalised) with an overlap of `floor`.
  void take_boxes(std::vector<Entry>* entries, const Box& q, double floor, std::vector<std::uint32_t>& out);
  void sort_odd();
  // The items a query `box` over too many cells meets, appended.
  void take_wide(const Box& box, double min_iou, std::vector<std::uint32_t>& out);
  // The odd items `box` meets merged into the items of its cells at `out[first..]`.
  void take_odd(const Box& box, double min_iou, std::size_t first, std::vector<std::uint32_t>& out);
  // Versions are unique over all items: an entry of a forgotten item never names a later one.
  std::uint32_t next_version() noexcept;
  // Every item inserted again, in cells of side `side` (0: the side they have).
  void rebuild(double side);
  // The median box side of the items; 0 when none has one.
  double median_side() const;
  void sweep();
  // Cell of a coordinate, or nullopt when it is out of range.
  std::optional<std::int64_t> cell_of(double v) const noexcept;
  std::optional<std::int64_t> bucket_of(double t) const noexcept;

  // Forgotten items stay, never placed (version 0), so that every entry names an item.
  std::vector<Item> items_;
  std::size_t size_ = 0;
  std::unordered_map<std::uint64_t, std::vector<Entry>> cells_;
  std::vector<Entry> odd_;  // items over too many cells or none: every query looks at their boxes
  bool odd_sorted_ = true;  // odd_ ascending by position
  double odd_least_area_ = kNoArea;  // at most the least box area of the odd items (0: one has none)
  double cell_ = 0.0;       // cell side; 0 until a box gives one
  double width_ = -1.0;     // time bucket width; 0: one bucket; < 0: not chosen yet
  std::size_t live_ = 0, stale_ = 0, odd_live_ = 0, odd_limit_ = 256;
  std::size_t placed_ = 0, placed_limit_ = 256;  // items placed (and not forgotten); cells looked at past the limit
  std::vector<std::uint64_t> seen_;
  std::uint64_t stamp_ = 0;
  std::uint32_t version_ = 0;
  std::size_t sweep_at_ = 0, swept_buckets_ = 0;  // the next bucket to sweep, of how many
  std::vector<std::uint64_t> sweep_empty_;
};

}  // namespace orv::utils
