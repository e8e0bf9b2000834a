#include "orvane/utils/pathkit.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace orv;
using namespace orv::utils;
using orv::test::expect_host_error;
using orv::test::L;
using orv::test::M;
using orv::test::P;

namespace {

const Value kZone = L({L({0, 0}), L({10, 0}), L({10, 10}), L({0, 10})});

Value tracked(Value id, Value box, Value cat = Value("person")) {
  return M({{"track_id", std::move(id)}, {"bbox", std::move(box)}, {"category", std::move(cat)}});
}

}  // namespace

TEST(ZoneTracks, EntriesAndBoxRules) {
  Value d = M({{"category", "person"}, {"track_id", 7},
               {"bounding_box", M({{"xmin", 2}, {"ymin", 2}, {"xmax", 6}, {"ymax", 6}})}});
  EXPECT_EQ(fmt::repr(track_objects_in_zone(L({d}), kZone)),
            "{'zone_tracks': [{'category': 'person', 'track_id': 7, 'bounding_box': {'xmin': 2, 'ymin': 2, "
            "'xmax': 6, 'ymax': 6}, 'in_zone': True, 'zone_center': (4.0, 4.0)}], 'count_in_zone': 1}");
  Value framed = track_objects_in_zone(M({{"10", L({d})}, {"2", L({d})}, {"1", Value::tuple({d})}}), kZone);
  EXPECT_EQ(framed.find("count_in_zone")->as_int(), 2);
  const List& entries = framed.find("zone_tracks")->as_list();
  EXPECT_EQ(fmt::repr(entries[0].as_map().keys()),
            "['category', 'track_id', 'bounding_box', 'frame_id', 'in_zone', 'zone_center']");
  EXPECT_EQ(*entries[0].find("frame_id"), Value("10"));
  EXPECT_EQ(*entries[1].find("frame_id"), Value("2"));

  struct Case {
    const char* name;
    Value detection;
    bool inside;
  } cases[] = {
      {"list box", M({{"bbox", L({2, 2, 6, 6})}}), true},
      {"centre on edge x=10", M({{"bbox", M({{"xmin", 8}, {"ymin", 3}, {"xmax", 12}, {"ymax", 7}})}}), true},
      {"centre on edge x=0", M({{"bbox", M({{"xmin", -2}, {"ymin", 3}, {"xmax", 2}, {"ymax", 7}})}}), false},
      {"no box", M({{"category", "person"}}), false},
      {"empty box", M({{"bbox", L({})}}), false},
      {"null bounding_box hides bbox", M({{"bounding_box", Value()}, {"bbox", L({2, 2, 6, 6})}}), false},
      // A box that cannot be read is no box, not the point (0, 0).
      {"tuple box", M({{"bbox", Value::tuple({2, 2, 6, 6})}}), false},
      {"short map", M({{"bbox", M({{"a", 1}})}}), false},
      {"x y width height", M({{"bbox", M({{"x", 2}, {"y", 2}, {"width", 4}, {"height", 4}})}}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_detection_in_zone(c.detection, kZone), c.inside) << c.name;
    EXPECT_EQ(track_objects_in_zone(L({c.detection}), kZone).get("count_in_zone").as_int(), c.inside ? 1 : 0)
        << c.name;
  }
  Value big = L({L({-10, -10}), L({10, -10}), L({10, 10}), L({-10, 10})});
  EXPECT_FALSE(is_detection_in_zone(M({{"bbox", Value::tuple({2, 2, 6, 6})}}), big));

  // A present "in_zone" keeps its place and becomes true.
  Value pre = M({{"in_zone", false}, {"bbox", L({2, 2, 6, 6})}});
  const Value tracks = track_objects_in_zone(L({pre}), kZone).get("zone_tracks");
  Value e = tracks.as_list()[0];
  EXPECT_EQ(fmt::repr(e), "{'in_zone': True, 'bbox': [2, 2, 6, 6], 'zone_center': (4.0, 4.0)}");

  // Third coordinates: ignored by the zone filter, refused by the per-detection test.
  Value z3 = L({L({0, 0, 1}), L({10, 0, 1}), L({10, 10, 1}), L({0, 10, 1})});
  EXPECT_EQ(track_objects_in_zone(L({pre}), z3).get("count_in_zone").as_int(), 1);
  expect_host_error([&] { is_detection_in_zone(pre, z3); }, "ValueError", "too many values to unpack (expected 2)");

  for (const Value& nothing : {Value(), Value::tuple({pre}), L({}), Value(Map{})})
    EXPECT_EQ(fmt::repr(track_objects_in_zone(nothing, kZone)), "{'zone_tracks': [], 'count_in_zone': 0}");
  expect_host_error([] { track_objects_in_zone(L({}), Value::tuple({})); }, "TypeError",
                    "Argument 'zone_polygon' has incorrect type (expected list, got tuple)");
  expect_host_error([] { track_objects_in_zone(L({L({1})}), kZone); }, "TypeError",
                    "Argument 'detection' has incorrect type (expected dict, got list)");
  EXPECT_EQ(pre.find("in_zone")->as_bool(), false);  // input unchanged
}

TEST(LineCrossings, MovesAcrossTheLine) {
  Value line = L({L({5, -10}), L({5, 10})});
  Value left = L({0, 0, 2, 2}), right = L({10, 0, 12, 2});
  Value res = detect_line_crossings(M({{"1", L({tracked(1, left)})}, {"2", L({tracked(1, right)})}}), line);
  EXPECT_EQ(fmt::repr(*res.find("crossings")),
            "[{'track_id': 1, 'frame_id': '2', 'position': (11.0, 1.0), 'category': 'person', "
            "'previous_position': (1.0, 1.0)}]");
  EXPECT_EQ(res.find("total_crossings")->as_int(), 1);

  // Across two calls, only with the history carried.
  Value first = detect_line_crossings(M({{"1", L({tracked(4, left)})}}), line);
  Value hist = *first.find("track_history");
  EXPECT_EQ(fmt::repr(hist), "{4: [(1.0, 1.0)]}");
  Value second = M({{"9", L({M({{"track_id", 4}, {"bbox", right}})})}});
  Value carried = detect_line_crossings(second, line, hist);
  EXPECT_EQ(carried.find("total_crossings")->as_int(), 1);
  EXPECT_EQ(*carried.find("crossings")->as_list()[0].find("category"), Value("unknown"));
  EXPECT_EQ(detect_line_crossings(second, line).get("total_crossings").as_int(), 0);

  // Standing still, unusable detections, a track id of 0, non-list frames.
  Map frames;
  for (int i = 0; i < 12; ++i)
    frames.set(std::to_string(i), L({tracked(0, left), tracked(Value(), right), M({{"bbox", right}}),
                                     tracked(3, Value::tuple({0, 0, 1, 1}))}));
  frames.set("x", Value::tuple({tracked(0, right)}));
  Value still = detect_line_crossings(Value(frames), line);
  EXPECT_EQ(still.find("total_crossings")->as_int(), 0);
  const Value& h = *still.find("track_history");
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.find(Value(0))->size(), 10u);

  // Early result for a line of other than two points; a given history is left out.
  for (const Value& bad : {L({L({0, 0})}), L({L({0, 0}), L({1, 1}), L({2, 2})})})
    EXPECT_EQ(fmt::repr(detect_line_crossings(M({{"1", L({tracked(1, left)})}}), bad, hist)),
              "{'crossings': [], 'total_crossings': 0}");
  expect_host_error([&] { detect_line_crossings(Value(Map{}), Value::tuple({L({0, 0}), L({1, 1})})); },
                    "TypeError", "Argument 'line_points' has incorrect type (expected list, got tuple)");
  // A caller's empty list for a track: nothing is tested, the position is appended.
  Value empty_hist = M({{1, L({})}});
  Value r = detect_line_crossings(M({{"1", L({tracked(1, right)})}}), line, empty_hist);
  EXPECT_EQ(fmt::repr(*r.find("track_history")), "{1: [(11.0, 1.0)]}");
}

TEST(TrackMovements, PathsAndStatistics) {
  Value frames = M({{"10", L({tracked(1, L({-1, -1, 1, 1})), tracked(2, L({0, 0, 2, 2}), Value())})},
                    {"2", L({tracked(1, L({2, 3, 4, 5}), Value("car"))})},
                    {"1", L({tracked(1, L({2, 3, 4, 5})), tracked(3, L({}))})},
                    {"t", Value::tuple({tracked(9, L({0, 0, 1, 1}))})}});
  Value res = analyze_track_movements(frames);
  EXPECT_EQ(res.find("total_tracks")->as_int(), 2);
  EXPECT_EQ(fmt::repr(*res.find("track_statistics")),
            "{1: {'total_frames': 3, 'total_distance': 5.0, 'average_speed': 2.5, 'start_position': (0.0, 0.0), "
            "'end_position': (3.0, 4.0), 'category': 'person'}}");
  EXPECT_EQ(fmt::repr(*res.find("track_paths")->find(Value(2))),
            "[{'frame_id': '10', 'position': (1.0, 1.0), 'category': None}]");
  EXPECT_EQ(fmt::repr(analyze_track_movements(Value(Map{}))),
            "{'track_paths': {}, 'track_statistics': {}, 'total_tracks': 0}");
  Value still = analyze_track_movements(M({{"a", L({tracked(5, L({1, 1, 3, 3}))})}, {"b", L({tracked(5, L({1, 1, 3, 3}))})}}));
  EXPECT_EQ(fmt::repr(*still.find("track_statistics")->find(Value(5))->find("average_speed")), "0.0");
}

TEST(TrackDuration, Filter) {
  auto frame = [](std::initializer_list<int> ids) {
    List l;
    for (int id : ids) l.push_back(tracked(id, L({0, 0, 1, 1})));
    return Value(std::move(l));
  };
  Map m;
  for (int i = 0; i < 5; ++i) m.set(std::to_string(i), frame(i < 4 ? std::initializer_list<int>{1, 2} : std::initializer_list<int>{1}));
  m.set("anon", L({M({{"category", "x"}})}));
  m.set("empty", L({}));
  m.set("tuple", Value::tuple({tracked(1, L({})), tracked(2, L({})), M({{"track_id", Value()}})}));
  Value out = filter_tracks_by_duration(Value(m));
  EXPECT_EQ(fmt::repr(out.as_map().keys()), "['0', '1', '2', '3', '4', 'anon', 'tuple']");
  EXPECT_EQ(out.find("0")->size(), 1u);  // track 2 (4 sightings) removed, track 1 (5) kept
  EXPECT_EQ(out.find("tuple")->size(), 2u);
  EXPECT_TRUE(out.find("tuple")->is_list());
  Value all = filter_tracks_by_duration(Value(m), 0);
  EXPECT_EQ(all.find("0")->size(), 2u);
  EXPECT_EQ(all.find("empty"), nullptr);
  EXPECT_EQ(fmt::repr(filter_tracks_by_duration(Value(Map{}))), "{}");
  expect_host_error([&] { filter_tracks_by_duration(Value(m), 5.0); }, "TypeError",
                    "Argument 'min_duration' has incorrect type (expected int, got float)");
  expect_host_error([&] { filter_tracks_by_duration(Value(m), true); }, "TypeError",
                    "Argument 'min_duration' has incorrect type (expected int, got bool)");
  expect_host_error([&] { filter_tracks_by_duration(M({{"n", Value()}})); }, "TypeError");
}
