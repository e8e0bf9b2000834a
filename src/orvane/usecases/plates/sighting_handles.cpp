// The handles plate reads get for the library tracker's tracks: a box seen every other frame keeps
// one handle, and no handle is on two boxes of a frame.
#include "orvane/usecases/plates/sighting_handles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace orv::usecases {

namespace {

using Place = SightingHandles::Place;

double overlap(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh) {
  const double iw = std::min(ax + aw / 2, bx + bw / 2) - std::max(ax - aw / 2, bx - bw / 2);
  const double ih = std::min(ay + ah / 2, by + bh / 2) - std::max(ay - ah / 2, by - bh / 2);
  if (!(iw > 0.0) || !(ih > 0.0)) return 0.0;
  const double inter = iw * ih;
  return inter / (aw * ah + bw * bh - inter);
}

bool usable(const Place& p) {
  return std::isfinite(p.cx) && std::isfinite(p.cy) && std::isfinite(p.w) && std::isfinite(p.h);
}

}  // namespace

// ---------------------------------------------------------------- the index of places

// The exponent of the larger side (0: none), a group's places within a factor of two of each other.
std::uint16_t SightingHandles::Index::size_of(const Place& p) {
  const double side = std::max(p.w, p.h);
  return side > 0 ? static_cast<std::uint16_t>(std::bit_cast<std::uint64_t>(side) >> 52) : 0;
}

std::int32_t SightingHandles::Index::row_of(double y, double h) {
  return static_cast<std::int32_t>(std::floor(std::clamp(y / h, -2e9, 2e9)));
}

// With a hair more, so that rounding drops no place on the edge.
bool SightingHandles::Index::Sizes::as_tall(double height, double share) const {
  return h * (1 + 1e-9) >= share * height && share * low_h <= height * (1 + 1e-9);
}

bool SightingHandles::Index::Sizes::as_large(double area, double share) const {
  return high_area * (1 + 1e-9) >= share * area && share * low_area <= area * (1 + 1e-9);
}

template <class PlaceOf>
void SightingHandles::Index::build(std::size_t n, PlaceOf&& place) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const Group& g : groups_) group_of_[g.size] = 0;
  groups_.clear();
  // The groups, their sizes and how many they hold (in `end`).
  for (std::size_t i = 0; i < n; ++i)
    if (const Place& p = place(i); usable(p)) {
      const std::uint16_t size = size_of(p);
      std::uint16_t& g = group_of_[size];
      if (g == 0) {
        groups_.push_back({0, 0, 0, 0, {0, 0, kInf, kInf, 0}, kInf, -kInf, size});
        g = static_cast<std::uint16_t>(groups_.size());
      }
      Group& group = groups_[g - 1];
      ++group.end;
      Sizes& z = group.sizes;
      z.w = std::max(z.w, p.w);
      z.h = std::max(z.h, p.h);
      z.low_h = std::min(z.low_h, p.h);
      z.low_area = std::min(z.low_area, p.w * p.h);
      z.high_area = std::max(z.high_area, p.w * p.h);
    }
  std::uint32_t count = 0;
  for (Group& g : groups_) {
    const std::uint32_t held = g.end;
    g.begin = g.end = count;
    count += held;
  }
  entries_.resize(count);
  for (std::size_t i = 0; i < n; ++i)
    if (const Place& p = place(i); usable(p)) {
      Group& g = groups_[group_of_[size_of(p)] - 1];
      entries_[g.end++] = {row_of(p.cy, row_height(g)), static_cast<std::uint32_t>(i), p.cx};
      g.left = std::min(g.left, p.cx);
      g.right = std::max(g.right, p.cx);
    }
  rows_.clear();
  for (Group& g : groups_) {
    const auto begin = entries_.begin() + g.begin, end = entries_.begin() + g.end;
    std::sort(begin, end, [](const Entry& a, const Entry& b) { return a.row != b.row ? a.row < b.row : a.x < b.x; });
    g.first = static_cast<std::uint32_t>(rows_.size());
    for (auto e = begin; e != end; ++e)
      if (e == begin || e->row != e[-1].row) rows_.push_back({e->row, static_cast<std::uint32_t>(e - entries_.begin())});
    g.last = static_cast<std::uint32_t>(rows_.size());
  }
  rows_.push_back({0, count});
}

template <class Fits, class Reach, class F>
void SightingHandles::Index::near(double x, double y, Fits&& fits, Reach&& reach, F&& f) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  for (const Group& g : groups_) {
    if (!fits(g.sizes)) continue;
    auto [rx, ry] = reach(g.sizes.w, g.sizes.h);
    if (!(rx >= 0) || !(ry >= 0)) continue;
    // A hair more, so that rounding drops no place on the edge of its reach.
    rx += 1e-9 * (std::abs(x) + rx);
    ry += 1e-9 * (std::abs(y) + ry);
    if (x + rx < g.left || x - rx > g.right) continue;
    const double h = row_height(g);
    const std::int32_t first = row_of(y - ry, h), last = row_of(y + ry, h);
    const auto rows_end = rows_.begin() + g.last;
    auto row = std::lower_bound(rows_.begin() + g.first, rows_end, first,
                                [](const Row& r, std::int32_t at) { return r.row < at; });
    for (; row != rows_end && row->row <= last; ++row) {
      const auto end = entries_.begin() + row[1].begin;
      auto at = std::lower_bound(entries_.begin() + row->begin, end, x - rx,
                                 [](const Entry& e, double at) { return e.x < at; });
      for (; at != end && at->x <= x + rx; ++at) f(at->at);
    }
  }
}

// ---------------------------------------------------------------- where a box is expected

bool SightingHandles::in_row(const Place& a, const Place& b, double widths) {
  return std::abs(a.h - b.h) <= kTall * std::max(a.h, b.h) && 2 * std::abs(a.cy - b.cy) <= std::max(a.h, b.h) &&
         std::abs(a.cx - b.cx) <= widths * std::max(a.w, b.w);
}

// Where its motion is known, the overlap with where it takes the box `frame - b.frame` frames on.
// Where it is not, only a box as tall as it (one plate, kTall): overlapping, or in its row (half
// its height up or down) up to a box's width sideways for each frame since (a car moving its width
// a frame), or one where a new track took its motion (its car may have moved on there).
double SightingHandles::on_way(const Place& a, const Held& held, std::int64_t frame) {
  const Place& b = held.place;
  if (frame - b.frame > kHeld + 1) return 0.0;
  const auto dt = static_cast<double>(frame - b.frame);
  const double iou = overlap(a.cx, a.cy, a.w, a.h, b.cx + b.vx * dt, b.cy + b.vy * dt, b.w, b.h);
  if (b.vx != 0 || b.vy != 0) return iou;
  if (std::abs(a.h - b.h) > kTall * std::max(a.h, b.h)) return 0.0;
  return iou < kOverlap && in_row(a, b, held.taker != 0 ? 1 : dt) ? kOverlap : iou;
}

// ---------------------------------------------------------------- the steps of a frame

void SightingHandles::step(const tracker::AdvancedTracker& tracker, std::size_t detections,
                           std::vector<std::int64_t>& out, std::optional<std::int64_t> stream_frame) {
  const std::int64_t frame = tracker.frame_count();
  if (frame <= frame_) clear();  // a tracker started anew
  frame_ = frame;
  // The frames since the step before: on the stream while its numbers advance (however far apart
  // its photos are), else one.
  step_ = 1;
  if (stream_frame && stream_frame_ && *stream_frame > *stream_frame_)
    step_ = static_cast<std::int64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(*stream_frame) - static_cast<std::uint64_t>(*stream_frame_),
                                kFar));
  stream_frame_ = stream_frame;
  clock_ += step_;
  follow(tracker);
  release_found();
  continue_held();
  learn_motion();
  hold_dropped();

  out.assign(detections, 0);
  for (const Seen& s : now_)
    if (s.det >= 0 && static_cast<std::size_t>(s.det) < detections) out[static_cast<std::size_t>(s.det)] = s.handle;
  for (const Held& h : held_) out.push_back(h.handle);
  seen_.swap(now_);
}

void SightingHandles::follow(const tracker::AdvancedTracker& tracker) {
  now_.clear();
  fresh_.clear();
  dropped_.clear();
  // Both lists are in founding order, as the tracker keeps its tracks.
  std::size_t j = 0;
  // (the filter's motion is a step's: a frame's on the glue's clock, taken as the last step's)
  const double per_step = 1.0 / static_cast<double>(step_);
  auto gone = [&](const Seen& s) {
    if (s.tentative) dropped_.push_back({s.founding, s.handle, s.place, false});
  };
  for (const tracker::Track& t : tracker.tracks()) {
    for (; j < seen_.size() && seen_[j].founding < t.founding; ++j) gone(seen_[j]);
    const double* m = t.kf.mean;
    Seen s{t.founding,
           t.founding,
           {m[0], m[1], m[2], m[3], m[4] * per_step, m[5] * per_step, clock_of(t.last_frame)},
           t.det,
           t.state == tracker::TrackState::Tentative};
    if (j < seen_.size() && seen_[j].founding == t.founding) {
      s.handle = seen_[j].handle;
      if (t.hits < 2) {  // the filter has no motion of its own yet
        s.place.vx = seen_[j].place.vx;
        s.place.vy = seen_[j].place.vy;
      }
      ++j;
    } else {
      s.fresh = true;
      fresh_.push_back(now_.size());
    }
    // Confirmed on its one box (on the tracker's first frame) and not found on the next: dropped as
    // far as a new track on its way goes, while the tracker does not find it again.
    if (!s.tentative && t.det < 0 && t.hits == 1 && t.last_frame == frame_ - 1)
      dropped_.push_back({s.founding, s.handle, s.place, true});
    now_.push_back(s);
  }
  for (; j < seen_.size(); ++j) gone(seen_[j]);
}

SightingHandles::Seen* SightingHandles::seen_now(std::int64_t founding) {
  const auto it = std::lower_bound(now_.begin(), now_.end(), founding,
                                   [](const Seen& s, std::int64_t f) { return s.founding < f; });
  return it != now_.end() && it->founding == founding ? &*it : nullptr;
}

void SightingHandles::release_found() {
  std::erase_if(held_, [&](const Held& h) {
    if (!h.kept) return false;
    const Seen* s = seen_now(h.founding);
    return s && s->det >= 0;
  });
}

void SightingHandles::take(std::size_t f, const Held& h) {
  Seen& s = now_[f];
  const Place& b = h.place;
  const auto dt = static_cast<double>(clock_ - b.frame);
  s.handle = h.handle;
  s.place.vx = (s.place.cx - b.cx) / dt;
  s.place.vy = (s.place.cy - b.cy) / dt;
  if (!h.kept) return;
  // Should the tracker find that track again, it is another box: a handle of its own, never a
  // founding.
  if (Seen* it = seen_now(h.founding); it && it->handle == h.handle) it->handle = -h.founding;
}

void SightingHandles::continue_held() {
  if (held_.empty() || fresh_.empty()) return;
  const std::int64_t frame = clock_;
  // The held tracks by where they were expected on this frame, and how many widths away a box may
  // be where it was: overlapping where it was expected, or in its row up to a box's width away for
  // each frame since where its motion is not known.
  double widths = 1;
  index_.build(held_.size(), [&](std::size_t h) {
    Place p = held_[h].place;
    const auto dt = static_cast<double>(frame - p.frame);
    if (p.vx == 0 && p.vy == 0) widths = std::max(widths, dt);
    p.cx += p.vx * dt;
    p.cy += p.vy * dt;
    return p;
  });
  widths = std::min(widths, static_cast<double>(kHeld + 1));  // (on_way() takes none further)
  auto apart = [frame](const Place& a, const Place& b) {
    const auto dt = static_cast<double>(frame - b.frame);
    return std::hypot(a.cx - (b.cx + b.vx * dt), a.cy - (b.cy + b.vy * dt));
  };
  auto better = [](const Pair& x, const Pair& y) {
    if (x.iou != y.iou) return x.iou > y.iou;
    if (x.apart != y.apart) return x.apart < y.apart;
    return x.fresh != y.fresh ? x.fresh < y.fresh : x.held < y.held;
  };
  auto in_reach = [&](const Place& a, auto&& f) {
    // As tall as it where the motion is not known (kTall), or overlapping it well.
    auto fits = [&a](const Index::Sizes& z) { return z.as_tall(a.h, 1 - kTall) || z.as_large(a.w * a.h, kOverlap); };
    index_.in_rows(a, widths, fits, [&](std::uint32_t h) {
      const Place& b = held_[h].place;
      const double iou = on_way(a, held_[h], frame);
      if (iou >= kOverlap) f(static_cast<float>(iou), static_cast<float>(apart(a, b)), h);
    });
  };
  pairs_.clear();
  crowded_.clear();
  for (std::size_t f : fresh_) {
    const std::size_t first = pairs_.size();
    // Only the best placed are weighed together: a crowd of boxes on one spot weighs no more.
    auto keep_best = [&] {
      const auto from = pairs_.begin() + static_cast<std::ptrdiff_t>(first);
      std::nth_element(from, from + kChoices - 1, pairs_.end(), better);
      pairs_.resize(first + kChoices);
      if (crowded_.empty() || crowded_.back() != f) crowded_.push_back(f);
    };
    in_reach(now_[f].place, [&](float iou, float d, std::uint32_t h) {
      pairs_.push_back({iou, d, static_cast<std::uint32_t>(f), h});
      if (pairs_.size() - first == 2 * kChoices) keep_best();
    });
    if (pairs_.size() - first > kChoices) keep_best();
  }
  std::sort(pairs_.begin(), pairs_.end(), better);
  taken_.assign(held_.size(), 0);
  for (const Pair& p : pairs_) {
    const Seen& s = now_[p.fresh];
    if (taken_[p.held] || s.handle != s.founding) continue;
    taken_[p.held] = 1;
    take(p.fresh, held_[p.held]);
  }
  // A new track in a crowd whose best placed were all taken: the best placed left.
  for (std::size_t f : crowded_) {
    if (now_[f].handle != now_[f].founding) continue;
    Pair best{0, 0, 0, 0};
    bool found = false;
    in_reach(now_[f].place, [&](float iou, float d, std::uint32_t h) {
      const Pair p{iou, d, static_cast<std::uint32_t>(f), h};
      if (!taken_[h] && (!found || better(p, best))) best = p, found = true;
    });
    if (!found) continue;
    taken_[best.held] = 1;
    take(f, held_[best.held]);
  }
  std::size_t kept = 0;
  for (std::size_t h = 0; h < held_.size(); ++h)
    if (!taken_[h]) held_[kept++] = held_[h];
  held_.resize(kept);
}

void SightingHandles::learn_motion() {
  const std::int64_t frame = clock_;
  dropped_indexed_ = false;
  bool any = false;
  for (std::size_t f : fresh_) {
    const Seen& s = now_[f];
    any |= s.handle == s.founding && s.place.vx == 0 && s.place.vy == 0;
  }
  // (the step before as long ago as a held track's reach at most)
  if (!any || dropped_.empty() || step_ > kHeld + 1) return;
  const std::int64_t before = frame - step_;
  const auto widths = static_cast<double>(2 * step_);
  index_.build(dropped_.size(), [&](std::size_t d) { return dropped_[d].place; });
  dropped_indexed_ = true;
  // A new track whose motion is not known, as tall as one dropped on this frame and in its row
  // within two boxes' widths for each frame since, takes the motion between them (the tracker lost
  // a box moving fast).
  // Where the dropped one's motion is known, only on its way: a box elsewhere, behind it above all,
  // is another car.
  for (std::size_t f : fresh_) {
    Seen& s = now_[f];
    if (s.handle != s.founding || s.place.vx != 0 || s.place.vy != 0) continue;
    const Place& a = s.place;
    Held* from = nullptr;
    index_.in_rows(a, widths, [&a](const Index::Sizes& z) { return z.as_tall(a.h, 1 - kTall); }, [&](std::uint32_t d) {
      const Place& b = dropped_[d].place;
      if (b.frame != before || !in_row(a, b, widths)) return;
      if ((b.vx != 0 || b.vy != 0) && on_way(a, dropped_[d], frame) < kOverlap) return;
      // The nearest sideways; of equally near ones the first dropped.
      if (!from || std::abs(a.cx - b.cx) < std::abs(a.cx - from->place.cx) ||
          (std::abs(a.cx - b.cx) == std::abs(a.cx - from->place.cx) && &dropped_[d] < from))
        from = &dropped_[d];
    });
    if (!from) continue;
    s.place.vx = (s.place.cx - from->place.cx) / static_cast<double>(step_);
    s.place.vy = (s.place.cy - from->place.cy) / static_cast<double>(step_);
    from->taker = s.founding;
  }
}

void SightingHandles::hold_dropped() {
  const std::int64_t frame = clock_;
  std::erase_if(held_, [&](const Held& h) { return frame - h.place.frame > kHeld; });
  if (dropped_.empty()) return;
  // Dropped tracks are held, unless a box of this frame is on their place: overlapping it as a box
  // on its way does (a second box of a plate in view), or at all on a track the tracker follows or
  // on the new track that took its motion (the car moved on there). Another new track barely
  // overlapping it is another box beside it.
  if (!dropped_indexed_) index_.build(dropped_.size(), [&](std::size_t d) { return dropped_[d].place; });
  covered_.assign(dropped_.size(), 0);
  for (std::size_t d = 0; d < dropped_.size(); ++d)
    if (const Seen* s = dropped_[d].taker != 0 ? seen_now(dropped_[d].taker) : nullptr) {
      const Place &a = s->place, &b = dropped_[d].place;
      covered_[d] = overlap(a.cx, a.cy, a.w, a.h, b.cx, b.cy, b.w, b.h) > 0.0;
    }
  for (const Seen& s : now_) {
    if (s.det < 0) continue;
    const Place& a = s.place;
    // A new track only where it overlaps well: as large.
    auto fits = [&a, fresh = s.fresh](const Index::Sizes& z) { return !fresh || z.as_large(a.w * a.h, kOverlap); };
    index_.touching(a, fits, [&](std::uint32_t d) {
      if (covered_[d]) return;
      const Place& b = dropped_[d].place;
      const double o = overlap(a.cx, a.cy, a.w, a.h, b.cx, b.cy, b.w, b.h);
      covered_[d] = o >= kOverlap || (o > 0.0 && !s.fresh);
    });
  }
  for (std::size_t d = 0; d < dropped_.size(); ++d)
    if (!covered_[d]) held_.push_back(dropped_[d]);
}

}  // namespace orv::usecases
