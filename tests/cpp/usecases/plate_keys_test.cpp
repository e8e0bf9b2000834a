// The plate counter's keyed hashes and the index entries a frame of many reads holds back: what
// the counter counts is the same under every seed, and with the entries held as filed at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "orvane/usecases/plates/counter.hpp"
#include "orvane/usecases/plates/text_keys.hpp"
#include "plate_roads.hpp"

namespace orv::usecases {
namespace {

using Frames = std::vector<std::vector<PlateRead>>;

std::string utf8(std::uint32_t cp) {
  std::string out;
  out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  return out;
}

// Texts of four code points past the first plane whose plain polynomial is one for all (their
// code points differ by t (x - 435)^2, the plain base being 2^40 + 435), yet three code points
// apart from each other.
std::vector<std::string> plainly_colliding() {
  std::vector<std::string> out;
  for (std::int64_t t = 0; t < 5; ++t) {
    const std::int64_t add[] = {t, -870 * t, 189225 * t};  // the first code point's first
    std::string text = utf8(0x20000);
    for (const std::int64_t a : add) text += utf8(static_cast<std::uint32_t>(0x20000 + 3480 + a));
    out.push_back(text);
  }
  return out;
}

TEST(PlateKeys, TextsChosenToCollideInPlainKeysPartInKeyedOnes) {
  const std::vector<std::string> texts = plainly_colliding();
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const plates::HashSeed secrets = plates::HashSeed::of(seed);
    std::set<std::uint64_t> plain, keyed, hashed;
    for (const std::string& text : texts) {
      const plates::TextKeys keys(text, secrets);
      EXPECT_EQ(keys.whole(plates::kNear2), plates::TextKeys(text).whole(plates::kNear2)) << "the same plain keys";
      plain.insert(keys.whole(plates::kNear2) >> 32);
      keyed.insert(keys.keyed_whole(plates::kNear2) >> 32);
      hashed.insert(plates::text_hash(text, secrets.k0, secrets.k1));
    }
    EXPECT_EQ(plain.size(), 1u);
    EXPECT_EQ(keyed.size(), texts.size()) << "seed " << seed;
    EXPECT_EQ(hashed.size(), texts.size()) << "seed " << seed;
  }
}

std::vector<PlateRead> reads_of(const plate_roads::Frame& frame, std::int64_t offset) {
  std::vector<PlateRead> out;
  for (const plate_roads::Read& r : frame) out.push_back({Value(r.track + offset), r.text});
  return out;
}

// Roads of every family one after another (their tracks apart), then the same roads side by side
// (their frames read as one): long streams of old and recent cars, waits, near plates, frames of
// a few reads and of many.
Frames roads(std::uint64_t seed) {
  Frames out;
  std::vector<plate_roads::Road> all;
  std::int64_t offset = 0;
  for (const plate_roads::Family& family : plate_roads::families()) {
    plate_roads::Rng rng(seed);
    all.push_back(family.make(rng));
    for (const plate_roads::Frame& f : all.back().frames) out.push_back(reads_of(f, offset));
    out.resize(out.size() + 70);
    offset += 100000;
  }
  std::size_t longest = 0;
  for (const plate_roads::Road& road : all) longest = std::max(longest, road.frames.size());
  for (std::size_t i = 0; i < longest; ++i) {
    std::vector<PlateRead> frame;
    for (std::size_t k = 0; k < all.size(); ++k)
      if (i < all[k].frames.size())
        for (const PlateRead& r : reads_of(all[k].frames[i], offset + 100000 * static_cast<std::int64_t>(k)))
          frame.push_back(r);
    out.push_back(std::move(frame));
  }
  return out;
}

// The same stream read under two seeds of the process: the same totals on every frame, and the
// same listed plates and plates of the tracks every few frames.
TEST(PlateKeys, CountsDoNotDependOnTheSeed) {
  const plates::HashSeed before = plates::process_seed();
  for (const std::uint64_t stream : {1u, 2u}) {
    const Frames frames = roads(stream);
    plates::set_process_seed(plates::HashSeed::of(11));
    PlateCounter a;
    plates::set_process_seed(plates::HashSeed::of(12));
    PlateCounter b;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      a.read(frames[f]);
      b.read(frames[f]);
      ASSERT_EQ(a.total(), b.total()) << "stream " << stream << " frame " << f;
      if (f % 64 != 0 && f + 1 != frames.size()) continue;
      ASSERT_EQ(a.listed(), b.listed()) << "stream " << stream << " frame " << f;
      ASSERT_TRUE(a.tracked() == b.tracked()) << "stream " << stream << " frame " << f;
    }
    EXPECT_GT(a.total(), 900);  // a stream of many cars
  }
  plates::set_process_seed(before);
}

// Reads of texts too long to be near anything, each on a track of its own: cars of their own,
// found by no key, that make a frame one of many reads.
std::vector<PlateRead> fillers(std::size_t frame, std::int64_t first_track) {
  std::vector<PlateRead> out;
  for (int i = 0; i < 9; ++i)
    out.push_back({Value(first_track + i), "filler-" + std::to_string(frame) + "-" + std::to_string(i) + "-long-text"});
  return out;
}

// A stream read as it is and with nine fillers after the reads of each frame that has any, so
// that such a frame holds the entries it files until its reads are placed: the same cars but the
// fillers.
void expect_held_as_filed(const Frames& frames, const char* what) {
  PlateCounter plain, held;
  std::int64_t fill = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::vector<PlateRead> more = frames[f];
    if (!more.empty()) {
      for (PlateRead& r : fillers(f, 900000000 + 9 * static_cast<std::int64_t>(f))) more.push_back(r);
      fill += 9;
    }
    plain.read(frames[f]);
    held.read(more);
    ASSERT_EQ(plain.total(), held.total() - fill) << what << " frame " << f;
  }
  PlateCounter::Listed listed = held.listed();
  std::erase_if(listed, [](const auto& e) { return e.first.rfind("filler-", 0) == 0; });
  EXPECT_EQ(plain.listed(), listed) << what;
}

TEST(PlateKeys, HeldEntriesFindWhatFiledOnesWould) {
  const Value none;
  // A car read steadily on the tracker's track, then a far text twice; the track lost a frame and
  // found reading a text near that one: the far text was the next car, counted on the frame the
  // near one is read, which waits on it.
  Frames lost;
  for (int i = 0; i < 5; ++i) lost.push_back({{Value(1), "ABC1234", 1}});
  for (int i = 0; i < 2; ++i) lost.push_back({{Value(1), "XYZ9870", 1}});
  lost.push_back({});
  lost.push_back({{Value(1), "XYZ9871", 1}});
  for (int i = 0; i < 3; ++i) lost.push_back({{Value(1), "XYZ9870", 1}});
  for (int i = 0; i < 70; ++i) lost.push_back({});
  expect_held_as_filed(lost, "a run counted on the frame its track reads a near text");
  PlateCounter counter;
  for (const auto& frame : lost) counter.read(frame);
  EXPECT_EQ(counter.total(), 2);
  // A track waiting on a read near a car read a few times, then read twice as a text near both;
  // on one frame another track reads a text near that one (far from the car) first, a car at
  // once, then this track a text apart from all it read (the tracker gave it to the next car):
  // the wait, settled on the text read twice, was the misread of the car counted on that frame.
  Frames handed;
  for (int i = 0; i < 3; ++i) handed.push_back({{Value(9), "ABC1234"}});
  handed.push_back({{Value(1), "ABC1235"}});
  for (int i = 0; i < 2; ++i) handed.push_back({{Value(1), "ABC1335"}});
  handed.push_back({{Value(2), "ABD1336"}, {Value(1), "MNP0001"}});
  for (int i = 0; i < 70; ++i) handed.push_back({});
  expect_held_as_filed(handed, "a wait settled on a text of a frame before");
  PlateCounter settled;
  for (const auto& frame : handed) settled.read(frame);
  EXPECT_EQ(settled.total(), 3);
  for (const std::uint64_t stream : {1u, 2u, 3u}) {
    Frames frames;
    std::int64_t offset = 0;
    for (const plate_roads::Family& family : plate_roads::families()) {
      plate_roads::Rng rng(stream);
      for (const plate_roads::Frame& f : family.make(rng).frames) frames.push_back(reads_of(f, offset));
      frames.resize(frames.size() + 70);
      offset += 100000;
    }
    expect_held_as_filed(frames, "roads");
  }
}

}  // namespace
}  // namespace orv::usecases
