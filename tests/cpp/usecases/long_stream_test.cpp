// Streams open for months: the canonical tracks a use case keeps stay those within reach of the
// merge window, while raw ids that come back after it keep their identities, merges keep the
// order in which tracks were opened, and every total counts what it counted before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

#include "orvane/core/clock.hpp"
#include "orvane/usecases/family_members.hpp"
#include "orvane/usecases/gearcheck.hpp"
#include "orvane/usecases/headtally.hpp"
#include "orvane/usecases/stackglow.hpp"

#include "../support.hpp"

using namespace orv;

namespace {

Value box_at(double x, double y, double side = 10.0) {
  return Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + side}, {"ymax", y + side}});
}

// The two stores under test, seen through the same few calls.
struct Subject {
  const char* name;
  double window;
  // One sighting (raw id, box) at `now` -> canonical id.
  std::function<Value(const Value&, const Value&, double)> merge;
  // One frame of (raw id, box) detections at `now` -> their canonical ids.
  std::function<List(const List&, double)> frame;
  std::function<std::size_t()> tracks_kept;
  std::function<std::int64_t()> total;
  std::function<std::size_t()> aliases;
  // The canonical id raw id k gets when every track is its own (k from 1, in order).
  std::function<Value(std::int64_t)> id_of = [](std::int64_t k) { return Value(k); };
};

Value detection(const Value& raw, const Value& box, const char* category) {
  return Value::map({{"category", category}, {"confidence", 0.9}, {"track_id", raw}, {"bounding_box", box}});
}

List ids_of(const List& dets) {
  List out;
  for (const Value& d : dets) out.push_back(d.as_map().get("track_id"));
  return out;
}

Subject leak_subject(usecases::LeakDetectionUseCase& uc) {
  return {"family", uc.track_merge_time_window,
          [&uc](const Value& raw, const Value& box, double now) { return uc.merge_or_register_track(raw, box, nullptr, now); },
          [&uc](const List& sightings, double now) {
            List dets;
            for (const Value& s : sightings) dets.push_back(detection(s.as_list()[0], s.as_list()[1], "leak"));
            uc.update_tracking_state(dets, now);
            return ids_of(dets);
          },
          [&uc] { return uc.canonical_tracks.size(); },
          [&uc] {
            const Value counts = uc.get_total_counts();
            return counts.as_map().get("leak").as_int();
          },
          [&uc] { return uc.track_aliases.size(); }};
}

Subject counting_subject(usecases::PeopleCountingUseCase& uc) {
  return {"people counting", uc._track_merge_time_window,
          [&uc](const Value& raw, const Value& box, double now) { return uc._merge_or_register_track(raw, box, nullptr, now); },
          [&uc](const List& sightings, double now) {
            List dets;
            for (const Value& s : sightings) dets.push_back(detection(s.as_list()[0], s.as_list()[1], "person"));
            Value summary = Value::map({{"detections", Value(std::move(dets))}});
            uc._update_tracking_state(summary, now);
            return ids_of(summary.as_map().at("detections").as_list());
          },
          [&uc] { return uc._canonical_tracks.size(); },
          [&uc] { return uc.get_total_count(); },
          [&uc] { return uc._track_aliases.size(); }};
}

Subject flare_subject(usecases::FlareAnalysisUseCase& uc) {
  return {"flare", uc._track_merge_time_window,
          [&uc](const Value& raw, const Value& box, double now) { return uc._merge_or_register_track(raw, box, nullptr, now); },
          [&uc](const List& sightings, double now) {
            List dets;
            for (const Value& s : sightings) dets.push_back(detection(s.as_list()[0], s.as_list()[1], "BadFlare"));
            uc._update_tracking_state(dets, now);
            return ids_of(dets);
          },
          [&uc] { return uc._tracks.tracks_kept(); },
          [&uc] {
            const Value counts = uc.get_total_counts();
            return counts.as_map().get("BadFlare").as_int();
          },
          [&uc] { return uc._tracks.aliases(); }};
}

Subject ppe_subject(usecases::PPEComplianceUseCase& uc) {
  return {"ppe", 2.0, nullptr,
          [&uc](const List& sightings, double now) {
            List dets;
            for (const Value& s : sightings) dets.push_back(detection(s.as_list()[0], s.as_list()[1], "NO-Hardhat"));
            uc._update_violation_tracking_state(dets, now);
            return ids_of(dets);
          },
          [&uc] { return uc._tracks.tracks_kept(); },
          [&uc] {
            const Value counts = uc.get_total_violation_counts();
            return counts.as_map().get("NO-Hardhat").as_int();
          },
          [&uc] { return uc._tracks.aliases(); },
          [](std::int64_t k) { return Value("ppe_" + std::to_string(k - 1)); }};
}

}  // namespace

TEST(LongStream, TracksSeenAgainKeepTheirPlaceInTheOrderOfMerges) {
  test_support::FixedClock clock(1000.0);
  usecases::LeakDetectionUseCase leak;
  usecases::PeopleCountingUseCase counting;
  usecases::FlareAnalysisUseCase flare;
  for (const Subject& s : {leak_subject(leak), counting_subject(counting), flare_subject(flare)}) {
    EXPECT_EQ(s.merge(Value(1), box_at(0, 0), 0.0), Value(1));
    EXPECT_EQ(s.merge(Value(2), box_at(500, 500), 0.0), Value(2));
    // Enough tracks later on, far apart, for the first two to be dropped.
    for (std::int64_t i = 0; i < 600; ++i)
      s.merge(Value(100 + i), box_at(static_cast<double>(i) * 20, 3000), 100.0 + static_cast<double>(i) / 100.0);
    // 2 comes back before 1, both over the same spot: a new raw id over it joins 1, opened first.
    EXPECT_EQ(s.merge(Value(2), box_at(50, 50), 200.0), Value(2)) << s.name;
    EXPECT_EQ(s.merge(Value(1), box_at(52, 52), 200.0), Value(1)) << s.name;
    EXPECT_EQ(s.merge(Value(7), box_at(51, 51), 201.0), Value(1)) << s.name;
    // A raw id merged into a track keeps it once the track was dropped and seen again.
    for (std::int64_t i = 0; i < 2000; ++i)
      s.merge(Value(5000 + i), box_at(static_cast<double>(i) * 20, 6000), 400.0 + static_cast<double>(i) / 100.0);
    EXPECT_EQ(s.merge(Value(7), box_at(900, 900), 500.0), Value(1)) << s.name;
    EXPECT_EQ(s.merge(Value(8), box_at(901, 901), 500.0), Value(1)) << s.name;
  }
}

namespace {

// A churning stream: three people walk in a frame, each on its own spot for 2 s; halfway the
// tracker loses each and gives it a new raw id over the same box. Every seventh comes back with
// its first raw id 40 s after it left; every eleventh's spot gets a new raw id 1 s after it left
// (the same person), every thirteenth's 20 s after (someone else). Each sighting comes with the
// canonical id it should get.
struct Sighting {
  std::int64_t raw;
  Value box;
  std::int64_t canonical;
};

std::vector<std::vector<Sighting>> churning_stream(std::int64_t frames) {
  std::vector<std::vector<Sighting>> out(static_cast<std::size_t>(frames));
  auto spot = [](std::int64_t k, double shift) {
    return box_at(static_cast<double>(k % 50) * 30 + shift, static_cast<double>(k / 50 % 50) * 30 + shift);
  };
  for (std::int64_t k = 0; k / 3 < frames; ++k) {
    const std::int64_t first = k / 3, first_raw = 1 + 10 * k;
    auto at = [&](std::int64_t f, Sighting s) {
      if (f < frames) out[static_cast<std::size_t>(f)].push_back(std::move(s));
    };
    for (std::int64_t f = first; f < first + 20; ++f)
      at(f, {f < first + 10 ? first_raw : first_raw + 1, spot(k, f < first + 10 ? 0.0 : 1.0), first_raw});
    if (k % 7 == 0)
      for (std::int64_t f = first + 420; f < first + 430; ++f) at(f, {first_raw, box_at(3000, static_cast<double>(k % 60) * 30), first_raw});
    if (k % 11 == 0) at(first + 30, {first_raw + 2, spot(k, 1.0), first_raw});
    if (k % 13 == 0) at(first + 220, {first_raw + 3, spot(k, 1.0), first_raw + 3});
  }
  return out;
}

// Person k walks in at k / 4 s on its own spot and is seen for 5 s; every tenth comes back a
// minute after it left, at another spot, with the same raw id (seen at 65-70 s after it walked in).
std::vector<std::vector<Sighting>> walking_stream(std::int64_t frames) {
  std::vector<std::vector<Sighting>> out(static_cast<std::size_t>(frames));
  for (std::int64_t f = 0; f < frames; ++f) {
    auto& frame = out[static_cast<std::size_t>(f)];
    for (std::int64_t k = std::max<std::int64_t>(0, (f - 50) * 4 / 10); k <= f * 4 / 10; ++k) {
      const double since = static_cast<double>(f) / 10.0 - static_cast<double>(k) / 4.0;
      if (since < 0 || since >= 5.0) continue;
      frame.push_back({k + 1, box_at(static_cast<double>(k % 40) * 25, static_cast<double>(k / 40 % 40) * 25), k + 1});
    }
    for (std::int64_t k = std::max<std::int64_t>(0, (f - 700) * 4 / 10); k <= (f - 650) * 4 / 10; k += 1) {
      const double since = static_cast<double>(f) / 10.0 - static_cast<double>(k) / 4.0;
      if (k % 10 != 0 || since < 65.0 || since >= 70.0) continue;
      frame.push_back({k + 1, box_at(2000.0 + static_cast<double>(k % 40) * 25, 0), k + 1});
    }
  }
  return out;
}

}  // namespace

// Every sighting gets its canonical id and every total counts the people seen so far, while the
// tracks kept stay near those in reach of the window, far fewer than opened.
TEST(LongStream, TracksKeptStayWithinReachOfTheWindowAndIdentitiesHold) {
  struct Case {
    const char* name;
    std::vector<std::vector<Sighting>> stream;
    double window, iou;  // the merge settings; a window of 0 keeps each use case's own
    bool with_ppe;
    std::size_t counted_from;  // the frame from which the tracks kept are watched
    std::function<double(const Subject&)> most_kept;
    std::size_t aliases;  // 0: the same in every store
  };
  const Case cases[] = {
      // Ten minutes: 2,400 people, each in reach of the window (twice the window after it was
      // last seen) for 5 s + 2 windows; the tracks kept may double between two drops.
      {"walking", walking_stream(6000), 0.0, 0.0, true, 1001,
       [](const Subject& s) { return std::max(256.0, 2.0 * (4.0 * (5.0 + 2.0 * s.window) * 1.1 + 10)) + 8; },
       2400},
      // 3 a frame for 2 s + two windows, and those coming back.
      {"churning", churning_stream(1500), 5.0, 0.3, false, 0, [](const Subject&) { return 699.0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FixedClock clock(1000.0);
    usecases::LeakDetectionUseCase leak;
    usecases::PeopleCountingUseCase counting;
    usecases::FlareAnalysisUseCase flare;
    usecases::PPEComplianceUseCase ppe;
    if (c.window > 0) {
      leak.track_merge_time_window = counting._track_merge_time_window = flare._track_merge_time_window = c.window;
      leak.track_merge_iou_threshold = counting._track_merge_iou_threshold = flare._track_merge_iou_threshold = c.iou;
    }
    std::vector<Subject> subjects{leak_subject(leak), counting_subject(counting), flare_subject(flare)};
    if (c.with_ppe) subjects.push_back(ppe_subject(ppe));
    std::set<std::int64_t> people;
    std::vector<std::size_t> most(subjects.size(), 0);
    for (std::size_t f = 0; f < c.stream.size(); ++f) {
      const double now = 1000.0 + static_cast<double>(f) / 10.0;
      List sightings;
      for (const Sighting& s : c.stream[f]) {
        sightings.push_back(Value::list({s.raw, s.box}));
        people.insert(s.canonical);
      }
      for (std::size_t i = 0; i < subjects.size(); ++i) {
        const Subject& s = subjects[i];
        const List ids = s.frame(sightings, now);
        ASSERT_EQ(ids.size(), c.stream[f].size());
        for (std::size_t d = 0; d < ids.size(); ++d)
          ASSERT_EQ(ids[d], s.id_of(c.stream[f][d].canonical)) << s.name << " frame " << f << " raw " << c.stream[f][d].raw;
        ASSERT_EQ(s.total(), static_cast<std::int64_t>(people.size())) << s.name << " frame " << f;
        if (f >= c.counted_from) most[i] = std::max(most[i], s.tracks_kept());
      }
    }
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      EXPECT_LE(static_cast<double>(most[i]), c.most_kept(subjects[i])) << subjects[i].name;
      EXPECT_GT(most[i], 0u) << subjects[i].name;
      EXPECT_EQ(subjects[i].aliases(), c.aliases ? c.aliases : subjects[0].aliases()) << subjects[i].name;
    }
  }
}

// The family's index of canonical ids names each track kept at its place and nothing else, as
// tracks are dropped, take a dropped one's place and come back (an id unequal to itself, NaN,
// is never named: it could not be found again).
TEST(LongStream, FamilyIndexNamesTheTracksKept) {
  test_support::FixedClock clock(1000.0);
  usecases::LeakDetectionUseCase leak;
  leak.track_merge_time_window = 5.0;
  leak.track_merge_iou_threshold = 0.3;
  const Subject s = leak_subject(leak);
  const auto stream = churning_stream(1500);
  const Value nan(std::nan(""));
  for (std::size_t f = 0; f < stream.size(); ++f) {
    const double now = 1000.0 + static_cast<double>(f) / 10.0;
    List sightings;
    for (const Sighting& d : stream[f]) sightings.push_back(Value::list({d.raw, d.box}));
    sightings.push_back(Value::list({nan, box_at(5000, static_cast<double>(f % 100) * 30)}));
    s.frame(sightings, now);
    std::size_t named = 0;
    for (std::size_t pos = 0; pos < leak.canonical_tracks.size(); ++pos) {
      const Value& id = leak.canonical_tracks[pos].id;
      if (!(id == id)) continue;
      ++named;
      const auto it = leak.canonical_index.find(id);
      ASSERT_TRUE(it != leak.canonical_index.end() && it->second == pos) << "frame " << f << " track " << pos;
    }
    ASSERT_EQ(leak.canonical_index.size(), named) << "frame " << f;
  }
}
