// Waits of the plate counter: a read near or partial to a listed plate waits until its track
// settles, and a frame's end settles the tracks that ended (see counter.hpp).
#include "orvane/usecases/plates/counter.hpp"

#include <algorithm>

namespace orv::usecases {

using namespace plates;

bool PlateCounter::awaits_car(std::int32_t t) {
  const Track& track = track_at(t);
  if (track.stint < 0) return false;
  Stint& s = stint_at(track.stint);
  if (!waiting(s)) return false;
  Waiting& w = wait_of(s);
  if (s.reads != 1 || now_ - s.first > settings_.reach || w.awaits == kListedAnew) return false;
  // The car's own track, given an id, read it steadily and lasts: lost a while, it seems (a break).
  auto lasts = [&](std::int32_t c) {
    const Car& car = car_at(c);
    if (car.track < 0 || car.track == t) return false;
    const Track& own = track_at(car.track);
    return own.named && own.car == c && own.stint >= 0 && now_ - own.last <= settings_.reach &&
           stint_at(own.stint).reads >= settings_.steady;
  };
  if (w.awaits < 0) {
    // The car read last before it, its track in view up to the read.
    for (const std::int32_t c : w.near) {
      const Car& car = car_at(c);
      if (car.last < s.first && (w.awaits < 0 || car.last > car_at(w.awaits).last) && lasts(c) &&
          s.first - track_at(car.track).held <= settings_.in_view)
        w.awaits = c;
    }
    if (w.awaits < 0) return false;
    w.awaits_plate = car_at(w.awaits).plate;
    return true;
  }
  const Car& car = car_at(w.awaits);
  if (car.plate != w.awaits_plate) {
    w.awaits = kListedAnew;  // listed as another plate since: read as another car
    return false;
  }
  return car.last <= s.first && lasts(w.awaits);
}

void PlateCounter::decide(std::int32_t t, const std::string& text, int reads, std::int32_t except) {
  const std::int32_t at = track_at(t).stint;
  // Equal to a listed plate: that car, unless another track reads it as its plate on this frame
  // (different texts on one frame are two cars).
  if (const std::int32_t c = listed_car(text, reads);
      c >= 0 && c != except && (text == car_at(c).plate || !plate_read_elsewhere(t, c))) {
    Car& car = car_at(c);
    const std::int64_t last = car.last;
    const std::int32_t by = car.track;
    join(t, c);
    if (text != car.plate) {
      // A text it was listed under before: the car counts as read again once the track reads it
      // again, so one such read (a first sighting) keeps no car of long ago within the reach.
      car.last = last;
      car.track = by;
    }
    return;
  }
  if (reads >= settings_.steady || !evidential(text)) return count(t, text);
  Waiting& w = wait_of(stint_at(at));
  if (code_points(text) < kLeast) {
    // One or two characters tie to nothing: a car at once on its frame only (a read without a
    // track); on a track, a car when the track ends unless a longer read settles it first.
    if (const Track& track = track_at(t); !track.named && track.sighting == 0) count(t, text);
    return;
  }
  // Near or partial to a listed plate: the track waits until it settles.
  bool old = false;
  evidence(t, text, except, w.near, old);  // none yet: the stint begins
  // Near only what a sighting gone on this frame read while it waited: that wait settles after the
  // frame's reads (a car, perhaps, this read is a misread of), so this one waits too.
  w.after_wait = w.near.empty() && near_gone_wait(text);
  if (w.near.empty() && !old && !w.after_wait) return count(t, text);
  if (w.near.empty() && !w.after_wait) w.older = static_cast<std::int32_t>(cars_.size());
  // Near a car read once without a track and in view since: the same car, first seen there.
  for (const std::int32_t c : w.near) {
    const Car& car = car_at(c);
    if (car.sighting && car.reads == 1 && in_view(c)) w.seen = c;
  }
  glimpse(w, text, track_at(t).named);
}

bool PlateCounter::near_gone_wait(std::string_view text) {
  if (waited_.empty() || !evidential(text)) return false;
  auto tied = [&](std::int32_t w) {
    const Track& track = track_at(w);
    if (track.held == now_ || !track.tentative() || track.stint < 0) return false;
    Stint& s = stint_at(track.stint);
    if (!waiting(s) || s.texts.empty()) return false;
    const std::string& x = s.texts.front().text;
    if (x == text || !tied_texts(x, text)) return false;
    wait_of(s).awaited = true;  // the new read waits on it
    return true;
  };
  if (waited_.size() <= kFewWaited) return std::any_of(waited_.begin(), waited_.end(), tied);
  // Many: their first texts by the keys of what they may be near or partial to, made once a frame.
  if (waited_keys_on_ != now_) {
    waited_keys_on_ = now_;
    waited_keys_.clear();
    waited_texts_.clear();
    for (std::size_t i = 0; i < waited_.size(); ++i) {
      const Track& track = track_at(waited_[i]);
      if (track.stint < 0) continue;
      const Stint& s = stint_at(track.stint);
      if (s.texts.empty() || !evidential(s.texts.front().text)) continue;
      const std::string& x = s.texts.front().text;
      waited_texts_.emplace(x, static_cast<std::int32_t>(i));
      if (code_points(x) < kLeast) continue;
      // (indexed by the keyed keys)
      keys_.of(TextKeys(x, seed_), true);
      waited_keys_.add(keys_.keyed.data(), keys_.size, static_cast<std::int32_t>(i));
    }
  }
  // Near: its drops of one and of two code points; partial: it whole as a part of one, or one
  // of its parts of half or more (keyed keys probed, as indexed).
  const TextKeys keys(text, seed_);
  const std::size_t n = keys.size();
  const std::size_t room = drop_room(n, 1) + drop_room(n, 2) + 1;
  if (probe_.size() < room) probe_.resize(room), probe_keyed_.resize(room);
  std::uint64_t* const plain = probe_.data();
  std::uint64_t* const keyed = probe_keyed_.data();
  std::uint64_t* end = keys.drops(1, kNear1, plain, keyed);
  end = keys.drops(2, kNear2, end, keyed + (end - plain));
  keyed[end - plain] = keys.keyed_whole(kPart);
  bool found = false;
  auto check = [&](std::int32_t i) { return !(found = tied(waited_[static_cast<std::size_t>(i)])); };
  for (const std::uint64_t* k = keyed; k <= keyed + (end - plain); ++k) {
    waited_keys_.find(*k, check);
    if (found) return true;
  }
  for (std::size_t len = std::max(kLeast, (n + 1) / 2); len < n; ++len)
    for (std::size_t i = 0; i + len <= n; ++i) {
      const auto [first, last] = waited_texts_.equal_range(text.substr(keys.at(i), keys.at(i + len) - keys.at(i)));
      for (auto it = first; it != last; ++it)
        if (tied(waited_[static_cast<std::size_t>(it->second)])) return true;
    }
  return false;
}

bool PlateCounter::in_view(std::int32_t c) const {
  const Car& car = car_at(c);
  return now_ - std::max(car.last, car.glimpsed) <= settings_.in_view;
}

void PlateCounter::glimpse(const Waiting& w, std::string_view text, bool tracked) {
  // A text read again on the next frame near the car, both times without an id: the reads of one
  // car in view, not yet tracked. A track the tracker gave an id reads its own car (a fleet's next
  // car), on this frame or the one before.
  if (tracked) return;
  const auto h = static_cast<std::uint16_t>(std::hash<std::string_view>()(text) | 1);  // 0: none
  for (const std::int32_t c : w.near) {
    Car& car = car_at(c);
    if (car.glimpse != now_) {
      car.glimpse_before = car.glimpse == now_ - 1 ? car.glimpse_text : 0;
      car.glimpse = now_;
      car.glimpse_text = h;
    }
    if (car.glimpse_before == h) car.glimpsed = now_;
  }
}

bool PlateCounter::found_since(std::int32_t c, std::int32_t older, std::int64_t first) const {
  const Car& car = car_at(c);
  if (c >= older && !car.firm) return false;
  if (car.track < 0) return false;
  const Track& track = track_at(car.track);
  return track.stint >= 0 && stint_at(track.stint).first > first;
}

void PlateCounter::settle_wait(std::int32_t t, bool ended) {
  Track& track = track_at(t);
  Stint& s = stint_at(track.stint);
  const Waiting& w = wait_of(s);
  // Unsettled while no text is read steadily (firmly, near only cars older than the reach: a car
  // passing again, its misread repeated as it comes into view).
  const int settles = w.older >= 0 ? settings_.firm : settings_.steady;
  if (!ended && std::none_of(s.texts.begin(), s.texts.end(), [&](const Text& x) { return x.reads >= settles; })) return;
  std::vector<int>& credit = credit_;
  credits_of(s, credit);
  std::size_t best = 0;
  // On a draw, the text read first: a text listed since it was read is another track's car.
  for (std::size_t i = 1; i < credit.size(); ++i)
    if (credit[i] > credit[best]) best = i;
  const bool steady = s.texts[best].reads >= settings_.steady;
  if (s.texts[best].reads < settles && !ended) return;
  const std::string text = s.texts[best].text;
  if (const std::int32_t c = listed_car(text, credit[best]); c >= 0) return join(t, c);
  // Car c's, its plate read right at last.
  auto relisted = [&](std::int32_t c) {
    join(t, c);
    relist(c, text);
    if (s.texts[best].reads >= settings_.firm) car_at(c).firm = true;
  };
  // The evidence of the text settled on is its own: the cars it is near or partial to when it was
  // last read (those of the first read when it is that, unless that read waited for a sighting's
  // wait to settle, or was near only cars older than the reach: read again since, perhaps).
  std::vector<std::int32_t> own;
  const bool front = text == s.texts.front().text && !w.after_wait;
  const bool first = front && w.older < 0;
  if (!first) {
    bool old = false;
    evidence(t, text, -1, own, old, s.texts[best].last);
    // Near only cars older than the reach when first read: of the cars it is near now, those old
    // then or read firmly since, and read on a track begun since (another object, or the car's
    // own track, holds none of them in view at that read).
    if (front) std::erase_if(own, [&](std::int32_t c) { return !found_since(c, w.older, s.first); });
  }
  const std::vector<std::int32_t>& near_cars = first ? w.near : own;
  // A read that waited for the car it is near: that car's misread once it was read again.
  if (w.awaits >= 0 && car_at(w.awaits).last > s.first) return end(t);
  if (!steady && w.awaits == -1 && !w.sighted)
    for (const std::int32_t c : near_cars) {
      const Car& car = car_at(c);
      if (car.last > s.first && car.track != t) {
        // Not read steadily, and the car read again elsewhere after it: that car's misread.
        return end(t);
      }
    }
  // A car read only weakly (never steadily) that the track read as its plate too, and no other
  // track since: the same car, its plate read right at last.
  for (const Text& x : s.texts) {
    const auto it = listed_entry(x.text);
    if (it == by_text_.end() || car_at(it->second).firm) continue;
    const std::int32_t c = it->second;
    if (const Car& car = car_at(c); car.track != t && car.last > x.last) continue;
    return relisted(c);
  }
  // Never read steadily, near a car read steadily before it and not since: that car's misreads
  // (on the track a break gave it).
  if (!steady && !w.sighted)
    for (const std::int32_t c : near_cars) {
      const Car& car = car_at(c);
      if (car.firm && car.last < s.first) return join(t, c);
    }
  if (const std::int32_t c = weak_tie(t, near_cars, text); c >= 0) {
    return relisted(c);
  }
  // A car of its own: its reads were no glimpses of the cars it was near. Read steadily on dropped
  // sightings (one car in view the tracker does not follow), its plate is as firm as one read so on
  // a track: two steady plates are two cars.
  if (steady)
    for (const std::int32_t c : w.near)
      if (Car& car = car_at(c); car.glimpsed >= s.first) car.glimpsed = -1;
  const bool sighted = w.sighted;
  const std::size_t c = cars_.size();
  count(t, text);
  if (sighted) cars_[c].firm = true;
}

std::int32_t PlateCounter::weak_tie(std::int32_t t, const std::vector<std::int32_t>& near_cars,
                                    const std::string& text) const {
  // A car read only weakly just before and not since, as more than one text on a track read no
  // more since (unless this track is a sighting: a new tentative track at the spot is as often the
  // next car as that car found again), or once on a track of its own as a partial or fuller read
  // of this text: the same car. Weak evidence for two such cars is for neither, and so is a text
  // near more cars than a weak tie may be (a fleet's consecutive plates), unless the car is one read
  // without a track and in view since its first read.
  const Track& track = track_at(t);
  const Stint& s = stint_at(track.stint);
  const Waiting& w = wait_of(s);
  std::int32_t weak_car = -1, weak_cars = 0;
  const std::size_t n = code_points(text);
  for (const std::int32_t c : near_cars) {
    const Car& car = car_at(c);
    if (car.firm || plate_read_steadily(c, text) || c == w.handed || car.last >= s.first || s.first - car.last > settings_.reach) continue;
    const std::size_t p = code_points(car.plate);
    // Read on a track of its own on the frame before a new track's first read (or the first read
    // of a lost track found again there, the tracker giving it the car at the spot): that track's
    // car, first seen there, unless the car was out of view between its reads before (a car seen
    // again, not one coming into view).
    const bool sighted = car.sighting && !car.gone && (!track.ended_before || w.found) &&
                         (s.first - car.last <= settings_.in_view || w.seen == c);
    const bool weak = (car.mixed && !track.tentative() && track_at(car.track).last < s.first) ||
                      (car.sighting && (partial(text, n, car.plate, p) || partial(car.plate, p, text, n))) || sighted;
    if (!weak) continue;
    weak_car = c;
    ++weak_cars;
  }
  return weak_cars == 1 && (near_cars.size() <= settings_.weak_ties || weak_car == w.seen) ? weak_car : -1;
}

void PlateCounter::note_sighting(std::int32_t t) {
  Stint& s = stint_of(t);
  if (s.reads != 1) return;
  Waiting& w = wait_of(s);
  const std::string& text = s.texts.front().text;
  Sighted* const it = &sighted_.try_emplace(text, Sighted{s.first, 0, -1}).first->second;
  const bool again = it->frame < s.first && s.first - it->frame <= settings_.in_row;
  it->reads = again ? it->reads + 1 : it->frame == s.first ? std::max(it->reads, 1) : 1;
  it->frame = s.first;
  w.sighted = it->reads >= settings_.steady;
  // Read so on the frame before too, waiting for a car: one car in view, waiting for it still.
  if (again && it->awaits >= 0) {
    w.awaits = it->awaits;
    w.awaits_plate = car_at(w.awaits).plate;
  } else {
    awaits_car(t);
  }
  it->awaits = w.awaits;
}

void PlateCounter::settle() {
  // Texts of waiting sightings read lately enough to be read in a row still, and no others.
  std::erase_if(sighted_, [&](const auto& x) { return now_ - x.second.frame > settings_.in_row + 1; });
  waited_.clear();
  waited_keys_on_ = -1;
  if (now_ >= settle_due_) settle_tracks();
  retire();
}

inline void PlateCounter::settle_tracks() {
  // The frame the next look is due on (what settles a track here touches only that track).
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  std::int64_t due = kNone;
  std::int64_t oldest = kNone;  // the earliest frame a look is due the reach after
  for (std::size_t i = active_.size(); i-- > 0;) {
    const std::int32_t t = active_[i];
    Track& track = track_at(t);
    if (track.stint < 0 || !track.named) due = now_ + 1;  // looked at on every frame
    const bool done = track.tentative() ? settle_sighting(t)
                      : track.stint < 0 ? true
                      : !track.named    ? settle_own(t)
                                        : settle_tracked(t);
    if (!done) {
      if (track.named) {
        // Its next look: once unread past the reach, or once its wait has lasted the reach.
        const Stint& s = stint_at(track.stint);
        oldest = std::min({oldest, track.seen(), waiting(s) ? s.first : oldest});
      }
      continue;
    }
    track.active = false;
    active_[i] = active_.back();
    active_.pop_back();
  }
  settle_due_ = oldest == kNone ? due : std::min(due, older_on(oldest));
}

void PlateCounter::finish(std::int32_t t) {
  // A far text read right after its box was gone and nothing after it: a car of its own. A run it
  // ended on may be the next car (whose consensus may wait); what waits settles.
  if (const Track& track = track_at(t);
      track.stint >= 0 && !waiting(stint_at(track.stint)) && tied_of(stint_at(track.stint)).after_gap >= 0)
    after_gap_car(t);
  close_run(t);
  const Track& track = track_at(t);
  if (track.stint >= 0 && waiting(stint_at(track.stint))) settle_wait(t, true);
  if (track.stint >= 0) end(t);
}

void PlateCounter::forget_sighting(std::int32_t t) {
  Track& track = track_at(t);
  if (const auto it = sighting_index_.find(track.sighting); it != sighting_index_.end() && it->second.track == t)
    sighting_index_.erase(it);
  track.sighting = 0;
}

inline bool PlateCounter::settle_sighting(std::int32_t t) {
  // A sighting the tracker no longer holds has ended; a near read on it waits while the car it is
  // near may be read again.
  const Track& track = track_at(t);
  const bool waits = track.stint >= 0 && waiting(stint_at(track.stint));
  if (track.held == now_) {
    if (waits) {
      waited_.push_back(t);
      waited_keys_on_ = -1;
    }
    return false;
  }
  if (track.held == now_ - 1 && waits) note_sighting(t);
  if (awaits_car(t)) return false;
  if (track.kept == now_) {
    // Held out of view, its box may come again: what waits on it settles as at its end, but for a
    // car passing again (near only cars older than the reach), which waits on as a track absent
    // from a frame does until a new read waits on it (the car read on a sighting of its own).
    if (track.stint >= 0 && waiting(stint_at(track.stint))) {
      const Waiting& w = wait_of(stint_at(track.stint));
      if (w.older < 0 || w.awaited) settle_wait(t, true);
    }
    return false;
  }
  finish(t);
  forget_sighting(t);
  free_tracks_.push_back(t);
  return true;
}

inline bool PlateCounter::settle_own(std::int32_t t) {
  // A track of its own: what waits on it is that car's misread once the car it may be, still in
  // view, is read again elsewhere; else a car of its own (after the reach, or at once when no such
  // car is in view).
  Stint& s = stint_of(t);
  if (waiting(s)) {
    const std::vector<std::int32_t>& near = wait_of(s).near;
    const bool again = std::any_of(near.begin(), near.end(), [&](std::int32_t c) {
      const Car& car = car_at(c);
      return car.last > s.first && car.track != t;
    });
    const bool in_view = std::any_of(near.begin(), near.end(),
                                     [&](std::int32_t c) { return now_ - car_at(c).last <= settings_.in_view; });
    if (!again && in_view && now_ - s.first <= settings_.reach) return false;
    if (!again) settle_wait(t, true);
  }
  if (track_at(t).stint >= 0) end(t);
  free_tracks_.push_back(t);
  return true;
}

inline bool PlateCounter::settle_tracked(std::int32_t t) {
  const Track& track = track_at(t);
  if (now_ - track.seen() > settings_.reach) {
    // Out of view for the reach: the track has ended (the tracker keeps a lost track no longer).
    finish(t);
    if (track.sighting != 0) forget_sighting(t);
  } else if (const Stint& s = stint_at(track.stint); waiting(s) && now_ - s.first > settings_.reach) {
    settle_wait(t, true);  // waited the reach: settled as if the track ended
  }
  return track.stint < 0;
}

}  // namespace orv::usecases
