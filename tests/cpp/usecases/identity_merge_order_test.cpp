// The flare and PPE identity merges find their candidates through an index and drop the tracks out
// of reach of their window; what they decide must stay what a plain scan of every canonical track
// in order decides: the best overlap, the first of equal ones winning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/gearcheck.hpp"
#include "orvane/usecases/stackglow.hpp"
#include "orvane/utils/box.hpp"

#include "../merge_stream.hpp"

using namespace orv;
using orv::test_support::Stream;

namespace {

// The merge as a scan of every track in order of registration. `best`: the PPE rule (the most
// overlapping track above 0.7, seen less than 2 s ago, corners as given, ids "ppe_N"); else the
// flare rule (the most overlapping track of those overlapping at least 0.05, seen at most 7 s ago,
// the first of equal ones; ids the raw ids).
struct PlainMerge {
  struct Track {
    Value id, box;
    double at;
  };
  bool best;
  std::vector<Track> tracks;
  Map aliases;

  static double ppe_iou(const Value& a, const Value& b) {
    const utils::Box x = *utils::read_box(a), y = *utils::read_box(b);
    const double inter = std::max(0.0, std::min(x.x2, y.x2) - std::max(x.x1, y.x1)) *
                         std::max(0.0, std::min(x.y2, y.y2) - std::max(x.y1, y.y1));
    const double uni = (x.x2 - x.x1) * (x.y2 - x.y1) + (y.x2 - y.x1) * (y.y2 - y.y1) - inter;
    return uni == 0.0 ? 0.0 : inter / uni;
  }

  Value merge(const Value& raw, const Value& box, const Map* held, double now) {
    if (raw.is_null() || box.is_null()) return raw;
    const bool readable = utils::read_box(box).has_value();
    if (const Value* c = aliases.find(raw)) {
      if (readable)
        for (Track& t : tracks)
          if (t.id == *c) {
            t.box = box;
            t.at = now;
          }
      return *c;
    }
    if (!readable) return raw;
    Track* hit = nullptr;
    double hit_iou = 0.0;
    for (Track& t : tracks) {
      if (held && held->contains(t.id)) continue;
      if (best) {
        if (!(pipeline::clock_gap(now, t.at) < 2.0)) continue;
        const double iou = ppe_iou(box, t.box);
        if (iou > 0.7 && iou > hit_iou) {
          hit = &t;
          hit_iou = iou;
        }
      } else if (!(pipeline::clock_gap(now, t.at) > 7.0)) {
        const double iou = utils::compute_iou(box, t.box);
        if (iou >= 0.05 && (!hit || iou > hit_iou)) {
          hit = &t;
          hit_iou = iou;
        }
      }
    }
    if (hit) {
      aliases.set(raw, hit->id);
      hit->box = box;
      hit->at = now;
      return hit->id;
    }
    const Value id = best ? Value("ppe_" + std::to_string(tracks.size())) : raw;
    aliases.set(raw, id);
    tracks.push_back({id, box, now});
    return id;
  }
};

template <class UseCase>
void agrees_with_a_plain_scan(UseCase& uc, bool best, std::uint64_t seed) {
  Stream s(seed);
  PlainMerge plain{best, {}, {}};
  std::int64_t next = 1;
  // The stream's clock never falls more than one window behind the latest time it showed.
  const double window = best ? 2.0 : 7.0;
  double now = 1000.0, latest = now;
  Map held;
  List recent;  // boxes seen lately: copies of them overlap fully, and equal overlaps tie
  for (int i = 0; i < 3000; ++i) {
    if (s.chance(0.1)) held.clear();
    const Value raw = s.raw(next);
    Value box = s.box();
    if (!recent.empty() && s.chance(0.3))
      box = recent[std::uniform_int_distribution<std::size_t>(0, recent.size() - 1)(s.rnd)];
    recent.push_back(box);
    if (recent.size() > 20) recent.erase(recent.begin());
    const Value expected = plain.merge(raw, box, &held, now);
    ASSERT_EQ(uc._merge_or_register_track(raw, box, &held, now), expected) << "seed " << seed << " call " << i;
    if (expected.hashable()) held.set(expected, Value(true));
    latest = std::max(latest, now);
    now = std::max(s.step(now), latest - window);
  }
  // The tracks kept are those within reach of the window (twice the window), in order.
  const Value tracks = uc._tracks.tracks_value();
  const Map& kept = tracks.as_map();
  std::size_t i = 0;
  for (const PlainMerge::Track& t : plain.tracks) {
    const Value* rec = kept.find(t.id);
    if (pipeline::clock_gap(now, t.at) > 2.0 * window) {
      if (rec) {
        EXPECT_EQ(rec->as_map().at("last_update").as_real(), t.at);
      }
      continue;
    }
    ASSERT_TRUE(rec) << fmt::repr(t.id);
    EXPECT_EQ(rec->as_map().at("last_update").as_real(), t.at);
    while (i < kept.size() && kept.at_index(i).first != t.id) ++i;
    ASSERT_LT(i, kept.size()) << "out of order: " << fmt::repr(t.id);
  }
  EXPECT_LT(kept.size(), plain.tracks.size());  // tracks out of reach were dropped
}

}  // namespace

TEST(IdentityMergeOrder, FlareAgreesWithAPlainScan) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    usecases::FlareAnalysisUseCase uc;
    agrees_with_a_plain_scan(uc, false, seed);
    // After a reset the index starts again.
    uc.reset_flare_tracking();
    agrees_with_a_plain_scan(uc, false, seed + 100);
  }
}

TEST(IdentityMergeOrder, PpeAgreesWithAPlainScan) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    usecases::PPEComplianceUseCase uc;
    agrees_with_a_plain_scan(uc, true, seed);
    uc.reset_violation_tracking();
    agrees_with_a_plain_scan(uc, true, seed + 100);
  }
}
