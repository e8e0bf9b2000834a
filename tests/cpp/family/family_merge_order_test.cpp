// The identity merge finds its candidates through an index; what it decides must stay what a
// plain scan of every canonical track in order decides. Random streams (clustered, inverted,
// empty, huge and not-a-number boxes; clocks that jump both ways; ids held in the frame) go
// through the merge and through a plain scan written here, and every answer must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/family_members.hpp"
#include "orvane/utils/box.hpp"

#include "../merge_stream.hpp"
#include "../support.hpp"

using namespace orv;
using orv::usecases::LeakDetectionUseCase;
using orv::test_support::Stream;
namespace usecases = orv::usecases;

namespace {

// The merge as a scan of every track in order of registration, taking the best overlap (the leak
// member: canonical ids are the raw ids, a threshold of 0.05 and a window of 7 s); a track seen
// again more than 14 s after its last sighting starts afresh (no box but the one now seen).
struct PlainMerge {
  struct Track {
    Value id, box;
    double at;
    Value last_raw;
  };
  std::vector<Track> tracks;
  Map aliases;
  std::int64_t refounded = 0;

  // Of the frame's known raw ids with readable boxes naming one identity, the one the identity was
  // last seen with (within 7 s) keeps it, else the smallest; each other one gets an identity of
  // its own (the library's, "raw~n"), in order of the identities' registration, then of the raw ids.
  void split_rivals(const List& frame, double now) {
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      std::vector<std::int64_t> raws;
      for (const Value& d : frame) {
        const Value& raw = *d.find("track_id");
        const Value* c = aliases.find(raw);
        if (c && *c == tracks[k].id && utils::read_box(*d.find("bounding_box")) &&
            std::find(raws.begin(), raws.end(), raw.as_int()) == raws.end())
          raws.push_back(raw.as_int());
      }
      if (raws.size() < 2) continue;
      std::sort(raws.begin(), raws.end());
      std::int64_t keeper = raws.front();
      const Track& t = tracks[k];
      if (!(pipeline::clock_gap(now, t.at) > 7.0) && t.last_raw.is_int() &&
          std::find(raws.begin(), raws.end(), t.last_raw.as_int()) != raws.end())
        keeper = t.last_raw.as_int();
      for (const std::int64_t r : raws) {
        if (r == keeper) continue;
        ++refounded;
        const Value id = pipeline::LibraryId::split(refounded, std::to_string(r) + "~" + std::to_string(refounded));
        aliases.set(Value(r), id);
        tracks.push_back({id, Value(), now, Value(r)});
      }
    }
  }

  Value merge(const Value& raw, const Value& box, const List* held, double now) {
    if (raw.is_null() || box.is_null()) return raw;
    const bool readable = utils::read_box(box).has_value();
    if (const Value* c = aliases.find(raw)) {
      for (Track& t : tracks)
        if (t.id == *c) {
          if (pipeline::clock_gap(now, t.at) > 14.0) t.box = Value();
          if (readable) t.box = box;
          t.at = now;
          t.last_raw = raw;
        }
      return *c;
    }
    if (!readable) return raw;
    Track* best = nullptr;
    double best_iou = 0.0;
    for (Track& t : tracks) {
      if (pipeline::clock_gap(now, t.at) > 7.0) continue;
      if (held && std::find(held->begin(), held->end(), t.id) != held->end()) continue;
      const double iou = utils::compute_iou(box, t.box);
      if (iou >= 0.05 && (!best || iou > best_iou)) {
        best = &t;
        best_iou = iou;
      }
    }
    if (best) {
      aliases.set(raw, best->id);
      best->box = box;
      best->at = now;
      best->last_raw = raw;
      return best->id;
    }
    aliases.set(raw, raw);
    tracks.push_back({raw, box, now, raw});
    return raw;
  }
};

// The use case keeps the tracks within reach of the merge window (14 s), in order of
// registration, as the plain scan has them. A track that was out of reach of a later time (at
// most `latest`) may have been dropped then, and is not compared.
void expect_kept_tracks_agree(const LeakDetectionUseCase& uc, const PlainMerge& plain, double now, double latest) {
  latest = std::max(latest, now);
  auto in_reach = [&](double at) { return !(pipeline::clock_gap(now, at) > 14.0) && !(pipeline::clock_gap(latest, at) > 14.0); };
  std::vector<const LeakDetectionUseCase::CanonicalTrack*> kept;
  for (const auto& t : uc.canonical_tracks)
    if (in_reach(t.last_update)) kept.push_back(&t);
  std::sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->number < b->number; });
  std::size_t i = 0;
  for (const PlainMerge::Track& t : plain.tracks) {
    if (!in_reach(t.at)) continue;
    ASSERT_LT(i, kept.size());
    EXPECT_EQ(kept[i]->id, t.id);
    EXPECT_TRUE(identical(kept[i]->last_bbox, t.box)) << fmt::repr(kept[i]->last_bbox) << " " << fmt::repr(t.box);
    EXPECT_EQ(kept[i]->last_update, t.at);
    ++i;
  }
  EXPECT_EQ(i, kept.size());
}

// The next time of a random stream, never more than one window (7 s) behind the latest.
double next_time(Stream& s, double now, double& latest) {
  latest = std::max(latest, now);
  return std::max(s.step(now), latest - 7.0);
}

Value detection(const Value& raw, const Value& box) {
  return Value::map({{"category", "leak"}, {"confidence", 0.9}, {"track_id", raw}, {"bounding_box", box}});
}

}  // namespace

TEST(FamilyMergeOrder, OneCallAtATimeAgreesWithAPlainScan) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    Stream s(seed);
    LeakDetectionUseCase uc;
    PlainMerge plain;
    std::int64_t next = 1;
    double now = 1000.0, latest = now;
    List held;
    for (int i = 0; i < 3000; ++i) {
      if (s.chance(0.1)) held.clear();
      const Value raw = s.raw(next), box = s.box();
      ASSERT_EQ(uc.merge_or_register_track(raw, box, &held, now), plain.merge(raw, box, &held, now))
          << "seed " << seed << " call " << i;
      held.push_back(raw);
      now = next_time(s, now, latest);
    }
    expect_kept_tracks_agree(uc, plain, now, latest);
  }
}

TEST(FamilyMergeOrder, CrowdedFramesAgreeWithAPlainScan) {
  for (std::uint64_t seed = 11; seed <= 14; ++seed) {
    Stream s(seed);
    test_support::FixedClock clock(1000.0);
    LeakDetectionUseCase uc;
    PlainMerge plain;
    std::int64_t next = 1;
    double latest = clock::now();
    for (int f = 0; f < 40; ++f) {
      const double now = clock::now();
      List frame;
      const int n = f % 10 == 3 ? 600 : 40;
      for (int i = 0; i < n; ++i) frame.push_back(detection(s.raw(next), s.box()));
      plain.split_rivals(frame, now);
      // The frame's held ids: those of its known raw ids, then each one given out.
      List held;
      for (const Value& d : frame)
        if (const Value* c = plain.aliases.find(*d.find("track_id"))) held.push_back(*c);
      List expected;
      for (const Value& d : frame) {
        const Value* box = d.find("bounding_box");
        const Value raw = *d.find("track_id");
        Value c = box->is_null() ? raw : plain.merge(raw, *box, &held, now);
        held.push_back(c);
        expected.push_back(std::move(c));
      }
      uc.update_tracking_state(frame, now);
      for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(*frame[i].find("track_id"), expected[i]) << "seed " << seed << " frame " << f << " detection " << i;
      clock::advance(next_time(s, now, latest) - now);
    }
    expect_kept_tracks_agree(uc, plain, clock::now(), latest);
  }
}

// Masks go back to processed detections by the best overlap among the raw copies not taken yet,
// the first of equal overlaps winning; a crowded frame finds the candidates through an index.
TEST(FamilyMergeOrder, MasksOfACrowdedFrameGoWhereAPlainScanSendsThem) {
  usecases::WaterBodyUseCase uc;
  for (std::uint64_t seed = 21; seed <= 23; ++seed) {
    Stream s(seed);
    List raw, processed;
    for (int i = 0; i < 400; ++i) {
      Value b = s.box();
      // Exact copies (equal overlaps) now and then.
      if (i > 0 && s.chance(0.1)) b = *raw[static_cast<std::size_t>(i - 1)].find("bounding_box");
      raw.push_back(Value::map({{"category", "water"}, {"bounding_box", b}, {"masks", Value::list({i})}}));
    }
    // Mostly the raw boxes again, in another order; some new ones.
    for (int i = 0; i < 420; ++i) {
      const auto j = std::uniform_int_distribution<std::size_t>(0, raw.size() - 1)(s.rnd);
      const Value b = s.chance(0.7) ? *raw[j].find("bounding_box") : s.box();
      processed.push_back(Value::map({{"category", "water"}, {"bounding_box", b}}));
    }
    // The plain scan.
    std::vector<bool> used(raw.size(), false);
    List expected;
    for (const Value& d : processed) {
      const auto box = utils::read_box(*d.find("bounding_box"));
      std::ptrdiff_t best = -1;
      double best_iou = 0.0;
      for (std::size_t j = 0; j < raw.size(); ++j) {
        const double iou = used[j] ? 0.0 : utils::box_iou(box, utils::read_box(*raw[j].find("bounding_box")));
        if (iou > best_iou) {
          best_iou = iou;
          best = static_cast<std::ptrdiff_t>(j);
        }
      }
      if (best >= 0 && best_iou >= 0.5) {
        used[static_cast<std::size_t>(best)] = true;
        expected.push_back(*raw[static_cast<std::size_t>(best)].find("masks"));
      } else {
        expected.push_back(Value::list({"EMPTY"}));
      }
    }
    const List out = uc.attach_masks_to_detections(processed, raw);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].get("masks"), expected[i]) << "seed " << seed << " " << i;
  }
}

// The count of distinct identities over the categories' sets is kept up as the sets grow, and
// starts again when a set is replaced or shrinks.
TEST(FamilyMergeOrder, DistinctIdentitiesFollowTheSets) {
  LeakDetectionUseCase uc;
  auto total = [&uc] { return uc.get_track_ids_info(Value(List{})).get("total_count"); };
  auto plain = [&uc] {
    Map all;
    for (const auto& c : *uc.per_category_total_track_ids)
      for (const Value& id : c.ids.keys()) all.set(id, Value(true));
    return Value(static_cast<std::int64_t>(all.size()));
  };
  EXPECT_EQ(total(), Value(0));
  uc.per_category_total_track_ids.emplace();
  auto& sets = *uc.per_category_total_track_ids;
  sets.push_back({Value("leak"), {}});
  sets.push_back({Value("drop"), {}});
  for (int i = 1; i <= 30; ++i) {
    sets[0].ids.insert(Value(i));
    if (i % 3 == 0) sets[1].ids.insert(Value(i % 9 == 0 ? i : 100 + i));  // some ids in both
    ASSERT_EQ(total(), plain()) << i;
  }
  sets[1].ids = pipeline::IdTable();  // emptied, smaller
  sets[1].ids.insert(Value(7));
  EXPECT_EQ(total(), plain());
  sets.push_back({Value("new"), {}});
  sets[2].ids.insert(Value(500));
  EXPECT_EQ(total(), plain());
  pipeline::IdTable refilled;  // same size, another last entry
  for (int i = 1; i <= 29; ++i) refilled.insert(Value(i));
  refilled.insert(Value(31));
  sets[0].ids = std::move(refilled);
  EXPECT_EQ(total(), plain());
  EXPECT_EQ(total(), Value(31));
}

// A raw id that leaves an identity founds one of the library's ("1~1"); the caller's text "1~1"
// founds another, shown apart.
TEST(FamilyMergeOrder, ASplitAndACallersTextOfItsNameAreTwoIdentities) {
  auto at = [](double x) { return Value::list({x, 20.0, x + 50.0, 100.0}); };
  // The caller's "1~1" with a box, and without one (its raw id is its identity).
  for (const bool boxed : {true, false}) {
    SCOPED_TRACE(boxed ? "with a box" : "without a box");
    test_support::FixedClock clock(1000.0);
    LeakDetectionUseCase uc;
    const std::vector<std::vector<std::pair<Value, double>>> frames = {
        {{Value(1), 10}}, {{Value(2), 10}}, {{Value(2), 10}, {Value(1), 400}},
        {{Value(2), 10}, {Value(1), 400}, {Value("1~1"), 600}}};
    List last;
    for (const auto& people : frames) {
      List frame;
      for (const auto& [raw, x] : people) frame.push_back(detection(raw, boxed || x < 600 ? at(x) : Value()));
      uc.update_tracking_state(frame, clock::now());
      last = frame;
      clock::advance(0.1);
    }
    std::vector<std::string> shown;
    for (const Value& d : last) shown.push_back(fmt::str(*d.find("track_id")));
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "1~1", "caller:1~1"}));
    EXPECT_FALSE(*last[1].find("track_id") == Value("1~1"));
    EXPECT_EQ((*uc.per_category_total_track_ids)[0].ids.size(), 3u);
  }
}
