#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/tracker_ids.hpp"

#include "../support.hpp"

using namespace orv;
using test_support::box;

namespace {

Value untracked(double x, double conf = 0.9) {
  return Value::map({{"category", "person"}, {"confidence", conf}, {"bounding_box", box(x, 100, x + 40, 200)}});
}

const Value* id_of(const List& frame, std::size_t i) { return frame[i].find("track_id"); }

}  // namespace

TEST(StreamIdentities, UntrackedFramesGetIdentitiesThatFollowTheirObjects) {
  pipeline::StreamIdentities stream;
  // An empty first frame starts no tracker.
  List empty;
  EXPECT_FALSE(stream.frame(empty, Value(0.5), true));
  List caller{untracked(10), untracked(300)};
  List frame = caller;
  ASSERT_TRUE(stream.frame(frame, Value(0.5), true));
  // The first frame confirms at once; the caller's maps are left as they were.
  ASSERT_TRUE(id_of(frame, 0) && id_of(frame, 1));
  EXPECT_NE(*id_of(frame, 0), *id_of(frame, 1));
  EXPECT_FALSE(caller[0].find("track_id"));
  const Value first = *id_of(frame, 0), second = *id_of(frame, 1);
  // The same objects listed the other way round keep their identities.
  List next{untracked(302), untracked(12)};
  ASSERT_TRUE(stream.frame(next, Value(0.5), true));
  EXPECT_EQ(*id_of(next, 0), second);
  EXPECT_EQ(*id_of(next, 1), first);
  // An empty frame reaches a tracker in use; so does a frame whose ids are null (none), given as
  // a list value.
  List none;
  EXPECT_TRUE(stream.frame(none, Value(0.5), true));
  Value nulled = untracked(14);
  nulled.mut_map().set("track_id", Value());
  Value list(List{nulled});
  EXPECT_TRUE(stream.frame(list, Value(0.5), true));
  EXPECT_EQ(*list.as_list()[0].find("track_id"), first);
  EXPECT_FALSE(stream.caller_ids());
}

TEST(StreamIdentities, IdentitiesStayRightWhileTrackNumbersPassAFrameManyTimes) {
  // One object in view throughout, ten new ones a frame, each seen on two frames at a place of its
  // own: hundreds of track numbers, far more than a frame holds.
  pipeline::StreamIdentities stream;
  std::map<std::pair<int, int>, Value> identity;  // (first frame, k) -> its identity
  std::set<std::string> texts;
  for (int f = 0; f < 40; ++f) {
    List frame{untracked(10)};
    std::vector<std::pair<int, int>> who{{-1, 0}};
    for (int born = f - 1; born <= f; ++born)
      for (int k = 0; born >= 0 && k < 10; ++k) {
        const double x = 100 + 60 * k, y = 300 + 200 * born;
        frame.push_back(Value::map({{"category", "person"}, {"confidence", 0.9},
                                    {"bounding_box", box(x, y, x + 40, y + 100)}}));
        who.emplace_back(born, k);
      }
    ASSERT_TRUE(stream.frame(frame, Value(0.5), true));
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const Value* id = id_of(frame, i);
      if (!id) continue;
      auto [at, fresh] = identity.emplace(who[i], *id);
      if (fresh) {
        EXPECT_TRUE(texts.insert(fmt::str(*id)).second) << "frame " << f << ": " << fmt::str(*id) << " given twice";
      } else {
        EXPECT_EQ(*id, at->second) << "frame " << f << ", object " << i;
      }
    }
  }
  EXPECT_GT(identity.size(), 300u);
}

TEST(StreamIdentities, SettingsFollowTheConfidenceThresholdAndABadFrameChangesNothing) {
  const tracker::TrackerConfig t = pipeline::tracker_settings(Value(0.3));
  EXPECT_DOUBLE_EQ(t.track_high_thresh, 0.3);
  EXPECT_DOUBLE_EQ(t.new_track_thresh, 0.3);
  EXPECT_DOUBLE_EQ(t.track_low_thresh, 0.15);
  EXPECT_DOUBLE_EQ(pipeline::tracker_settings(Value(0.06)).track_low_thresh, 0.05);
  EXPECT_DOUBLE_EQ(pipeline::tracker_settings(Value()).new_track_thresh, tracker::TrackerConfig{}.new_track_thresh);
  // A frame that is not a list of detection maps fails and changes nothing.
  pipeline::StreamIdentities stream;
  List bad{untracked(10), Value(3)};
  EXPECT_THROW(stream.frame(bad, Value(0.5), true), HostError);
  EXPECT_EQ(bad[1], Value(3));
  EXPECT_FALSE(bad[0].find("track_id"));
  List frame{untracked(10)};
  ASSERT_TRUE(stream.frame(frame, Value(0.5), true));
  EXPECT_EQ(*id_of(frame, 0), pipeline::StreamIdentities::library_id(1));
}

namespace {

Value with_id(double x, Value id) {
  Value d = untracked(x);
  d.mut_map().set("track_id", std::move(id));
  return d;
}

}  // namespace

TEST(StreamIdentities, ACallersStreamKeepsItsIdsAndFramesWithoutThemReachNoTracker) {
  pipeline::StreamIdentities stream;
  List first{with_id(10, Value(1)), with_id(300, Value(2))};
  EXPECT_FALSE(stream.frame(first, Value(0.5), true));
  EXPECT_TRUE(stream.caller_ids());
  // Unconfirmed sightings or a dropped id: the detections stay without one.
  List dropped{untracked(500), untracked(700)};
  EXPECT_FALSE(stream.frame(dropped, Value(0.5), true));
  EXPECT_FALSE(dropped[0].find("track_id") || dropped[1].find("track_id"));
  // A frame without ids first, tracking off: nothing is decided and nothing tracked; the caller's
  // ids are noted with tracking off too.
  pipeline::StreamIdentities off;
  List none{untracked(10)};
  EXPECT_FALSE(off.frame(none, Value(0.5), false));
  EXPECT_FALSE(off.caller_ids() || none[0].find("track_id"));
  List given{with_id(10, Value(4))};
  EXPECT_FALSE(off.frame(given, Value(0.5), false));
  EXPECT_TRUE(off.caller_ids());
  off.reset();
  EXPECT_FALSE(off.caller_ids());
}

TEST(StreamIdentities, TheLibrarysIdsNeverMeetTheCallersThatArriveLater) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1);
  // Shown as a text, equal to no value a caller sends, that text included.
  EXPECT_EQ(fmt::str(lib1), "auto-1");
  EXPECT_EQ(fmt::repr(lib1), "'auto-1'");
  for (const Value& caller : {Value("auto-1"), Value(1), Value(1.0), Value(true)}) {
    EXPECT_NE(lib1, caller) << fmt::repr(caller);
    pipeline::IdTable ids;
    ids.add(caller, 0);
    EXPECT_FALSE(ids.contains(lib1)) << fmt::repr(caller);
    EXPECT_TRUE(ids.insert(lib1, 1));
    EXPECT_EQ(ids.key_at(1), lib1);
    EXPECT_TRUE(identical(ids.key_at(0), caller));
  }
  EXPECT_EQ(lib1, pipeline::StreamIdentities::library_id(1));
  EXPECT_EQ(lib1.hash(), pipeline::StreamIdentities::library_id(1).hash());
  EXPECT_NE(lib1, pipeline::StreamIdentities::library_id(2));
  pipeline::IdList list;
  list.push_back(Value("auto-1"));
  list.push_back(lib1);
  EXPECT_TRUE(list[0].is_str());
  EXPECT_EQ(list[1], lib1);

  pipeline::StreamIdentities stream;
  List first{untracked(10), untracked(300)};
  ASSERT_TRUE(stream.frame(first, Value(0.5), true));
  ASSERT_TRUE(id_of(first, 0) && id_of(first, 1));
  EXPECT_EQ(*id_of(first, 0), lib1);
  EXPECT_EQ(*id_of(first, 1), pipeline::StreamIdentities::library_id(2));
  EXPECT_FALSE(stream.caller_ids());
  // The caller's ids arrive: the text "auto-1" far from everyone stays the caller's, shown apart
  // from the library's. The library's people seen without an id keep their identities until the
  // caller names them; no one else gets one from the library from then on.
  List given{with_id(900, Value("auto-1")), untracked(302)};
  EXPECT_FALSE(stream.frame(given, Value(0.5), true));
  EXPECT_EQ(*id_of(given, 0), Value("caller:auto-1"));
  EXPECT_TRUE(id_of(given, 0)->is_str());
  EXPECT_EQ(*id_of(given, 1), pipeline::StreamIdentities::library_id(2));
  List later{untracked(14), untracked(600)};
  EXPECT_FALSE(stream.frame(later, Value(0.5), true));
  EXPECT_EQ(*id_of(later, 0), lib1);
  EXPECT_FALSE(id_of(later, 1));
  // A new stream is tracked again, from the first identity.
  stream.reset();
  List again{untracked(10)};
  ASSERT_TRUE(stream.frame(again, Value(0.5), true));
  EXPECT_EQ(*id_of(again, 0), lib1);
}

TEST(StreamIdentities, TheCallersIdsTakeOverTheIdentitiesInViewByBestOverlap) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1), lib2 = pipeline::StreamIdentities::library_id(2);
  struct Case {
    const char* name;
    std::vector<std::pair<double, Value>> given;  // box x, caller id
    std::vector<Value> written;
  };
  // The library's identities: 1 at x 10, 2 at x 45 (boxes 40 wide, side by side, overlapping).
  const std::vector<Case> cases{
      {"each takes the one it overlaps most, whatever the ids' order",
       {{47, Value(1)}, {12, Value(2)}}, {lib2, lib1}},
      {"listed the other way round", {{12, Value(2)}, {47, Value(1)}}, {lib1, lib2}},
      {"one to one: the best pair first, the other takes what is left",
       {{30, Value(7)}, {28, Value(8)}}, {lib2, lib1}},
      {"no overlap: the caller's id stays", {{400, Value(5)}, {47, Value(6)}}, {Value(5), lib2}},
      {"a text id takes over as any other", {{11, Value("auto-2")}}, {lib1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::StreamIdentities stream;
    List first{untracked(10), untracked(45)};
    ASSERT_TRUE(stream.frame(first, Value(0.5), true));
    ASSERT_EQ(*id_of(first, 0), lib1);
    ASSERT_EQ(*id_of(first, 1), lib2);
    List given;
    for (const auto& [x, id] : c.given) given.push_back(with_id(x, id));
    const List caller = given;
    EXPECT_FALSE(stream.frame(given, Value(0.5), true));
    for (std::size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(*id_of(given, i), c.written[i]) << i;
    // The caller's maps are left as they were; later frames keep what was passed on.
    EXPECT_EQ(*id_of(caller, 0), c.given[0].second);
    Value later(List{with_id(200, c.given[0].second)});
    EXPECT_FALSE(stream.frame(later, Value(0.5), true));
    EXPECT_EQ(*later.as_list()[0].find("track_id"), c.written[0]);
  }
}

namespace {

// A person at x on frame f of a walk of `step` px a frame, with the caller's id (null: none).
Value walker(double x, int f, double step, Value id, double y = 100) {
  const double at = x + step * f;
  Value d = Value::map({{"category", "person"}, {"confidence", 0.9}, {"bounding_box", box(at, y, at + 40, y + 100)}});
  if (!id.is_null()) d.mut_map().set("track_id", std::move(id));
  return d;
}

}  // namespace

TEST(StreamIdentities, EachPersonsIdentityWaitsForTheCallerIdThatNamesThem) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1), lib2 = pipeline::StreamIdentities::library_id(2);
  // A walks from x 10 and B from x 200, 5 px a frame; the library tracks frames 0 and 1. Then the
  // caller's frames, each person with its id (null: seen without one) or missed; the last frame
  // is checked.
  struct Seen {
    char who;  // 'A', 'B', or 'C' for a newcomer at x 600
    Value id;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Seen>> frames;
    std::vector<Value> written;  // on the last frame, in its order
  };
  const Value none;
  const std::vector<Case> cases{
      {"seen without an id while waiting: still the library's identity", {{{'A', Value(7)}, {'B', none}}},
       {lib1, lib2}},
      {"named one at a time", {{{'A', Value(7)}, {'B', none}}, {{'A', Value(7)}, {'B', Value(8)}}}, {lib1, lib2}},
      {"listed the other way round", {{{'B', none}, {'A', Value(7)}}, {{'B', Value(8)}, {'A', Value(7)}}}, {lib2, lib1}},
      {"B missed on the switch frame", {{{'A', Value(7)}}, {{'A', Value(7)}, {'B', Value(8)}}}, {lib1, lib2}},
      {"B missed, then seen without an id, then named",
       {{{'A', Value(7)}}, {{'A', Value(7)}, {'B', none}}, {{'B', Value(8)}, {'A', Value(7)}}}, {lib2, lib1}},
      {"B named first", {{{'A', none}, {'B', Value(8)}}, {{'A', Value(7)}, {'B', Value(8)}}}, {lib1, lib2}},
      {"a newcomer's id stays its own", {{{'A', Value(7)}, {'C', Value(9)}}, {{'C', Value(9)}, {'B', Value(8)}}},
       {Value(9), lib2}},
      {"an id the caller gave someone else before takes none over",
       {{{'A', Value(7)}, {'C', Value(9)}}, {{'A', Value(7)}, {'B', Value(9)}}}, {lib1, Value(9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::StreamIdentities stream;
    for (int f = 0; f < 2; ++f) {
      List tracked{walker(10, f, 5, none), walker(200, f, 5, none)};
      ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
      ASSERT_EQ(*id_of(tracked, 0), lib1);
      ASSERT_EQ(*id_of(tracked, 1), lib2);
    }
    List frame;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      const int f = 2 + static_cast<int>(k);
      frame.clear();
      for (const Seen& s : c.frames[k])
        frame.push_back(walker(s.who == 'A' ? 10 : s.who == 'B' ? 200 : 600, f, 5, s.id));
      EXPECT_FALSE(stream.frame(frame, Value(0.5), true));
      EXPECT_TRUE(stream.caller_ids());
    }
    ASSERT_EQ(frame.size(), c.written.size());
    for (std::size_t i = 0; i < c.written.size(); ++i) {
      ASSERT_TRUE(id_of(frame, i)) << i;
      EXPECT_EQ(*id_of(frame, i), c.written[i]) << i;
    }
  }
}

TEST(StreamIdentities, SomeoneNotYetConfirmedAtTheSwitchWaitsToo) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1), lib2 = pipeline::StreamIdentities::library_id(2),
              lib3 = pipeline::StreamIdentities::library_id(3);
  // The library tracks A (x 10) on frames 0-2; B (from x 300, 10 px a frame to the left) is first
  // seen on frame 2, so that its track is not confirmed when the caller's ids start on frame 3.
  // Then the caller's frames, each person with its id (null: seen without one); C, at x 600, is
  // first seen on frame 3. The last frame is checked (null: no identity).
  struct Seen {
    char who;
    Value id;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Seen>> frames;
    std::vector<Value> written;
  };
  const Value none;
  const std::vector<Case> cases{
      {"seen without an id: the identity the library gives without the caller's ids",
       {{{'A', Value(7)}, {'B', none}}}, {lib1, lib2}},
      {"then named", {{{'A', Value(7)}, {'B', none}}, {{'A', Value(7)}, {'B', Value(8)}}}, {lib1, lib2}},
      {"named on the switch frame", {{{'B', Value(8)}, {'A', Value(7)}}}, {lib2, lib1}},
      {"someone first seen after the switch gets none",
       {{{'A', Value(7)}, {'B', none}, {'C', none}}, {{'A', Value(7)}, {'B', none}, {'C', none}}}, {lib1, lib2, none}},
      {"a caller's text that reads as the identity B would be given keeps it: B's passes over it",
       {{{'A', Value(7)}, {'B', Value(8)}, {'C', Value("auto-2")}}}, {lib1, lib3, Value("auto-2")}},
      {"a caller's text that reads as the identity B was given before is shown apart",
       {{{'A', Value(7)}, {'B', Value(8)}}, {{'A', Value(7)}, {'B', Value(8)}, {'C', Value("auto-2")}}},
       {lib1, lib2, Value("caller:auto-2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::StreamIdentities stream;
    for (int f = 0; f < 3; ++f) {
      List tracked{walker(10, f, 0, none)};
      if (f == 2) tracked.push_back(walker(300, f, -10, none));
      ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
      ASSERT_EQ(*id_of(tracked, 0), lib1);
      if (f == 2) {
        ASSERT_FALSE(id_of(tracked, 1));
      }
    }
    List frame;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      const int f = 3 + static_cast<int>(k);
      frame.clear();
      for (const Seen& s : c.frames[k])
        frame.push_back(s.who == 'A' ? walker(10, f, 0, s.id) : s.who == 'B' ? walker(300, f, -10, s.id)
                                                                             : walker(600, f, 0, s.id));
      EXPECT_FALSE(stream.frame(frame, Value(0.5), true));
    }
    ASSERT_EQ(frame.size(), c.written.size());
    for (std::size_t i = 0; i < c.written.size(); ++i) {
      const Value* id = id_of(frame, i);
      if (c.written[i].is_null()) {
        EXPECT_FALSE(id) << i;
      } else {
        ASSERT_TRUE(id) << i;
        EXPECT_EQ(*id, c.written[i]) << i;
      }
    }
  }
}

TEST(StreamIdentities, AShownNameNeverChanges) {
  // A is tracked from frame 0; B, unsure, is seen from frame 1 and confirmed on frame 3. From frame
  // 2 the caller names A "x" and C, far from both, "auto-2" (then "caller:auto-2" on frame 4, a text
  // of its own). B is seen without an id throughout.
  const Value none;
  pipeline::StreamIdentities stream;
  std::vector<std::vector<Value>> shown;
  for (int f = 0; f < 6; ++f) {
    List frame{walker(10, f, 0, f >= 2 ? Value("x") : none)};
    if (f >= 1) {
      frame.push_back(walker(200, f, 0, none));
      frame.back().mut_map().set("confidence", 0.55);
    }
    if (f >= 2) frame.push_back(walker(400, f, 0, Value("auto-2")));
    if (f >= 4) frame.push_back(walker(600, f, 0, Value("caller:auto-2")));
    stream.frame(frame, Value(0.5), true);
    shown.emplace_back();
    for (const Value& d : frame) shown.back().push_back(d.find("track_id") ? *d.find("track_id") : none);
  }
  EXPECT_EQ(shown[1][1], none);
  for (int f = 2; f < 6; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(shown[f][0], pipeline::StreamIdentities::library_id(1));
    EXPECT_EQ(shown[f][2], Value("auto-2"));
    if (f >= 3) {
      EXPECT_EQ(shown[f][1], pipeline::StreamIdentities::library_id(3));  // the library's 2 passed over
      EXPECT_EQ(fmt::str(shown[f][1]), "auto-3");
    }
    if (f >= 4) {
      EXPECT_EQ(shown[f][3], Value("caller:auto-2"));
    }
  }
}

TEST(StreamIdentities, ACallerIdOnSomeoneNotYetConfirmedNamesThem) {
  // A is tracked from frame 0; B, unsure (confirmed on its third sighting, frame 3), from frame 1.
  // The caller names them 7 and 8 from frame 2, while B is still unconfirmed, then sends B
  // without an id on frame 4: B is the caller's 8, and waits for no identity of the library's.
  const Value none;
  pipeline::StreamIdentities stream;
  List frame;
  for (int f = 0; f < 5; ++f) {
    frame = List{walker(10, f, 0, f >= 2 ? Value(7) : none)};
    if (f >= 1) {
      frame.push_back(walker(300, f, 0, f == 2 || f == 3 ? Value(8) : none));
      frame.back().mut_map().set("confidence", 0.55);
    }
    stream.frame(frame, Value(0.5), true);
    if (f == 1) {
      EXPECT_FALSE(id_of(frame, 1));
    }
    if (f == 3) {
      ASSERT_TRUE(id_of(frame, 1));
      EXPECT_EQ(*id_of(frame, 1), Value(8));
    }
  }
  EXPECT_EQ(*id_of(frame, 0), pipeline::StreamIdentities::library_id(1));
  EXPECT_FALSE(id_of(frame, 1)) << fmt::str(*id_of(frame, 1));
}

TEST(StreamIdentities, IdentitiesPassOnWhereTheTrackerPlacesEachPersonNow) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1), lib2 = pipeline::StreamIdentities::library_id(2);
  // A walks right and B left, 10 px a frame, A a little higher: they pass between frames 9 and
  // 10, where each stands where the other stood a frame before. The caller's ids arrive on frame 10.
  pipeline::StreamIdentities stream;
  const Value none;
  for (int f = 0; f < 10; ++f) {
    List tracked{walker(35, f, 10, none, 100), walker(225, f, -10, none, 110)};
    ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
    ASSERT_EQ(*id_of(tracked, 0), lib1) << f;
    ASSERT_EQ(*id_of(tracked, 1), lib2) << f;
  }
  List given{walker(225, 10, -10, Value(21), 110), walker(35, 10, 10, Value(20), 100)};
  EXPECT_FALSE(stream.frame(given, Value(0.5), true));
  EXPECT_EQ(*id_of(given, 0), lib2);
  EXPECT_EQ(*id_of(given, 1), lib1);
}

TEST(StreamIdentities, ATieIsDecidedWhateverTheOrderOfTheFrame) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1);
  // Two caller ids at equal overlap with the one identity in view: one of them takes it, the same
  // one in either order.
  std::vector<Value> winners;
  for (bool reversed : {false, true}) {
    pipeline::StreamIdentities stream;
    List tracked{untracked(100)};
    ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
    List given{with_id(90, Value(5)), with_id(110, Value(6))};
    if (reversed) std::swap(given[0], given[1]);
    EXPECT_FALSE(stream.frame(given, Value(0.5), true));
    int taken = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      if (*id_of(given, i) == lib1) {
        ++taken;
        winners.push_back(*given[i].find("bounding_box")->find("xmin"));
      }
    }
    EXPECT_EQ(taken, 1);
  }
  ASSERT_EQ(winners.size(), 2u);
  EXPECT_EQ(winners[0], winners[1]);
}

TEST(StreamIdentities, AnIdentityWaitsAsLongAsTheTrackerKeepsItsLostTrack) {
  const Value lib1 = pipeline::StreamIdentities::library_id(1);
  const std::int64_t kept = tracker::TrackerConfig{}.track_buffer;
  for (const std::int64_t gone : {kept - 1, kept + 2}) {
    SCOPED_TRACE(gone);
    pipeline::StreamIdentities stream;
    List tracked{untracked(10)};
    ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
    // A leaves; someone else, named by the caller, stays in view far away.
    for (std::int64_t f = 0; f < gone; ++f) {
      List other{with_id(600, Value(3))};
      EXPECT_FALSE(stream.frame(other, Value(0.5), true));
      EXPECT_EQ(*id_of(other, 0), Value(3));
    }
    List back{with_id(10, Value(4))};
    EXPECT_FALSE(stream.frame(back, Value(0.5), true));
    EXPECT_EQ(*id_of(back, 0), gone < kept ? lib1 : Value(4));
  }
}

TEST(StreamIdentities, ACallersTextThatReadsAsTheLibrarysIdentityIsShownApart) {
  pipeline::StreamIdentities stream;
  List tracked{untracked(10), untracked(300)};
  ASSERT_TRUE(stream.frame(tracked, Value(0.5), true));
  // Identities 1 and 2 given. A caller's text that reads as one of them gets "caller:" once more
  // before it; other texts and values stay as they are.
  const std::vector<std::pair<Value, Value>> cases{
      {Value("auto-1"), Value("caller:auto-1")},
      {Value("auto-2"), Value("caller:auto-2")},
      {Value("caller:auto-1"), Value("caller:caller:auto-1")},
      {Value("auto-3"), Value("auto-3")},
      {Value("auto-01"), Value("auto-01")},
      {Value("auto-1 "), Value("auto-1 ")},
      {Value("caller:7"), Value("caller:7")},
      {Value(1), Value(1)},
  };
  double x = 1000;
  for (const auto& [given, shown] : cases) {
    Value frame(List{with_id(x += 100, given)});
    const Value caller = frame;
    EXPECT_FALSE(stream.frame(frame, Value(0.5), true));
    EXPECT_TRUE(identical(*frame.as_list()[0].find("track_id"), shown)) << fmt::repr(given);
    EXPECT_TRUE(identical(*caller.as_list()[0].find("track_id"), given));
  }
  // A stream the library never tracked shows the caller's texts as they are.
  pipeline::StreamIdentities own;
  List given{with_id(10, Value("auto-1"))};
  EXPECT_FALSE(own.frame(given, Value(0.5), true));
  EXPECT_EQ(*id_of(given, 0), Value("auto-1"));
}
