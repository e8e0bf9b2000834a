#include "orvane/core/host.hpp"
#include "orvane/tracker/advanced_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "orvane/core/errors.hpp"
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
// Share of a weak detection's box a surer one must cover for it to found a track.
constexpr double kOccludedShare = 0.3;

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
  update_in_place(out);
  return out;
}

const std::vector<std::int64_t>& AdvancedTracker::update_ids(const List& detections) {
  track(detections);
  return det_id_;
}

void AdvancedTracker::update_in_place(List& detections) {
  track(detections);
  for (std::size_t i = 0; i < detections.size(); ++i)
    detections[i].mut_map().set("track_id", det_id_[i] != 0 ? Value(det_id_[i]) : Value());
}

void AdvancedTracker::track(const List& detections) {
  read_frame(detections);  // may throw; nothing is changed before it succeeds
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
    (tr.state == TrackState::Tentative ? tentative_ : pool_).push_back(t);
  }

  // 1. Confident detections against all confirmed tracks.
  associate(pool_, high_, config_.match_thresh, config_.fuse_score, left_tracks_, left_dets_);
  // 2. Every detection left over against the confirmed tracks left over.
  low_.insert(low_.end(), left_dets_.begin(), left_dets_.end());
  associate(left_tracks_, low_, config_.low_match_thresh, false, left2_tracks_, left2_dets_);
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
  by_x_ready_ = false;
  for (int d : left3_dets_) {
    const double score = dets_[d].score;
    if (score >= config_.new_track_thresh)
      found_track(d, first_frame);
    else if (score >= config_.occluded_track_thresh && covered_share(d) >= kOccludedShare)
      found_track(d, false);
  }
}

void AdvancedTracker::associate(const std::vector<int>& tracks, const std::vector<int>& dets,
                                double limit, bool fuse, std::vector<int>& left_tracks,
                                std::vector<int>& left_dets) {
  left_tracks.clear();
  left_dets.clear();
  const int rows = static_cast<int>(tracks.size()), cols = static_cast<int>(dets.size());
  if (rows == 0 || cols == 0) {
    left_tracks.assign(tracks.begin(), tracks.end());
    left_dets.assign(dets.begin(), dets.end());
    return;
  }
  // Only boxes that overlap can pair: sweep the detections sorted by their left edge.
  by_left_.assign(dets.begin(), dets.end());
  std::sort(by_left_.begin(), by_left_.end(),
            [this](int a, int b) { return dets_[a].box.x1 < dets_[b].box.x1; });
  double widest = 0.0;
  for (int d : dets) widest = std::max(widest, dets_[d].box.width());
  slot_.resize(dets_.size());
  for (int j = 0; j < cols; ++j) slot_[dets[j]] = j;
  edges_.clear();
  for (int i = 0; i < rows; ++i) {
    const Track& tr = tracks_[tracks[i]];
    // A track out of sight is looked for on a widened box (the detection's box widened by
    // the same share), which keeps the overlap of a box of the same size at the same place.
    const double margin = std::min(
        config_.lost_margin * static_cast<double>(frame_ - tr.last_frame - 1), kMaxLostMargin);
    const bool widen = margin > 0.0;
    const Box p = widen ? widened(tr.predicted, margin) : tr.predicted;
    const double reach = widest * (1.0 + 2.0 * margin);
    // Candidates: left edge in (p.x1 - reach, p.x2 + margin * widest).
    auto it = std::upper_bound(by_left_.begin(), by_left_.end(), p.x1 - reach,
                               [this](double v, int d) { return v < dets_[d].box.x1; });
    for (; it != by_left_.end() && dets_[*it].box.x1 < p.x2 + margin * widest; ++it) {
      const Det& d = dets_[*it];
      double sim = iou(p, widen ? widened(d.box, margin) : d.box);
      if (!(sim > 0.0)) continue;
      if (fuse) sim *= std::clamp(d.score, 0.0, 1.0);
      const double cost = 1.0 - sim;
      if (cost <= limit) edges_.push_back({i, slot_[*it], cost});
    }
  }
  solver_.solve_sparse(edges_, rows, cols, limit, row_match_, col_match_);
  for (int i = 0; i < rows; ++i) {
    if (row_match_[i] >= 0)
      apply_match(tracks[i], dets[row_match_[i]]);
    else
      left_tracks.push_back(tracks[i]);
  }
  for (int j = 0; j < cols; ++j)
    if (col_match_[j] < 0) left_dets.push_back(dets[j]);
}

void AdvancedTracker::apply_match(int t, int d) {
  Track& tr = tracks_[t];
  const Det& det = dets_[d];
  BoxKalman::update(tr.kf, centre_form(det.box));
  tr.score = det.score;
  tr.last_frame = frame_;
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
  if (!by_x_ready_) {
    by_x_.clear();
    for (int j = 0; j < static_cast<int>(dets_.size()); ++j)
      if (dets_[j].usable) by_x_.push_back(j);
    std::sort(by_x_.begin(), by_x_.end(),
              [this](int a, int b) { return dets_[a].box.x1 < dets_[b].box.x1; });
    by_x_widest_ = 0.0;
    for (int j : by_x_) by_x_widest_ = std::max(by_x_widest_, dets_[j].box.width());
    by_x_ready_ = true;
  }
  const Det& det = dets_[i];
  const Box& a = det.box;
  const double area = a.width() * a.height();
  double best = 0.0;
  auto it = std::upper_bound(by_x_.begin(), by_x_.end(), a.x1 - by_x_widest_,
                             [this](double v, int d) { return v < dets_[d].box.x1; });
  for (; it != by_x_.end(); ++it) {
    const int j = *it;
    const Box& b = dets_[j].box;
    if (b.x1 >= a.x2) break;
    if (j == i || !(dets_[j].score > det.score)) continue;
    const double iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const double ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    if (iw > 0.0 && ih > 0.0) best = std::max(best, iw * ih / area);
  }
  return best;
}

void AdvancedTracker::found_track(int d, bool confirmed) {
  Track& tr = tracks_.emplace_back();
  const Det& det = dets_[d];
  BoxKalman::initiate(tr.kf, centre_form(det.box));
  tr.predicted = det.box;
  tr.score = det.score;
  tr.last_frame = frame_;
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
