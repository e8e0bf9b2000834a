#include "orvane/tracker/advanced_tracker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "orvane/core/errors.hpp"

namespace orv::tracker {
namespace {

Value det(double x1, double y1, double x2, double y2, double conf = 0.9,
          const char* category = "person") {
  return Value::map({{"category", category},
                     {"confidence", conf},
                     {"bounding_box", Value::map({{"xmin", x1}, {"ymin", y1}, {"xmax", x2}, {"ymax", y2}})}});
}

// Track identity of each output detection; 0 for null.
std::vector<std::int64_t> ids(const List& out) {
  std::vector<std::int64_t> r;
  for (const Value& d : out) {
    const Value* t = d.find("track_id");
    EXPECT_NE(t, nullptr);
    r.push_back(t != nullptr && t->is_int() ? t->as_int() : 0);
  }
  return r;
}

TrackerConfig low_thresholds() {
  TrackerConfig c;
  c.track_high_thresh = 0.3;
  c.track_low_thresh = 0.15;
  c.new_track_thresh = 0.3;
  return c;
}

// Two objects on crossing paths, fed in alternating order; the identity of each must hold.
TEST(AdvancedTracker, CrossingObjectsKeepTheirIdentities) {
  struct Case {
    const char* name;
    double y_a, y_b;
  };
  for (const Case& cs : {Case{"offset rows", 100, 130}, Case{"same row", 100, 100}}) {
    AdvancedTracker t;
    std::int64_t id_a = 0, id_b = 0;
    for (int f = 0; f < 50; ++f) {
      const double xa = 10 + 8.0 * f, xb = 410 - 8.0 * f;
      Value a = det(xa, cs.y_a, xa + 40, cs.y_a + 80, 0.9);
      Value b = det(xb, cs.y_b, xb + 40, cs.y_b + 80, 0.85);
      const bool swap = f % 2 == 1;
      List out = t.update(swap ? List{b, a} : List{a, b});
      auto r = ids(out);
      const std::int64_t ga = swap ? r[1] : r[0], gb = swap ? r[0] : r[1];
      if (f == 0) {
        id_a = ga;
        id_b = gb;
        ASSERT_NE(id_a, 0);
        ASSERT_NE(id_b, 0);
        ASSERT_NE(id_a, id_b);
      }
      ASSERT_EQ(ga, id_a) << cs.name << " frame " << f;
      ASSERT_EQ(gb, id_b) << cs.name << " frame " << f;
    }
  }
}

// One object hidden for a few frames (and a frame with no detections at all) comes back
// under its identity; a steady neighbour is not disturbed.
TEST(AdvancedTracker, OcclusionAndMissedFrameKeepIdentity) {
  for (int gap : {1, 4, 8}) {
    AdvancedTracker t;
    std::int64_t moving = 0, still = 0;
    for (int f = 0; f < 40; ++f) {
      const double x = 20 + 6.0 * f;
      List frame;
      const bool hidden = f >= 15 && f < 15 + gap;
      if (!hidden) frame.push_back(det(x, 50, x + 50, 150));
      if (f != 30) frame.push_back(det(500, 300, 560, 420, 0.8));  // frame 30: nothing at all
      if (f == 30 && !hidden) frame.clear();
      auto r = ids(t.update(frame));
      if (f == 0) {
        moving = r[0];
        still = r[1];
        continue;
      }
      if (f == 30) {
        EXPECT_TRUE(r.empty());
        continue;
      }
      if (hidden) {
        ASSERT_EQ(r, std::vector<std::int64_t>{still}) << "gap " << gap << " frame " << f;
      } else {
        ASSERT_EQ(r, (std::vector<std::int64_t>{moving, still})) << "gap " << gap << " frame " << f;
      }
    }
  }
}

TEST(AdvancedTracker, JitteredBoxesGiveOneIdentityPerObject) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> n(-4.0, 4.0);
  std::uniform_real_distribution<double> c(0.35, 0.95);
  AdvancedTracker t(low_thresholds());
  std::vector<std::int64_t> first;
  std::set<std::int64_t> seen;
  for (int f = 0; f < 120; ++f) {
    List frame;
    for (int k = 4; k >= 0; --k) {  // widths from 40 to 320, listed right to left
      const double x = 400.0 * k + 2.0 * f, y = 80.0 + 30.0 * k, w = 40.0 + 70.0 * k;
      frame.push_back(det(x + n(rng), y + n(rng), x + w + n(rng), y + 120 + n(rng), c(rng)));
    }
    auto r = ids(t.update(frame));
    seen.insert(r.begin(), r.end());
    if (f == 0) first = r;
    ASSERT_EQ(r, first) << "frame " << f;
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(AdvancedTracker, WeakDetectionsContinueTracksButFoundNone) {
  AdvancedTracker t;  // high 0.3, low 0.1, new 0.5
  auto r = ids(t.update(List{det(0, 0, 50, 100, 0.9), det(300, 0, 350, 100, 0.4)}));
  EXPECT_EQ(r, (std::vector<std::int64_t>{1, 0}));  // 0.4: below the founding threshold
  for (int f = 1; f < 6; ++f) {  // the followed object dips to 0.3, then below the floor
    const double conf = f < 4 ? 0.3 : 0.05;
    r = ids(t.update(List{det(3.0 * f, 0, 50 + 3.0 * f, 100, conf), det(300, 0, 350, 100, 0.4)}));
    EXPECT_EQ(r, (std::vector<std::int64_t>{f < 4 ? 1 : 0, 0})) << "frame " << f;
  }
  r = ids(t.update(List{det(18, 0, 68, 100, 0.9)}));  // confident again: the lost track is found
  EXPECT_EQ(r, std::vector<std::int64_t>{1});
}

// The second stage pairs a track whose confident detection fell short of the first stage's
// limit (IoU 0.6 x confidence 0.32), and a track that overlaps only a weak detection, while
// a track that overlaps nothing stays unmatched.
TEST(AdvancedTracker, SecondStagePairsWhatTheFirstLeft) {
  struct Case {
    const char* name;
    List second;
    std::vector<std::int64_t> want;
  };
  const Case cases[] = {
      {"confident below the first limit", List{det(25, 0, 125, 100, 0.32)}, {1}},
      {"weak beside a confident one", List{det(0, 0, 100, 100), det(500, 0, 600, 100, 0.2)}, {1, 2}},
      {"weak, the confident one far off", List{det(1000, 0, 1100, 100), det(500, 0, 600, 100, 0.2)}, {0, 2}},
  };
  for (const Case& c : cases) {
    AdvancedTracker t;
    EXPECT_EQ(ids(t.update(List{det(0, 0, 100, 100), det(500, 0, 600, 100)})), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ids(t.update(c.second)), c.want) << c.name;
  }
}

TEST(AdvancedTracker, NewObjectsAreConfirmedOnTheirSecondSighting) {
  AdvancedTracker t(low_thresholds());
  EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40)})), std::vector<std::int64_t>{1});
  // A one-frame flicker never gets an identity and uses none up.
  EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40), det(500, 500, 540, 540)})),
            (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40), det(200, 0, 240, 40)})),
            (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40), det(202, 1, 242, 41)})),
            (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids(t.update(List{det(203, 1, 243, 41), det(0, 0, 40, 40)})),
            (std::vector<std::int64_t>{2, 1}));
}

// The handle of each detection's track on the latest frame (0 for none).
std::vector<std::int64_t> foundings(const AdvancedTracker& t, std::size_t n) {
  std::vector<std::int64_t> out(n, 0);
  for (const Track& tr : t.tracks())
    if (tr.det >= 0) out[static_cast<std::size_t>(tr.det)] = tr.founding;
  return out;
}

TEST(AdvancedTracker, TracksKeepTheirFoundingNumberFromTheFirstSighting) {
  AdvancedTracker t(low_thresholds());
  t.update(List{det(0, 0, 40, 40)});
  EXPECT_EQ(foundings(t, 1), std::vector<std::int64_t>{1});
  // A newcomer has its number while tentative, and keeps it once confirmed.
  EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40), det(200, 0, 240, 40)})), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(foundings(t, 2), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids(t.update(List{det(202, 1, 242, 41), det(0, 0, 40, 40)})), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(foundings(t, 2), (std::vector<std::int64_t>{2, 1}));
  // Numbers are never given twice, not even after a reset.
  t.reset();
  t.update(List{det(0, 0, 40, 40)});
  EXPECT_EQ(foundings(t, 1), std::vector<std::int64_t>{3});
}

// A person walking behind a standing group scores low while partly hidden and drops out for a
// few frames; the identity holds through the crossing and nobody else's changes.
TEST(AdvancedTracker, PartlyHiddenPersonKeepsIdentityThroughACrowd) {
  for (double hidden_conf : {0.45, 0.35}) {
    AdvancedTracker t;
    std::int64_t walker = 0;
    std::vector<std::int64_t> group;
    for (int f = 0; f < 60; ++f) {
      const double x = 20 + 5.0 * f;
      List frame;
      for (int k = 0; k < 3; ++k) frame.push_back(det(130 + 45.0 * k, 110, 170 + 45.0 * k, 200, 0.9));
      const bool behind = x + 40 > 130 && x < 260;
      const bool gone = f >= 28 && f < 31;
      if (!gone) frame.push_back(det(x, 100, x + 40, 180, behind ? hidden_conf : 0.85));
      auto r = ids(t.update(frame));
      if (f == 0) {
        group.assign(r.begin(), r.begin() + 3);
        walker = r[3];
        ASSERT_NE(walker, 0);
        continue;
      }
      ASSERT_EQ(std::vector<std::int64_t>(r.begin(), r.begin() + 3), group) << hidden_conf << " frame " << f;
      if (!gone) {
        ASSERT_EQ(r[3], walker) << hidden_conf << " frame " << f;
      }
    }
  }
}

// A weak detection founds a track only when a surer one partly covers it (a person behind
// another), and then needs more sightings than a sure one: the confidences of its consecutive
// sightings must add up to confirm_score.
TEST(AdvancedTracker, WeakNewcomersAreConfirmedOnlyWhenPartlyHidden) {
  struct Case {
    const char* name;
    double conf;
    bool covered;
    int confirmed_on;  // sighting that brings the identity; 0 for never
  };
  const Case cases[] = {
      {"sure", 0.9, false, 2},
      {"sure, covered", 0.9, true, 2},
      {"at the founding threshold", 0.5, false, 3},
      {"weak, covered", 0.4, true, 3},
      {"weakest, covered", 0.3, true, 4},
      {"weak, alone", 0.4, false, 0},
  };
  for (const Case& c : cases) {
    AdvancedTracker t;
    t.update(List{det(0, 0, 40, 80)});  // past the first frame, which confirms at once
    for (int s = 1; s <= 8; ++s) {
      List frame{det(0, 0, 40, 80)};
      if (c.covered) frame.push_back(det(500, 100, 540, 180, 0.9));  // in front
      frame.push_back(det(520 + s, 90, 560 + s, 170, c.conf));
      auto r = ids(t.update(frame));
      const bool expect = c.confirmed_on != 0 && s >= c.confirmed_on;
      ASSERT_EQ(r.back() != 0, expect) << c.name << " sighting " << s;
    }
  }
}

// Weak boxes on one spot (a detector without non-maximum suppression) found tracks only when a
// surer box on the same spot covers them, wherever it stands among them; then each gets one.
TEST(AdvancedTracker, IdenticalWeakBoxesFoundTracksOnlyUnderASurerCopy) {
  enum class Surer { kNone, kFirst, kLast };
  struct Case {
    int weak;
    Surer surer;
  };
  const Case cases[] = {{1, Surer::kNone},  {6, Surer::kNone},  {1, Surer::kFirst},
                        {6, Surer::kFirst}, {1, Surer::kLast},  {6, Surer::kLast}};
  for (const Case& c : cases) {
    AdvancedTracker t;
    t.update(List{det(0, 0, 40, 80)});  // past the first frame, which confirms at once
    std::set<std::int64_t> got;
    for (int s = 1; s <= 8; ++s) {
      const double x = 520 + s;
      List frame{det(0, 0, 40, 80)};
      if (c.surer == Surer::kFirst) frame.push_back(det(x, 90, x + 40, 170, 0.9));
      for (int k = 0; k < c.weak; ++k) frame.push_back(det(x, 90, x + 40, 170, 0.4));
      if (c.surer == Surer::kLast) frame.push_back(det(x, 90, x + 40, 170, 0.9));
      const auto r = ids(t.update(frame));
      got = std::set<std::int64_t>(r.begin() + 1, r.end());
    }
    got.erase(0);
    const std::size_t want = c.surer == Surer::kNone ? 0 : c.weak + 1;
    EXPECT_EQ(got.size(), want) << c.weak << " weak boxes, surer " << static_cast<int>(c.surer);
  }
}

// Detections that come and go at a fixed spot never hold together long enough to be
// confirmed; a steady object at the same confidence is.
TEST(AdvancedTracker, RecurringFalseDetectionsNeverBecomeATrack) {
  struct Case {
    const char* name;
    double conf;
    std::vector<bool> pattern;  // repeated: detection present or not
    bool tracked;
  };
  const Case cases[] = {
      {"every other frame", 0.6, {true, false}, false},
      {"two frames of three", 0.55, {true, true, false}, false},
      {"weak, three frames of four", 0.45, {true, true, true, false}, false},
      {"every frame", 0.55, {true}, true},
      {"two frames of three, sure", 0.7, {true, true, false}, true},
  };
  for (const Case& c : cases) {
    AdvancedTracker t;
    std::set<std::int64_t> seen;
    t.update(List{det(0, 0, 40, 80)});  // past the first frame, which confirms at once
    for (int f = 0; f < 200; ++f) {
      List frame{det(0, 0, 40, 80)};
      if (c.pattern[f % c.pattern.size()]) frame.push_back(det(600, 300, 650, 420, c.conf));
      auto r = ids(t.update(frame));
      if (r.size() == 2 && r[1] != 0) seen.insert(r[1]);
    }
    EXPECT_EQ(seen.size(), c.tracked ? 1u : 0u) << c.name;
  }
}

// A person who stops while hidden is found again although the prediction walked on.
// A detector without non-maximum suppression: many identical boxes, with a few others among them
// (one on the same left edge, listed amid the copies). Every box keeps an identity of its own from
// frame to frame, the lone ones theirs.
TEST(AdvancedTracker, IdenticalBoxesEachKeepAnIdentity) {
  for (const int copies : {2, 7, 300}) {
    AdvancedTracker t;
    std::set<std::int64_t> first;
    std::int64_t lone = 0, other = 0, below = 0;
    const int mid = 1 + copies / 2;  // index of the box below the copies
    for (int f = 0; f < 12; ++f) {
      List frame;
      frame.push_back(det(600 + f, 50, 640 + f, 130, 0.8));
      for (int k = 0; k < copies; ++k) {
        if (k == copies / 2) frame.push_back(det(100 + 2 * f, 300, 140 + 2 * f, 390, 0.9));
        frame.push_back(det(100 + 2 * f, 100, 140 + 2 * f, 180, 0.9));
      }
      frame.push_back(det(300, 400 - f, 340, 480 - f, 0.7));
      const auto r = ids(t.update(frame));
      std::set<std::int64_t> same(r.begin() + 1, r.end() - 1);
      same.erase(r[mid]);
      ASSERT_EQ(same.size(), static_cast<std::size_t>(copies)) << copies << " copies, frame " << f;
      ASSERT_EQ(same.count(0), 0u);
      if (f == 0) {
        first = same;
        lone = r.front();
        other = r.back();
        below = r[mid];
      }
      EXPECT_EQ(same, first) << copies << " copies, frame " << f;
      EXPECT_EQ(r.front(), lone);
      EXPECT_EQ(r.back(), other);
      EXPECT_EQ(r[mid], below);
      EXPECT_NE(below, 0);
    }
  }
}

TEST(AdvancedTracker, LostTrackIsFoundWhereItStopped) {
  for (double margin : {0.0, TrackerConfig{}.lost_margin}) {
    TrackerConfig c;
    c.lost_margin = margin;
    AdvancedTracker t(c);
    std::int64_t id = 0;
    for (int f = 0; f < 30; ++f) id = ids(t.update(List{det(100 + 1.5 * f, 100, 140 + 1.5 * f, 180)}))[0];
    for (int f = 0; f < 20; ++f) t.update(List{});
    // Back at the spot where it stopped, 30 pixels short of where the track predicts it.
    auto r = ids(t.update(List{det(145, 100, 185, 180)}));
    EXPECT_EQ(r[0] == id, margin > 0.0) << "margin " << margin;
  }
}

// A crowd of small boxes and huge ones (looked through apart, from one to a crowd of them): every
// box keeps its identity, a lost small box is found again, and a weak newcomer is confirmed under
// a huge surer box as under any other, never alone.
TEST(AdvancedTracker, HugeBoxesInACrowdKeepTheirIdentities) {
  for (int huge : {1, 3, 65, 200}) {
    AdvancedTracker t;
    std::vector<std::int64_t> first;
    for (int f = 0; f < 8; ++f) {
      List frame;
      for (int i = 0; i < 300; ++i) {
        if (i == 7 && (f == 3 || f == 4)) continue;  // missed for two frames
        const double x = 60.0 * (i % 30) + 2 * f, y = 40.0 * (i / 30);
        frame.push_back(det(x, y, x + 30, y + 20));
      }
      for (int k = 0; k < huge; ++k) {
        const double x = 1e6 * (k + 1) + 50 * f;
        frame.push_back(det(x, -5e4, x + 1e5, 5e4));
      }
      const std::size_t weak = frame.size();
      if (f > 0) {
        frame.push_back(det(1e6 + 500 + f, 0, 1e6 + 540 + f, 80, 0.4));  // under the first huge box
        frame.push_back(det(-900 + f, 0, -860 + f, 80, 0.4));              // alone
      }
      auto r = ids(t.update(frame));
      if (f == 0) first.assign(r.begin(), r.end());
      if (f == 5 || f == 7) {
        EXPECT_EQ(std::vector<std::int64_t>(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(weak)), first)
            << huge << " frame " << f;
      }
      if (f >= 3) {
        EXPECT_NE(r[weak], 0) << huge << " frame " << f;
        EXPECT_EQ(r[weak + 1], 0) << huge << " frame " << f;
      }
    }
  }
}

TEST(AdvancedTracker, LostTracksExpireAfterTheBuffer) {
  TrackerConfig c;
  c.track_buffer = 5;
  for (int gap : {5, 6}) {
    AdvancedTracker t(c);
    EXPECT_EQ(ids(t.update(List{det(0, 0, 40, 40)})), std::vector<std::int64_t>{1});
    for (int f = 0; f < gap; ++f) t.update(List{});
    // Within the buffer the old identity returns; past it a new track must be confirmed.
    auto r = ids(t.update(List{det(1, 0, 41, 40)}));
    EXPECT_EQ(r, std::vector<std::int64_t>{gap <= 5 ? 1 : 0}) << "gap " << gap;
    r = ids(t.update(List{det(1, 0, 41, 40)}));
    EXPECT_EQ(r, std::vector<std::int64_t>{gap <= 5 ? 1 : 2}) << "gap " << gap;
  }
}

TEST(AdvancedTracker, ResetClearsStateAndRestartsIdentities) {
  AdvancedTracker t;
  for (int f = 0; f < 3; ++f) t.update(List{det(0, 0, 40, 40), det(100, 0, 140, 40)});
  t.update(List{det(300, 300, 340, 340)});
  ASSERT_FALSE(t.tracks().empty());
  t.reset();
  EXPECT_TRUE(t.tracks().empty());
  EXPECT_EQ(t.frame_count(), 0);
  // A fresh start: the first frame confirms at once and numbering begins at 1 again.
  EXPECT_EQ(ids(t.update(List{det(100, 0, 140, 40), det(0, 0, 40, 40)})),
            (std::vector<std::int64_t>{1, 2}));
}

TEST(AdvancedTracker, OutputKeepsEveryInputKeyAndLeavesInputAlone) {
  AdvancedTracker t;
  Value a = Value::map({{"track_id", "model-7"},
                        {"category", "car"},
                        {"confidence", 0.8},
                        {"bbox", Value::list({10, 10, 50, 40})},
                        {"masks", Value::list({1, 2})},
                        {"frame_id", 3}});
  Value b = Value::map({{"category", "car"}, {"bounding_box", Value()}, {"bbox", Value::list({0, 0, 9, 9})}});
  const Value a_before = a, b_before = b;
  List out = t.update(List{a, b});
  ASSERT_EQ(out.size(), 2u);
  // Same keys in the same order; "track_id" replaced where it stood, added at the end otherwise.
  const Map& oa = out[0].as_map();
  ASSERT_EQ(oa.size(), 6u);
  EXPECT_EQ(oa.at_index(0).first, Value("track_id"));
  EXPECT_EQ(oa.at_index(0).second, Value(1));
  for (std::size_t k = 1; k < 6; ++k) {
    EXPECT_EQ(oa.at_index(k).first, a.as_map().at_index(k).first);
    EXPECT_EQ(oa.at_index(k).second, a.as_map().at_index(k).second);
  }
  // A present "bounding_box" decides even when null: no box, so no track.
  const Map& ob = out[1].as_map();
  ASSERT_EQ(ob.size(), 4u);
  EXPECT_EQ(ob.at_index(3).first, Value("track_id"));
  EXPECT_TRUE(ob.at_index(3).second.is_null());
  EXPECT_EQ(a, a_before);
  EXPECT_EQ(b, b_before);
  EXPECT_EQ(a.as_map().at("track_id"), Value("model-7"));
}

TEST(AdvancedTracker, BoxForms) {
  auto xywh = [](double x, double y, double w, double h) {
    return Value::map({{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  };
  struct Case {
    const char* name;
    Value box;
    bool tracked;
  };
  const std::vector<Case> cases = {
      {"corners", Value::map({{"xmin", 100}, {"ymin", 50}, {"xmax", 140}, {"ymax", 130}}), true},
      {"points", Value::map({{"x1", 100.0}, {"y1", 50.0}, {"x2", 140.0}, {"y2", 130.0}}), true},
      {"origin and size", xywh(100, 50, 40, 80), true},
      {"list", Value::list({100, 50, 140, 130}), true},
      {"tuple", Value::tuple({100, 50, 140, 130}), true},
      {"swapped corners", Value::list({140, 130, 100, 50}), true},
      {"missing key", Value::map({{"xmin", 100}, {"ymin", 50}, {"xmax", 140}}), false},
      {"text coordinate", Value::list({100, 50, "140", 130}), false},
      {"three numbers", Value::list({100, 50, 140}), false},
      {"not finite", Value::list({100, 50, std::nan(""), 130}), false},
      {"no area", Value::list({100, 50, 100, 130}), false},
      {"null", Value(), false},
      {"text", Value("100,50,140,130"), false},
  };
  for (const Case& c : cases) {
    AdvancedTracker t;
    // Frame 1 founds the reference track from a corner box; the same place in each form
    // must continue it (x/y/width/height read as corners (x, y), (x + width, y + height)).
    t.update(List{det(100, 50, 140, 130)});
    Value d = Value::map({{"confidence", 0.9}, {"bbox", c.box}});
    auto r = ids(t.update(List{d}));
    EXPECT_EQ(r, std::vector<std::int64_t>{c.tracked ? 1 : 0}) << c.name;
  }
}

TEST(AdvancedTracker, BadInputFailsAndChangesNothing) {
  AdvancedTracker t;
  t.update(List{det(0, 0, 40, 40)});
  const auto frames = t.frame_count();
  const auto tracks = t.tracks().size();
  struct Case {
    Value input;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Value::map({{"a", 1}}), "detections must be a list of detection maps, got dict"},
      {Value::list({det(0, 0, 40, 40), Value(3)}), "detection 1 is not a dict: got int 3; a detection is a dict"},
      {Value::list({Value::map({{"confidence", "high"}, {"bbox", Value::list({0, 0, 4, 4})}})}),
       "detection confidence must be a number, got str"},
  };
  for (const Case& c : cases) {
    try {
      t.update(c.input);
      ADD_FAILURE() << c.message;
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), "TypeError");
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();  // the message or its start
    }
    EXPECT_EQ(t.frame_count(), frames);
    EXPECT_EQ(t.tracks().size(), tracks);
  }
  // A detection without a confidence is taken as certain; the track goes on.
  Value no_conf = Value::map({{"bbox", Value::list({1, 0, 41, 40})}});
  EXPECT_EQ(ids(t.update(List{no_conf})), std::vector<std::int64_t>{1});
}

TEST(TrackerConfig, RejectsUnusableSettings) {
  TrackerConfig c;
  EXPECT_NO_THROW(c.validate());
  c.track_buffer = -1;
  EXPECT_THROW(c.validate(), HostError);
  c = TrackerConfig{};
  c.track_high_thresh = std::nan("");
  EXPECT_THROW(AdvancedTracker{c}, HostError);
  c = TrackerConfig{};
  c.lost_margin = -0.1;
  EXPECT_THROW(c.validate(), HostError);
  c = TrackerConfig{};
  c.confirm_score = std::nan("");
  EXPECT_THROW(c.validate(), HostError);
}

TEST(BoxKalman, FollowsConstantVelocity) {
  KalmanState s;
  BoxKalman::initiate(s, {100, 100, 40, 80});
  for (int f = 1; f <= 30; ++f) {
    BoxKalman::predict(s, false);
    BoxKalman::update(s, {100 + 7.0 * f, 100 - 3.0 * f, 40 + 0.5 * f, 80 + 1.0 * f});
  }
  BoxKalman::predict(s, false);
  EXPECT_NEAR(s.mean[0], 100 + 7.0 * 31, 0.5);
  EXPECT_NEAR(s.mean[1], 100 - 3.0 * 31, 0.5);
  EXPECT_NEAR(s.mean[2], 40 + 0.5 * 31, 0.5);
  EXPECT_NEAR(s.mean[3], 80 + 1.0 * 31, 0.5);
  EXPECT_NEAR(s.mean[4], 7.0, 0.2);
  EXPECT_NEAR(s.mean[5], -3.0, 0.2);
}

}  // namespace
}  // namespace orv::tracker
