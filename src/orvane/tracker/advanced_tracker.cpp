#include "orvane/core/host.hpp"
#include "orvane/tracker/advanced_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "orvane/core/errors.hpp"
#include "orvane/core/release.hpp"
#include "orvane/utils/detections.hpp"

namespace orv::tracker {

namespace {

inline double iou(const Box& a, const Box& b) {
  const double iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
  if (!(iw > 0.0)) return 0.0;
  const double ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
  if (!(ih > 0.0)) return 0.0;
  const double inter = iw * ih;
  const double uni = a.width() * a.height() + b.width() * b.height() - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

inline CxCyWH centre_form(const Box& b) {
  return {(b.x1 + b.x2) * 0.5, (b.y1 + b.y2) * 0.5, b.width(), b.height()};
}

inline Box widened(const Box& b, double share) {
  const double dx = share * b.width(), dy = share * b.height();
  return {b.x1 - dx, b.y1 - dy, b.x2 + dx, b.y2 + dy};
}

// Widest margin of a lost track's box, as a share of its size.
constexpr double kMaxLostMargin = 0.3;
// Bands of detections are numbered up to 2^40.
constexpr std::int64_t kMaxBand = std::int64_t{1} << 40;
// Up to this many detections are looked through in one band.
constexpr int kOneBand = 128;
// A box more than kOutsized times as wide, or as tall, as the frame's middle one is outsized (one
// huge false box in a crowd): the lookups keep such boxes apart, by left edge with a stretch of
// their own, so that they widen no band nor stretch of the rest, which would put the whole crowd
// in one band. Any split finds the same overlaps (it decides only how boxes are looked through),
// so the middle size need not be exact: it is the middle one of kSizeSample boxes spread evenly
// through the frame, a fixed cost and nothing a box; it is not sought where no box is past
// kOutsized times the sample's smallest (the common frame, where none is outsized). However many
// are outsized, the lookups stay split.
constexpr double kOutsized = 16.0;
constexpr int kSizeSample = 31;
// The band of outsized detections (after all others).
constexpr std::int64_t kOutsizedBand = kMaxBand + 1;
// From this many, detections laid out along y (a column of people seen from the front) are banded
// too: one stretch of x would hold them all.
constexpr int kColumnFrom = 16;
// The match of a track left unmatched: unlike -1, not of equal bytes, so that a fill of it is a
// loop of wide stores and not a `rep stos` (an instruction a byte).
constexpr int kUnmatched = std::numeric_limits<int>::min();
// Share of a weak detection's box a surer one must cover for it to found a track.
constexpr double kOccludedShare = 0.3;

// The least and most box areas of a group of detections: every area until boxes are added to none.
struct Areas {
  double least = 0.0, most = std::numeric_limits<double>::infinity();
  static Areas none() { return {std::numeric_limits<double>::infinity(), 0.0}; }
  void add(const Box& b) {
    const double a = b.width() * b.height();
    least = std::min(least, a);
    most = std::max(most, a);
  }
  // Whether a box of `area` may reach an IoU of `iou` with one of them: the IoU of two boxes is at
  // most the smaller area over the larger.
  bool may_reach(double area, double iou) const {
    const double most_iou = area < least ? area / least : area > most ? most / area : 1.0;
    return !(most_iou < iou);
  }
};

// Past these sizes a box is outsized (infinity: no box is).
struct Outsized {
  double w = std::numeric_limits<double>::infinity(), h = w;
  bool any() const { return w < std::numeric_limits<double>::infinity() || h < std::numeric_limits<double>::infinity(); }
  bool operator()(const Box& b) const { return b.width() > w || b.height() > h; }
};

// Which of n boxes (box_at(i) for i < n), the widest `widest` wide and the tallest `tallest` tall,
// are outsized; a side given as 0 is not split. Up to kOneBand boxes are looked through whole.
template <class BoxAt>
Outsized outsized_of(std::size_t n, BoxAt box_at, double widest, double tallest) {
  Outsized o;
  if (n <= static_cast<std::size_t>(kOneBand)) return o;
  auto past = [&](auto side, double largest) {
    double sample[kSizeSample], smallest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < kSizeSample; ++k) {
      sample[k] = side(box_at((2 * k + 1) * n / (2 * kSizeSample)));
      smallest = std::min(smallest, sample[k]);
    }
    if (!(largest > kOutsized * smallest)) return std::numeric_limits<double>::infinity();
    std::nth_element(sample, sample + kSizeSample / 2, sample + kSizeSample);
    const double from = kOutsized * sample[kSizeSample / 2];
    return largest > from ? from : std::numeric_limits<double>::infinity();
  };
  if (widest > 0.0) o.w = past([](const Box& b) { return b.width(); }, widest);
  if (tallest > 0.0) o.h = past([](const Box& b) { return b.height(); }, tallest);
  return o;
}

inline Box corner_form(const double* mean) {
  const double w = std::max(mean[2], 0.0), h = std::max(mean[3], 0.0);
  return {mean[0] - w * 0.5, mean[1] - h * 0.5, mean[0] + w * 0.5, mean[1] + h * 0.5};
}

}  // namespace

AdvancedTracker::AdvancedTracker(TrackerConfig config) : config_(config) { config_.validate(); }

void AdvancedTracker::reset() {
  tracks_.clear();
  frame_ = 0;
  next_id_ = 1;
}

List AdvancedTracker::update(const Value& detections) {
  if (!detections.is_sequence())
    type_error(std::string("detections must be a list of detection maps, got ") +
               detections.type_name());
  return update(detections.as_list());
}

void AdvancedTracker::read_frame(const List& detections) {
  const std::size_t n = detections.size();
  dets_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    check_interrupts();
    const Value& d = detections[i];
    if (!d.is_map()) utils::bad_detection(d, i);
    Det& det = dets_[i];
    // The three keys read here, in one scan.
    const Value *conf = nullptr, *bounding_box = nullptr, *bbox = nullptr;
    for (const auto& [key, value] : d.as_map()) {
      if (!key.is_str()) continue;
      const std::string& k = key.str_unchecked();
      if (k.size() == 10 && std::memcmp(k.data(), "confidence", 10) == 0)
        conf = &value;
      else if (k.size() == 12 && std::memcmp(k.data(), "bounding_box", 12) == 0)
        bounding_box = &value;
      else if (k.size() == 4 && std::memcmp(k.data(), "bbox", 4) == 0)
        bbox = &value;
    }
    if (conf == nullptr || conf->is_null()) {
      det.score = 1.0;  // a detection without a score is taken as certain
    } else if (conf->is_numeric()) {
      det.score = conf->as_real();
    } else {
      type_error(std::string("detection confidence must be a number, got ") + conf->type_name());
    }
    det.usable = read_box_value(bounding_box ? bounding_box : bbox, det.box) && det.box.width() > 0.0 &&
                 det.box.height() > 0.0 && std::isfinite(det.score);
  }
}

List AdvancedTracker::update(const List& detections) {
  List out = detections;
  ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
  update_in_place(out);
  return out;
}

const std::vector<std::int64_t>& AdvancedTracker::update_ids(const List& detections) {
  read_frame(detections);  // may throw; nothing is changed before it succeeds
  track();
  return det_id_;
}

const std::vector<std::int64_t>& AdvancedTracker::update_ids(const std::vector<DetectionInput>& detections) {
  const std::size_t n = detections.size();
  dets_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const DetectionInput& in = detections[i];
    Det& det = dets_[i];
    det.box = in.box;
    det.score = in.score;
    det.usable = in.has_box && det.box.width() > 0.0 && det.box.height() > 0.0 && std::isfinite(det.score);
  }
  track();
  return det_id_;
}

void AdvancedTracker::update_in_place(List& detections) {
  read_frame(detections);
  track();
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    detections[i].mut_map().set("track_id", det_id_[i] != 0 ? Value(det_id_[i]) : Value());
  }
}

void AdvancedTracker::track() {
  ++frame_;
  const int n = static_cast<int>(dets_.size());
  det_id_.assign(n, 0);

  high_.clear();
  low_.clear();
  for (int i = 0; i < n; ++i) {
    const Det& d = dets_[i];
    if (!d.usable) continue;
    if (d.score >= config_.track_high_thresh)
      high_.push_back(i);
    else if (d.score >= config_.track_low_thresh)
      low_.push_back(i);
  }

  pool_.clear();
  tentative_.clear();
  for (int t = 0; t < static_cast<int>(tracks_.size()); ++t) {
    Track& tr = tracks_[t];
    BoxKalman::predict(tr.kf, tr.state != TrackState::Tracked);
    tr.predicted = corner_form(tr.kf.mean);
    tr.det = -1;
    (tr.state == TrackState::Tentative ? tentative_ : pool_).push_back(t);
  }

  // 1. Confident detections against all confirmed tracks.
  overlapped_.resize(tracks_.size());
  associate(pool_, high_, config_.match_thresh, config_.fuse_score, left_tracks_, left_dets_,
            Overlaps::kNote);
  // 2. Every detection left over against the confirmed tracks left over. Without weak
  // detections, a track that overlapped none of the confident ones has nothing to pair with.
  const Overlaps second = low_.empty() ? Overlaps::kSkipNone : Overlaps::kIgnore;
  low_.insert(low_.end(), left_dets_.begin(), left_dets_.end());
  associate(left_tracks_, low_, config_.low_match_thresh, false, left2_tracks_, left2_dets_, second);
  for (int t : left2_tracks_) tracks_[t].state = TrackState::Lost;
  // 3. Confident detections still left against tentative tracks.
  left_dets_.clear();
  for (int d : left2_dets_)
    if (dets_[d].score >= config_.track_high_thresh) left_dets_.push_back(d);
  associate(tentative_, left_dets_, config_.new_match_thresh, config_.fuse_score, left3_tracks_,
            left3_dets_);
  for (int t : left3_tracks_) tracks_[t].hits = -1;  // marks for removal below

  // Drop unconfirmed and expired tracks before new ones are added.
  const std::int64_t frame = frame_;
  const std::int64_t buffer = config_.track_buffer;
  tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(),
                               [frame, buffer](const Track& tr) {
                                 if (tr.state == TrackState::Tentative) return tr.hits < 0;
                                 return tr.state == TrackState::Lost &&
                                        frame - tr.last_frame > buffer;
                               }),
                tracks_.end());

  const bool first_frame = frame_ == 1;
  covers_ready_ = false;
  for (int d : left3_dets_) {
    check_interrupts();
    const double score = dets_[d].score;
    if (score >= config_.new_track_thresh)
      found_track(d, first_frame);
    else if (score >= config_.occluded_track_thresh && covered_share(d) >= kOccludedShare)
      found_track(d, false);
  }
}

void AdvancedTracker::associate(const std::vector<int>& tracks, const std::vector<int>& dets,
                                double limit, bool fuse, std::vector<int>& left_tracks,
                                std::vector<int>& left_dets, Overlaps overlaps) {
  left_tracks.clear();
  left_dets.clear();
  if (tracks.empty() || dets.empty()) {
    if (overlaps == Overlaps::kNote)
      for (int t : tracks) overlapped_[t] = 0;
    left_tracks.assign(tracks.begin(), tracks.end());
    left_dets.assign(dets.begin(), dets.end());
    return;
  }
  pair_up(tracks, dets, limit, fuse, left_tracks, left_dets, overlaps);
}

void AdvancedTracker::pair_up(const std::vector<int>& tracks, const std::vector<int>& dets, double limit,
                              bool fuse, std::vector<int>& left_tracks, std::vector<int>& left_dets,
                              Overlaps overlaps) {
  const int rows = static_cast<int>(tracks.size()), cols = static_cast<int>(dets.size());
  // Only boxes that overlap can pair. The detections are laid out in bands of the tallest box's
  // height by their top edge, each band sorted by left edge: a track looks at the few bands and
  // the stretch of each that its box can reach. A few detections make one band, unless they
  // stand one above another far more than side by side (a column of people seen from the front,
  // all in one stretch of x).
  double widest = 0.0, tallest = 0.0, top = dets_[dets[0]].box.y1, lowest = top;
  for (int d : dets) {
    const Box& b = dets_[d].box;
    widest = std::max(widest, b.width());
    tallest = std::max(tallest, b.height());
    top = std::min(top, b.y1);
    lowest = std::max(lowest, b.y1);
  }
  bool banded = cols > kOneBand;
  // Outsized detections go after the bands, by left edge, looked through with a stretch of their
  // own; the bands and the stretch of x are those of the rest.
  const Outsized outsized =
      banded ? outsized_of(dets.size(), [&](std::size_t j) -> const Box& { return dets_[dets[j]].box; }, widest, tallest)
             : Outsized{};
  double outsized_widest = 0.0;
  // The least and most areas of the rest and of the outsized: what IoU a track's box can reach.
  Areas areas, outsized_areas;
  if (outsized.any()) {
    areas = outsized_areas = Areas::none();
    widest = tallest = 0.0;
    top = std::numeric_limits<double>::infinity(), lowest = -top;
    for (int d : dets) {
      const Box& b = dets_[d].box;
      if (outsized(b)) {
        outsized_widest = std::max(outsized_widest, b.width());
        outsized_areas.add(b);
        continue;
      }
      areas.add(b);
      widest = std::max(widest, b.width());
      tallest = std::max(tallest, b.height());
      top = std::min(top, b.y1);
      lowest = std::max(lowest, b.y1);
    }
  }
  // Detections' bands count from 0; whatever lies above the top is band -1.
  auto band = [top, tallest](double y) -> std::int64_t {
    const double k = (y - top) / tallest;
    if (!(k >= 0.0)) return -1;  // NaN too: a box that is no box reaches nothing
    return k < double(kMaxBand) ? static_cast<std::int64_t>(k) : kMaxBand;
  };
  auto lay_out = [&] {
    by_band_.clear();
    for (int j = 0; j < cols; ++j) {
      const Box& b = dets_[dets[j]].box;
      by_band_.push_back({banded ? band(b.y1) : 0, b.x1, j, dets[j]});
    }
    if (outsized.any())
      for (Placed& e : by_band_)
        if (outsized(dets_[e.det].box)) e.band = kOutsizedBand;
    std::sort(by_band_.begin(), by_band_.end(), [](const Placed& a, const Placed& b) {
      if (a.band != b.band) return a.band < b.band;
      if (a.x1 != b.x1) return a.x1 < b.x1;
      return a.slot < b.slot;
    });
  };
  lay_out();
  if (!banded && cols >= kColumnFrom &&
      lowest - top > 4.0 * tallest * ((by_band_.back().x1 - by_band_.front().x1) / widest + 1.0)) {
    banded = true;
    lay_out();
  }
  // Identical detections (the same box, and the same confidence where it weighs) share band and
  // left edge: a run of such entries is sorted on the rest of the box, so that identical ones end
  // up side by side, in their order.
  auto same = [&](const Placed& a, const Placed& b) {
    const Det &p = dets_[a.det], &q = dets_[b.det];
    return p.box == q.box && (!fuse || p.score == q.score);
  };
  bool identical = false;
  for (int k = 1; k < cols;) {
    if (by_band_[k].band != by_band_[k - 1].band || by_band_[k].x1 != by_band_[k - 1].x1) {
      ++k;
      continue;
    }
    int end = k + 1;
    while (end < cols && by_band_[end].band == by_band_[k].band && by_band_[end].x1 == by_band_[k].x1) ++end;
    std::sort(by_band_.begin() + (k - 1), by_band_.begin() + end, [&](const Placed& a, const Placed& b) {
      const Det &p = dets_[a.det], &q = dets_[b.det];
      if (p.box.y1 != q.box.y1) return p.box.y1 < q.box.y1;
      if (p.box.x2 != q.box.x2) return p.box.x2 < q.box.x2;
      if (p.box.y2 != q.box.y2) return p.box.y2 < q.box.y2;
      if (fuse && p.score != q.score) return p.score < q.score;
      return a.slot < b.slot;
    });
    for (int r = k; r < end && !identical; ++r) identical = same(by_band_[r - 1], by_band_[r]);
    k = end + 1;
  }
  bands_.clear();
  std::size_t kept = 0;
  if (!identical) {
    // A column per detection.
    col_size_.assign(cols, 1);
    kept = by_band_.size();
    if (banded)
      for (std::size_t k = 0; k < kept; ++k)
        if (bands_.empty() || bands_.back().band != by_band_[k].band)
          bands_.push_back({by_band_[k].band, static_cast<int>(k)});
  } else {
    // One column per group of identical detections, kept in by_band_ (slot: the group); the
    // detections of group g are group_dets_[group_start_[g] .. group_start_[g + 1]).
    group_dets_.clear();
    group_start_.clear();
    col_size_.clear();
    for (std::size_t k = 0; k < by_band_.size(); ++k) {
      const Placed e = by_band_[k];
      if (kept > 0) {
        const Placed& g = by_band_[kept - 1];
        if (g.band == e.band && g.x1 == e.x1 && same(g, e)) {
          group_dets_.push_back(e.slot);
          ++col_size_.back();
          continue;
        }
      }
      if (bands_.empty() || bands_.back().band != e.band) bands_.push_back({e.band, static_cast<int>(kept)});
      const int g = static_cast<int>(col_size_.size());
      group_start_.push_back(static_cast<int>(group_dets_.size()));
      group_dets_.push_back(e.slot);
      col_size_.push_back(1);
      by_band_[kept++] = {e.band, e.x1, g, e.det};
    }
    by_band_.resize(kept);
  }
  const int nbands = static_cast<int>(bands_.size());
  bands_.push_back({kOutsizedBand + 1, static_cast<int>(kept)});
  const Placed* const placed = by_band_.data();
  const Placed* const ordinary_end =
      outsized.any() ? std::partition_point(placed, placed + kept, [](const Placed& e) { return e.band != kOutsizedBand; })
                     : placed + kept;

  // The least IoU that pairs (the confidence weighs at most 1), a little lower past any rounding.
  const double least_pairing = (1.0 - limit) * (1.0 - 1e-9);
  // One row per run of tracks looked for on the same box (identical tracks, found together);
  // row r's tracks start at tracks[row_first_[r]].
  edges_.clear();
  row_size_.resize(rows);
  row_first_.resize(rows);
  int nrows = 0;
  const Track* prev = nullptr;
  char hit = 0;  // whether the last row's box overlapped a detection
  for (int i = 0; i < rows; ++i) {
    if ((i & 15) == 0) check_interrupts();
    if (overlaps == Overlaps::kSkipNone && !overlapped_[tracks[i]]) {
      prev = nullptr;  // left unmatched; the rows around it stay apart as they were
      continue;
    }
    const Track& tr = tracks_[tracks[i]];
    if (prev != nullptr && tr.last_frame == prev->last_frame && tr.predicted.x1 == prev->predicted.x1 &&
        tr.predicted.y1 == prev->predicted.y1 && tr.predicted.x2 == prev->predicted.x2 &&
        tr.predicted.y2 == prev->predicted.y2) {
      ++row_size_[nrows - 1];
      if (overlaps == Overlaps::kNote) overlapped_[tracks[i]] = hit;
      continue;
    }
    prev = &tr;
    const int row = nrows++;
    row_size_[row] = 1;
    row_first_[row] = i;
    // A track out of sight is looked for on a widened box (the detection's box widened by
    // the same share), which keeps the overlap of a box of the same size at the same place.
    const double margin = std::min(
        config_.lost_margin * static_cast<double>(frame_ - tr.last_frame - 1), kMaxLostMargin);
    const bool widen = margin > 0.0;
    const Box p = widen ? widened(tr.predicted, margin) : tr.predicted;
    // Candidates: left edge in (from_x, to_x), top edge in the bands from `first` to `last`.
    hit = 0;
    // `touch`: only whether the boxes overlap, up to the first that does (a group whose sizes
    // keep it from pairing).
    auto weigh = [&](const Placed& e, auto touch) __attribute__((always_inline)) {
      const Det& d = dets_[e.det];
      double sim = iou(p, widen ? widened(d.box, margin) : d.box);
      if (!(sim > 0.0)) return;
      hit = 1;
      if constexpr (decltype(touch)::value) return;
      if (fuse) sim *= std::clamp(d.score, 0.0, 1.0);
      const double cost = 1.0 - sim;
      if (cost <= limit) edges_.push_back({row, e.slot, cost});
    };
    // The entries from `it` to `end` (by left edge) whose left edge is in (from, to).
    auto look = [&](const Placed* it, const Placed* end, double from, double to, auto touch) __attribute__((always_inline)) {
      it = std::upper_bound(it, end, from, [](double v, const Placed& e) { return v < e.x1; });
      for (; it != end && it->x1 < to; ++it) {
        weigh(*it, touch);
        if (touch && hit) return;
      }
    };
    const double from_x = p.x1 - widest * (1.0 + 2.0 * margin), to_x = p.x2 + margin * widest;
    auto ordinary = [&](auto touch) __attribute__((always_inline)) {
      if (!banded) return look(placed, placed + kept, from_x, to_x, touch);
      const std::int64_t first = band(p.y1 - tallest * (1.0 + 2.0 * margin)), last = band(p.y2 + margin * tallest);
      auto k = std::lower_bound(bands_.begin(), bands_.begin() + nbands, first,
                                [](const Band& b, std::int64_t v) { return b.band < v; });
      for (; k->band <= last; ++k) {
        look(placed + k->start, placed + (k + 1)->start, from_x, to_x, touch);
        if (touch && hit) return;
      }
    };
    // A group whose areas keep every IoU with this box below the least that pairs is passed over,
    // or only looked at for an overlap where one is to be noted.
    const bool any_outsized = ordinary_end != placed + kept;
    const double area = any_outsized ? tr.predicted.width() * tr.predicted.height() : 0.0;
    if (!any_outsized || areas.may_reach(area, least_pairing))
      ordinary(std::false_type{});
    else if (overlaps == Overlaps::kNote)
      ordinary(std::true_type{});
    if (any_outsized) {
      // The outsized by a stretch of their own.
      const double from = p.x1 - outsized_widest * (1.0 + 2.0 * margin), to = p.x2 + margin * outsized_widest;
      if (outsized_areas.may_reach(area, least_pairing))
        look(ordinary_end, placed + kept, from, to, std::false_type{});
      else if (overlaps == Overlaps::kNote && !hit)
        look(ordinary_end, placed + kept, from, to, std::true_type{});
    }
    if (overlaps == Overlaps::kNote) overlapped_[tracks[i]] = hit;
  }
  row_size_.resize(nrows);
  solver_.solve_grouped(edges_, row_size_, col_size_, limit, flows_);

  // The tracks of a row and the detections of a group are matched in their order.
  match_.assign(rows, kUnmatched);
  for (const AssignmentFlow& f : flows_)
    for (int n = 0; n < f.count; ++n)
      match_[row_first_[f.row]++] = identical ? group_dets_[group_start_[f.col]++] : f.col;
  matched_.assign(cols, 0);
  for (int i = 0; i < rows; ++i) {
    if (match_[i] >= 0) {
      apply_match(tracks[i], dets[match_[i]]);
      matched_[match_[i]] = 1;
    } else {
      left_tracks.push_back(tracks[i]);
    }
  }
  for (int j = 0; j < cols; ++j)
    if (!matched_[j]) left_dets.push_back(dets[j]);
}

void AdvancedTracker::apply_match(int t, int d) {
  Track& tr = tracks_[t];
  const Det& det = dets_[d];
  BoxKalman::update(tr.kf, centre_form(det.box));
  tr.score = det.score;
  tr.last_frame = frame_;
  tr.det = d;
  ++tr.hits;
  if (tr.state == TrackState::Tentative) {
    tr.score_sum += det.score;
    if (tr.score_sum < config_.confirm_score) return;  // not yet: stays tentative
    tr.id = next_id_++;
  }
  tr.state = TrackState::Tracked;
  det_id_[d] = tr.id;
}

double AdvancedTracker::covered_share(int i) {
  if (!covers_ready_) {
    // Each box once, with the highest confidence it was given: whatever covers a detection
    // that way covers it, and identical boxes cost one look.
    covers_.clear();
    for (const Det& d : dets_)
      if (d.usable) covers_.push_back({d.box, d.score});
    std::sort(covers_.begin(), covers_.end(), [](const Cover& a, const Cover& b) {
      if (a.box.x1 != b.box.x1) return a.box.x1 < b.box.x1;
      if (a.box.y1 != b.box.y1) return a.box.y1 < b.box.y1;
      if (a.box.x2 != b.box.x2) return a.box.x2 < b.box.x2;
      return a.box.y2 < b.box.y2;
    });
    std::size_t kept = 0;
    covers_widest_ = 0.0;
    for (const Cover& c : covers_) {
      if (kept > 0) {
        Cover& last = covers_[kept - 1];
        if (last.box == c.box) {
          last.score = std::max(last.score, c.score);
          continue;
        }
      }
      covers_[kept++] = c;
      covers_widest_ = std::max(covers_widest_, c.box.width());
    }
    covers_.resize(kept);
    // Outsized boxes (by width: only the stretch of x is looked through) apart, with their own.
    outsized_covers_.clear();
    outsized_covers_widest_ = 0.0;
    const Outsized outsized = outsized_of(kept, [&](std::size_t k) -> const Box& { return covers_[k].box; }, covers_widest_, 0.0);
    if (outsized.any()) {
      covers_widest_ = 0.0;
      std::size_t n = 0;
      for (const Cover& c : covers_) {
        if (outsized(c.box)) {
          outsized_covers_.push_back(c);
          outsized_covers_widest_ = std::max(outsized_covers_widest_, c.box.width());
          continue;
        }
        covers_[n++] = c;
        covers_widest_ = std::max(covers_widest_, c.box.width());
      }
      covers_.resize(n);
    }
    covers_ready_ = true;
  }
  const Det& det = dets_[i];
  const Box& a = det.box;
  const double area = a.width() * a.height();
  double best = 0.0;
  // Only a surer box counts: the detection's own box does not, unless a surer one is identical.
  auto weigh = [&](const Cover& c) {
    if (!(c.score > det.score)) return;
    const Box& b = c.box;
    const double iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const double ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    if (iw > 0.0 && ih > 0.0) best = std::max(best, iw * ih / area);
  };
  // Boxes by left edge, the widest `wide` wide: those that can reach this one.
  auto look = [&](const std::vector<Cover>& covers, double wide) {
    auto it = std::upper_bound(covers.begin(), covers.end(), a.x1 - wide,
                               [](double v, const Cover& c) { return v < c.box.x1; });
    for (; it != covers.end() && it->box.x1 < a.x2; ++it) weigh(*it);
  };
  look(covers_, covers_widest_);
  if (!outsized_covers_.empty()) look(outsized_covers_, outsized_covers_widest_);
  return best;
}

void AdvancedTracker::found_track(int d, bool confirmed) {
  Track& tr = tracks_.emplace_back();
  tr.founding = next_founding_++;
  const Det& det = dets_[d];
  BoxKalman::initiate(tr.kf, centre_form(det.box));
  tr.predicted = det.box;
  tr.score = det.score;
  tr.last_frame = frame_;
  tr.det = d;
  tr.hits = 1;
  tr.score_sum = det.score;
  if (confirmed) {
    tr.id = next_id_++;
    tr.state = TrackState::Tracked;
    det_id_[d] = tr.id;
  } else {
    tr.state = TrackState::Tentative;
  }
}

}  // namespace orv::tracker
