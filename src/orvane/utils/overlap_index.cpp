#include "orvane/utils/overlap_index.hpp"

#include <algorithm>
#include <cmath>

namespace orv::utils {

namespace {
// A box over more cells than this is odd (found by every query); a query over more scans all.
constexpr std::int64_t kMaxItemCells = 16;
constexpr std::int64_t kMaxQueryCells = 64;
// A box in cells is, past any rounding of its cells, under this many cells' area.
constexpr double kMaxItemArea = 2.0 * kMaxItemCells;
// Cell and bucket numbers stay well inside the exact range of doubles.
constexpr double kMaxCell = 1099511627776.0;  // 2^40

std::uint64_t key_of(std::int64_t x, std::int64_t y, std::int64_t t) noexcept {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9e3779b97f4a7c15ULL;
  h ^= static_cast<std::uint64_t>(y) * 0xc2b2ae3d27d4eb4fULL + (h << 6) + (h >> 2);
  h ^= static_cast<std::uint64_t>(t) * 0x165667b19e3779f9ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

// Whether the cells from `x1` to `x2` by `y1` to `y2` (each under 2^40 from 0) are at most
// `limit`, counted without overflow: a span past the limit counts as one over it.
bool at_most(std::int64_t x1, std::int64_t x2, std::int64_t y1, std::int64_t y2, std::int64_t limit) noexcept {
  return std::min(x2 - x1 + 1, limit + 1) * (y2 - y1 + 1) <= limit;
}
}  // namespace

std::optional<std::int64_t> OverlapIndex::cell_of(double v) const noexcept {
  const double c = std::floor(v / cell_);
  if (!(std::fabs(c) < kMaxCell)) return std::nullopt;
  return static_cast<std::int64_t>(c);
}

std::optional<std::int64_t> OverlapIndex::bucket_of(double t) const noexcept {
  if (width_ <= 0.0) return 0;
  const double b = std::floor(t / width_);
  if (!(std::fabs(b) < kMaxCell)) return std::nullopt;
  return static_cast<std::int64_t>(b);
}

void OverlapIndex::clear() {
  *this = OverlapIndex();
}

void OverlapIndex::place(std::uint32_t pos, const std::optional<Box>& box, double time) {
  if (items_.size() <= pos) items_.resize(pos + 1);
  size_ = std::max<std::size_t>(size_, pos + std::size_t{1});
  Item& it = items_[pos];
  if (it.version == 0) ++placed_;
  if (it.entries) {
    live_ -= it.entries;
    stale_ += it.entries;
    if (it.odd) --odd_live_;
  }
  it.version = next_version();
  it.entries = 0;
  it.usable = box.has_value();
  if (box) {
    it.x1 = std::min(box->x1, box->x2);
    it.x2 = std::max(box->x1, box->x2);
    it.y1 = std::min(box->y1, box->y2);
    it.y2 = std::max(box->y1, box->y2);
  }
  it.time = time;
  if (cell_ == 0.0 && it.usable) {
    const double side = std::max(it.x2 - it.x1, it.y2 - it.y1);
    if (std::isfinite(side) && side > 0.0) cell_ = side;
  }
  insert(pos);
  if (stale_ > live_ + 1024) sweep();
  if (stale_ > 4 * live_ + 65536 || odd_live_ > odd_limit_) {
    rebuild(median_side());
  } else if (placed_ > placed_limit_) {
    // As the items double, the cell side follows their boxes (not the first one placed).
    placed_limit_ = 2 * placed_;
    const double side = median_side();
    if (side > 2.0 * cell_ || 2.0 * side < cell_) rebuild(side);
  }
}

void OverlapIndex::sweep() {
  // A few buckets of cells at a time, their stale entries dropped and empty cells erased: stale
  // entries of cells no query visits go without a rebuild of every cell at once.
  const std::size_t buckets = cells_.bucket_count();
  if (buckets != swept_buckets_) {  // rehashed: start over
    swept_buckets_ = buckets;
    sweep_at_ = 0;
  }
  std::vector<std::uint64_t>& empty = sweep_empty_;
  for (int n = 0; n < 8 && stale_ > 0; ++n, ++sweep_at_) {
    if (sweep_at_ >= buckets) sweep_at_ = 0;
    empty.clear();
    for (auto c = cells_.begin(sweep_at_); c != cells_.end(sweep_at_); ++c) {
      std::vector<Entry>& entries = c->second;
      std::size_t kept = 0;
      for (const Entry& e : entries)
        if (items_[e.pos].version == e.version)
          entries[kept++] = e;
        else
          --stale_;
      entries.resize(kept);
      if (kept == 0) empty.push_back(c->first);
    }
    for (const std::uint64_t key : empty) cells_.erase(key);
  }
}

void OverlapIndex::insert(std::uint32_t pos) {
  Item& it = items_[pos];
  it.odd = true;
  if (it.usable && cell_ > 0.0 && width_ >= 0.0) {
    const auto cx1 = cell_of(it.x1), cx2 = cell_of(it.x2), cy1 = cell_of(it.y1), cy2 = cell_of(it.y2);
    const auto tb = bucket_of(it.time);
    if (cx1 && cx2 && cy1 && cy2 && tb && at_most(*cx1, *cx2, *cy1, *cy2, kMaxItemCells)) {
      it.odd = false;
      for (std::int64_t x = *cx1; x <= *cx2; ++x)
        for (std::int64_t y = *cy1; y <= *cy2; ++y) {
          cells_[key_of(x, y, *tb)].push_back({pos, it.version});
          ++it.entries;
        }
    }
  }
  if (it.odd) {
    if (!odd_.empty() && odd_.back().pos >= pos) odd_sorted_ = false;
    odd_.push_back({pos, it.version});
    it.entries = 1;
    ++odd_live_;
    // An item without a box meets every query, of any size.
    const double area = it.usable ? (it.x2 - it.x1) * (it.y2 - it.y1) : 0.0;
    odd_least_area_ = area > 0.0 ? std::min(odd_least_area_, area) : 0.0;
  }
  live_ += it.entries;
}

double OverlapIndex::median_side() const {
  std::vector<double> sides;
  sides.reserve(items_.size());
  for (const Item& it : items_) {
    const double side = std::max(it.x2 - it.x1, it.y2 - it.y1);
    if (it.usable && std::isfinite(side) && side > 0.0) sides.push_back(side);
  }
  if (sides.empty()) return 0.0;
  std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
  return sides[sides.size() / 2];
}

void OverlapIndex::rebuild(double side) {
  if (side > 0.0) cell_ = side;
  cells_.clear();
  odd_.clear();
  odd_sorted_ = true;
  odd_least_area_ = kNoArea;
  live_ = stale_ = odd_live_ = 0;
  for (std::uint32_t pos = 0; pos < items_.size(); ++pos) {
    Item& it = items_[pos];
    if (it.version == 0) continue;  // never placed
    it.version = next_version();
    it.entries = 0;
    insert(pos);
  }
  odd_limit_ = std::max<std::size_t>(256, 2 * odd_live_);
  placed_limit_ = std::max<std::size_t>(256, 2 * placed_);
}

void OverlapIndex::truncate(std::size_t n) {
  for (std::size_t pos = n; pos < size_; ++pos) {
    Item& it = items_[pos];
    live_ -= it.entries;
    stale_ += it.entries;
    if (it.entries && it.odd) --odd_live_;
    if (it.version != 0) --placed_;
    it = Item();
  }
  size_ = std::min(size_, n);
}

std::uint32_t OverlapIndex::next_version() noexcept {
  if (++version_ == 0) ++version_;  // 0: never placed
  return version_;
}

void OverlapIndex::set_window(double window) {
  const double width = std::isfinite(window) && window > 0.0 ? window : 0.0;
  if (width == width_) return;
  width_ = width;
  rebuild(median_side());
}

namespace {
double area_of(const Box& b) { return (b.x2 - b.x1) * (b.y2 - b.y1); }

Box normalised(const Box& b) {
  return Box{std::min(b.x1, b.x2), std::min(b.y1, b.y2), std::max(b.x1, b.x2), std::max(b.y1, b.y2)};
}

// The floor of an overlap a little lower than asked, past any rounding of the overlap.
double floor_of(double min_iou) { return min_iou * (1.0 - 1e-9); }

// Whether an item's box may meet the query `q` (normalised, of area `area`) with an overlap of
// `floor`: the overlap is at most the smaller area over the larger.
template <class Item>
bool meets(const Item& it, const Box& q, double area, double floor) {
  if (!it.usable) return true;  // an item without a box meets every query
  if (it.x1 >= q.x2 || q.x1 >= it.x2 || it.y1 >= q.y2 || q.y1 >= it.y2) return false;
  const double a = (it.x2 - it.x1) * (it.y2 - it.y1);
  return !(floor > 0.0 && std::min(a, area) < floor * std::max(a, area));
}
}  // namespace

void OverlapIndex::sort_odd() {
  if (odd_sorted_) return;
  std::sort(odd_.begin(), odd_.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
  odd_sorted_ = true;
}

void OverlapIndex::take_boxes(std::vector<Entry>* entries, const Box& q, double floor,
                              std::vector<std::uint32_t>& out) {
  const double area = area_of(q);
  if (!entries) {
    for (std::uint32_t pos = 0; pos < size_; ++pos)
      if (items_[pos].version != 0 && meets(items_[pos], q, area, floor)) out.push_back(pos);
    return;
  }
  // Entries of items placed again since are dropped on the way; no odd item is in a cell.
  std::size_t kept = 0;
  for (const Entry& e : *entries) {
    if (items_[e.pos].version != e.version) {
      --stale_;
      continue;
    }
    (*entries)[kept++] = e;
    if (meets(items_[e.pos], q, area, floor)) out.push_back(e.pos);
  }
  entries->resize(kept);
}

[[gnu::noinline]] void OverlapIndex::take_wide(const Box& box, double min_iou, std::vector<std::uint32_t>& out) {
  const Box q = normalised(box);
  // A box too large for any item in cells to reach its floor looks at the odd ones alone.
  const double floor = floor_of(min_iou);
  const bool odd_only = floor > 0.0 && floor * area_of(q) > kMaxItemArea * cell_ * cell_;
  if (odd_only) sort_odd();
  take_boxes(odd_only ? &odd_ : nullptr, q, floor, out);
}

[[gnu::noinline]] void OverlapIndex::take_odd(const Box& box, double min_iou, std::size_t first,
                                              std::vector<std::uint32_t>& out) {
  const Box q = normalised(box);
  // None when the least of them is too large for the box to reach its floor.
  const double floor = floor_of(min_iou);
  if (floor > 0.0 && area_of(q) < floor * odd_least_area_) return;
  sort_odd();
  const std::size_t celled = out.size();
  take_boxes(&odd_, q, floor, out);
  const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
  const auto mid = out.begin() + static_cast<std::ptrdiff_t>(celled);
  if (begin != mid && mid != out.end()) std::inplace_merge(begin, mid, out.end());
}

bool OverlapIndex::candidates(const Box& box, double now, std::vector<std::uint32_t>& out, double min_iou) {
  if (cell_ == 0.0 || width_ < 0.0) return false;
  const double x1 = std::min(box.x1, box.x2), x2 = std::max(box.x1, box.x2);
  const double y1 = std::min(box.y1, box.y2), y2 = std::max(box.y1, box.y2);
  const auto cx1 = cell_of(x1), cx2 = cell_of(x2), cy1 = cell_of(y1), cy2 = cell_of(y2);
  // A query over few cells and time buckets visits them; a wider one, or one out of range, looks
  // at the items' boxes.
  if (!cx1 || !cx2 || !cy1 || !cy2 || !at_most(*cx1, *cx2, *cy1, *cy2, kMaxQueryCells)) {
    take_wide(box, min_iou, out);
    return true;
  }
  std::int64_t b1 = 0, b2 = 0;
  if (width_ > 0.0) {
    // Buckets of the times within the window, widened well past any rounding of the gap.
    const double slack = (std::fabs(now) + width_) * 1e-9;
    const auto lo = bucket_of(now - width_ - slack), hi = bucket_of(now + width_ + slack);
    if (!lo || !hi || *hi - *lo >= kMaxQueryCells) {
      take_wide(box, min_iou, out);
      return true;
    }
    b1 = *lo;
    b2 = *hi;
  }
  if (seen_.size() < items_.size()) seen_.resize(items_.size());
  ++stamp_;
  const std::size_t first = out.size();
  auto take = [&](std::vector<Entry>& entries) {
    // Entries of items placed again since are dropped on the way.
    std::size_t kept = 0;
    for (const Entry& e : entries) {
      if (items_[e.pos].version != e.version) {
        --stale_;
        continue;
      }
      entries[kept++] = e;
      if (seen_[e.pos] != stamp_) {
        seen_[e.pos] = stamp_;
        out.push_back(e.pos);
      }
    }
    entries.resize(kept);
  };
  for (std::int64_t b = b1; b <= b2; ++b)
    for (std::int64_t x = *cx1; x <= *cx2; ++x)
      for (std::int64_t y = *cy1; y <= *cy2; ++y) {
        auto c = cells_.find(key_of(x, y, b));
        if (c != cells_.end()) take(c->second);
      }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  // The odd items, kept in order, merged with the few of the cells.
  if (!odd_.empty()) take_odd(box, min_iou, first, out);
  return true;
}

}  // namespace orv::utils
