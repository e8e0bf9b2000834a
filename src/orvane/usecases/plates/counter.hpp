// Cars counted by their plates, frame by frame, on the tracks that read them.
//
// Each track keeps a consensus of its present car: the texts it read and how often. A text read
// steadily (often enough as the track's most read text) is a car's plate, and two cars with
// different steady plates are never one car. A read ties to a car only through the car's plate
// and the texts it was listed under while they were its plate: equal to one, it is that car; near
// or partial to one, its track waits until it settles. A read nothing ties to counts at once. A
// count is never taken back: a total never falls.
//
// The counter's steps, a file each, in the order a frame takes them, with the state each writes:
// - take_frame.cpp: a frame's reads placed on their tracks, boxes held, the reads taken in order
//   (tracks_, track_index_, sighting_index_, boxes_, hashes_, order_);
// - read_one.cpp: the settings checked; one read on its track: tied to a car, apart from it, or
//   a run of a new text (tracks_ and their runs; count_stints.cpp opens, joins, counts and ends);
// - credit_consensus.cpp: each text's credit in a track's consensus (reads only; credit_ scratch);
// - count_stints.cpp: a stint opened, joined to a car or counted as one, and ended; a car listed
//   anew (stints_, cars_, listed_, counted_, active_);
// - settle_waits.cpp: reads near or partial to a listed plate wait until their track settles; a
//   frame's end settles the tracks that ended (waited_, sighted_, the waits' keys);
// - recent_cars.cpp: the index of recent cars and the filter of old ones, what a read may be near
//   (recent_, recent_keys_, old_keys_, held_);
// - reads.hpp: a frame's read and the counter's settings; no state.
// - counter_tables.hpp: the table of track ids and the room of emptied lists.
// - text_keys.hpp: texts measured against each other (edits, parts) and their keys; no state.
// glyph_twins.hpp folds a read before the counter takes it; it is the use case's, not the counter's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/usecases/plates/counter_tables.hpp"
#include "orvane/usecases/plates/reads.hpp"
#include "orvane/usecases/plates/text_keys.hpp"

namespace orv::usecases {

class PlateCounter {
 public:
  // Listed plate -> the counted cars listed as it (the text held by the counter's index of texts).
  using Listed = std::map<std::string_view, int>;

  // Throws std::invalid_argument for settings out of their ranges (PlateCounterSettings::check()).
  explicit PlateCounter(const PlateCounterSettings& settings = PlateCounterSettings()) : settings_(settings) {
    settings_.check();
  }

  // Reads one frame's plate texts (possibly none). The reads of a track's own car are taken
  // first, then the others in list order.
  void read(const std::vector<PlateRead>& frame);

  // Cars counted since the start.
  std::int64_t total() const { return counted_; }
  // The counted cars' plates, one entry per text, in ascending code-point order.
  const Listed& listed() const { return listed_; }
  // The plate of the car a track sees now (nullptr for a track that sees none yet).
  const std::string* plate_of(const Value& track) const;
  // The reads of the car listed as `plate` now (0 for none; counts from settings' car_reads on kept
  // as car_reads).
  int reads_as(std::string_view plate) const;
  // Canonical track id -> the plate of the car the track sees now, for every track that saw one.
  Map tracked() const;
  const PlateCounterSettings& settings() const { return settings_; }
  // Keys held by the index of recent cars.
  std::size_t index_keys() const { return recent_keys_.size(); }

 private:
  // Texts a car was listed under before, and which of them it was read steadily as: rare, so held
  // apart until there is one.
  class Former {
   public:
    const std::string* begin() const { return held_ ? held_->texts.data() : nullptr; }
    const std::string* end() const { return held_ ? held_->texts.data() + held_->texts.size() : nullptr; }
    std::size_t size() const { return held_ ? held_->texts.size() : 0; }
    void push_back(const std::string& text) { hold().texts.push_back(text); }
    // The car read steadily as `text` while listed under it (of its first 32 texts).
    bool steady(std::string_view text) const {
      const auto at = std::find(begin(), end(), text);
      return at != end() && at - begin() < 32 && (held_->steady >> (at - begin()) & 1u);
    }
    void set_steady(std::size_t i) {
      if (i < 32) hold().steady |= 1u << i;
    }
    // The car's reads when it was listed under its plate (0: as it was counted).
    int listed_at() const { return held_ ? held_->listed_at : 0; }
    void set_listed_at(int reads) { hold().listed_at = reads; }

   private:
    struct Held {
      std::vector<std::string> texts;
      std::uint32_t steady = 0;  // a bit a text
      int listed_at = 0;
    };
    Held& hold() {
      if (!held_) held_ = std::make_unique<Held>();
      return *held_;
    }
    std::unique_ptr<Held> held_;
  };
  struct Car {
    std::string plate;  // the text it is listed under now
    Former former;      // texts it was listed under before
    std::int64_t last = -1;           // the frame it was last read on
    // Glimpses: waiting reads near or partial to it. The last frame one was read on, the last
    // frame one repeated a text of the frame before, and short hashes of the texts of the last
    // frame's first one and of the frame before it.
    std::int64_t glimpse = -1, glimpsed = -1;
    std::int32_t track = -1;          // the track that last read it
    bool firm = false;                // its plate read firmly on a track (or right at last)
    bool recent : 1 = false;          // in the index of recent cars
    bool mixed : 1 = false;           // read as more than one text on a track
    bool sighting : 1 = false;        // counted from a read without a track, and not read since
    bool filed : 1 = false;           // recent, indexed by the keys of its plate and former texts
    bool gone : 1 = false;            // unread longer than the settings' `away` between two reads
    std::uint16_t glimpse_text = 0, glimpse_before = 0;
    std::uint8_t reads = 0;  // reads of it (at most settings' car_reads kept)
    // 1 + the index in `former` of the firm plate it had before a track read it steadily as a
    // text it was listed under before, apart from that plate, and relisted it so (0: none).
    std::uint8_t firm_former = 0;
    std::int32_t tied = 0;  // tracks whose stints are tied to it (tied_elsewhere() looks no further at 1)
  };
  static_assert(sizeof(Car) <= 80);
  struct Text {
    std::string text;
    int reads = 0;
    std::int64_t last = 0;  // the frame it was last read on
    // Stretches between two reads of the track's car it was read in (at most 2 counted), and
    // whether one was before the car's plate was steady.
    std::uint8_t between = 0;
    bool early = false;
    // Of its reads, those before the track last read its car (a text read between the car's reads),
    // and those before its track's box was last out of view longer than the settings' `away`
    // (another car may have come since).
    int seen = 0, stale = 0;
  };
  // The consensus of a track about its present car: the texts it read, how often, and the one
  // state it is in (docs/identities.md, "Plates", holds the table of states and transitions).
  struct Stint {
    // Waiting: no car yet. Its first read was near or partial to a listed plate, or one or two
    // characters; it waits until its texts settle, its track reads a text apart from them, or it
    // ends. A stint opens waiting, and its first read ties it to a car or leaves it so.
    struct Waiting {
      Waiting() {}  // (written out: member initialisers of a nested class wait for the counter's)
      // Near only the first read of a sighting gone on its frame while it waited (its evidence
      // looked up again when it settles).
      bool after_wait = false;
      bool awaited = false;              // a sighting gone: a new read near only it waits on it
      bool found = false;                // begun on its track's first read after it was out of view
      bool sighted = false;              // a sighting gone, its text read so steadily (note_sighting)
      std::vector<std::int32_t> near;    // recent cars its first read was near or partial to
      std::int32_t seen = -1;            // of them, one read without a track in view at its first read
      std::int32_t awaits = -1;          // of them, one its sighting, gone, waits to see read again
                                         // (kListedAnew: waited, and that car was listed anew)
      std::string awaits_plate;          // that car's plate then
      std::int32_t handed = -1;          // the car its track read before a text apart from it
      std::int32_t older = -1;           // near only cars older than the reach: the cars then
    };
    // Tied to its track's car (Track::car): every read is the car's, a vote in the consensus,
    // unless a run of another text read in a row starts the next car.
    struct Tied {
      Tied() {}
      std::int64_t car_before = -1;  // the frame its car was last read on before it joined the car
      std::int64_t car_read = -1;    // the frame it last read its car on (or joined it on)
      // Held (docs/identities.md, the table of states): a far text read right after the track's box
      // was gone, however often read before (an index into the stint's texts; -1: none). The
      // track's next read decides it (decide_after_gap()). One near a recent firm car's
      // plate is not held: it opens, as a new track's first read.
      std::int32_t after_gap = -1;
      // Reads in a row of one text that is not the car's (and its misreads).
      struct Run {
        Run() {}
        enum class Kind : std::uint8_t {
          kRepeat,  // tied to the car: its misread repeated, or the next car once read so enough
          kUntied,  // nothing ties it to the car: the next car unless the car is read again
          kNext,    // near the plate, read in a row enough: the next car once the car is read no more
        };
        std::string text;
        int reads = 0;
        std::vector<Text> texts;  // its texts and their reads
        Kind kind = Kind::kRepeat;
        // A one-off read since its last read (the stint's text at this index): read again next, it
        // begins a run of its own.
        std::int32_t odd = -1;
      };
      std::optional<Run> run;
    };
    std::vector<Text> texts;
    int reads = 0;
    int row = 0;                   // reads in a row of its last text read
    std::int32_t row_text = -1;    // that text (an index into texts; -1: not kept)
    // The text read in a row as the track's box was last out of view longer than `away`, and its
    // reads then: stale once another text is read next (-1: none pending).
    std::pair<std::int32_t, int> gap_row{-1, 0};
    // texts[i] read once more (-1: a text not kept): its row goes on, or begins.
    void read_in_row(std::int32_t i) {
      if (gap_row.first >= 0) [[unlikely]]
        end_gap_row(i);
      row = i < 0 ? 0 : row_text == i ? row + 1 : 1;
      row_text = i;
    }
    [[gnu::cold]] void end_gap_row(std::int32_t i) {
      if (gap_row.first != i) texts[static_cast<std::size_t>(gap_row.first)].stale = gap_row.second;
      gap_row.first = -1;
    }
    std::int64_t first = 0;  // the frame of its first read
    std::variant<Waiting, Tied> state;
    // credits_of()'s partial reads among the first in.size() texts (the texts only grow while the
    // stint lasts): text j held in text i when bit i of in[j] is set.
    struct Held {
      std::vector<std::uint64_t> in;
      bool any = false;
    };
    mutable Held held;
  };
  using Waiting = Stint::Waiting;
  using Tied = Stint::Tied;
  using Run = Stint::Tied::Run;
  static bool waiting(const Stint& s) { return std::holds_alternative<Waiting>(s.state); }
  static Waiting& wait_of(Stint& s) { return std::get<Waiting>(s.state); }
  static const Waiting& wait_of(const Stint& s) { return std::get<Waiting>(s.state); }
  static Tied& tied_of(Stint& s) { return std::get<Tied>(s.state); }
  static const Tied& tied_of(const Stint& s) { return std::get<Tied>(s.state); }
  struct Track {
    std::int64_t sighting = 0;  // the tracker's handle of its track (0: none given)
    std::int64_t held = -1;     // the frame its sighting was last in view on
    std::int64_t held_before = -1;  // the frame it was in view on before `held`
    std::int64_t kept = -1;     // the frame the tracker last held its sighting without a box
    std::int64_t last = -1;     // the frame it was last read on
    std::int32_t car = -1;      // the car it sees (kept after it ended, for the report)
    std::int32_t stint = -1;    // its consensus while it lasts
    std::int32_t box_of = -1;   // last read as a second box of this track's plate
    // Frames in view in a row up to `held`, and out of view before them (at most the settings'
    // view_frames: as many or more).
    std::uint8_t shown = 0;
    std::uint8_t gap = 0;
    bool active = false;        // in active_
    bool ended_before = false;  // a stint of it ended: not a new track
    bool named = false;         // an id names it (in the track index); none for a read without a track
    // The frame it was last read or in view on: the tracker holds its car in view till then; and
    // the one before frame `now`, on which it may be in view.
    std::int64_t seen() const { return std::max(last, held); }
    std::int64_t seen_before(std::int64_t now) const { return std::max(last, held == now ? held_before : held); }
    // A track the tracker holds without an id yet (a sighting).
    bool tentative() const { return sighting != 0 && !named; }
    // Out of view on the frame before the one it was last in view on.
    bool lost() const { return shown == 1; }
    // Reads from frame `first` to `last` all fell while it was last out of view (`most`: the
    // settings' view_frames).
    bool away_for(std::int64_t first, std::int64_t last, int most) const {
      const std::int64_t back = held - shown + 1;
      return gap > 0 && shown < most && first >= back - gap && last < back;
    }
  };

  static constexpr std::int32_t kListedAnew = -2;

  Track& track_at(std::int32_t t) { return tracks_[static_cast<std::size_t>(t)]; }
  const Track& track_at(std::int32_t t) const { return tracks_[static_cast<std::size_t>(t)]; }
  Car& car_at(std::int32_t c) { return cars_[static_cast<std::size_t>(c)]; }
  const Car& car_at(std::int32_t c) const { return cars_[static_cast<std::size_t>(c)]; }
  Stint& stint_at(std::int32_t i) { return stints_[static_cast<std::size_t>(i)]; }
  const Stint& stint_at(std::int32_t i) const { return stints_[static_cast<std::size_t>(i)]; }
  // The consensus of track t (one it has).
  Stint& stint_of(std::int32_t t) { return stint_at(track_at(t).stint); }
  const Stint& stint_of(std::int32_t t) const { return stint_at(track_at(t).stint); }
  // The text stint s read last, in a row (one it keeps).
  static const std::string& row_text(const Stint& s) { return s.texts[static_cast<std::size_t>(s.row_text)].text; }

  std::int32_t track_of(const Value& id) {
    // A read without a track: a track of its own, ended after its frame.
    if (id.is_null()) return new_slot();
    if (const std::int32_t* t = track_index_.find(id)) return *t;
    return new_track(id);
  }
  // The track of an id not seen before.
  std::int32_t new_track(const Value& id);
  // The track of a read with a sighting, continued under the read's id once the tracker gives one
  // (-1: an empty read of no track kept).
  std::int32_t sighted_track(const PlateRead& r);
  std::int32_t new_slot();
  // `text` car c's: its plate (checked first, most reads are), a text it was listed under, or a
  // partial or fuller read of its plate.
  bool car_text(std::int32_t c, std::string_view text) const {
    return plates::equal_texts(text, car_at(c).plate) || car_text_other(c, text);
  }
  bool car_text_other(std::int32_t c, std::string_view text) const;
  // The frame's reads placed: each on its track (found or made, its view counted), and ordered
  // (order_: 0 for a read of its track's own car, 1 for another, -1 for none) with each track's
  // state (states_).
  void place(const std::vector<PlateRead>& frame);
  // The frame's reads taken: those of tracks' own cars, then the others, each in list order (a
  // second box of a plate another track holds on this frame, `boxed`, is that track's read).
  void take(const std::vector<PlateRead>& frame, bool boxed);
  // A read on track t: the transition of the state its consensus is in (docs/identities.md).
  void read_one(std::int32_t t, const std::string& text);
  // No consensus (none yet, or it ended): the read opens one.
  void read_anew(std::int32_t t, const std::string& text);
  // Waiting: a text apart from its reads settles the wait as ended (settled as a car, the read is
  // its track's; else it opens anew); else a vote, and the wait settles once a text is steady.
  void read_waiting(std::int32_t t, const std::string& text);
  // The read after a far text read right after the box was gone: another far text makes that one a
  // car of its own (true: the track reopened as it), the car's plate or that text again leave it
  // to the track's reads.
  bool decide_after_gap(std::int32_t t, const std::string& text);
  // `text` far from `plate` as the read after a gap weighs it: neither near nor partial or fuller
  // to it; of one or two characters, sharing nothing with a plate as short.
  bool far_after_gap(std::string_view plate, std::string_view text) const;
  // `text` near, partial or fuller to `plate`; of one or two characters to a plate as short, not far.
  bool tied_after_gap(std::string_view plate, std::string_view text) const;
  // The text stint s (of car c) credits most, or the car's plate where that is `other`: the plate
  // as a track not yet steady reads it.
  std::string_view car_read_most(const Stint& s, std::int32_t c, std::string_view other) const;
  // The far text read right after the box was gone, still undecided, is a car of its own.
  void after_gap_car(std::int32_t t);
  // Tied to its car: the read continues a run, is the car's, relists a fragment plate as its fuller
  // read, or begins or continues a run.
  void read_tied(std::int32_t t, const std::string& text);
  // The read counted in the stint's consensus.
  void tally(Stint& s, const std::string& text);
  // `text` a cut of the run's text, or a fuller read of it not car c's, not read most on stint s.
  bool extends_run(const Stint& s, const Run& run, std::int32_t c, std::string_view text) const;
  // Track t's run continued by `text`, a cut or fuller read of its text: weighed unless `text` is a
  // cut of the car's plate as well.
  void extend_run(std::int32_t t, const std::string& text);
  // `text` read once more in the run: its entry (nullptr for a text not kept).
  Text* add_to_run(Run& run, const std::string& text);
  // Track t read its car: a run ends as the car's misread, and the plate may change.
  void read_car(std::int32_t t);
  // Edits from `plate` to `text` (far_edits for texts too long to weigh).
  int apart_from(std::string_view plate, std::string_view text) const {
    return evidential(text) && evidential(plate) ? plates::edits(plate, text, settings_.far_edits)
                                                 : settings_.far_edits;
  }
  // Edits from car c's plate to `text` (far_edits for texts too long to weigh).
  int apart_from_plate(std::int32_t c, std::string_view text) const;
  // `text` a fuller read of the fragment track t's car is listed as: true when relisted so.
  bool read_fuller(std::int32_t t, const std::string& text);
  // Another text on track t: the run goes on or begins, or a run over was the next car.
  void read_run(std::int32_t t, const std::string& text);
  // The run of track t weighed by its reads in a row: its car's plate read right at last, a next
  // run, the next car, or nothing yet.
  void weigh_run(std::int32_t t);
  // `text` neither near nor partial or fuller to any text of stint s.
  bool apart(const Stint& s, std::string_view text) const;
  // A stint of track t begun with `reads` reads of `text`, waiting (without a car yet).
  void open(std::int32_t t, const std::string& text, int reads);
  // A stint of track t begun with `reads` reads of `text` (or with `texts`, the first deciding):
  // that car, a car counted, or a wait; never car `except`.
  void begin(std::int32_t t, const std::string& text, int reads, std::int32_t except);
  // (`row` reads in a row of `row_text` go on in it, when it holds that text)
  void begin(std::int32_t t, const std::vector<Text>& texts, std::int32_t except, std::string_view row_text = {},
             int row = 0);
  void decide(std::int32_t t, const std::string& text, int reads, std::int32_t except);
  // A wait settles once a text is read steadily (firmly when near only cars older than the reach),
  // or (`ended`) as its track ends: a car, or a misread.
  void settle_wait(std::int32_t t, bool ended);
  // The one car read only weakly just before the wait of track t that `text`, settled on, is
  // (among `near_cars`, those it is near or partial to), or -1.
  std::int32_t weak_tie(std::int32_t t, const std::vector<std::int32_t>& near_cars, const std::string& text) const;
  void join(std::int32_t t, std::int32_t c);
  void count(std::int32_t t, const std::string& plate);
  void settle_plate(std::int32_t t);
  // The texts of the stint's run as the next car's stint (not car c), the chosen text first.
  std::vector<Text> next_car(const Run& run, std::int32_t c) const;
  // Track t ends: a near run it ended on read in a row is the next car.
  void close_run(std::int32_t t);
  // The cars a waiting stint is near or partial to are glimpsed on this frame, read as `text` on
  // a track the tracker gave an id (`tracked`) or not.
  void glimpse(const Waiting& w, std::string_view text, bool tracked);
  // `text` near or partial to the first read of a sighting gone on this frame while it waited (that
  // wait marked `awaited`).
  bool near_gone_wait(std::string_view text);
  // Car c read, or glimpsed by a repeated read, on this frame or the one before.
  bool in_view(std::int32_t c) const;
  // Car `c` was counted before car `older` or read firmly, and its track began after frame `first`.
  bool found_since(std::int32_t c, std::int32_t older, std::int64_t first) const;
  // `f(track, stint)` true for another track than t tied to car c.
  template <class F>
  bool tied_elsewhere(std::int32_t t, std::int32_t c, F f) const {
    const Track& own = track_at(t);
    if (car_at(c).tied <= (own.car == c && own.stint >= 0 && !waiting(stint_at(own.stint)))) return false;
    return std::any_of(active_.begin(), active_.end(), [&](std::int32_t u) {
      const Track& other = track_at(u);
      return u != t && other.car == c && other.stint >= 0 && !waiting(stint_at(other.stint)) &&
             f(other, stint_at(other.stint));
    });
  }
  // Another track that lasts sees the car of track t as its plate.
  bool seen_elsewhere(std::int32_t t) const;
  // Another track tied to car c read its plate on this frame.
  bool plate_read_elsewhere(std::int32_t t, std::int32_t c) const;
  // Another track, read since track t's consensus began, reads t's car steadily as its plate.
  bool plate_held_elsewhere(std::int32_t t) const;
  // `text` a text firm car c was listed under before, neither its plate nor a cut or fuller read of
  // it, read once at most before on tied stint s (its row aside), which reads the plate steadily:
  // a one-off listing, so another text there (read in a row, the next car).
  bool former_apart(const Stint& s, std::int32_t c, std::string_view text) const;
  // A sighting gone after one read near a car not read since, whose own track lasts and was in
  // view up to the read (its box lost, it seems): that car may be read again, and the read was
  // its misread then. The car read last of those it is near is the one it waits for.
  bool awaits_car(std::int32_t t);
  // A sighting gone after one read that waited: its text read so, on tracks of their own, on
  // frames in a row often enough to be steady (a car in view the tracker does not follow), and
  // the car it waits for (that of the sighting reading it on the frame before, if one waited).
  void note_sighting(std::int32_t t);
  // The car listed as `text`, for a track crediting it `credit` reads (-1 for none).
  std::int32_t listed_car(const std::string& text, int credit) const;
  // The tracks holding the texts of the frame's reads (boxes_); false, boxes_ left as it was, when
  // no text is read twice on the frame.
  bool hold_boxes(const std::vector<PlateRead>& frame, const std::vector<std::pair<int, std::int32_t>>& order,
                  const std::vector<std::uint8_t>& state);
  // `text` near a read of car c on stint s, or partial or fuller to it, a misread one character
  // or two apart allowed, or a cut of it from the other end (its plate read better or worse).
  bool tied_on_track(const Stint& s, std::int32_t c, std::string_view text) const;
  // Car c's plate read steadily as the most read text of the track seeing it, a track that never
  // read `text` nor a misread nearer `text` than the plate.
  bool plate_read_steadily(std::int32_t c, std::string_view text) const;
  // `text` a misread of car c's plate: near it.
  bool misread_of(std::int32_t c, std::string_view text) const;
  // `text` near car c's plate, or partial or fuller to it: evidence for the car.
  bool tied_to_plate(std::int32_t c, std::string_view text) const;
  // `text` near `plate`, or partial or fuller to it.
  bool tied_texts(std::string_view plate, std::string_view text) const;
  // Nothing ties `text` to car c seen on stint s: neither its plate nor the stint's reads of it.
  bool untied(const Stint& s, std::int32_t c, std::string_view text) const;
  // A run of `text` begins on a tied stint (what it ran before is over), or the run is over; the
  // room of its texts is kept for the next.
  void start_run(Tied& tied, const std::string& text, Run::Kind kind);
  // A run of one read makes no next car, whatever its text.
  bool one_read_is_no_row() const {
    return std::min({settings_.next_far, settings_.next_near, settings_.next_seen, settings_.next_weak}) > 1;
  }
  void stop_run(Tied& tied) {
    if (!tied.run) return;
    run_room_.give(tied.run->texts);
    tied.run.reset();
  }
  void relist(std::int32_t c, const std::string& plate);
  void end(std::int32_t t);
  // After a frame's reads: the tracks settled (settle_tracks()), then the cars past the reach retired.
  void settle();
  // Each active track: a frame without its reads settles what waited the reach, and a track that
  // ended (unread past the reach, a sighting the tracker dropped) finishes.
  void settle_tracks();
  // The track's end: a run it ended on may be the next car, what waits settles, its consensus ends.
  void finish(std::int32_t t);
  // The tracker's handle of track t no longer names it.
  void forget_sighting(std::int32_t t);
  // A sighting, a track of its own (a read without a track), a track with an id: true when done
  // (no longer active).
  bool settle_sighting(std::int32_t t);
  bool settle_own(std::int32_t t);
  bool settle_tracked(std::int32_t t);
  // Cars older than the reach leave the index of recent cars for the filter of old ones.
  void retire();
  // The first frame a car last read on frame `last` is older than the reach on.
  std::int64_t older_on(std::int64_t last) const {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    return settings_.reach >= kNever - 1 - std::max<std::int64_t>(last, 0) ? kNever : last + settings_.reach + 1;
  }
  // The stint's most credited text (a partial read counting for the one text holding it), and
  // its credit; `alone` set when no other text has as much.
  std::pair<const Text*, int> consensus(const Stint& s, bool* alone = nullptr) const;
  int credit_of(const Stint& s, std::string_view text) const;
  // The stint's held partial reads, found for the texts it took since the last call (2 to 64 texts).
  const Stint::Held& held_of(const Stint& s) const {
    return s.held.in.size() == s.texts.size() ? s.held : held_anew(s);
  }
  const Stint::Held& held_anew(const Stint& s) const;
  // No text of the stint holds another (as far as credits_of() looks): each one's credit is its reads.
  bool credits_are_reads(const Stint& s) const;
  // Each text's credit (its reads, and those of the partial reads it holds, read more than any
  // other text holding them), in the order of the stint's texts.
  void credits_of(const Stint& s, std::vector<int>& out) const;
  int reads_of(const Stint& s, std::string_view text) const;
  // The track's last text, read in a row as often as the next car on a track reads a text it read
  // before, is another car than its firm car (two steady plates are two cars): a text apart from
  // the car's plate, or its plate now where a track relisted the car as it from a firm plate apart
  // from it that the track read once at most or as steadily, still listed as the car's (the car
  // takes that plate back); neither where the two are the car read two ways (two_readings()).
  bool row_is_another_car(std::int32_t t);
  // `text` and `other` two readings of car c on its track's stint s: near, `text` read before the
  // track last read the car and since its box was last out of view longer than `away`, no other
  // car's listed plate, and the car read steadily on no other track. A row of it is the car read
  // right at last, never the next car.
  bool two_readings(const Stint& s, std::int32_t c, std::string_view text, std::string_view other) const;
  // A read of `car` tells `text` apart from the car: neither holds the other (a read both texts hold,
  // a cut of any length, tells them apart no more).
  bool tells_apart(std::string_view car, std::string_view text) const {
    return texts_apart(car, text) && text.find(car) == std::string_view::npos;
  }
  // Stint s's last read, where it is a text car c is listed under (nullptr: none).
  const std::string* read_as_listed(const Stint& s, std::int32_t c) const;
  // Car c, firm, was read steadily on tracks other than stint s's.
  bool read_steadily_elsewhere(const Stint& s, std::int32_t c) const;
  // Neither a cut nor a fuller read of the other (only the shorter may be held in the longer).
  bool texts_apart(std::string_view a, std::string_view b) const {
    if (!evidential(a) || !evidential(b)) return true;
    const std::size_t n = plates::code_points(a), p = plates::code_points(b);
    return n == p || (n < p ? !plates::partial(a, n, b, p) : !plates::partial(b, p, a, n));
  }
  // The track's stint ends, and `text` read `reads` times begins its next (the next car on it).
  void reopen(std::int32_t t, std::string text, int reads, std::int32_t except);
  void reopen(std::int32_t t, std::vector<Text> texts, std::int32_t except);
  // Read on the stint more than once, but fewer times than the next car on a track reads a text it
  // read before: neither a one-off nor steadily.
  bool read_some(const Stint& s, std::string_view text) const {
    const int n = reads_of(s, text);
    return n > 1 && n < settings_.next_seen;
  }
  // Recent cars whose plates `text` is near or partial to (not `except`); `old` set, when there
  // is none, when a car older than the reach may be.
  void evidence(std::int32_t t, const std::string& text, std::int32_t except, std::vector<std::int32_t>& cars,
                bool& old, std::int64_t read_on = -1) const;
  // evidence(), or its firm cars only (`old` left as it was).
  template <bool kFirmOnly>
  void evidence_of(std::int32_t t, const std::string& text, std::int32_t except, std::vector<std::int32_t>& cars,
                   bool& old, std::int64_t read_on) const;
  // A recent firm car `text` is near or partial to (not `except`).
  bool near_firm_car(std::int32_t t, const std::string& text, std::int32_t except) const;
  void file(std::int32_t c, const std::string& text);
  void remember(std::int32_t c);
  void file_old(std::int32_t c);
  // Entries of car c for `n` keys of the index, keeping their plain ones for the filter: in the
  // index, or held with the frame's while it holds them.
  void add_keys(std::int32_t c, const std::uint64_t* keys, const std::uint64_t* plain, std::size_t n);
  // The entries held while the frame's reads were placed go into the index, in the order made.
  void place_held();
  // Car c counted on this frame by a read of it, its entries held.
  bool hidden(std::int32_t c) const {
    const auto i = static_cast<std::size_t>(c) - fresh_;
    return holding_ && static_cast<std::size_t>(c) >= fresh_ && i < hidden_.size() && hidden_[i];
  }
  const plates::FrameKeys& held_all() const;
  // `s` no longer than the evidence setting's code points: near, partial or fuller to others.
  bool evidential(std::string_view s) const {
    const std::size_t n = settings_.evidence;
    return s.size() <= n || (s.size() <= 4 * n && plates::code_points(s) <= n);
  }

  PlateCounterSettings settings_;
  plates::TrackIds track_index_;
  // The tracker's handles -> their tracks, and the id each was last read with (null: none yet).
  struct Sighting {
    std::int32_t track;
    Value id;
  };
  std::unordered_map<std::int64_t, Sighting, plates::IntHash> sighting_index_{0, plates::IntHash::of_process()};
  std::vector<Track> tracks_;
  std::vector<std::int32_t> free_tracks_;  // slots of ended tracks without id
  std::vector<Stint> stints_;
  std::vector<std::int32_t> free_stints_, active_;  // active_: tracks with a stint
  // settle() has nothing to do on the active tracks before this frame: no track with an id ends
  // or is done waiting before it (reads only put that later), and there is no track without an
  // id or a stint (looked at on every frame). A stint begun or ended, or an id taken, resets it.
  std::int64_t settle_due_ = 0;
  std::vector<Car> cars_;
  std::int64_t counted_ = 0;
  Listed listed_;
  // The secrets of the counter's hashes (the process's when it was made): texts cannot be chosen
  // to collide in them.
  plates::HashSeed seed_ = plates::process_seed();
  // Every text a counted car was listed under -> the car.
  std::unordered_map<std::string, std::int32_t, plates::TextHash, std::equal_to<>> by_text_{0, plates::TextHash{seed_.k0, seed_.k1}};
  // size_bit() of each text in by_text_: parts of other sizes are looked up no further.
  std::uint64_t text_sizes_ = 0;
  // The entry of `text` in by_text_ (end() for none); a text of a size no entry has is not hashed.
  auto listed_entry(std::string_view text) const {
    return text_sizes_ & plates::size_bit(text.size()) ? by_text_.find(text) : by_text_.end();
  }

  // Recent cars (read within the reach) by the keyed keys of their listed texts (the entries keep
  // the plain ones); cars older than the reach by the plain keys, without the cars.
  plates::CarKeys recent_keys_;
  plates::KeyFilter old_keys_;
  plates::PlateKeys keys_;  // file()'s and near_gone_wait()'s keys of a text
  // Scratch of the const lookups, kept for their room: credits of a stint's texts, evidence()'s
  // probes its keys as a plate lack (keyed and plain; only grow), and of each car the last of its
  // lookups (counted in check_round_) that compared it.
  mutable std::vector<int> credit_;
  mutable std::vector<std::uint64_t> probe_, probe_keyed_;
  mutable std::vector<std::uint32_t> checked_;
  mutable std::vector<std::int32_t> firm_near_;  // near_firm_car()'s cars
  mutable std::uint32_t check_round_ = 0;
  // plate_keys() of the text evidence() last looked up (most often filed next, once counted).
  mutable std::string keyed_text_;
  mutable plates::PlateKeys keyed_;
  // A frame of more than kHoldFrom reads holds the index entries it makes until its reads are
  // placed. A car counted on it by a read of it (hidden) ties to no other track's read of the
  // frame (different texts on one frame are different cars), so those reads look up the frame's
  // entries of the other cars only (held_shown_); a read on a track that read a hidden car, or of
  // a text read on a frame before, looks up all (held_all_, made once one needs it).
  static constexpr std::size_t kHoldFrom = 8;
  bool holding_ = false;
  std::int32_t reading_ = -1;         // the track whose read is being placed
  std::size_t fresh_ = 0;             // the first car counted on the frame's reads
  std::vector<std::uint8_t> hidden_;  // car fresh_ + i hidden
  std::vector<std::uint32_t> read_hidden_;  // track -> the frame (its low bits) it read a hidden car on
  // The held entries: of each filing in order its car and keys, and the keys (keyed, then plain).
  std::vector<std::pair<std::int32_t, std::uint32_t>> held_cars_;
  std::vector<std::uint64_t> held_;
  plates::FrameKeys held_shown_;
  mutable plates::FrameKeys held_all_;
  mutable bool held_all_made_ = false;
  std::vector<std::pair<int, std::int32_t>> order_;  // read()'s order of a frame's reads
  plates::Room<Text> run_room_;            // runs' texts
  plates::Room<std::int32_t> near_room_;   // waits' near cars
  std::vector<std::int32_t> recent_;
  std::int64_t recent_due_ = std::numeric_limits<std::int64_t>::max();  // no recent car older before
  std::int64_t now_ = 0;
  // For each read of this frame, the track holding its text (-1 for none), the track's car (-1
  // while it waits) and its reads.
  struct Boxed {
    std::int32_t track, car;
    int reads;
  };
  std::vector<Boxed> boxes_;
  static constexpr Boxed kUnboxed{-1, -1, 0};
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes_;  // the frame's texts' hashes, sorted
  std::vector<std::uint8_t> states_;  // for each read of this frame, 1: its track waits; 2: it sees a car
  // Texts of waiting sightings gone after one read: the frame each was last read on, the frames in
  // a row it was read on so, and the car its last sighting waits for (-1: none).
  struct Sighted {
    std::int64_t frame;
    int reads;
    std::int32_t awaits;
  };
  std::unordered_map<std::string, Sighted, plates::TextHash, std::equal_to<>> sighted_{0, plates::TextHash{seed_.k0, seed_.k1}};
  // Sightings read on the frame before while waiting: those gone on this frame settle after its
  // reads, and a read near one of them waits for what it settles as.
  std::vector<std::int32_t> waited_;
  // near_gone_wait()'s index of their first texts (by position in waited_), made on the frame
  // waited_keys_on_ once waited_ holds more than kFewWaited. The texts are copies: a sighting read
  // again on that frame grows its texts, which moves them.
  static constexpr std::size_t kFewWaited = 16;
  plates::FrameKeys waited_keys_;
  std::unordered_multimap<std::string, std::int32_t, plates::TextHash, std::equal_to<>> waited_texts_{
      0, plates::TextHash{seed_.k0, seed_.k1}};
  std::int64_t waited_keys_on_ = -1;
};

}  // namespace orv::usecases
