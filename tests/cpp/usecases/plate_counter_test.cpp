#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "orvane/usecases/plates/counter.hpp"
#include "plate_roads.hpp"

namespace orv::usecases {
namespace {

std::vector<PlateRead> reads(const plate_roads::Frame& frame) {
  std::vector<PlateRead> out;
  for (const auto& r : frame) out.push_back({Value(r.track), r.text});
  return out;
}

std::vector<std::string> listed(const PlateCounter& counter) {
  std::vector<std::string> out;
  for (const auto& [text, cars] : counter.listed()) out.emplace_back(text);
  return out;
}

using Frames = std::vector<std::vector<PlateRead>>;

// `n` frames of one read of `text` on track `id`.
Frames track(int id, const std::string& text, int n) {
  return Frames(static_cast<std::size_t>(n), {{Value(id), text}});
}

// `n` frames of one read of `text` on track `id`, with the tracker's handle of the track.
Frames handled(int id, const std::string& text, int n) {
  return Frames(static_cast<std::size_t>(n), {{Value(id), text, 100 + id}});
}

// The frames of `parts` one after another.
Frames join(std::initializer_list<Frames> parts) {
  Frames out;
  for (const Frames& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A table's case: frames read, and the plates of the cars they count.
struct CarsCase {
  const char* what;
  Frames frames;
  std::vector<std::string> plates;
};

// Every family of seeded roads, counted by the rule alone: each within its goal, no total falling.
// Reads the frames, then 100 without reads: no total falls on the way, and the cars counted are
// one for each of `plates`, listed as them.
void expect_cars(PlateCounter& counter, const char* what, const std::vector<std::vector<PlateRead>>& frames,
                 const std::vector<std::string>& plates) {
  std::int64_t before = 0;
  for (const auto& frame : frames) {
    counter.read(frame);
    EXPECT_GE(counter.total(), before) << what;
    before = counter.total();
  }
  for (int i = 0; i < 100; ++i) counter.read({});
  EXPECT_EQ(counter.total(), static_cast<std::int64_t>(plates.size())) << what;
  EXPECT_EQ(listed(counter), plates) << what;
}

// The frames with the tracker's handles taken away, where that leaves each read on the track it
// was on: every read under an id, read as a text, each id of one handle.
std::optional<Frames> without_handles(const Frames& frames) {
  std::map<std::int64_t, std::int64_t> handle_of;
  Frames out = frames;
  for (auto& frame : out)
    for (PlateRead& r : frame) {
      if (r.sighting == 0) continue;
      if (r.track.is_null() || r.text.empty()) return std::nullopt;
      if (handle_of.emplace(r.track.as_int(), r.sighting).first->second != r.sighting) return std::nullopt;
      r.sighting = 0;
    }
  if (handle_of.empty()) return std::nullopt;
  return out;
}

// Frames given with the tracker's handles count the same without them (the handle says only which
// track a read is on).
void expect_same_without_handles(const char* what, const Frames& frames, const std::vector<std::string>& plates) {
  if (const auto bare = without_handles(frames)) {
    PlateCounter counter;
    expect_cars(counter, (std::string(what) + ", without a handle").c_str(), *bare, plates);
  }
}

// Each case on a counter of its own, and without the tracker's handles where it has them.
template <std::size_t N>
void expect_each(const CarsCase (&cases)[N]) {
  for (const CarsCase& c : cases) {
    PlateCounter counter;
    expect_cars(counter, c.what, c.frames, c.plates);
    expect_same_without_handles(c.what, c.frames, c.plates);
  }
}

TEST(PlateCounter, SeededRoadsWithinTheirGoals) {
  for (const plate_roads::Family& family : plate_roads::families()) {
    const plate_roads::Score s = plate_roads::score(
        family, [] { return PlateCounter{}; },
        [](PlateCounter& counter, const plate_roads::Frame& f) {
          counter.read(reads(f));
          return static_cast<long long>(counter.total());
        });
    EXPECT_LE(s.share(), family.goal + 1e-12) << family.name << ": " << s.wrong << " of " << s.cars;
    EXPECT_FALSE(s.fell) << family.name;
  }
}

TEST(PlateCounter, CountsOnTheFrameAndListsEachPlateOnce) {
  PlateCounter counter;
  counter.read({{Value(1), "12345"}, {Value(2), "678"}});
  EXPECT_EQ(counter.total(), 2);
  EXPECT_EQ(listed(counter), (std::vector<std::string>{"12345", "678"}));
  counter.read({{Value(1), "12345"}, {Value(2), "678"}});
  EXPECT_EQ(counter.total(), 2);
  EXPECT_EQ(*counter.plate_of(Value(2)), "678");
  EXPECT_EQ(counter.plate_of(Value(3)), nullptr);
  // One text on two tracks of one frame is one car (two boxes on one plate); different texts on
  // one frame are two cars, also when near.
  counter.read({{Value(3), "555"}, {Value(4), "555"}});
  EXPECT_EQ(counter.total(), 3);
  EXPECT_EQ(*counter.plate_of(Value(4)), "555");
  counter.read({{Value(5), "5550"}, {Value(6), "5551"}, {Value(3), "555"}});
  EXPECT_EQ(counter.total(), 5);
  EXPECT_EQ(listed(counter), (std::vector<std::string>{"12345", "555", "5550", "5551", "678"}));
}

// Track ids equal as values (1, 1.0 and true) name one track; others, however close, another.
TEST(PlateCounter, TrackIdsEqualAsValuesAreOneTrack) {
  const std::int64_t big = std::int64_t{1} << 60;
  const std::vector<std::vector<Value>> ids = {{Value(1), Value(1.0), Value(true)},
                                               {Value(0), Value(-0.0), Value(false)},
                                               {Value(big), Value(static_cast<double>(big))},
                                               {Value(2.5), Value(2.5)},
                                               {Value("a"), Value("a")}};
  for (std::size_t g = 0; g < ids.size(); ++g) {
    const std::vector<Value>& same = ids[g];
    PlateCounter counter;
    for (const Value& id : same) counter.read({{id, "7ABC123"}});
    SCOPED_TRACE(g);
    EXPECT_EQ(counter.total(), 1);
    EXPECT_EQ(counter.tracked().size(), 1u);
    for (const Value& id : same) {
      ASSERT_NE(counter.plate_of(id), nullptr);
      EXPECT_EQ(*counter.plate_of(id), "7ABC123");
    }
  }
  PlateCounter counter;
  counter.read({{Value(2), "7ABC123"}});
  EXPECT_EQ(counter.plate_of(Value(2.5)), nullptr);
  EXPECT_EQ(counter.plate_of(Value("2")), nullptr);
  EXPECT_NE(counter.plate_of(Value(2.0)), nullptr);
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The windows and read counts are the settings': a shorter reach ends a track sooner (the tracker
// keeps its handle no longer), fewer reads in a row make the next car.
TEST(PlateCounter, SettingsGivenAtConstruction) {
  auto count = [](const PlateCounterSettings& settings, const std::vector<std::pair<int, const char*>>& reads,
                  int gap) {
    PlateCounter counter(settings);
    for (const auto& [track, text] : reads) {
      if (track < 0) {
        for (int i = 0; i < gap; ++i) counter.read({});
        continue;
      }
      counter.read({{Value(track), text, 100 + track}});
    }
    for (int i = 0; i < 200; ++i) counter.read({});
    return counter.total();
  };
  // A car read steadily, 20 frames unread, then a near text three times in a row on its track.
  const std::vector<std::pair<int, const char*>> gate = {
      {1, "7ABC123"}, {1, "7ABC123"}, {1, "7ABC123"}, {1, "7ABC123"}, {-1, ""},
      {1, "7ABC124"}, {1, "7ABC124"}, {1, "7ABC124"}};
  PlateCounterSettings s;
  EXPECT_EQ(count(s, gate, 20), 1);  // a misread repeated, within the reach
  EXPECT_EQ(count(PlateCounterSettings::with_reach(10), gate, 20), 2);  // a new track: steady as itself
  s.next_near = 3;
  EXPECT_EQ(count(s, gate, 20), 2);  // the next car on the track
  EXPECT_EQ(PlateCounterSettings::with_reach(25).reach, 25);
}

// Settings out of their ranges are refused when the counter is made, naming the setting; every
// lost-track reach the tracker takes makes settings the counter takes.
TEST(PlateCounter, SettingsOutOfRangeAreRefused) {
  struct Case {
    const char* what;
    void (*set)(PlateCounterSettings&);
  };
  const Case cases[] = {
      {"reach", [](PlateCounterSettings& s) { s.reach = -1; }},
      {"steady", [](PlateCounterSettings& s) { s.steady = 0; }},
      {"firm", [](PlateCounterSettings& s) { s.firm = 2; }},
      {"next_far", [](PlateCounterSettings& s) { s.next_far = 0; }},
      {"next_near", [](PlateCounterSettings& s) { s.next_near = -3; }},
      {"next_seen", [](PlateCounterSettings& s) { s.next_seen = 0; }},
      {"next_weak", [](PlateCounterSettings& s) { s.next_weak = 0; }},
      {"far_edits", [](PlateCounterSettings& s) { s.far_edits = 2; }},
      {"far_edits", [](PlateCounterSettings& s) { s.far_edits = 40; }},
      {"evidence", [](PlateCounterSettings& s) { s.evidence = 30000; }},
      {"track_texts", [](PlateCounterSettings& s) { s.track_texts = 0; }},
      {"away", [](PlateCounterSettings& s) { s.away = -1; }},
      {"in_view", [](PlateCounterSettings& s) { s.in_view = -1; }},
      {"in_row", [](PlateCounterSettings& s) { s.in_row = 0; }},
      {"car_reads", [](PlateCounterSettings& s) { s.car_reads = 256; }},
      {"view_frames", [](PlateCounterSettings& s) { s.view_frames = 1; }},
  };
  for (const Case& c : cases) {
    PlateCounterSettings s;
    c.set(s);
    try {
      PlateCounter counter(s);
      ADD_FAILURE() << c.what << " taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
  for (const std::int64_t reach : {std::int64_t{0}, std::int64_t{60}, std::numeric_limits<std::int64_t>::max()}) {
    PlateCounter counter(PlateCounterSettings::with_reach(reach));
    for (int i = 0; i < 3; ++i) counter.read({{Value(1), "7ABC123", 101}});
    counter.read({{Value(2), "9XYZ999", 102}});
    EXPECT_EQ(counter.total(), 2) << reach;
  }
}

// A wait lasts the reach at most, its track read on or not, other tracks read or not: on the frame
// after it the near read settles (here as a misread of the steady car it is near), not later.
TEST(PlateCounter, WaitsSettleOnTheFrameTheReachRunsOut) {
  constexpr int kReach = 5;
  struct Case {
    const char* what;
    std::vector<const char*> texts;  // track 2's reads from the wait's first frame on (then none)
    bool other;                      // a far car read on track 3 on every frame
  };
  const Case cases[] = {
      {"read on as near texts", {"7ABC124", "7ABC125", "7ABC126", "7ABC124", "7ABC125", "7ABC126"}, false},
      {"unread after one read", {"7ABC124"}, false},
      {"unread, another car read on", {"7ABC124"}, true},
  };
  for (const Case& c : cases) {
    PlateCounter counter(PlateCounterSettings::with_reach(kReach));
    auto frame = [&](int track, const char* text) {
      std::vector<PlateRead> f;
      if (text) f.push_back({Value(track), text});
      if (c.other) f.push_back({Value(3), "9XYZ999"});
      counter.read(f);
    };
    for (int i = 0; i < 4; ++i) frame(1, "7ABC123");
    for (int i = 0; i <= kReach + 1; ++i) {
      frame(2, i < static_cast<int>(c.texts.size()) ? c.texts[static_cast<std::size_t>(i)] : nullptr);
      if (i <= kReach) {
        EXPECT_EQ(counter.plate_of(Value(2)), nullptr) << c.what << ", frame " << i;
      }
    }
    ASSERT_NE(counter.plate_of(Value(2)), nullptr) << c.what;
    EXPECT_EQ(*counter.plate_of(Value(2)), "7ABC123") << c.what;
    EXPECT_EQ(counter.total(), c.other ? 2 : 1) << c.what;
  }
}

// A track reading steadily a text a car was listed under before, never its plate: the car misread
// again when the car was read within the reach before it; past the reach, a car of its own.
TEST(PlateCounter, FormerTextReadSteadilyIsACarPastTheReach) {
  for (const auto& [gap, cars] : {std::pair{5, 1}, std::pair{30, 2}}) {
    PlateCounter counter(PlateCounterSettings::with_reach(20));
    counter.read({{Value(1), "7ABC124"}});
    for (int i = 0; i < 10; ++i) counter.read({{Value(1), "7ABC123"}});
    for (int i = 0; i < gap; ++i) counter.read({});
    for (int i = 0; i < 5; ++i) counter.read({{Value(2), "7ABC124"}});
    for (int i = 0; i < 50; ++i) counter.read({});
    EXPECT_EQ(counter.total(), cars) << gap;
    EXPECT_EQ(listed(counter).size(), static_cast<std::size_t>(cars)) << gap;
  }
}

// A text far longer than a plate is only ever equal to another: its own car, found again when read
// the same, and it keeps no keys for near or partial reads.
TEST(PlateCounter, LongTextsCountByEqualityAndKeepNoKeys) {
  const std::string a = repeated("A1", 1000), b = repeated("B2", 1000);
  const std::string a_more = a + "X", a_near = std::string(1, 'Z').append(a, 1), a_u = repeated("\xC3\x84" "1", 1000);
  struct Case {
    const char* what;
    std::vector<std::vector<PlateRead>> frames;
    std::vector<std::string> plates;
  };
  const Case cases[] = {
      {"two tracks read on every frame", std::vector<std::vector<PlateRead>>(20, {{Value(1), a}, {Value(2), b}}), {a, b}},
      {"one held in the other", {{{Value(1), a}}, {{Value(2), a_more}}, {{Value(3), "A1A1"}}}, {"A1A1", a, a_more}},
      {"one character apart, on new tracks", {{{Value(1), a}}, {{Value(1), a}}, {{Value(1), a}}, {{Value(2), a_near}}},
       {a, a_near}},
      {"the same read again on new tracks", {{{Value(1), a}}, {{Value(2), a}}, {}, {{Value(3), a}}}, {a}},
      {"not plain ASCII", {{{Value(1), a_u}}, {{Value(2), a_u + "X"}}, {{Value(1), a_u}}}, {a_u, a_u + "X"}},
  };
  for (const Case& c : cases) {
    PlateCounter counter;
    for (const auto& frame : c.frames) counter.read(frame);
    EXPECT_EQ(counter.total(), static_cast<std::int64_t>(c.plates.size())) << c.what;
    EXPECT_TRUE(listed(counter) == c.plates) << c.what;  // (texts too long to print)
    EXPECT_LE(counter.index_keys(), 200u) << c.what;  // the short text's keys only
  }
}

// A first read on a new track of a steady plate of 8 to 16 bytes, of its length or a byte shorter
// or longer: two edits from it (a change, or the plate's first or last byte cut), it waits (near
// the plate); three (the index finding the plate by a drop of two), it is a car at once, wherever
// the edits fall (in the first eight bytes, in the last eight, in both).
TEST(PlateCounter, FirstReadsOfAPlatesLengthNearOrFar) {
  struct Case {
    std::string plate, read;
    bool near;
  };
  const Case cases[] = {
      {"ABCDEFGH", "ABCDEFXY", true},
      {"ABCDEFGH", "ABCYEFZG", false},
      {"KLMNPRSTU", "XLMNPRSTY", true},
      {"KLMNPRSTU", "KSLNPRSTS", false},
      {"KLMNPRSTU", "KLMYPRSUZ", false},
      {"ABCDEFGHJKLM", "ABCDXYGHJKLM", true},
      {"ABCDEFGHJKLM", "ABCDZFGHJKMX", false},
      {"ABCDEFGHJKLMNPRS", "XBCDEFGHJKLMNPRY", true},
      {"ABCDEFGHJKLMNPRS", "ABCDEXHXJKLMNPRS", false},
      {"ABCDEFGHJKLMNPRS", "ABCDEFGHJZKMNPRY", false},
      {"\xC3\x84" "BCDEFG", "\xC3\x96" "BCDEFG", true},
      {"KLMNPRSTU", "LMNPRSTX", true},
      {"LMNPRSTX", "KLMNPRSTU", true},
      {"CAR104021", "AR104019", false},
      {"AR104019", "CAR104021", false},
      {"ABCDEFGHJKLM", "ABCDXFGHJKL", true},
      {"ABCDEFGHJKLM", "AZBCDEFGJKL", false},
      {"ABCDEFGHJKLMNPRS", "BCDEFGHJKLMNPRX", true},
      {"ABCDEFGHJKLMNPRS", "BCDEFGHZJKLMNPS", false},
  };
  for (const Case& c : cases) {
    PlateCounter counter;
    for (int i = 0; i < 6; ++i) counter.read({{Value(1), c.plate}});
    counter.read({{Value(2), c.read}});
    EXPECT_EQ(counter.total(), c.near ? 1 : 2) << c.plate << " read as " << c.read;
  }
}

// A track read as ever new texts that are all its car's: the car keeps a bounded number of them,
// and the indexes stop growing. Begun on the cut every later read holds, or on one of them (then
// the texts read in a row, near one another, are each read once: no text read in a row).
TEST(PlateCounter, EverNewTextsOfOneCarKeepABoundedIndex) {
  for (const int from : {0, 1}) {
    PlateCounter counter;
    std::size_t keys_then = 0;
    for (int i = from; i < 4000; ++i) {
      counter.read({{Value(1), i == 0 ? std::string("ABC123") : "ABC123" + std::to_string(i)}});
      if (i == 1000) keys_then = counter.index_keys();
    }
    EXPECT_EQ(counter.total(), 1) << from;
    EXPECT_EQ(listed(counter).size(), 1u) << from;
    EXPECT_EQ(counter.index_keys(), keys_then) << from;
  }
}

// Reads the tracker gave no track: a newcomer not confirmed yet, then read on its track, beside
// a car on a track of its own; cars driving by.
TEST(PlateCounter, ReadsWithoutATrackCountTheirCars) {
  const Value none;
  const std::string car = "36VF83F";
  // The newcomer's first reads one character apart, then its plate steadily on its track.
  std::vector<std::vector<PlateRead>> first(5, {{Value(2), car}});
  for (const char* text : {"36VFE3F", "3NVF83F", "36VF83X", "36VF83X"}) first.push_back({{Value(1), "K75XE7V"}, {none, text}});
  for (int i = 0; i < 5; ++i) first.push_back({{Value(1), "K75XE7V"}, {Value(4), "36VF83X"}});
  const CarsCase cases[] = {
      {"near reads first", first, {car, "36VF83X", "K75XE7V"}},
      // Cars of a fleet driving by, each read once without a track, one frame apart: a wait
      // settled a frame later dates its car's read to its own frame, so the next car is no
      // newcomer first seen there.
      {"a fleet driving by", {{{Value(1), "1401"}}, {{none, "1402"}}, {}, {{none, "1403"}}}, {"1401", "1402", "1403"}},
  };
  expect_each(cases);
}


// What a track reads decides for its car and the reads beside it: its car is listed as the text it
// reads most; the second box of a plate read as the track's car or a misread of it is that car's;
// a track taken over by a car read on its own track before reads that car, its first reads misread,
// and its reads there count as read, not more.
TEST(PlateCounter, TracksSeeingACarTakeItsOtherReads) {
  const Value none;
  const std::string a = "MYX9V84", mis = "MYX9F84", b = "XYZ5678", b_mis = "XYZ5G78";
  auto then = [](std::vector<std::vector<PlateRead>> a, const std::vector<std::vector<PlateRead>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const CarsCase cases[] = {
      {"a misread in two boxes, one without a track",
       then(then(track(1, a, 3), {{{Value(1), "MYX9V8P"}}, {{Value(1), "MYX9VW4"}}, {{Value(1), mis}, {none, mis}}}),
            track(1, a, 5)),
       {a}},
      {"a second box on a track of its own, read as the car's misreads with it",
       then(then(track(1, a, 10), {{{Value(1), a}, {Value(2), a}}}),
            then(std::vector<std::vector<PlateRead>>(3, {{Value(1), mis}, {Value(2), mis}}), track(1, a, 5))),
       {a}},
      {"a car read twice in two boxes, then misread in both",
       then(then(std::vector<std::vector<PlateRead>>(2, {{Value(1), a}, {Value(2), a}}),
                 std::vector<std::vector<PlateRead>>(3, {{Value(1), mis}, {Value(2), mis}})),
            std::vector<std::vector<PlateRead>>(5, {{Value(1), a}, {Value(2), a}})),
       {a}},
      {"a misread drawing level with the plate, then the plate read most",
       then(then(track(1, mis, 1), track(1, a, 2)), then(track(1, mis, 3), track(1, a, 3))), {a}},
      {"a car's box jumping onto another car's track, read there as its misreads",
       then(then(track(1, "6V8FNXR", 10), track(2, "E6R4EEV", 5)),
            then({{{Value(1), "E6RE4EV"}}, {{Value(1), "E6RE4EV"}}, {{Value(1), "E6R4EVE"}}}, track(2, "E6R4EEV", 3))),
       {"6V8FNXR", "E6R4EEV"}},
      {"a track switched to a car read steadily before, misread first",
       then(then(track(1, a, 10), track(2, b, 5)), {{{Value(1), b_mis}}, {{Value(1), b}}, {{Value(1), b_mis}}, {{Value(1), b}}}),
       {a, b}},
  };
  expect_each(cases);
}

// A track's consensus against the cars' steady plates: reads tied to the track's other reads of its
// car stay that car's; a near text read in a row is the next car once the track reads no more of
// the car; a text a new track reads firmly, its most read, is a car, though its first read
// equalled the plate of the car before it; a misread read three times there is not.
TEST(PlateCounter, TrackConsensusAgainstSteadyPlates) {
  const std::string a = "7ABC123", mis = "7ABC124";
  const CarsCase cases[] = {
      {"a cut first read, then the fuller plate and a cut of it from the other end",
       join({track(1, "3KMJ0", 1), track(1, "HE3KMJ0", 1), track(1, "HE3KMJ", 1), track(1, "HE3KMJ0", 6)}),
       {"HE3KMJ0"}},
      {"a cut first read, then a cut of the fuller plate read before it",
       join({track(1, "6VM02K", 1), track(1, "26VM02K", 1), track(1, "26VM0", 1), track(1, "26VM02K", 6)}),
       {"26VM02K"}},
      {"the next car read first as the car before it, then firmly as its plate between its misreads",
       join({track(1, "VX68605", 6), track(2, "VX68605", 1), track(2, "VX68606", 3), track(2, "VX38606", 1),
             track(2, "VX68606", 3)}),
       {"VX68605", "VX68606"}},
      {"cuts of one plate from its two ends, then the plate",
       join({track(1, "JU6E", 1), track(1, "XN4JU6", 1), track(1, "XN4JU6E", 6)}), {"XN4JU6E"}},
      {"a cut first read, then a fuller read misread", join({track(1, "2VV5V", 1), track(1, "F51VV5V", 1), track(1, "F52VV5V", 6)}),
       {"F52VV5V"}},
      {"a misread five times in a row on a car read steadily, then its plate",
       join({track(1, a, 8), track(1, mis, 5), track(1, a, 2)}), {a}},
      {"a queue on one track, near plates read five times each",
       join({track(1, "7ABC121", 5), track(1, "7ABC122", 5), track(1, "7ABC123", 5)}),
       {"7ABC121", "7ABC122", "7ABC123"}},
      {"a broken track read twice as the car, three times as its misread",
       join({track(1, a, 8), track(2, a, 2), track(2, mis, 3), track(2, a, 3)}), {a}},
      // The recogniser repeating a misread: the track reads the plate between the misread's reads,
      // then in a row, more often than the misread.
      {"a misread read steadily first, the plate between its reads, then the plate in a row",
       join({track(1, mis, 2), track(1, a, 2), track(1, mis, 3), track(1, a, 13)}), {a}},
      // A near text the track read before the row, however rarely, its box in view (read, unread,
      // or out of view a frame or two): the car read two ways, a row of it the plate read right at
      // last. Read only before the box was out of view ten frames: the next car a read past its
      // fourth.
      {"a near misread once, then in a row",
       join({track(1, "4821", 5), track(1, "4827", 1), track(1, "4821", 5), track(1, "4827", 30)}), {"4827"}},
      {"a near misread once, then in a row after frames unread",
       join({track(1, "4821", 5), track(1, "4827", 1), track(1, "4821", 5), track(1, "", 10), track(1, "4827", 30)}),
       {"4827"}},
      {"a near misread once, then in a row after the box was out of view two frames",
       join({track(1, "4821", 5), track(1, "4827", 1), track(1, "4821", 5), Frames(2), track(1, "4827", 30)}),
       {"4827"}},
      {"a near misread once, then in a row after the box was out of view ten frames",
       join({track(1, "4821", 5), track(1, "4827", 1), track(1, "4821", 5), Frames(10), track(1, "4827", 30)}),
       {"4821", "4827"}},
      {"a near text read half as often as the plate before, then in a row",
       join({track(1, "D8RMUOB", 3), track(1, "I8RMUOB", 3), track(1, "D8RMUOB", 1), track(1, "I8RMUOB", 7)}),
       {"I8RMUOB"}},
      // Listed as it is read most, before its row is long enough to weigh.
      {"a near text read before, then in a row shorter, read most",
       join({track(1, "D8RMUOB", 3), track(1, "I8RMUOB", 3), track(1, "D8RMUOB", 1), track(1, "I8RMUOB", 5)}),
       {"I8RMUOB"}},
      // The second track's consensus owes nothing to the texts of the first, ended before it.
      {"a misread on a track after another read as a cut and its fuller plate",
       join({track(1, "3KMJ0", 1), track(1, "HE3KMJ0", 6), Frames(70), track(2, a, 1), track(2, mis, 1),
             track(2, a, 5)}),
       {a, "HE3KMJ0"}},
  };
  expect_each(cases);
}

// Drive-by cars of short plates, one after another on one track the tracker hands on: a text
// nothing ties to the track's car (not near its plate, nor partial to it; one or two characters
// its plate does not hold) read in a row is the next car, and so is a text far from the car after
// a wait; the car before stays counted. Read once, it is the car's misread, with the tracker's
// handle or without, unless it is far from the car's plate right after a missed box and the track
// ends on it (then a car of its own). A car misread differently on its first reads stays one car.
TEST(PlateCounter, TracksHandedOnToTheNextCar) {
  const Frames gap(2);
  const CarsCase cases[] = {
      {"a car read twice, the track lost, then two edits off twice", join({track(1, "749", 2), gap, track(1, "716", 2)}),
       {"716", "749"}},
      {"a car read three times, the box missed, then far once", join({handled(1, "7583", 3), gap, handled(1, "3349", 1)}),
       {"3349", "7583"}},
      {"one-character plates, the box missed between", join({handled(1, "6", 1), gap, handled(1, "0", 1)}), {"6"}},
      {"a car read twice, the box missed, then near once, then far",
       join({Frames(2, {{Value(1), "310176", 1}}), Frames(4), {{{Value(1), "310196", 1}}, {{Value(1), "153460", 1}}}}),
       {"310176"}},
      {"a car read once, the box missed, then a text sharing an end with it",
       join({handled(1, "5680", 1), gap, handled(1, "6805", 1)}), {"5680"}},
      // A text read once as the track ends is the car's misread, with the handle or without.
      {"a text two edits off read once as the track ends", join({handled(1, "716", 2), handled(1, "815", 1)}), {"716"}},
      // On a track in view throughout, a far text read once is a misread of a car read on two frames
      // or more, and of a firm car also after another far one-off; after one read (a photo), the
      // next car.
      {"a car read twice on a track in view, then far once, then again",
       join({handled(1, "0HV5YFJ", 2), handled(1, "84K0CF9", 1), handled(1, "0HV5YFJ", 5)}), {"0HV5YFJ"}},
      {"a firm car, then two far one-offs in a row, then again",
       join({handled(1, "ME5WW3J", 10), handled(1, "ME1C33J", 1), handled(1, "MK4NW3M", 1), handled(1, "ME5WW3J", 5)}),
       {"ME5WW3J"}},
      {"a firm car, then two far one-offs in a row, then again, without a handle",
       join({track(1, "ME5WW3J", 10), track(1, "ME1C33J", 1), track(1, "MK4NW3M", 1), track(1, "ME5WW3J", 5)}),
       {"ME5WW3J"}},
      // A far text once on the next frame is a one-off, whatever the handle says.
      {"a car read once, then a far text on the next frame", join({handled(1, "W0CC7H0", 1), handled(1, "C6FPV7H", 1)}),
       {"W0CC7H0"}},
      {"a car read once, then a far text on the next frame, without a handle",
       join({track(1, "W0CC7H0", 1), track(1, "C6FPV7H", 1)}), {"W0CC7H0"}},
      // A one-off between two cars on one track is a misread.
      {"two cars on one track, a one-off between them", join({track(1, "716", 3), track(1, "815", 1), track(1, "245", 3)}),
       {"245", "716"}},
      {"a car read steadily, then a far text once as the track ends", join({handled(1, "224", 3), handled(1, "516", 1)}),
       {"224"}},
      // A wait, then a text apart from it once: the wait settles, and the text is a one-off on its
      // track.
      {"a wait on one track, then a text apart from it on the next frame",
       join({track(1, "573", 3), gap, track(2, "576", 1), track(2, "840", 1)}), {"573", "576"}},
      // A track read only as one or two characters waits, with its handle or without: a longer
      // read settles it.
      {"a plate of two characters, then a longer one not holding it",
       join({handled(1, "2N", 2), handled(1, "F6W4N13", 3)}), {"F6W4N13"}},
      {"a plate of two characters, then a fuller read holding it", join({track(1, "2N", 1), track(1, "2NK4", 3)}),
       {"2NK4"}},
      {"a car misread two edits apart on its first reads, then read right",
       join({track(1, "21699", 1), track(1, "12969", 1), track(1, "16299", 1), track(1, "12699", 8)}), {"12699"}},
      {"a car's first read misread, then other misreads between its plate",
       join({track(1, "0349", 1), track(1, "0364", 1), track(1, "0344", 2), track(1, "0364", 1), track(1, "0344", 6)}),
       {"0344"}},
  };
  expect_each(cases);
}

// Reads with the tracker's handle of their track: one track from its first sighting on, whatever
// id it is given.
TEST(PlateCounter, ReadsOfOneHandleAreOneTrack) {
  const Value none;
  auto repeat = [](std::vector<std::vector<PlateRead>> frames, const std::vector<PlateRead>& frame, int n) {
    for (int i = 0; i < n; ++i) frames.push_back(frame);
    return frames;
  };
  // A car read steadily on track 2 and gone; then a car read on track 1 on each frame, on 5 of
  // them beside a text near both on a new sighting each frame (a car the tracker does not follow).
  auto beside = [] {
    std::vector<std::vector<PlateRead>> out(5, {{Value(2), "7ABC125", 2}});
    for (int i = 0; i < 12; ++i) {
      out.push_back({{Value(1), "7ABC123", 1}});
      if (i >= 3 && i < 8) out.back().push_back({Value(), "7ABC124", 10 + i});
    }
    return out;
  };
  // A car read steadily on its track, then on new sightings: three frames as its misread, then as
  // its plate.
  auto sighted = [] {
    std::vector<std::vector<PlateRead>> out(5, {{Value(1), "7ABC123", 1}});
    for (int i = 0; i < 5; ++i) out.push_back({{Value(), i < 3 ? "7ABC124" : "7ABC123", 10 + i}});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<PlateRead>> frames;
    std::vector<std::string> plates;
    Value track;  // a track whose plate is asked after
  };
  const Case cases[] = {
      {"misread on its sighting, in view unread, then confirmed",
       repeat({{{none, "36VFE3F", 7}}, {{none, "", 7}}, {{none, "", 7}}}, {{Value(2), "36VF83F", 7}}, 5),
       {"36VF83F"}, Value(2)},
      // The identity merge gives a new track the id of a car's lost one: a near plate read three
      // times there is a car of its own.
      {"an id the merge gave an earlier track's",
       repeat(repeat(repeat({}, {{Value(1), "1234", 5}}, 5), {}, 3), {{Value(1), "1235", 9}}, 3),
       {"1234", "1235"}, Value(1)},
      {"a sighting read once, then a far text once", {{{none, "4KXM071", 3}}, {{none, "9GQS204", 3}}},
       {"4KXM071"}, Value()},
      // Both boxes of a plate on one frame, one on a new sighting the merge gives the id the
      // other's track has: that track ends while the frame is read.
      {"an id given to a new sighting beside its old track",
       repeat(repeat({}, {{Value(1), "4KXM071"}}, 5), {{Value(1), "4KXM071"}, {Value(1), "4KXM071", 8}}, 3),
       {"4KXM071"}, Value(1)},
      // A track waiting on its first reads, lost a frame and found again by the next car at the
      // spot, read once as a far plate as it ends: a car of its own, as without the handle.
      {"a lost track found again by the next car",
       {{{Value(1), "1234", 1}}, {{Value(2), "1235", 2}}, {{Value(2), "1235", 2}}, {}, {{Value(2), "9876", 2}}},
       {"1234", "1235", "9876"}, Value(2)},
      // A car read twice on the tracker's track, then the track lost a frame and found again at
      // the spot reading a near text once: the car's misread, as its last read or between.
      {"a lost track found again reading a near text, the track ending",
       {{{Value(1), "1401", 1}}, {{Value(1), "1401", 1}}, {}, {{Value(1), "1402", 1}}}, {"1401"}, Value(1)},
      {"a lost track found again reading a near text, then the car's plate",
       {{{Value(1), "1401", 1}}, {{Value(1), "1401", 1}}, {}, {{Value(1), "1402", 1}}, {{Value(1), "1401", 1}},
        {{Value(1), "1401", 1}}},
       {"1401"}, Value(1)},
      // A fleet driving by, each car on the track the car before lost and on a sighting of its
      // own: a sighting read once is a car of its own; the track's one-offs are its car's misreads.
      {"a track handed on at the spot, each car also on a sighting",
       {{{Value(1), "1401", 1}}, {{none, "1401", 2}}, {{Value(1), "1402", 1}}, {{none, "1402", 3}},
        {{Value(1), "1403", 1}}},
       {"1401", "1402"}, Value()},
      // A sighting read as the second box of a car's misread keeps its track, which sees that car
      // once confirmed: the next car's sighting gets a track of its own.
      {"a sighting boxing a misread, then beside the next car's sighting",
       repeat(repeat(repeat({}, {{Value(1), "4KXM071"}}, 5), {{Value(1), "4KXM072"}, {none, "4KXM072", 8}}, 1),
              {{Value(1), "4KXM071"}, {Value(2), "4KXM071", 8}, {none, "1GQS204", 9}}, 4),
       {"1GQS204", "4KXM071"}, Value(2)},
      // A car read once on its sighting, then a text near it on the next frame on a lost track the
      // tracker found again at the spot (the sighting gone), far from that track's car and the
      // track's last read: a car of its own (near a car read once only).
      {"a car's sighting, then a lost track found again reading its misread",
       {{{Value(1), "1099", 1}}, {{Value(1), "1099", 1}}, {}, {}, {{none, "6010", 9}}, {{Value(1), "6016", 1}}},
       {"1099", "6010", "6016"}, Value()},
      // A car's box missing a few frames, read once meanwhile as its misread on a sighting: the car
      // read again on its track makes the read its misread; never read again, a car driving by.
      {"a broken track's misread on a sighting, the car read again",
       repeat(repeat({{{none, "7ABC123", 1}}, {{Value(1), "7ABC123", 1}}, {{Value(1), "7ABC123", 1}},
                      {{none, "7ABC124", 2}}},
                     {}, 3),
              {{Value(1), "7ABC123", 1}}, 3),
       {"7ABC123"}, Value(1)},
      {"a car's sighting after a car, the car not read again",
       {{{none, "7ABC123", 1}}, {{Value(1), "7ABC123", 1}}, {{Value(1), "7ABC123", 1}}, {{none, "7ABC124", 2}}},
       {"7ABC123", "7ABC124"}, Value()},
      {"a near text on new sightings on frames in a row beside a car", beside(), {"7ABC123", "7ABC124", "7ABC125"},
       Value()},
      {"a car's misread on new sightings on frames in a row, then its plate", sighted(), {"7ABC123"}, Value(1)},
      // A car read on two sightings that wait (near a car read before), then on a track; the second
      // sighting settles after that read. The next car, one character off, on a sighting of its own
      // on the frame after: the car was last read on a track, so this is no sighting of it.
      {"a car read on sightings, then on a track, then a near car's sighting",
       {{{Value(9), "3620", 9}}, {}, {}, {}, {{none, "3629", 42}}, {{none, "3629", 43}}, {{Value(4), "3629", 32}},
        {{none, "3689", 44}}},
       {"3620", "3629", "3689"}, Value()},
      // A car on sightings only: read once while it waits (near a car read before), its misread on
      // the next frame's sighting, then its plate on a track: one car. Without the plate again, the
      // misread joins the car its sighting settled as, read on the frame before.
      {"a waiting sighting, its misread on the next frame's sighting, then its plate",
       {{{Value(9), "4180", 9}}, {}, {}, {}, {{none, "4182", 48}}, {{none, "4382", 49}}, {{Value(3), "4182", 34}}},
       {"4180", "4182"}, Value(3)},
      {"a waiting sighting, then a near text on the next frame's sighting",
       {{{Value(9), "4605", 9}}, {}, {}, {}, {{none, "4606", 61}}, {{none, "4706", 62}}}, {"4605", "4706"}, Value()},
      // The same, the near text read on two sightings, and near a car of long ago too.
      {"a waiting sighting, then a near text on two sightings, a car of long ago near it",
       join({repeat(repeat({}, {{Value(8), "7806", 8}}, 3), {}, 70),
             {{{Value(9), "4800", 9}}, {}, {}, {}, {{none, "4805", 52}}, {{none, "7805", 53}}, {{none, "7805", 54}}}}),
       {"4800", "7805", "7806"}, Value()},
      // A track joined to a car reads its misread; its box jumps to a new track that reads the plate
      // while it is out of view, then it reads the misread again: one box away, not two boxes of
      // one plate.
      {"a broken track's box read on another track while it was out of view",
       repeat(repeat({{{Value(1), "7ABC123", 1}}, {{Value(1), "7ABC123", 1}}, {{Value(1), "7ABC123", 1}},
                      {{Value(1), "7ABC123", 1}}, {{Value(1), "7ABC123", 1}}, {{Value(2), "7ABC124", 2}},
                      {{Value(2), "7ABC123", 2}}, {{Value(2), "7ABC124", 2}}, {{Value(3), "7ABC123", 3}},
                      {{Value(3), "7ABC123", 3}}},
                     {{Value(2), "7ABC124", 2}}, 1),
              {{Value(2), "7ABC123", 2}}, 3),
       {"7ABC123"}, Value(2)},
  };
  for (const Case& c : cases) {
    PlateCounter counter;
    expect_cars(counter, c.what, c.frames, c.plates);
    expect_same_without_handles(c.what, c.frames, c.plates);
    if (!c.track.is_null()) {
      ASSERT_NE(counter.plate_of(c.track), nullptr) << c.what;
      EXPECT_EQ(*counter.plate_of(c.track), c.plates.back()) << c.what;
    }
  }
}

// A far text read on a track right after its box was gone is decided by the track's next read: the
// car's plate, its misread; the text again, the track's reads as ever; a third far text or the
// track's end, a car of its own; near a car read firmly moments before, that car's misread. A
// track in view unread has its box; a sighting the tracker holds without its box is one track with
// its next sighting.
TEST(PlateCounter, AFarTextRightAfterTheBoxWasGone) {
  const Value none;
  const Frames gone(10), unread(10, {{Value(1), ""}});
  // A read on sighting 7, then a frame it is held on without its box, or one it is gone on.
  auto still = [&](const std::string& text, bool held) {
    Frames out(2);
    out[0].push_back({none, text, 7});
    if (held) out[1].push_back({none, "", 7, false});
    return out;
  };
  const CarsCase cases[] = {
      {"stills at one spot", join({track(1, "7ABC123", 1), gone, track(1, "HJK5678", 1), gone, track(1, "9XY5555", 1)}),
       {"7ABC123", "9XY5555", "HJK5678"}},
      {"the car's plate next", join({track(1, "7CE1950", 1), Frames(1), track(1, "9XY5555", 1), Frames(1),
                                     track(1, "7CE1950", 2)}),
       {"7CE1950"}},
      {"the text again, the car not steady", join({track(1, "9XY5555", 1), Frames(1), track(1, "7CE1950", 1), Frames(1),
                                                   track(1, "7CE1950", 1), Frames(1), track(1, "7CE1950", 1)}),
       {"7CE1950"}},
      {"the track's end", join({track(1, "7CE1950", 5), gone, track(1, "9XY5555", 1)}), {"7CE1950", "9XY5555"}},
      {"in view unread", join({track(1, "7CE1950", 3), unread, track(1, "9XY5555", 1)}), {"7CE1950"}},
      // Near a car read firmly moments before on another track: that car's misread.
      {"near a car read on another track",
       join({track(1, "XRJP55F", 5), track(2, "4P1EN98", 4), track(1, "4PHEN98", 1)}), {"4P1EN98", "XRJP55F"}},
      // A car boxed on every other frame, on a sighting the tracker holds between: one track.
      {"a sighting held without its box", join({still("4821", true), still("9999", true), still("4821", true),
                                                still("4821", true)}),
       {"4821"}},
      {"a sighting not held", join({still("4821", false), still("9999", false)}), {"4821", "9999"}},
      // A cut of the plate (three characters or more, from an end or its middle), or a read holding
      // it whole, next: the far text was its misread.
      {"a cut of the plate next", join({track(1, "7CE1950", 3), Frames(3), track(1, "9XY5555", 1), track(1, "7CE", 1)}),
       {"7CE1950"}},
      {"a cut of the plate's middle next",
       join({track(1, "7CE1950", 3), Frames(3), track(1, "9XY5555", 1), track(1, "E19", 1)}), {"7CE1950"}},
      {"a read holding the plate whole",
       join({track(1, "9U4TCJBGU6R", 1), track(1, "9U4TCJB", 3), Frames(1), track(1, "GU6R9U4TCJB", 1)}),
       {"9U4TCJBGU6R"}},
      // A text the track read before, read once after the gap as the track ends: a car of its own.
      {"a text read before, at the track's end",
       join({track(1, "7ABC123", 5), track(1, "HJK5678", 1), track(1, "7ABC123", 5), gone, track(1, "HJK5678", 1)}),
       {"7ABC123", "HJK5678"}},
      // A car passing again, its sighting held without its box: its near first read waits on.
      {"a car passing again on a sighting held",
       join({track(1, "13QHBLG", 5), Frames(339), still("13QHBLH", true), still("13QHBLG", true)}), {"13QHBLG"}},
  };
  expect_each(cases);
}

// A waiting track the tracker hands to the next car, and reads tied weakly to a car: a text apart
// from all the track read settles its wait, and is the next car's once read in a row (once, a
// one-off; a near text on it, lost and found again, is a vote of its wait); a read near many cars,
// or weakly tied to two, is none of theirs.
TEST(PlateCounter, WaitingTracksHandedOnAndWeakTies) {
  const Value none;
  const Frames gap(2);
  const CarsCase cases[] = {
      // A fleet's next plate, one character from the one before, on the tracker's track (its
      // handle given) after two frames out of its view: a vote, as without the handle.
      {"a waiting track lost, found again reading a near text",
       join({track(1, "1401", 3), gap, Frames(2, {{Value(2), "1402", 2}}), gap, {{{Value(2), "1403", 2}}}}),
       {"1401", "1402"}},
      {"a waiting track reading a far text at once",
       join({track(1, "7ABC123", 5), gap, track(2, "7ABC124", 1), track(2, "9XYZ876", 1)}), {"7ABC123"}},
      // Cars of a fleet read on the tracker's sightings, the last on two, then the next on a new
      // track on the frame after: near four listed cars, tied to none.
      {"a read near many cars, on the frame after one's sightings",
       join({{{{none, "1401", 1}}}, gap, {{{none, "1402", 2}}}, gap, {{{none, "1403", 3}}}, gap,
             {{{none, "1404", 4}}}, {{{none, "1404", 5}}}, track(5, "1405", 1)}),
       {"1401", "1402", "1403", "1404", "1405"}},
      // Two cars seen once each on tracks of their own, then a new track reading, on the frame after,
      // a plate near both: weak evidence for two cars is for neither.
      {"a read tied weakly to two cars",
       join({{{{none, "5174"}, {none, "5133"}}}, track(3, "5134", 1)}), {"5133", "5134", "5174"}},
      // A new track's first read near a car seen on the frame before, then read steadily as a text
      // not near that car: the evidence is the settled text's own, so a car of its own.
      {"a track settling on a text not near the car its first read was",
       join({{{{none, "1403", 1}}}, track(2, "1404", 1), track(2, "9404", 3)}), {"1403", "9404"}},
      // A fleet's cars read once each on sightings; the next read steadily while waiting near them
      // is a car of its own, so its reads showed none of them in view: the car after it, on new
      // sightings, is a car of its own too.
      {"a read after a waiting track settled as a car of its own",
       join({{{{none, "1410", 1}}}, gap, {{{none, "1411", 2}}}, gap, {{{none, "1412", 3}}}, gap,
             {{{none, "1413", 4}}}, gap, {{{none, "1414", 5}}}, Frames(1), {{{none, "1415", 6}}},
             Frames(2, {{Value(6), "1415", 6}}), {{{none, "1416", 7}}}, {{{none, "1416", 8}}}}),
       {"1410", "1411", "1412", "1413", "1414", "1415", "1416"}},
      // A fleet's car read once on a sighting, the next read twice on the tracker's track (its
      // reads are that track's car, no glimpses of the car before), then the next on a new
      // sighting: each a car.
      {"a tracked read near a car seen once, then a read near both",
       {{{none, "0540", 1}}, {}, {{none, "0541", 2}}, {{Value(4), "0541", 2}}, {{none, "0542", 3}}},
       {"0540", "0541", "0542"}},
      // The next car read on the tracker's track, then on a sighting: its reads glimpse no car
      // before it, so the car after it, near that one, is a car of its own.
      {"a text read on a track, then on a sighting, near a car seen once",
       {{{none, "0555", 1}}, {}, {}, {{Value(4), "0556", 2}}, {{none, "0556", 3}}, {{none, "0557", 4}}},
       {"0555", "0556", "0557"}},
      // A waiting track reads a fleet's next plate twice, then the plate after it once, which a
      // sighting then reads and counts; the track's one-off after that is a misread: that car read
      // since elsewhere is no car of this track's.
      {"a wait's minority text counted on a sighting after it",
       {{{Value(1), "7547", 1}}, {}, {{Value(3), "7548", 11}}, {{Value(3), "7548", 11}}, {{Value(3), "7549", 11}},
        {{none, "7549", 16}}, {}, {{Value(3), "7551", 11}}},
       {"7547", "7548", "7549"}},
      // A track reads a car, then the next car once, then the car after it once, which a sighting
      // reads and counts: the track's texts read once each are one car, its first read.
      {"a wait ending on a draw with a text counted since",
       {{{Value(1), "1424", 29}}, {}, {}, {{Value(1), "1425", 29}}, {{Value(1), "1426", 29}}, {{none, "1426", 31}}},
       {"1424", "1426"}},
      // A fleet's cars each read on new sightings on three frames in a row or more (steadily: one
      // car in view the tracker does not follow), two frames apart: two steady plates are two cars.
      {"a fleet's cars each read steadily on sightings",
       join({handled(1, "8854", 4), Frames(1), {{{none, "8855", 7}}}, {{{none, "8855", 8}}}, {{{none, "8855", 9}}},
             {{{none, "8855", 10}}}, Frames(1), {{{none, "8856", 11}}}, {{{none, "8856", 12}}}, {{{none, "8856", 13}}},
             gap, {{{none, "8857", 14}}}, {{{none, "8857", 15}}}, {{{none, "8857", 16}}}, {{{none, "8857", 17}}},
             {{{none, "8857", 18}}}}),
       {"8854", "8855", "8856", "8857"}},
      // A car read on two sightings, waiting, then on the tracker's track: the wait settling late
      // leaves it read on a track, so a near read on a new sighting right after is no weak tie.
      {"a car's wait settling after it was read on a track",
       {{{Value(9), "3620", 41}}, {}, {{none, "3629", 42}}, {{none, "3629", 43}}, {{Value(4), "3629", 32}},
        {{none, "3689", 44}}},
       {"3620", "3629", "3689"}},
  };
  expect_each(cases);
}

// A read on a track of its own ties to a listed plate it holds only when the plate is half of it
// or more, however the plate is found.
TEST(PlateCounter, FullerReadsHoldHalfThePlate) {
  const CarsCase cases[] = {
      {"a plate a third of the read", join({track(1, "123", 5), track(2, "9871234", 1)}), {"123", "9871234"}},
      {"a plate a third of the read, read again after it", join({track(1, "123", 5), track(2, "9871234", 1), track(1, "123", 2)}),
       {"123", "9871234"}},
      // Half of it: a partial read, its wait that car's misread once the car is read again.
      {"a plate half of the read, read again after it",
       join({track(1, "1234", 5), track(2, "98712345", 1), track(1, "1234", 2)}), {"1234"}},
  };
  expect_each(cases);
}

// A car read as its plate, a near text, its plate, then the near text in a row long enough to be
// its plate read right at last: the track's run is over, so whatever the track reads next (nothing,
// a far text once, one character) is that car's.
TEST(PlateCounter, APlateReadRightAtLastLeavesNoRun) {
  const Frames settled = join({track(1, "12345", 1), track(1, "12005", 1), track(1, "12345", 1), track(1, "12005", 12)});
  const CarsCase cases[] = {
      {"then the track ends", settled, {"12005"}},
      {"then a far text once", join({settled, track(1, "98765", 1)}), {"12005"}},
      {"then one character", join({settled, track(1, "7", 1)}), {"12005"}},
  };
  expect_each(cases);
}

// One track (without the tracker's handle) holds one car at a time: a read once of any kind (far,
// a state name, a cut, the track's last) is its car's misread; the next car on it is a text read
// in a row, its cut reads continuing the row; a track read as one or two characters waits for a
// longer read; its reads are one car's however far apart.
TEST(PlateCounter, OneTrackOneCarAtATime) {
  const CarsCase cases[] = {
      {"a far read once between the plate's reads",
       join({track(1, "7ABC123", 2), track(1, "XQZ9876", 1), track(1, "7ABC123", 3)}), {"7ABC123"}},
      {"a far read once right after the first", join({track(1, "XYZ4471", 1), track(1, "ABC4471", 1), track(1, "XYZ4471", 5)}),
       {"XYZ4471"}},
      {"a far read once after a frame without reads",
       join({track(1, "XYZ4471", 20), Frames(1), track(1, "ABC4471", 1), track(1, "XYZ4471", 6)}), {"XYZ4471"}},
      {"a state name read once", join({track(1, "GGF6D74", 2), track(1, "TEXAS", 1), track(1, "GGF6D74", 10)}),
       {"GGF6D74"}},
      {"a cut as the car leaves", join({track(1, "7ABC123", 5), track(1, "7AB", 1)}), {"7ABC123"}},
      {"short reads, then the plate", join({track(1, "71", 1), track(1, "821", 1), track(1, "4821", 2)}), {"4821"}},
      {"a near read 89 frames after the car's", join({track(1, "EDBRZMO", 1), Frames(89), track(1, "QDBRZMO", 1)}),
       {"EDBRZMO"}},
      // A gate queue on one track, the middle car read once as a cut of its plate.
      {"a cut continuing the next car's row",
       join({track(1, "7ABC121", 5), track(1, "7ABC122", 1), track(1, "7ABC12", 1), track(1, "7ABC122", 3),
             track(1, "7ABC123", 5)}),
       {"7ABC121", "7ABC122", "7ABC123"}},
      {"a far text read twice in a row", join({track(1, "7ABC123", 2), track(1, "XQZ9876", 2)}), {"7ABC123", "XQZ9876"}},
  };
  expect_each(cases);
  // A cut, its fuller read, a far read once: one car.
  PlateCounter counter;
  for (const auto& frame : join({track(1, "678", 1), track(1, "6789", 1), track(1, "4321", 1), Frames(70)})) counter.read(frame);
  EXPECT_EQ(counter.total(), 1);
}

// A car read steadily on its own track is a car, though its plate is near one read steadily
// (and misread once) on a track just before; unless that track read it, or misread it nearer it
// than its own plate (the car before misread as it, its box broken).
TEST(PlateCounter, ACarReadSteadilyIsNotAbsorbed) {
  const Frames misread = join({track(1, "XL13O92", 1), track(1, "Y213O92", 1), track(1, "XL13O92", 1),
                               track(1, "Y213O92", 1), track(1, "XL13O92", 1)});
  const CarsCase cases[] = {
      {"near plates on two tracks",
       join({track(1, "7CE1950", 3), track(1, "7CE1850", 1), track(2, "7CE1951", 3)}), {"7CE1950", "7CE1951"}},
      {"a broken track's car misread nearer the next track's text", join({misread, track(2, "X213O92", 3)}),
       {"X213O92"}},
  };
  expect_each(cases);
}

// Two different plates each read steadily are two cars, whatever else either was read as: a text
// the car before was listed under for one read, read steadily while another track reads that car
// as its plate, or read in a row on the car's own track once its plate is firm; a near text read
// in a row after a car read steadily elsewhere.
TEST(PlateCounter, TwoSteadyPlatesAreTwoCars) {
  const CarsCase cases[] = {
      {"a near text between the plate's reads, then in a row, on a track after the car's",
       join({track(1, "KUNV19RE", 12), track(2, "KUNV19RE", 1), track(2, "KUNV519RE", 1), track(2, "KUNV19RE", 1),
             track(2, "KUNV519RE", 12)}),
       {"KUNV19RE", "KUNV519RE"}},
      {"a first read read steadily on another track, the car's track read again after it",
       join({track(1, "0053", 1), track(1, "00W3", 3), track(2, "0053", 12), track(1, "00W3", 9)}), {"0053", "00W3"}},
      {"a first read read steadily on another track on the frames the car's plate is read",
       join({track(1, "912705", 1), track(1, "F12705", 10), Frames(2, {{Value(1), "F12705"}, {Value(2), "912705"}}),
             track(2, "912705", 10)}),
       {"912705", "F12705"}},
      {"a far first read read steadily on another track with the car's plate",
       join({track(1, "419840", 1), track(1, "440", 6), track(2, "419840", 1),
             Frames(6, {{Value(1), "440"}, {Value(2), "419840"}}), track(2, "419840", 5)}),
       {"419840", "440"}},
      // A near first read read in a row on the car's track once its plate is firm: the car read
      // two ways (its box in view), not a car steady as another plate.
      {"a first read read in a row on the car's track once its plate is firm",
       join({track(1, "SD8HI02", 1), track(1, "SD8H502", 12), track(1, "SD8HI02", 12)}), {"SD8HI02"}},
  };
  expect_each(cases);
}

// The tracker may find a lost track again on the frame after the reach: a read then is the track's
// own, its consensus going on (a row read before the loss continues), and what it waited for is
// not lost.
TEST(PlateCounter, ATrackFoundOnTheLastFrameOfTheReachGoesOn) {
  const CarsCase cases[] = {
      {"a near row read before the loss, then its twelfth read",
       join({track(1, "2750", 12), track(1, "2J50", 11), Frames(60), track(1, "2J50", 1)}), {"2750", "2J50"}},
      // (read once before the row, the box in view: the car read two ways, its row the plate read
      // right at last before the loss)
      {"the same, the near text read once before the row",
       join({track(1, "2750", 12), track(1, "2J50", 1), track(1, "2750", 1), track(1, "2J50", 11), Frames(60),
             track(1, "2J50", 1)}),
       {"2J50"}},
      // (the far text read right after the box was gone, and the track's last: a car of its own)
      {"a near read waiting, then a far text once",
       join({track(1, "ABC123", 3), track(2, "ABC124", 1), Frames(60), track(2, "XYZ999", 1)}),
       {"ABC123", "ABC124", "XYZ999"}},
  };
  expect_each(cases);
}

}  // namespace
}  // namespace orv::usecases

namespace orv::usecases {
namespace {

// A read near only what a sighting gone on this frame read while it waited waits for that wait,
// whether a few sightings went or many (their texts are then looked up by their keys).
TEST(PlateCounter, AReadNearAGoneSightingsWaitWaitsAmongFewOrManyGone) {
  for (const int gone : {1, 40}) {
    PlateCounter counter;
    std::vector<PlateRead> cars, sightings;
    for (int i = 0; i < gone; ++i) {
      std::string plate = "7AB" + std::to_string(1000 + 37 * i);
      cars.push_back({Value(i + 1), plate});
      plate[0] = 'K';  // one edit: a misread of the car, waiting
      sightings.push_back({Value(), plate, 1000 + i});
    }
    PlateCounter without;  // the same frames without the read
    for (PlateCounter* c : {&counter, &without}) {
      c->read(cars);
      c->read(sightings);
    }
    ASSERT_EQ(counter.total(), gone);
    // Two edits from the last sighting's text, three from its car's plate.
    std::string x = sightings.back().text;
    x[1] = 'Q', x[2] = 'W';
    counter.read({{Value(500), x}});
    without.read({});
    EXPECT_EQ(counter.total(), without.total()) << gone << " gone";
    // Near nothing gone: a car at once.
    PlateCounter fresh;
    fresh.read(cars);
    fresh.read({{Value(500), x}});
    EXPECT_EQ(fresh.total(), gone + 1) << gone << " gone";
  }
}


// Many sightings waiting near a car, one read again on the frame their first texts are indexed on
// (its texts grow then), then a read holding that sighting's first text: the same cars whether a
// far read before it made the index or it did.
TEST(PlateCounter, AWaitingSightingReadAgainOnTheFrameItsTextIsIndexed) {
  auto plates = [](bool far_first) {
    const Value none;
    Frames frames = {{{Value(1), "ABC1234"}}, {}};
    for (int i = 0; i < 20; ++i) frames[1].push_back({none, "ABC" + std::to_string(1235 + i), 101 + i});
    frames.push_back({{none, "ABC1236", 101}, {none, "ZZABC1235", 201}});
    if (far_first) frames[2].insert(frames[2].begin(), {none, "XYZ9876", 200});
    PlateCounter counter;
    for (const auto& frame : frames) counter.read(frame);
    for (int i = 0; i < 100; ++i) counter.read({});
    std::vector<std::string> out = listed(counter);
    std::erase(out, "XYZ9876");
    return std::pair(counter.total() - far_first, out);
  };
  const auto indexed_before = plates(true), indexed_at = plates(false);
  EXPECT_EQ(indexed_before, indexed_at);
  EXPECT_EQ(indexed_at.first, 21);  // the car, the sightings but one, and the last read
}

}  // namespace
}  // namespace orv::usecases
