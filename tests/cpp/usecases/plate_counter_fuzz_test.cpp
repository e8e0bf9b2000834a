// Seeded random streams through the plate counter's public interface: tracks reading a few plates
// and their near, far, cut and one-character variants, empty frames, tracks ending, reads without a
// track. On every stream: no crash (run it in the sanitizer build), no total falls, and the end
// count lies between the distinct plates read steadily (glyph twins folded) and the distinct texts
// read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/usecases/plates/counter.hpp"

namespace orv::usecases {
namespace {

using Rng = std::mt19937_64;
using Frames = std::vector<std::vector<PlateRead>>;

int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

constexpr char kDigits[] = "0123456789";
constexpr char kAlnum[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789OI";

// O/0, B/8, I/1 and S/5 one glyph.
std::string folded(std::string s) {
  for (char& c : s) {
    if (c == 'O') c = '0';
    if (c == 'B') c = '8';
    if (c == 'I') c = '1';
    if (c == 'S') c = '5';
  }
  return s;
}

// Reads of a track in a row of one folded text that make it a car on any rule: more than the reads
// in a row any rule asks of the next car on a track.
constexpr int kSteadyRun = 12;
// Frames the tracker keeps a lost track (the counter's default reach): a track unread longer has
// ended, and a read under its id after that begins another track.
constexpr std::size_t kReach = 60;
// Frames without reads after a stream: past the counter's reach.
constexpr int kIdle = 70;

struct Stream {
  Frames frames;
  int steady = 0;  // distinct folded texts read kSteadyRun times in a row on one track while it lasts,
                   // held in none
  int texts = 0;   // distinct texts read
};

// What the stream's frames read, measured as the bounds need it.
void measure(Stream& s) {
  std::set<std::string> texts, steady;
  struct Row {
    std::string text;  // folded
    int reads = 0;
    std::size_t last = 0;  // the frame of its last read
  };
  std::map<std::int64_t, Row> run;  // track -> its run
  for (std::size_t at = 0; at < s.frames.size(); ++at) {
    for (const PlateRead& r : s.frames[at]) {
      if (r.text.empty()) continue;
      texts.insert(r.text);
      if (r.track.is_null()) continue;
      auto& [text, reads, last] = run[r.track.int_unchecked()];
      const std::string f = folded(r.text);
      // The tracker may find a lost track again on the frame after the reach at the latest.
      reads = f == text && at - last <= kReach + 1 ? reads + 1 : 1;
      text = f;
      last = at;
      if (reads >= kSteadyRun && f.size() >= 3) steady.insert(f);
    }
  }
  s.texts = static_cast<int>(texts.size());
  // A steady text held in another (a cut read steadily) may be that car's.
  s.steady = static_cast<int>(std::count_if(steady.begin(), steady.end(), [&](const std::string& a) {
    return std::none_of(steady.begin(), steady.end(),
                        [&](const std::string& b) { return b != a && b.find(a) != std::string::npos; });
  }));
}

// A few plates of 3-8 characters, none held in another or one glyph-folded from another.
std::vector<std::string> plates_of(Rng& rng) {
  std::vector<std::string> out;
  const int n = pick(rng, 2, 4);
  const bool digits = chance(rng, 0.4);
  while (static_cast<int>(out.size()) < n) {
    std::string p;
    for (int i = 0, len = pick(rng, 3, 8); i < len; ++i)
      p.push_back(digits ? kDigits[pick(rng, 0, 9)] : kAlnum[pick(rng, 0, 34)]);
    bool apart = true;
    for (const std::string& q : out) {
      const std::string a = folded(p), b = folded(q);
      apart &= a.find(b) == std::string::npos && b.find(a) == std::string::npos;
    }
    if (apart) out.push_back(p);
  }
  return out;
}

// A read of `plate`: itself mostly, or a near (one character changed, a neighbour swap, a twin),
// far (garbled, another plate's, a word), cut (1-3 characters off either end) or one-character
// variant.
std::string variant(Rng& rng, const std::string& plate, const std::vector<std::string>& plates) {
  std::string s = plate;
  const auto at = [&] { return static_cast<std::size_t>(pick(rng, 0, static_cast<int>(s.size()) - 1)); };
  switch (pick(rng, 0, 9)) {
    case 0:  // one character read as another
      s[at()] = kAlnum[pick(rng, 0, 34)];
      return s;
    case 9:  // two
      s[at()] = kAlnum[pick(rng, 0, 34)];
      s[at()] = kAlnum[pick(rng, 0, 34)];
      return s;
    case 1: {  // two neighbours swapped
      const std::size_t i = at();
      if (i + 1 < s.size()) std::swap(s[i], s[i + 1]);
      return s;
    }
    case 2:  // a glyph twin
      for (char& c : s)
        if (c == '0' || c == 'O' || c == '8' || c == 'B' || c == '1' || c == 'I' || c == '5' || c == 'S') {
          c = c == '0' ? 'O' : c == 'O' ? '0' : c == '8' ? 'B' : c == 'B' ? '8' : c == '1' ? 'I' : c == 'I' ? '1'
              : c == '5' ? 'S' : '5';
          break;
        }
      return s;
    case 3:  // garbled
      for (char& c : s) c = kAlnum[pick(rng, 0, 34)];
      return s;
    case 4:  // a word
      return chance(rng, 0.5) ? "TEXAS" : "CALIFORNIA";
    case 5:  // another plate
      return plates[static_cast<std::size_t>(pick(rng, 0, static_cast<int>(plates.size()) - 1))];
    case 6: {  // cut
      const int k = std::min(pick(rng, 1, 3), static_cast<int>(s.size()) - 1);
      return chance(rng, 0.5) ? s.substr(static_cast<std::size_t>(k)) : s.substr(0, s.size() - static_cast<std::size_t>(k));
    }
    case 7:  // one character
      return std::string(1, s[at()]);
    default:  // an extra character
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(at()), kAlnum[pick(rng, 0, 34)]);
      return s;
  }
}

// A random stream: 1-4 tracks in view at once, each seeing one plate a while (the next car on its
// track at times), read or unread on a frame, misread at its own rate; tracks ending, new ones
// beginning, runs of empty frames, reads without a track.
Stream random_stream(std::uint64_t seed) {
  Rng rng(seed);
  const std::vector<std::string> plates = plates_of(rng);
  struct Live {
    std::int64_t id;
    std::string plate;
    int left;  // frames before it ends
    std::vector<std::string> misread;  // its misreads so far
    int run = 0;  // reads in a row of its plate left before it misreads again
  };
  std::vector<Live> live;
  std::int64_t next_id = 1;
  const double misread = std::uniform_real_distribution<double>(0.0, 0.4)(rng);
  const double unread = std::uniform_real_distribution<double>(0.0, 0.5)(rng);
  Stream s;
  for (int f = 0, n = pick(rng, 20, 160); f < n; ++f) {
    if (chance(rng, 0.03)) {  // an outage: empty frames
      s.frames.insert(s.frames.end(), static_cast<std::size_t>(pick(rng, 1, 80)), {});
      continue;
    }
    while (live.size() < 4 && chance(rng, live.empty() ? 0.6 : 0.1))
      live.push_back({next_id++, plates[static_cast<std::size_t>(pick(rng, 0, static_cast<int>(plates.size()) - 1))],
                      pick(rng, 1, 40), {}});
    std::vector<PlateRead> frame;
    for (Live& t : live) {
      if (chance(rng, 0.02)) {  // the next car takes the track over: another plate or one read as one of
                                // the track's misreads
        t.plate = !t.misread.empty() && chance(rng, 0.5)
                      ? t.misread[static_cast<std::size_t>(pick(rng, 0, static_cast<int>(t.misread.size()) - 1))]
                      : plates[static_cast<std::size_t>(pick(rng, 0, static_cast<int>(plates.size()) - 1))];
        // Read in a row about as often as the next car on a track needs, then gone at once or not.
        static constexpr int kRuns[] = {1, 2, 3, 4, 5, 11, 12, 13};
        t.run = kRuns[pick(rng, 0, 7)];
        t.left = chance(rng, 0.5) ? 1000 : t.run + pick(rng, 0, 30);
      }
      if (t.run == 0 && chance(rng, unread)) continue;
      std::string text = t.plate;
      if (t.run > 0) {
        if (--t.run == 0 && t.left >= 1000) t.left = chance(rng, 0.5) ? 1 : pick(rng, 2, 30);
      } else if (chance(rng, misread)) {
        t.misread.push_back(text = variant(rng, t.plate, plates));
      }
      frame.push_back({chance(rng, 0.03) ? Value() : Value(t.id), std::move(text)});
    }
    live.erase(std::remove_if(live.begin(), live.end(), [](Live& t) { return --t.left <= 0; }), live.end());
    s.frames.push_back(std::move(frame));
  }
  measure(s);
  return s;
}

// Reads the stream and then kIdle empty frames, checking the bounds; describes what failed.
std::string check(const Stream& s) {
  PlateCounter counter;
  std::int64_t before = 0;
  Frames frames = s.frames;
  frames.insert(frames.end(), kIdle, {});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    counter.read(frames[i]);
    if (counter.total() < before)
      return "the total fell from " + std::to_string(before) + " to " + std::to_string(counter.total()) +
             " on frame " + std::to_string(i);
    before = counter.total();
  }
  std::int64_t listed = 0;
  for (const auto& [text, cars] : counter.listed()) listed += cars;
  (void)counter.tracked();
  if (listed != counter.total())
    return "listed " + std::to_string(listed) + " cars, counted " + std::to_string(counter.total());
  if (counter.total() < s.steady || counter.total() > s.texts)
    return "counted " + std::to_string(counter.total()) + ", steady plates " + std::to_string(s.steady) +
           ", texts read " + std::to_string(s.texts);
  return "";
}

std::string describe(const Stream& s) {
  std::string out;
  for (const auto& frame : s.frames) {
    out += "[";
    for (const PlateRead& r : frame) {
      out += ' ';
      out += r.track.is_null() ? std::string("-") : std::to_string(r.track.int_unchecked());
      out += ':';
      out += r.text;
    }
    out += " ] ";
  }
  return out;
}

// A stream as describe() prints it: "[ 2:ABC -:DEF ] [ ] ...".
Stream stream_of(std::string_view text) {
  Stream s;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) {
    if (w == "[") {
      s.frames.emplace_back();
    } else if (w != "]") {
      const std::size_t colon = w.find(':');
      const std::string id = w.substr(0, colon);
      s.frames.back().push_back({id == "-" ? Value() : Value(std::stoll(id)), w.substr(colon + 1)});
    }
  }
  measure(s);
  return s;
}

// A random stream of the tracker's sightings: cars on tracks with ids, and on every frame a crowd of
// new sightings reading texts near, cut from or far from their plates (more waiting at once than a
// few), each read again, in view unread, held without its box or gone on the frames after, some
// given an id; reads holding a sighting's text whole, and reads without a track. The frame's reads
// in a random order, so that sightings are read again on the frame their texts are looked up.
Stream sighting_stream(std::uint64_t seed) {
  Rng rng(seed);
  const std::vector<std::string> plates = plates_of(rng);
  auto any_plate = [&] { return plates[static_cast<std::size_t>(pick(rng, 0, static_cast<int>(plates.size()) - 1))]; };
  struct Seen {
    std::int64_t handle;
    Value id;
    std::string text;  // its last read
  };
  std::vector<Seen> seen;
  std::int64_t next_handle = 1;
  Stream s;
  for (int f = 0, n = pick(rng, 5, 25); f < n; ++f) {
    std::vector<PlateRead> frame;
    for (std::size_t i = 0; i < plates.size(); ++i)
      if (chance(rng, 0.6)) frame.push_back({Value(static_cast<std::int64_t>(i + 1)), plates[i]});
    std::vector<Seen> next;
    for (Seen& x : seen) {
      const int what = pick(rng, 0, 9);
      if (what <= 2) continue;  // gone
      if (what == 3 && x.id.is_null()) x.id = Value(1000 + x.handle);  // confirmed
      if (what == 4) {
        frame.push_back({x.id, std::string(), x.handle, false});  // held without its box
      } else if (what == 5) {
        frame.push_back({x.id, std::string(), x.handle});  // in view, unread
      } else {
        x.text = chance(rng, 0.5) ? variant(rng, any_plate(), plates) : variant(rng, x.text, plates);
        frame.push_back({x.id, x.text, x.handle});
        if (chance(rng, 0.3))  // a new box beside it reading its text whole
          frame.push_back({Value(), std::string(1, kAlnum[pick(rng, 0, 34)]) + x.text, next_handle++});
      }
      next.push_back(x);
    }
    for (int i = 0, crowd = pick(rng, 10, 30); i < crowd; ++i) {
      std::string text = variant(rng, any_plate(), plates);
      if (chance(rng, 0.1)) text = variant(rng, text, plates);
      frame.push_back({Value(), text, next_handle});
      next.push_back({next_handle++, Value(), text});
    }
    if (chance(rng, 0.3)) frame.push_back({Value(), variant(rng, any_plate(), plates)});  // no track
    std::shuffle(frame.begin(), frame.end(), rng);
    s.frames.push_back(std::move(frame));
    seen = std::move(next);
  }
  measure(s);
  s.steady = 0;  // (sightings read steadily count by rules of their own)
  return s;
}

// The streams of `seeds` seeds keep their bounds (the first five that do not, told).
template <class Make>
void expect_bounds(Make make, std::uint64_t seeds) {
  int failures = 0;
  for (std::uint64_t seed = 0; seed < seeds && failures < 5; ++seed) {
    const Stream s = make(seed);
    const std::string failed = check(s);
    EXPECT_EQ(failed, "") << "seed " << seed << ": " << describe(s);
    failures += !failed.empty();
  }
}

TEST(PlateCounterFuzz, CrowdsOfSightingsKeepTheirBounds) { expect_bounds(sighting_stream, 300); }

TEST(PlateCounterFuzz, RandomStreamsKeepTheirBounds) { expect_bounds(random_stream, 10000); }

// A stream past the seeds run: a near text read between the plate's reads, then in a row while
// another track reads the plate, is the next car, not the plate read right at last.
TEST(PlateCounterFuzz, ANearRunWhileAnotherTrackReadsThePlate) { EXPECT_EQ(check(random_stream(44095)), ""); }

// Another: a car listed first as a near text, steady as its plate; another track reads that text
// in a row on frames the car's track reads the plate. Two cars, and the first stays listed as its
// plate.
TEST(PlateCounterFuzz, ATextListedBeforeReadOnAnotherTrackAtOnce) { EXPECT_EQ(check(random_stream(10700)), ""); }

// Another: a car listed first as a text one swap from its plate, then steady as its plate; a short
// track reads that text three times, and a track after it twelve times in a row: another car.
TEST(PlateCounterFuzz, ATextListedBeforeReadInARowOnALaterTrack) { EXPECT_EQ(check(random_stream(60666)), ""); }

// A track tied to one car reads another car's plate twice, then a near read of it twelve times in
// a row: the row goes on as the track joins that car, and is a car of its own.
TEST(PlateCounterFuzz, ANearRowGoesOnAsTheTrackJoinsTheCarItIsNear) {
  EXPECT_EQ(check(stream_of("[ 2:32699409 ] [ 2:32699409 ] [ 2:32699409 ] [ 2:32699409 3:217 ] [ 3:217 ] "
                            "[ 2:3269940W 3:217 ] [ 2:3269940W 4:217 ] [ 2:3269940W 4:32699409 ] "
                            "[ 3:217 4:32699409 5:217 ] [ 2:3269940W 4:32T699409 5:217 ] [ 2:3269940W 4:32T699409 5:217 ] "
                            "[ 2:3269940W 4:32T699409 5:217 ] [ 2:3269940W 4:32T699409 5:217 ] "
                            "[ 2:3269940W 4:32T699409 5:217 ] [ 2:3269940W 4:32T699409 5:217 ] [ 4:32T699409 5:217 ] "
                            "[ 4:32T699409 ] [ 2:3269940W 4:32T699409 5:217 ] [ 2:3269940W 4:32T699409 5:217 ] "
                            "[ 2:3269940W 4:32T699409 5:217 ] [ 4:32T699409 5:217 ] [ 5:32699409 ] [ 5:32699409 ] "
                            "[ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ] "
                            "[ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ] [ 5:32699409 ]")),
            "");
}

// A 5-character plate read as a text two edits from it once between its reads, then read as that
// text twelve times in a row; then the track ends, or reads a far text or one character first.
TEST(PlateCounterFuzz, AFarTextReadInARowAfterItsOneOffThenTheTrackEnds) {
  for (const char* last : {"", "98765", "7"}) {
    Stream s;
    for (const char* text : {"12345", "12005", "12345"}) s.frames.push_back({{Value(1), text}});
    s.frames.insert(s.frames.end(), 12, {{Value(1), "12005"}});
    if (*last) s.frames.push_back({{Value(1), last}});
    measure(s);
    EXPECT_EQ(check(s), "") << last;
  }
}

}  // namespace
}  // namespace orv::usecases
