// A track's stints: the plate its consensus settles on, a stint opened, joined to a car or counted
// as one, and ended; a car listed anew.
#include "orvane/usecases/plates/counter.hpp"

#include <algorithm>

namespace orv::usecases {

using namespace plates;

void PlateCounter::settle_plate(std::int32_t t) {
  Track& track = track_at(t);
  const std::int32_t c = track.car;
  Car& car = car_at(c);
  Stint& s = stint_at(track.stint);
  if (s.texts.size() > 1) car.mixed = true;
  if (s.row >= settings_.next_seen && row_is_another_car(t)) return reopen(t, row_text(s), s.row, c);
  bool alone = false;
  const auto [top, credit] = consensus(s, &alone);
  const std::string& best = top->text;
  const int reads = top->reads;
  if (equal_texts(best, car.plate)) {
    if (reads >= settings_.firm && alone) car.firm = true;  // read most, not level with another
    return;
  }
  if ((car.firm && reads < settings_.steady) || credit <= credit_of(s, car.plate)) return;
  if (car_text(c, best)) {
    // Its plate read fuller (read better) with the credit of a steady text, or a text it was listed
    // under before read most again (steadily, for a steady car).
    const std::size_t n = code_points(best), p = code_points(car.plate);
    const auto it = by_text_.find(best);
    const bool former = it != by_text_.end() && it->second == c;
    // Read as a text the car was listed under before while another track reads the car steadily as
    // its plate: the car keeps that plate, and this text is a car of its own once read more often
    // than makes a plate firm, alone its most read (two steady plates are two cars). So too a text
    // read steadily so, never as its plate, by a track that found the car gone past the reach.
    const bool held = former && plate_held_elsewhere(t);
    if ((held && alone && reads > settings_.firm) ||
        (former && listed_car(best, credit) < 0 && reads_of(s, car.plate) == 0 &&
         s.first - tied_of(s).car_before > settings_.reach))
      return reopen(t, best, credit, c);
    // (not while the track reads in a row the plate it was read as right at last, the car read two
    // ways: that reading stays its plate until this one is read again)
    auto right_at_last = [&] {
      return s.row_text >= 0 && equal_texts(row_text(s), car.plate) && two_readings(s, c, car.plate, best);
    };
    if ((it == by_text_.end() && (credit >= settings_.steady || (!car.firm && car.reads < settings_.steady)) &&
         partial(car.plate, p, best, n)) ||
        (former && !held && !right_at_last())) {
      // Apart from its firm plate (not a cut or a fuller read of it), the text may be another car.
      const bool apart = former && car.firm && !read_some(s, car.plate) && texts_apart(best, car.plate);
      const std::string before = apart ? car.plate : std::string();
      relist(c, best);
      if (apart)
        if (const auto at = std::find(car.former.begin(), car.former.end(), before);
            at != car.former.end() && at - car.former.begin() < 255)
          car.firm_former = static_cast<std::uint8_t>(at - car.former.begin() + 1);
    }
    return;
  }
  const std::string text = best;
  if (car.firm) {
    // The car read two ways on this track, now more as this text: listed as it.
    if (two_readings(s, c, text, car.plate) && !seen_elsewhere(t)) return relist(c, text);
    // A text this track reads more often than makes a plate firm, alone its most read, where it
    // read the car's plate once at most, is a car's plate: another car than one steady as its
    // plate (the next car's first read was that car's plate). A car shared with another track
    // (two boxes on one plate, it seemed) that reads another text steadily, more than the car's
    // plate: another car. Otherwise the car's misread, however often.
    if (!(alone && reads > settings_.firm && reads_of(s, car.plate) <= 1) && !seen_elsewhere(t)) return;
    return reopen(t, text, credit, c);
  }
  // The track reads another text most: the car's plate, unless that text is another car's (the
  // track sees that car), or another track sees the car as its plate (this one sees another car).
  if (const std::int32_t other = listed_car(text, credit); other >= 0 && other != c) return join(t, other);
  if (by_text_.count(text) || seen_elsewhere(t)) return count(t, text);
  relist(c, text);
  if (reads >= settings_.firm) car.firm = true;
}

bool PlateCounter::row_is_another_car(std::int32_t t) {
  const Track& track = track_at(t);
  const Stint& s = stint_at(track.stint);
  const std::int32_t c = track.car;
  const Car& car = car_at(c);
  if (s.row < settings_.next_seen || !car.firm) return false;
  const std::string& row = row_text(s);
  if (!equal_texts(row, car.plate))
    return !own_cut(row, car.plate) && texts_apart(row, car.plate) && !two_readings(s, c, row, car.plate);
  if (car.firm_former == 0) return false;
  const std::string firm = car.former.begin()[car.firm_former - 1];  // apart from it when it was set
  // (not when another car took that listing since, nor when the two are the car read two ways)
  if (const auto it = by_text_.find(firm);
      it == by_text_.end() || it->second != c || read_some(s, firm) || two_readings(s, c, row, firm))
    return false;
  relist(c, firm);
  return true;
}

bool PlateCounter::two_readings(const Stint& s, std::int32_t c, std::string_view text, std::string_view other) const {
  if (apart_from(other, text) >= settings_.far_edits) return false;
  const auto x = std::find_if(s.texts.begin(), s.texts.end(), [&](const Text& y) { return y.text == text; });
  if (x == s.texts.end() || x->seen <= x->stale) return false;
  if (const auto it = listed_entry(text); it != by_text_.end() && it->second != c) return false;
  return !read_steadily_elsewhere(s, c);
}

const std::string* PlateCounter::read_as_listed(const Stint& s, std::int32_t c) const {
  if (s.row_text < 0) return nullptr;
  const std::string& last = row_text(s);
  if (equal_texts(last, car_at(c).plate)) return &last;
  const auto it = listed_entry(last);
  return it != by_text_.end() && it->second == c ? &last : nullptr;
}

bool PlateCounter::read_steadily_elsewhere(const Stint& s, std::int32_t c) const {
  const Car& car = car_at(c);
  if (!car.firm) return false;
  int here = 0;  // its reads on this track: its plate, texts it was listed under, cuts and fuller reads
  for (const Text& x : s.texts)
    if (car_text(c, x.text)) here += x.reads;
  return car.reads - here >= settings_.steady;
}

void PlateCounter::reopen(std::int32_t t, std::string text, int reads, std::int32_t except) {
  end(t);
  track_at(t).last = now_;
  begin(t, text, reads, except);
}

void PlateCounter::reopen(std::int32_t t, std::vector<Text> texts, std::int32_t except) {
  // The row the track reads goes on in the stint it begins.
  const Stint& s = stint_of(t);
  const std::string row = s.row_text >= 0 ? row_text(s) : std::string();
  const int reads = s.row;
  end(t);
  track_at(t).last = now_;
  begin(t, texts, except, row, reads);
}

std::int32_t PlateCounter::listed_car(const std::string& text, int credit) const {
  const auto it = listed_entry(text);
  if (it == by_text_.end()) return -1;
  const Car& car = car_at(it->second);
  // A text read steadily is not a car steady as another plate.
  if (credit >= settings_.steady && car.firm && car.plate != text) return -1;
  return it->second;
}

int PlateCounter::reads_as(std::string_view plate) const {
  const auto it = listed_entry(plate);
  if (it == by_text_.end()) return 0;
  const Car& car = car_at(it->second);
  return car.plate == plate ? car.reads : 0;
}

bool PlateCounter::seen_elsewhere(std::int32_t t) const {
  const Track& track = track_at(t);
  const Stint& own = stint_of(t);
  const std::string& plate = car_at(track.car).plate;
  return tied_elsewhere(t, track.car, [&](const Track& other, const Stint& s) {
    // Read since this track's stint began: the two tracks at once. A second box of this track's
    // plate reads with it, not apart.
    if (other.last < own.first || other.box_of == t) return false;
    // Read only while this track was out of view: the car's box away from it (a break), not a second box.
    if (track.away_for(s.first, other.last, settings_.view_frames)) return false;
    // Begun with this track's stint and unread since this track last read the car: a second box of
    // its plate then.
    if (s.first == own.first && !waiting(own) && other.last <= tied_of(own).car_read) return false;
    return consensus(s).first->text == plate;
  });
}

bool PlateCounter::plate_read_elsewhere(std::int32_t t, std::int32_t c) const {
  const std::string& plate = car_at(c).plate;
  return tied_elsewhere(t, c, [&](const Track& other, const Stint& s) {
    return other.last == now_ && std::any_of(s.texts.begin(), s.texts.end(), [&](const Text& x) {
             return x.last == now_ && equal_texts(x.text, plate);
           });
  });
}

bool PlateCounter::plate_held_elsewhere(std::int32_t t) const {
  const Track& track = track_at(t);
  const std::string& plate = car_at(track.car).plate;
  const std::int64_t first = stint_at(track.stint).first;
  return tied_elsewhere(t, track.car, [&](const Track& other, const Stint& s) {
    if (other.last < first) return false;
    const auto [top, credit] = consensus(s);
    return equal_texts(top->text, plate) && credit >= settings_.steady;
  });
}

bool PlateCounter::former_apart(const Stint& s, std::int32_t c, std::string_view text) const {
  const Car& car = car_at(c);
  if (equal_texts(text, car.plate) || !car.firm || reads_of(s, car.plate) < settings_.steady) return false;
  const auto it = listed_entry(text);
  if (it == by_text_.end() || it->second != c) return false;
  // Read once at most before this read and the row it continues: a one-off, a misread of the car.
  const std::optional<Run>& run = tied_of(s).run;
  const int row = run && run->text == text ? run->reads : 0;
  return reads_of(s, text) - row - 1 <= 1 && texts_apart(text, car.plate);
}

void PlateCounter::relist(std::int32_t c, const std::string& plate) {
  Car& car = car_at(c);
  // Never listed as a cut of its plate under half of it.
  if (2 * code_points(plate) < code_points(car.plate) && own_cut(plate, car.plate)) return;
  if (const auto it = listed_.find(car.plate); it != listed_.end() && --it->second == 0) listed_.erase(it);
  const auto [at, made] = by_text_.emplace(plate, c);
  ++listed_[at->first];
  bool kept = false;
  auto was = std::find(car.former.begin(), car.former.end(), car.plate);
  if (was == car.former.end() && car.former.size() < settings_.track_texts) {
    car.former.push_back(car.plate);
    was = car.former.end() - 1;
    kept = true;
  }
  // Read steadily as the plate it leaves while listed under it.
  if (was != car.former.end() && car.reads - car.former.listed_at() >= settings_.steady)
    car.former.set_steady(static_cast<std::size_t>(was - car.former.begin()));
  car.former.set_listed_at(car.reads);
  car.plate = plate;
  car.firm_former = 0;
  text_sizes_ |= size_bit(plate.size());
  const bool filed = made && car.recent;
  if (filed) file(c, plate);
  // The index holds the car's plate and former texts still when both were filed as they came.
  if (!filed || !kept) car.filed = false;
}

void PlateCounter::begin(std::int32_t t, const std::vector<Text>& texts, std::int32_t except, std::string_view row_text,
                         int row) {
  open(t, texts.front().text, texts.front().reads);
  Stint& s = stint_of(t);
  for (std::size_t i = 1; i < texts.size(); ++i) {
    s.texts.push_back(texts[i]);
    s.reads += texts[i].reads;
  }
  if (!row_text.empty())
    if (const auto x = std::find_if(s.texts.begin(), s.texts.end(), [&](const Text& y) { return y.text == row_text; });
        x != s.texts.end()) {
      s.row_text = static_cast<std::int32_t>(x - s.texts.begin());
      s.row = row;
    }
  decide(t, texts.front().text, texts.front().reads, except);
}

void PlateCounter::open(std::int32_t t, const std::string& text, int reads) {
  std::int32_t at;
  if (!free_stints_.empty()) {
    at = free_stints_.back();
    free_stints_.pop_back();
  } else {
    at = static_cast<std::int32_t>(stints_.size());
    stints_.emplace_back();
  }
  Stint& s = stint_at(at);
  s.texts.push_back({text, reads, now_});
  s.reads = reads;
  s.row = reads;
  s.row_text = 0;
  s.first = now_;
  settle_due_ = 0;
  Track& track = track_at(t);
  Waiting& w = wait_of(s);
  w.found = track.lost() && track.held == now_;
  w.near = near_room_.take();
  track.stint = at;
  track.car = -1;
  if (!track.active) {
    track.active = true;
    active_.push_back(t);
  }
}

void PlateCounter::begin(std::int32_t t, const std::string& text, int reads, std::int32_t except) {
  open(t, text, reads);
  decide(t, text, reads, except);
}

void PlateCounter::join(std::int32_t t, std::int32_t c) {
  Track& track = track_at(t);
  const std::int32_t before = track.car;
  track.car = c;
  Stint& s = stint_at(track.stint);
  // A track tied to a car already keeps its run (the car it reads most is another car's).
  if (waiting(s)) {
    near_room_.give(wait_of(s).near);
    s.state.emplace<Tied>();
    ++car_at(c).tied;
    // (read before a read of the car as a text it is listed under, which ties it)
    if (s.texts.size() > 1)
      if (const std::string* last = read_as_listed(s, c))
        for (Text& x : s.texts)
          if (&x.text != last && tells_apart(*last, x.text)) x.seen = x.reads;
  } else if (before != c) {
    --car_at(before).tied;
    ++car_at(c).tied;
  }
  Tied& tied = tied_of(s);
  Car& car = car_at(c);
  tied.car_before = car.last < 0 ? now_ : car.last;  // a car counted on it: found here
  tied.car_read = track.last;
  if (track.last >= car.last) {
    // Read last on the track's last read (a wait may settle frames later).
    if (car.last >= 0 && track.last - car.last > settings_.away) car.gone = true;
    car.last = track.last;
    car.track = t;
    car.sighting = track.tentative();
  }
  if (car.reads < settings_.car_reads) ++car.reads;
  if (!car.recent) remember(c);
}

void PlateCounter::count(std::int32_t t, const std::string& plate) {
  const auto c = static_cast<std::int32_t>(cars_.size());
  Car& car = cars_.emplace_back();
  car.plate = plate;
  ++counted_;
  // Also a text another car was listed under before it read steadily as it.
  ++listed_[by_text_.insert_or_assign(plate, c).first->first];
  text_sizes_ |= size_bit(plate.size());
  Track& track = track_at(t);
  const Stint& s = stint_at(track.stint);
  car.firm = reads_of(s, plate) >= settings_.firm;
  // Its reads on the track so far (join() counts the last).
  car.reads = static_cast<std::uint8_t>(std::clamp(reads_of(s, plate), 1, settings_.car_reads) - 1);
  join(t, c);
  car_at(c).sighting = !track.named;
}

void PlateCounter::end(std::int32_t t) {
  Track& track = track_at(t);
  Stint& s = stint_at(track.stint);
  s.texts.clear();
  s.held.in.clear();
  s.held.any = false;
  s.reads = 0;
  s.gap_row.first = -1;
  if (waiting(s)) {
    near_room_.give(wait_of(s).near);
  } else {
    stop_run(tied_of(s));
    --car_at(track.car).tied;
  }
  s.state.emplace<Waiting>();  // as the next stint opens
  settle_due_ = 0;
  free_stints_.push_back(track.stint);
  track.stint = -1;
  track.ended_before = true;
}

}  // namespace orv::usecases
