// One read on its track: tied to a car, apart from it, or a run of a new text (see counter.hpp
// for the counter's steps and docs/identities.md, "Plates", for the rule).
#include "orvane/usecases/plates/counter.hpp"

#include <algorithm>
#include <stdexcept>

namespace orv::usecases {

using namespace plates;

void PlateCounterSettings::check() const {
  auto refuse = [](const std::string& what) { throw std::invalid_argument("plate counter settings: " + what); };
  auto at_least = [&](const char* name, std::int64_t value, std::int64_t least) {
    if (value < least)
      refuse(std::string(name) + " must be " + std::to_string(least) + " or more, got " + std::to_string(value));
  };
  auto within = [&](const char* name, std::int64_t value, std::int64_t least, std::int64_t most) {
    if (value < least || value > most)
      refuse(std::string(name) + " must be " + std::to_string(least) + " to " + std::to_string(most) + ", got " +
             std::to_string(value));
  };
  at_least("reach", reach, 0);
  at_least("steady", steady, 1);
  if (firm < steady)
    refuse("firm must be steady (" + std::to_string(steady) + ") or more, got " + std::to_string(firm));
  at_least("next_far", next_far, 1);
  at_least("next_near", next_near, 1);
  at_least("next_seen", next_seen, 1);
  at_least("next_weak", next_weak, 1);
  within("far_edits", far_edits, 3, kMostFarEdits);
  if (evidence > kMostEvidence)
    refuse("evidence must be at most " + std::to_string(kMostEvidence) + ", got " + std::to_string(evidence));
  if (track_texts < 1) refuse("track_texts must be 1 or more, got 0");
  at_least("away", away, 0);
  at_least("in_view", in_view, 0);
  at_least("in_row", in_row, 1);
  within("car_reads", car_reads, 2, 255);
  within("view_frames", view_frames, 2, 255);
}

const std::string* PlateCounter::plate_of(const Value& track) const {
  const std::int32_t* at = track_index_.find(track);
  if (!at) return nullptr;
  const Track& t = track_at(*at);
  return t.car < 0 ? nullptr : &car_at(t.car).plate;
}

[[gnu::cold]] Map PlateCounter::tracked() const {
  // In the order of the tracks.
  std::vector<std::pair<std::int32_t, Value>> seen;
  track_index_.each([&](Value id, std::int32_t t) {
    if (track_at(t).car >= 0) seen.emplace_back(t, std::move(id));
  });
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Map out;
  for (auto& [t, id] : seen) out.set(std::move(id), car_at(track_at(t).car).plate);
  return out;
}

bool PlateCounter::car_text_other(std::int32_t c, std::string_view text) const {
  if (const auto it = listed_entry(text); it != by_text_.end()) return it->second == c;
  return !texts_apart(text, car_at(c).plate);  // a partial or fuller read of its plate
}

namespace {

// `part` a misread of a stretch of `whole` as long as it (a cut read misread, or a fuller read),
// sharing three code points or more and half of it. Texts of one byte a code point only.
bool partial_near(std::string_view part, std::size_t part_points, std::string_view whole, std::size_t whole_points) {
  if (part_points != part.size() || whole_points != whole.size() || part_points < kLeast ||
      part_points >= whole_points || 2 * part_points < whole_points)
    return false;
  for (std::size_t i = 0; i + part.size() <= whole.size(); ++i)
    if (within(part, whole.substr(i, part.size()), near_reach(part_points))) return true;
  return false;
}

// Two cuts of one plate from its two ends: the end of one the start of the other, sharing three
// code points or more and half of each. Texts of one byte a code point only.
bool overlap(std::string_view a, std::size_t a_points, std::string_view b, std::size_t b_points) {
  if (a_points != a.size() || b_points != b.size()) return false;
  for (std::size_t k = std::max(kLeast, (std::max(a.size(), b.size()) + 1) / 2); k < std::min(a.size(), b.size()); ++k)
    if (a.substr(a.size() - k) == b.substr(0, k) || b.substr(b.size() - k) == a.substr(0, k)) return true;
  return false;
}

// `part` a misread cut of `whole` from one of its ends (three code points or more, shorter than it,
// of any length short of it). Texts of one byte a code point only.
bool end_cut(std::string_view part, std::size_t part_points, std::string_view whole, std::size_t whole_points) {
  if (part_points != part.size() || whole_points != whole.size() || part_points < kLeast || part_points >= whole_points)
    return false;
  const std::size_t reach = near_reach(part_points);
  return within(part, whole.substr(0, part.size()), reach) ||
         within(part, whole.substr(whole.size() - part.size()), reach);
}

}  // namespace

bool PlateCounter::tied_on_track(const Stint& s, std::int32_t c, std::string_view text) const {
  if (!evidential(text)) return false;
  const std::size_t n = code_points(text);
  for (const Text& x : s.texts) {
    if (x.text == text || !evidential(x.text) || !car_text(c, x.text)) continue;
    const std::size_t p = code_points(x.text);
    if (near(x.text, text) || partial_near(text, n, x.text, p) || partial_near(x.text, p, text, n) ||
        end_cut(text, n, x.text, p) || end_cut(x.text, p, text, n) || overlap(text, n, x.text, p))
      return true;
  }
  return false;
}

bool PlateCounter::misread_of(std::int32_t c, std::string_view text) const {
  const std::string& plate = car_at(c).plate;
  return evidential(text) && evidential(plate) && near(plate, text);
}

bool PlateCounter::plate_read_steadily(std::int32_t c, std::string_view text) const {
  const Car& car = car_at(c);
  if (car.track < 0) return false;
  const Track& track = track_at(car.track);
  if (track.car != c || track.stint < 0) return false;
  // Read alone most as its plate, often enough to be steady, and never as `text` or as a misread
  // nearer `text` than the plate.
  const Stint& s = stint_at(track.stint);
  const int plate = reads_of(s, car.plate);
  const int cap = settings_.far_edits;
  return plate >= settings_.steady && std::none_of(s.texts.begin(), s.texts.end(), [&](const Text& x) {
           if (equal_texts(x.text, car.plate)) return false;
           return x.reads >= plate || equal_texts(x.text, text) ||
                  (evidential(x.text) && evidential(text) && evidential(car.plate) && near(x.text, text) &&
                   edits(x.text, text, cap) < edits(x.text, car.plate, cap));
         });
}

bool PlateCounter::tied_to_plate(std::int32_t c, std::string_view text) const {
  return tied_texts(car_at(c).plate, text);
}

bool PlateCounter::tied_texts(std::string_view plate, std::string_view text) const {
  if (!evidential(text) || !evidential(plate)) return false;
  const std::size_t n = code_points(text), p = code_points(plate);
  return near(plate, text) || partial(text, n, plate, p) || partial(plate, p, text, n);
}

bool PlateCounter::apart(const Stint& s, std::string_view text) const {
  // Neither near nor partial or fuller to any text read (a fragment is apart from nothing).
  if (!evidential(text) || code_points(text) < kLeast) return false;
  const std::size_t n = code_points(text);
  return std::all_of(s.texts.begin(), s.texts.end(), [&](const Text& x) {
    if (!evidential(x.text)) return false;
    const std::size_t p = code_points(x.text);
    return p >= kLeast && (x.text != text && edits(x.text, text, settings_.far_edits) >= settings_.far_edits &&
                           !partial(text, n, x.text, p) && !partial(x.text, p, text, n));
  });
}

void PlateCounter::read_one(std::int32_t t, const std::string& text) {
  Track& track = track_at(t);
  track.box_of = -1;
  // One transition a state: no consensus, waiting, tied. A consensus lasts while the tracker may
  // find its track again: out of view and unread past the reach, it ends after that frame's reads
  // (settle()), as the tracker drops a lost track only once it is not found on that frame.
  if (track.stint < 0) return read_anew(t, text);
  if (waiting(stint_at(track.stint))) return read_waiting(t, text);
  read_tied(t, text);
}

void PlateCounter::read_anew(std::int32_t t, const std::string& text) {
  Track& track = track_at(t);
  const std::int32_t before = now_ - track.seen_before(now_) > settings_.reach ? track.car : -1;
  track.last = now_;
  if (before >= 0 && track.named && listed_car(text, 1) < 0 && tied_to_plate(before, text)) {
    // The tracker's track read again after the reach, as a near or partial read of its car: that
    // car, still in view.
    open(t, text, 1);
    return join(t, before);
  }
  begin(t, text, 1, -1);
}

inline void PlateCounter::tally(Stint& s, const std::string& text) {
  ++s.reads;
  for (std::size_t i = 0; i < s.texts.size(); ++i)
    if (Text& x = s.texts[i]; equal_texts(x.text, text)) {
      ++x.reads;
      x.last = now_;
      return s.read_in_row(static_cast<std::int32_t>(i));
    }
  if (s.texts.size() >= settings_.track_texts) return s.read_in_row(-1);
  s.texts.push_back({text, 1, now_});
  s.read_in_row(static_cast<std::int32_t>(s.texts.size() - 1));
}

void PlateCounter::read_waiting(std::int32_t t, const std::string& text) {
  Track& track = track_at(t);
  Stint& s = stint_at(track.stint);
  if (apart(s, text)) {
    // A text apart from all the wait read: the wait settles as at the track's end. Settled as a
    // car, the read is one on its track (a one-off there, or the next car's once read in a row);
    // else it begins anew.
    settle_wait(t, true);
    if (track.stint >= 0 && !waiting(stint_at(track.stint))) return read_tied(t, text);
    finish(t);
    track.last = now_;
    const std::int32_t before = track.car;  // what the wait settled as
    begin(t, text, 1, -1);
    // A new wait follows the car the one before settled as.
    if (track.stint >= 0 && waiting(stint_at(track.stint))) wait_of(stint_at(track.stint)).handed = before;
    return;
  }
  track.last = now_;
  tally(s, text);
  // Equal to a listed plate: that car.
  if (const std::int32_t c = listed_car(text, reads_of(s, text)); c >= 0) return join(t, c);
  glimpse(wait_of(s), text, track.named);
  settle_wait(t, false);
}

inline void PlateCounter::read_tied(std::int32_t t, const std::string& text) {
  Track& track = track_at(t);
  if (tied_of(stint_at(track.stint)).after_gap >= 0 && decide_after_gap(t, text)) return read_one(t, text);
  Stint& s = stint_at(track.stint);
  track.last = now_;
  tally(s, text);
  Tied& tied = tied_of(s);
  const std::int32_t c = track.car;
  if (tied.run && extends_run(s, *tied.run, c, text)) return extend_run(t, text);
  const std::string& plate = car_at(c).plate;
  if (equal_texts(text, plate) || (car_text_other(c, text) && !former_apart(s, c, text))) return read_car(t);
  // Another text: a misread, the car's plate read right at last, or the next car.
  if (read_fuller(t, text)) return;
  auto far_from_most = [&] {  // (the plate's answer when it is the text read most)
    const std::string_view most = car_read_most(s, c, text);
    return equal_texts(most, plate) || far_after_gap(most, text);
  };
  if (tied.after_gap < 0 && track.lost() && track.gap > 0 && s.row_text >= 0 && s.row == 1 &&
      far_after_gap(plate, text) && far_from_most() &&
      !(tied.run && tied_texts(tied.run->text, text))) {
    // A far text read right after its box was gone, however often the track read it before: the
    // next read decides it, unless it is near the plate of a recent car read firmly: then a new
    // track's first read, waiting as such.
    tied.after_gap = s.row_text;
    if (near_firm_car(t, text, c)) after_gap_car(t);
    return;
  }
  read_run(t, text);
}

bool PlateCounter::far_after_gap(std::string_view plate, std::string_view text) const {
  if (code_points(text) >= kLeast) {
    // (as many kinds of characters apart as the edits asked: both hold at once)
    if (evidential(plate) && evidential(text) && apart_in_characters(plate, text, settings_.far_edits - 1)) return true;
    return apart_from(plate, text) >= settings_.far_edits && !tied_after_gap(plate, text);
  }
  // One or two characters: far from a plate as short when they share nothing (a fragment of a
  // longer plate is far from nothing).
  const std::size_t n = std::max(code_points(plate), code_points(text));
  return code_points(plate) < kLeast && !equal_texts(plate, text) && evidential(plate) && evidential(text) &&
         edits(plate, text, static_cast<int>(n)) >= static_cast<int>(n);
}

bool PlateCounter::tied_after_gap(std::string_view plate, std::string_view text) const {
  const std::size_t n = code_points(text), p = code_points(plate);
  if (n < kLeast && p < kLeast) return !far_after_gap(plate, text);
  if (apart_in_characters(plate, text, 2)) return false;  // (a reach is two edits at most)
  if (tied_texts(plate, text)) return true;
  // A cut of it (three code points or more, from either end or its middle), or a cut or fuller read
  // of it misread.
  return evidential(text) && evidential(plate) &&
         (cut_of(text, n, plate, p) || end_cut(text, n, plate, p) || partial_near(text, n, plate, p) ||
          partial_near(plate, p, text, n));
}

std::string_view PlateCounter::car_read_most(const Stint& s, std::int32_t c, std::string_view other) const {
  const std::string& most = consensus(s).first->text;
  return equal_texts(most, other) ? car_at(c).plate : most;
}

bool PlateCounter::decide_after_gap(std::int32_t t, const std::string& text) {
  Stint& s = stint_of(t);
  Tied& tied = tied_of(s);
  const std::string& gone = s.texts[static_cast<std::size_t>(tied.after_gap)].text;
  const std::int32_t c = track_at(t).car;
  const std::string& plate = car_at(c).plate;
  // (one or two characters of a longer plate decide nothing)
  if (code_points(text) < kLeast && code_points(plate) >= kLeast) return false;
  // The car's plate (or the text the track read most of it), or a near or partial read of it: that
  // text was its misread.
  auto tied_most = [&] {
    const std::string_view most = car_read_most(s, c, gone);
    return !equal_texts(most, plate) && tied_after_gap(most, text);
  };
  if (car_text(c, text) || tied_after_gap(plate, text) || tied_most()) {
    tied.after_gap = -1;
    return false;
  }
  if (equal_texts(gone, text) || tied_after_gap(gone, text)) {
    // Read again: it is read on as the track's (a copy: the read may move the track's texts).
    tied.after_gap = -1;
    const std::string again = gone;
    read_run(t, again);
    return true;
  }
  after_gap_car(t);
  return true;
}

void PlateCounter::after_gap_car(std::int32_t t) {
  Track& track = track_at(t);
  Stint& s = stint_at(track.stint);
  Tied& tied = tied_of(s);
  const Text gone = s.texts[static_cast<std::size_t>(tied.after_gap)];
  tied.after_gap = -1;
  const std::int32_t c = track.car;
  // Its car's stint ends before it (it read that car last before the gap), then it begins its own.
  finish(t);
  track.last = gone.last;
  begin(t, gone.text, 1, c);
  if (track.stint >= 0) stint_at(track.stint).first = gone.last;
}

inline bool PlateCounter::extends_run(const Stint& s, const Run& run, std::int32_t c, std::string_view text) const {
  // A cut of one of the run's texts (a run begun as a cut has its fuller read among them; one or
  // two characters one of them holds included), or a fuller read of its text not the car's,
  // continues the run: only the car's reads (its plate, or a text the track read most) end it.
  const std::string& plate = car_at(c).plate;
  if (equal_texts(text, plate) || equal_texts(text, run.text) || !evidential(text) || !evidential(run.text))
    return false;
  const std::size_t n = code_points(text);
  const bool cut = std::any_of(run.texts.begin(), run.texts.end(), [&](const Text& y) {
    if (!evidential(y.text) || equal_texts(y.text, text)) return false;
    const std::size_t p = code_points(y.text);
    return n < kLeast ? p >= kLeast && y.text.find(text) != std::string::npos : partial(text, n, y.text, p);
  });
  if (!cut && !(n >= kLeast && partial(run.text, code_points(run.text), text, n) && !car_text(c, text))) return false;
  // (a cut's reads credit the text holding it)
  return !equal_texts(consensus(s).first->text, text);
}

inline PlateCounter::Text* PlateCounter::add_to_run(Run& run, const std::string& text) {
  ++run.reads;
  run.odd = -1;
  const auto x = std::find_if(run.texts.begin(), run.texts.end(), [&](const Text& y) { return y.text == text; });
  if (x != run.texts.end()) {
    ++x->reads;
    return &*x;
  }
  if (run.texts.size() >= settings_.track_texts) return nullptr;
  return &run.texts.emplace_back(Text{text, 1, now_});
}

void PlateCounter::extend_run(std::int32_t t, const std::string& text) {
  const Track& track = track_at(t);
  Run& run = *tied_of(stint_at(track.stint)).run;
  // A fuller read of a run begun as a cut, read more than the cut: the run's text.
  if (const Text* x = add_to_run(run, text); x && x->reads > 1) {
    const auto own =
        std::find_if(run.texts.begin(), run.texts.end(), [&](const Text& y) { return y.text == run.text; });
    if (own == run.texts.end() || x->reads > own->reads) run.text = text;
  }
  // A cut of the car's plate as well tells the two apart no more: the run goes on, no nearer the
  // next car.
  const std::string& plate = car_at(track.car).plate;
  const std::size_t n = code_points(text), q = code_points(plate);
  if (end_cut(text, n, plate, q) || partial(text, n, plate, q) || (n < kLeast && plate.find(text) != std::string::npos))
    return;
  weigh_run(t);
}

inline void PlateCounter::read_car(std::int32_t t) {
  Track& track = track_at(t);
  Stint& s = stint_at(track.stint);
  Tied& tied = tied_of(s);
  const std::int32_t c = track.car;
  Car& car = car_at(c);
  stop_run(tied);  // the run was the car's misread
  if (tied.car_read >= 0) {
    // Texts read since the car's last read (or on its frame): read before this read of it, when it
    // is a text the car is listed under apart from them (a cut both may hold tells them apart no
    // more), between its reads once more, and whether its plate was steady before this read
    // (worked out once one is found).
    const std::string* whole = nullptr;
    bool looked = false;
    int unsteady = -1;
    for (Text& x : s.texts) {
      if (x.last < tied.car_read || x.last == now_) continue;
      if (!looked) {
        whole = read_as_listed(s, c);
        looked = true;
      }
      if (whole && tells_apart(*whole, x.text)) x.seen = x.reads;
      if (x.last == tied.car_read) continue;
      if (unsteady < 0) {
        const bool plate_now = s.row_text >= 0 && equal_texts(row_text(s), car.plate);
        unsteady = reads_of(s, car.plate) - plate_now < settings_.steady;
      }
      if (x.between < 2) ++x.between;
      x.early = x.early || unsteady;
    }
  }
  tied.car_read = now_;
  if (now_ - car.last > settings_.away) car.gone = true;
  car.last = now_;
  car.track = t;
  car.sighting = track.tentative();  // read again on a sighting: still seen on sightings only
  if (car.reads < settings_.car_reads) ++car.reads;
  if (!car.recent) remember(c);
  settle_plate(t);
}

inline int PlateCounter::apart_from_plate(std::int32_t c, std::string_view text) const {
  return apart_from(car_at(c).plate, text);
}

bool PlateCounter::read_fuller(std::int32_t t, const std::string& text) {
  // However often read, a plate of one or two characters was a fragment of this text (one no car
  // is listed as).
  const std::int32_t c = track_at(t).car;
  const std::string& plate = car_at(c).plate;
  if (code_points(plate) >= kLeast || code_points(text) < kLeast || text.find(plate) == std::string::npos ||
      by_text_.count(text))
    return false;
  relist(c, text);
  Car& car = car_at(c);
  car.last = now_;
  car.track = t;
  return true;
}

void PlateCounter::read_run(std::int32_t t, const std::string& text) {
  Stint& s = stint_of(t);
  Tied& tied = tied_of(s);
  const std::int32_t c = track_at(t).car;
  if (tied.run && tied.run->odd >= 0 && tied.run->text != text) {
    // Not the row's text after its one-off: the one-off began a row of its own, read on here.
    const std::string odd = s.texts[static_cast<std::size_t>(tied.run->odd)].text;
    start_run(tied, odd, untied(s, c, odd) ? Run::Kind::kUntied : Run::Kind::kRepeat);
    if (extends_run(s, *tied.run, c, text)) return extend_run(t, text);
  }
  const bool untied_run = tied.run && tied.run->kind == Run::Kind::kUntied;
  if (tied.run &&
      (tied.run->text == text || (near(tied.run->text, text) && (apart_from_plate(c, text) >= settings_.far_edits ||
                                                                 (untied_run && untied(s, c, text)))))) {
    // The run's text, or a misread of it far from the plate or tied to nothing of the car.
    add_to_run(*tied.run, text);
  } else {
    if (tied.run && tied.run->kind == Run::Kind::kNext) {
      // Another text takes the place of a near run: the run was the next car.
      reopen(t, next_car(*tied.run, c), c);
      return read_one(t, text);
    }
    const bool loose = untied(s, c, text);
    if (tied.run && tied.run->odd < 0 && one_read_is_no_row() && apart_from_plate(c, text) >= settings_.far_edits) {
      // A one-off read within a row is a misread: the row goes on if its text is read next.
      const auto x =
          std::find_if(s.texts.begin(), s.texts.end(), [&](const Text& y) { return equal_texts(y.text, text); });
      if (x != s.texts.end()) {
        tied.run->odd = static_cast<std::int32_t>(x - s.texts.begin());
        if (!loose) settle_plate(t);
        return;
      }
    }
    start_run(tied, text, loose ? Run::Kind::kUntied : Run::Kind::kRepeat);
  }
  weigh_run(t);
}

void PlateCounter::weigh_run(std::int32_t t) {
  Stint& s = stint_of(t);
  Tied& tied = tied_of(s);
  Run& r = *tied.run;
  const std::int32_t c = track_at(t).car;
  Car& car = car_at(c);
  const bool run_untied = r.kind == Run::Kind::kUntied;
  const std::string run = r.text;
  // The car's own cut, of any length, read in a row: its reads, never the next car.
  if (own_cut(run, car.plate)) return settle_plate(t);
  const auto it = std::find_if(s.texts.begin(), s.texts.end(), [&](const Text& x) { return x.text == run; });
  const auto own = std::find_if(r.texts.begin(), r.texts.end(), [&](const Text& y) { return y.text == run; });
  const int in_run = own != r.texts.end() ? own->reads : r.reads;
  const bool before = it != s.texts.end() && it->reads > in_run;  // read before this run
  const int apart = apart_from_plate(c, run);
  const auto other = listed_entry(run);
  const auto plate_at =
      std::find_if(s.texts.begin(), s.texts.end(), [&](const Text& x) { return equal_texts(x.text, car.plate); });
  const int plate_reads = plate_at != s.texts.end() ? plate_at->reads : 0;
  // A text the track read before, on the track of a steady car: the next car after a read in a row
  // more for each read before, near or far. Not a text the car was listed under and read steadily
  // as: that was its plate, never its misread (read most again, it is its plate again:
  // settle_plate()).
  const bool listed_under = other != by_text_.end() && other->second == c && car.former.steady(run);
  const bool steady_before = before && !listed_under && (car.firm || plate_reads >= settings_.steady);
  const int earlier = before ? it->reads - in_run : 0;
  // A run nothing ties to the car is the next car once read steadily, never its plate.
  const bool near_run = (!before || steady_before) && apart < settings_.far_edits && !run_untied;
  const int next = steady_before             ? std::min(settings_.next_seen,
                                                        (near_run ? settings_.next_near : settings_.next_far) + earlier)
                   : before                  ? settings_.next_seen
                   : near_run                ? settings_.next_near
                   : run_untied && !car.firm ? settings_.next_weak
                                             : settings_.next_far;
  // The car read on another track since this one last read it is elsewhere: the run is another car.
  const bool elsewhere = car.track != t && car.last > tied.car_read;
  // (a scan of the other tracks: worked out only where a relisting is weighed)
  auto relistable = [&] { return (other == by_text_.end() || other->second == c) && !elsewhere && !seen_elsewhere(t); };
  const int plate_credit = credit_of(s, car.plate);
  // A row of texts each read once (misreads of one another) is no text read in a row.
  if (r.reads < next ||
      (next > 1 && std::none_of(r.texts.begin(), r.texts.end(), [](const Text& x) { return x.reads > 1; }))) {
    if (!car.firm && s.reads <= settings_.steady && r.reads == plate_credit && apart >= settings_.far_edits &&
        code_points(run) > code_points(car.plate) && relistable()) {
      // A car on its track's first reads, its plate and a far run read as often: listed as the
      // longer.
      stop_run(tied);
      relist(c, run);
      car.last = now_;
      car.track = t;
      return;
    }
    // A run nothing ties to the car is no evidence for its plate.
    if (!run_untied) settle_plate(t);
    return;
  }
  // A car not yet steady misread on its first reads, or a text the track read between its reads of
  // the car (before its plate was steady, between them again and again, or once where the track
  // read it before it first read the plate) and now in a row more often than the car's plate, or a
  // near text the track read before the row, however rarely, while the box stayed in view (the car
  // read two ways: two_readings()): its plate, read right at last. The next car on a track comes
  // after the car, not between its reads. A far text first read after the plate, rarely, between
  // its reads once it was steady, or a near one read only before the box was out of view a while,
  // is the car's earlier misread: it only raises the reads the next car needs. A firm car read
  // steadily on other tracks keeps its plate: the run is the next car (two steady plates are two
  // cars).
  // (read in a row more than the car's plate and its cuts: a run level with them is the next car)
  const bool misread_first =
      !car.firm && plate_reads < settings_.steady && !run_untied && r.kind != Run::Kind::kNext && r.reads > plate_credit;
  const bool read_elsewhere = read_steadily_elsewhere(s, c);
  // (a stint's texts are in the order first read, but for the one a run's stint begins with)
  const bool read_between = !read_elsewhere && before &&
                            (it->early || it->between > 1 || (it->between == 1 && plate_at != s.texts.end() && it < plate_at)) &&
                            it->reads > plate_reads;
  const bool torn = before && !run_untied && two_readings(s, c, run, car.plate);
  // A car not yet steady: the track's most read text is its plate, whatever it read before.
  const bool unsteady = !car.firm && plate_reads < settings_.steady && r.reads > plate_credit;
  const bool right =
      (apart < settings_.far_edits || tied_on_track(s, c, run)) && (misread_first || read_between || torn);
  // Listed as the run's text read most (of equally read ones the longer, then the first), a cut
  // of another of its texts aside.
  const Text* most = own != r.texts.end() ? &*own : &r.texts.front();
  for (const Text& x : r.texts)
    if ((x.reads > most->reads || (x.reads == most->reads && code_points(x.text) > code_points(most->text))) &&
        std::none_of(r.texts.begin(), r.texts.end(), [&](const Text& y) {
          return y.text.size() > x.text.size() && y.text.find(x.text) != std::string::npos;
        }))
      most = &x;
  const std::string as = most->text;
  if ((unsteady || right) &&
      (as == run ? relistable() : (by_text_.find(as) == by_text_.end() && !elsewhere && !seen_elsewhere(t)))) {
    const bool steady = r.reads >= settings_.steady;  // (stop_run() ends the run)
    stop_run(tied);
    relist(c, as);
    car.firm = right || steady;
    car.last = now_;
    car.track = t;
    return;
  }
  if (near_run && r.reads < settings_.next_seen) {
    // A near text read in a row is as often the car's misread repeated: the next car once the
    // track reads no more of the car (another text takes its place, or the track ends), or once
    // read in a row as long as a text the car was read as before. Until then the car's plate is as
    // it was: the run is no evidence for it.
    r.kind = Run::Kind::kNext;
    return;
  }
  reopen(t, next_car(r, c), c);
}

bool PlateCounter::untied(const Stint& s, std::int32_t c, std::string_view text) const {
  const std::string& plate = car_at(c).plate;
  if (text == plate || !evidential(text)) return false;
  // A text of one or two characters ties to nothing, but one the plate holds may be its fragment;
  // a plate of one or two characters may be a fragment of a text holding it.
  if (code_points(text) < kLeast) return plate.find(text) == std::string::npos;
  if (code_points(plate) < kLeast && text.find(plate) != std::string_view::npos) return false;
  return !tied_to_plate(c, text) && !tied_on_track(s, c, text);
}

void PlateCounter::start_run(Tied& tied, const std::string& text, Run::Kind kind) {
  stop_run(tied);
  Run& run = tied.run.emplace();
  run.texts = run_room_.take();
  run.text = text;
  run.reads = 1;
  run.texts.push_back({text, 1, now_});
  run.kind = kind;
}

std::vector<PlateCounter::Text> PlateCounter::next_car(const Run& run, std::int32_t c) const {
  // The next car: the other car listed as a text of the run, else the run's most read text. A
  // run read steadily is no car steady as another plate (one of its cuts once listed it).
  const int most = std::max_element(run.texts.begin(), run.texts.end(), [](const Text& a, const Text& b) {
                     return a.reads < b.reads;
                   })->reads;
  auto rank = [&](const Text& x) {
    const std::int32_t listed = listed_car(x.text, most);
    return std::pair(listed >= 0 && listed != c, x.reads);
  };
  const Text* first = &run.texts.front();
  for (const Text& x : run.texts)
    if (rank(x) > rank(*first)) first = &x;
  // The new stint holds the run's reads as they were, the chosen text first.
  std::vector<Text> texts = run.texts;
  std::swap(texts.front(), texts[static_cast<std::size_t>(first - run.texts.data())]);
  return texts;
}

void PlateCounter::close_run(std::int32_t t) {
  // A track ending on a near run read in a row: the run was the next car.
  const Track& track = track_at(t);
  if (track.stint < 0 || track.car < 0) return;
  const Stint& s = stint_at(track.stint);
  if (waiting(s)) return;
  const std::optional<Run>& run = tied_of(s).run;
  // A text read once as the track ends is the car's misread, and so is a misread it read before.
  if (!run || !(run->kind == Run::Kind::kNext ||
                (run->kind == Run::Kind::kUntied && run->reads > 1 && reads_of(s, run->text) <= run->reads)))
    return;
  const std::int32_t c = track.car;
  // A fragment of a longer plate read once as the track ends: the car's misread.
  if (run->reads == 1 && code_points(run->text) < kLeast && code_points(car_at(c).plate) >= kLeast) return;
  const std::int64_t last = track.last;
  std::vector<Text> texts = next_car(*run, c);
  end(t);
  begin(t, texts, c);
  Track& now = track_at(t);
  if (now.stint >= 0) stint_at(now.stint).first = last;
}

}  // namespace orv::usecases
