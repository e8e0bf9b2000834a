// A frame of plate reads: the tracks they are on, and the order they are read in.
#include "orvane/usecases/plates/counter.hpp"

#include <algorithm>

#include "orvane/core/host.hpp"

namespace orv::usecases {

using namespace plates;

namespace {

// A text may be read on two tracks of the frame: a few reads compared with each other at once,
// more looked at by hold_boxes().
[[gnu::always_inline]] inline bool read_twice(const std::vector<PlateRead>& frame,
                                              const std::vector<std::pair<int, std::int32_t>>& order) {
  if (frame.size() < 2) return false;
  if (frame.size() > 8) return true;
  for (std::size_t i = 1; i < frame.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (order[i].first >= 0 && order[j].first >= 0 && equal_texts(frame[i].text, frame[j].text)) return true;
  return false;
}

}  // namespace

std::int32_t PlateCounter::new_slot() {
  if (!free_tracks_.empty()) {
    const std::int32_t t = free_tracks_.back();
    free_tracks_.pop_back();
    track_at(t) = Track{};
    return t;
  }
  tracks_.emplace_back();
  return static_cast<std::int32_t>(tracks_.size() - 1);
}

std::int32_t PlateCounter::new_track(const Value& id) {
  const auto t = static_cast<std::int32_t>(tracks_.size());
  track_index_.try_emplace(id, t);
  tracks_.emplace_back().named = true;
  return t;
}

std::int32_t PlateCounter::sighted_track(const PlateRead& r) {
  // The tracker's track, whatever id the identity merge gives it: a track the merge gives an id
  // another track had is read apart from that track, which has ended.
  auto it = sighting_index_.find(r.sighting);
  if (it == sighting_index_.end()) {
    if (r.text.empty()) return -1;
    const std::int32_t t = new_slot();
    track_at(t).sighting = r.sighting;
    it = sighting_index_.emplace(r.sighting, Sighting{t, Value()}).first;
  }
  const std::int32_t t = it->second.track;
  Value& id = it->second.id;  // kept across end() below: only settle() forgets sightings
  if (r.track.is_null() || (track_at(t).named && id == r.track)) return t;
  if (const auto [at, made] = track_index_.try_emplace(r.track, t); !made) {
    const std::int32_t before = *at;
    Track& old = track_at(before);
    old.named = false;
    settle_due_ = 0;
    if (old.sighting == 0 && old.stint >= 0) {
      if (waiting(stint_at(old.stint))) settle_wait(before, true);
      if (old.stint >= 0) end(before);
    }
    *at = t;
  }
  Track& track = track_at(t);
  if (!track.named && track.car >= 0) car_at(track.car).sighting = false;
  if (const std::int32_t* was = track.named ? track_index_.find(id) : nullptr; was && *was == t) track_index_.erase(id);
  track.named = true;
  id = r.track;
  return t;
}

// place() and take() are steps of read(), on every frame: kept inline there.
[[gnu::always_inline]] inline void PlateCounter::place(const std::vector<PlateRead>& frame) {
  // The reads of a track's own car first: the cars the frame sees are known to the others.
  std::vector<std::pair<int, std::int32_t>>& order = order_;
  order.clear();
  std::vector<std::uint8_t>& state = states_;
  state.assign(frame.size(), 0);
  // The frame's tracks first: finding one may end another (an id the merge gives anew).
  for (const PlateRead& r : frame) {
    // (a track in view unread names a track it had, and makes none)
    const std::int32_t* had = r.sighting == 0 && r.text.empty() ? track_index_.find(r.track) : nullptr;
    const std::int32_t t = r.sighting != 0 ? sighted_track(r) : r.text.empty() ? (had ? *had : -1) : track_of(r.track);
    if (t >= 0 && !r.boxed) {
      track_at(t).kept = now_;  // held by the tracker, out of view
    } else if (t >= 0) {
      Track& track = track_at(t);
      if (track.held != now_) {
        const std::int64_t most = settings_.view_frames;
        if (track.held == now_ - 1) {
          track.shown = static_cast<std::uint8_t>(std::min<std::int64_t>(track.shown + 1, most));
        } else {  // out of view on the frame before (or never in view)
          track.gap = static_cast<std::uint8_t>(track.held < 0 ? 0 : std::min(now_ - track.held - 1, most));
          track.shown = 1;
          // Out of view longer than a blinking box is: what the track read so far may be another
          // car's, but for a row that goes on after it (decided by the track's next read).
          if (track.held >= 0 && now_ - track.held - 1 > settings_.away && track.stint >= 0) {
            Stint& s = stint_at(track.stint);
            Text* row = s.row_text >= 0 ? &s.texts[static_cast<std::size_t>(s.row_text)] : nullptr;
            const int kept = row ? row->stale : 0;
            for (Text& x : s.texts) x.stale = x.reads;
            if (row) {
              s.gap_row = {s.row_text, row->stale};
              row->stale = kept;
            }
          }
        }
      }
      if (track.held != now_) track.held_before = track.held;
      track.held = now_;
    }
    order.emplace_back(t < 0 || r.text.empty() ? -1 : 1, t);  // -1: in view, unread
  }
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::int32_t t = order[i].second;
    if (order[i].first < 0) continue;
    const Track& track = track_at(t);
    const bool lasts = track.stint >= 0 && now_ - track.seen_before(now_) <= settings_.reach;
    const bool waits = lasts && waiting(stint_at(track.stint));
    const bool live = lasts && track.car >= 0 && !waits;
    order[i].first = live && car_text(track.car, frame[i].text) ? 0 : 1;
    state[i] = static_cast<std::uint8_t>(waits ? 1 : live ? 2 : 0);
  }
}

[[gnu::always_inline]] inline void PlateCounter::take(const std::vector<PlateRead>& frame, bool boxed) {
  const std::vector<std::pair<int, std::int32_t>>& order = order_;
  // The reads of tracks' own cars first (the cars the frame sees are known to the others), then the
  // others, in list order.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < frame.size(); ++i) {
      if (order[i].first != pass) continue;
      check_interrupts();
      const std::int32_t t = order[i].second;
      if (const Boxed& box = boxed ? boxes_[i] : kUnboxed; box.track >= 0 && box.track != t) {
        Track& track = track_at(t);
        if (frame[i].track.is_null() && !by_text_.count(frame[i].text)) {
          // The other box of a plate another track reads. A read without a track ends here; a
          // sighting goes on while the tracker holds it.
          if (frame[i].sighting == 0) {
            free_tracks_.push_back(t);
          } else if (!track.active) {
            track.active = true;
            active_.push_back(t);
            settle_due_ = 0;
          }
          continue;
        }
        if (box.car >= 0 && track.car == box.car && track.stint >= 0 &&
            now_ - track.seen_before(now_) <= settings_.reach && !waiting(stint_at(track.stint))) {
          track.last = now_;  // the other box of the plate the holding track read
          track.box_of = box.track;
          // Its row goes on (the holding track counts the read).
          Stint& s = stint_at(track.stint);
          s.read_in_row(s.row_text >= 0 && row_text(s) == frame[i].text ? s.row_text : -1);
          continue;
        }
        if (box.car >= 0 && track.stint < 0 && !frame[i].track.is_null() && !by_text_.count(frame[i].text)) {
          // A new track's first read, the other box of the plate the holding track read: its car.
          track.last = now_;
          open(t, frame[i].text, 1);
          join(t, box.car);
          track.box_of = box.track;
          continue;
        }
      }
      reading_ = t;
      read_one(t, frame[i].text);
    }
}

void PlateCounter::read(const std::vector<PlateRead>& frame) {
  if (holding_) place_held();  // the frame before was cut off (an interrupt)
  ++now_;
  place(frame);
  const bool boxed = read_twice(frame, order_) && hold_boxes(frame, order_, states_);
  if (frame.size() > kHoldFrom) {
    holding_ = true;
    fresh_ = cars_.size();
    hidden_.clear();
    read_hidden_.resize(tracks_.size());
  }
  take(frame, boxed);
  if (holding_) place_held();
  settle();
}

bool PlateCounter::hold_boxes(const std::vector<PlateRead>& frame,
                              const std::vector<std::pair<int, std::int32_t>>& order,
                              const std::vector<std::uint8_t>& state) {
  // One text on two tracks of one frame is one car (two boxes on one plate): the text a track read
  // as its car, or as a misread of it, is that track's read on a track without one and on another
  // track seeing that car. The track read longest holds it. Texts read once on the frame (found
  // by sorted hashes) hold nothing. (Called for frames read_twice() finds may hold some.)
  boxes_.assign(frame.size(), kUnboxed);
  hashes_.clear();
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (order[i].first >= 0)  // read
      hashes_.emplace_back(text_hash(frame[i].text, seed_.k0, seed_.k1), static_cast<std::uint32_t>(i));
  std::sort(hashes_.begin(), hashes_.end());
  for (std::size_t a = 0, b = 0; a < hashes_.size(); a = b) {
    b = a + 1;
    while (b < hashes_.size() && hashes_[b].first == hashes_[a].first) ++b;
    if (b - a < 2) continue;
    // Reads of one text (unless the hashes of two texts met): the first read longest of the tracks
    // holding it holds it for all of them.
    const std::string& text = frame[hashes_[a].second].text;
    const bool one = std::all_of(hashes_.begin() + static_cast<std::ptrdiff_t>(a) + 1,
                                 hashes_.begin() + static_cast<std::ptrdiff_t>(b),
                                 [&](const auto& h) { return frame[h.second].text == text; });
    Boxed best = kUnboxed;
    for (std::size_t k = a; k < b; ++k) {
      const std::size_t i = hashes_[k].second;
      const std::int32_t t = order[i].second;
      const Track& track = track_at(t);
      if (!(state[i] == 1 || order[i].first == 0 || (state[i] == 2 && misread_of(track.car, frame[i].text)))) continue;
      const Boxed held{t, state[i] == 1 ? -1 : track.car, stint_at(track.stint).reads};
      if (one) {
        if (best.track < 0 || held.reads > best.reads) best = held;
        continue;
      }
      for (std::size_t j = a; j < b; ++j) {
        Boxed& box = boxes_[hashes_[j].second];
        if (frame[hashes_[j].second].text == frame[i].text && (box.track < 0 || held.reads > box.reads)) box = held;
      }
    }
    if (best.track >= 0)
      for (std::size_t k = a; k < b; ++k) boxes_[hashes_[k].second] = best;
  }
  return true;
}

}  // namespace orv::usecases
