#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/usecases/nearwatch.hpp"

#include "../support.hpp"

using namespace orv;

namespace {

using test_support::FixedClock;
using test_support::box;
using test_support::person;
using test_support::square;
using test_support::summary_of;
using test_support::zones;

Value config(Map settings = {}) {
  Map m{{"usecase", "nearwatch"}, {"category", "security"}, {"person_categories", Value::list({"person"})}};
  for (auto& [k, v] : settings) m.set(k, v);
  return Value(ConfigRecord::make("ProximityConfig", m));
}

Value corners(double x1, double y1, double x2, double y2) { return Value::list({x1, y1, x2, y2}); }

std::string pairs(const Map& set) { return fmt::repr(Value(set.keys())); }

}  // namespace

TEST(Nearwatch, IdentityDefaultsAndSchema) {
  usecases::ProximityUseCase uc;
  EXPECT_EQ(uc.name, "nearwatch");
  EXPECT_EQ(uc.category, "security");
  EXPECT_EQ(uc.CASE_TYPE, "nearwatch");
  EXPECT_EQ(uc._track_merge_iou_threshold, 0.04);
  EXPECT_EQ(uc._track_merge_time_window, 10.0);
  ASSERT_TRUE(find_use_case_class("ProximityUseCase"));
  Value dflt = uc.create_default_config(Map{{"enable_tracking", true}});
  const ConfigRecord* rec = record_of(dflt);
  ASSERT_TRUE(rec && rec->is_a("ProximityConfig"));
  EXPECT_EQ(rec->get("enable_tracking"), Value(true));
  EXPECT_EQ(fmt::repr(rec->get("person_categories")), "['person']");

  Value props = uc.get_config_schema().get("properties");
  EXPECT_EQ(fmt::repr(Value(props.as_map().keys())),
            "['confidence_threshold', 'enable_tracking', 'zone_config', 'person_categories', "
            "'enable_unique_counting', 'proximity_threshold_meters', 'meters_per_pixel', 'scene_width_meters', "
            "'scene_height_meters', 'proximity_threshold_pixels', 'proximity_iou_threshold', 'time_window_minutes', "
            "'alert_config']");
  EXPECT_EQ(fmt::repr(props.get("proximity_threshold_pixels")),
            "{'type': 'number', 'minimum': 1, 'default': 400, "
            "'description': 'Fallback pixel threshold if no calibration is available'}");
  EXPECT_EQ(fmt::repr(props.get("meters_per_pixel").get("minimum")), "0");
  const Value meters_per_pixel = props.get("meters_per_pixel");
  EXPECT_FALSE(meters_per_pixel.as_map().contains("default"));
  EXPECT_EQ(props.get("enable_unique_counting").get("description"),
            Value("Enable unique proximity detection using tracking"));
}

TEST(Nearwatch, BoxFormsExpansionAndSuppression) {
  struct Case { Value box; const char* xyxy; };
  for (const Case& c : std::vector<Case>{
           {Value::list({1, 2, 3, 4, 5}), "[1.0, 2.0, 3.0, 4.0]"},
           {Value::list({1, 2, 3}), "[]"},
           {Value::tuple({1, 2, 3, 4}), "[]"},
           {Value::map({{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", "4"}, {"score", 0.9}}), "[1.0, 2.0, 3.0, 4.0]"},
           {Value::map({{"xmin", 1}, {"ymin", 2}, {"xmax", 3}}), "[]"},
           // A corner and a size: the far corner is corner + size.
           {Value::map({{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}}), "[10.0, 20.0, 40.0, 60.0]"},
           {Value("box"), "[]"},
       })
    EXPECT_EQ(fmt::repr(usecases::ProximityUseCase::_to_xyxy(c.box)), c.xyxy) << fmt::repr(c.box);
  EXPECT_THROW(usecases::ProximityUseCase::_to_xyxy(Value::list({1, Value(), 3, 4})), HostError);

  EXPECT_EQ(fmt::repr(usecases::ProximityUseCase::_expand_bbox(corners(100, 200, 150, 300))), "[95.0, 195.0, 155.0, 305.0]");
  EXPECT_EQ(fmt::repr(usecases::ProximityUseCase::_expand_bbox(corners(100, 200, 150, 300), 0.5, 0.0)),
            "[87.5, 200.0, 162.5, 300.0]");
  EXPECT_EQ(fmt::repr(usecases::ProximityUseCase::_expand_bbox(Value::list({1, 2, 3}))), "[1, 2, 3]");

  usecases::ProximityUseCase uc;
  auto cand = [](const char* id, Value box, Value conf) {
    Map m{{"track_id", id}, {"bbox", box}};
    if (!conf.is_null()) m.set("confidence", conf);
    return Value(std::move(m));
  };
  auto ids = [](const Value& kept) {
    std::string s;
    for (const Value& k : kept.as_list()) s += fmt::str(k.get("track_id"));
    return s;
  };
  // A (0.9) suppresses B (0.8, overlap 0.6); C overlaps only B, which was dropped: A and C stay.
  Value a = cand("A", corners(0, 0, 10, 10), Value(0.9));
  Value b = cand("B", corners(2.5, 0, 12.5, 10), Value(0.8));  // 7.5 / 12.5 = 0.6 with A
  Value c = cand("C", corners(5, 0, 15, 10), Value(0.7));      // 0.6 with B, 0.333 with A
  EXPECT_EQ(ids(uc._nms_by_iou(Value::list({c, b, a}), 0.5)), "AC");
  // Equal confidences keep input order; no confidence ranks as 1.0; an overlap equal to the
  // threshold suppresses.
  EXPECT_EQ(ids(uc._nms_by_iou(Value::list({cand("X", corners(0, 0, 10, 10), Value(0.5)),
                                            cand("Y", corners(0, 0, 10, 10), Value(0.5))}), 0.5)), "X");
  EXPECT_EQ(ids(uc._nms_by_iou(Value::list({cand("X", corners(0, 0, 10, 10), Value(0.99)),
                                            cand("Y", corners(0, 0, 10, 10), Value())}), 0.5)), "Y");
  EXPECT_EQ(ids(uc._nms_by_iou(Value::list({a, b}), 0.6)), "A");
  EXPECT_EQ(uc._nms_by_iou(Value(List{}), 0.5), Value(List{}));
}

TEST(Nearwatch, EventsByWidenedBoxes) {
  usecases::ProximityUseCase uc;
  Value cfg = config();
  Value a = person(7, corners(0, 0, 100, 200));
  // Widened overlap 6600 / 46200 = 0.143: one event; boxes themselves 0.053: no duplicate.
  Value b = person(3, corners(90, 0, 190, 200), 0.8);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({a, b}), cfg), 1);
  EXPECT_EQ(pairs(uc._last_frame_proximity_pairs), "[(3, 7)]");
  EXPECT_EQ(uc._total_proximity_count, 1);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({b, a}), cfg), 1);
  EXPECT_EQ(uc._total_proximity_count, 1);  // a pair counts once per stream

  // Touching boxes: widened overlap 0.091 < 0.1. Heavy overlap: the weaker box is a duplicate.
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({a, person(4, corners(100, 0, 200, 200))}), cfg), 0);
  EXPECT_EQ(pairs(uc._last_frame_proximity_pairs), "[]");
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({a, person(4, corners(20, 0, 120, 200), 0.5)}), cfg), 0);
  // A lower pair threshold turns touching people into an event.
  Value low = config(Map{{"proximity_iou_threshold", 0.09}});
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({a, person(4, corners(100, 0, 200, 200))}), low), 1);
  EXPECT_EQ(uc._total_proximity_count, 2);

  // Without track ids: index pairs count for the frame but never reach the total.
  Value na = person(Value(), corners(0, 0, 100, 200)), nb = person(Value(), corners(90, 0, 190, 200), 0.8);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({na, nb}), cfg), 1);
  EXPECT_EQ(pairs(uc._last_frame_proximity_pairs), "[(0, 1)]");
  EXPECT_EQ(uc._total_proximity_count, 2);
  // Three close people, one pair with two ids: only that pair counts.
  Value nc = person(5, corners(170, 0, 270, 200), 0.7);
  Value nd = person(6, corners(250, 0, 350, 200), 0.6);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({na, nc, nd}), cfg), 1);
  // A close pair with ids beside one without: both are the frame's close pairs.
  Value fa = person(Value(), corners(1000, 0, 1100, 200)), fb = person(Value(), corners(1090, 0, 1190, 200), 0.8);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({nc, nd, fa, fb}), cfg), 2);
  EXPECT_EQ(uc._last_frame_proximity_pairs.size(), 2u);
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({na, nc, nd}), cfg), 1);
  // Nothing given: nothing changes.
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value(List{}), cfg), 0);
  EXPECT_EQ(pairs(uc._last_frame_proximity_pairs), "[(5, 6)]");
  // A plain map as configuration has no pair threshold: 0.1.
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value::list({a, b}), Value(Map{})), 1);
  EXPECT_THROW(uc._count_proximity_events_by_expanded_bbox(Value::list({Value::map({{"bbox", corners(0, 0, 1, 1)},
                                                                                  {"confidence", "high"}})}),
                                                           cfg),
               HostError);
}

TEST(Nearwatch, LargeFramesAgreeWithSmallOnes) {
  // Frames of many boxes go through an overlap index, small ones not: the answers agree. Groups
  // far apart, each the same as a small frame.
  constexpr int kGroups = 60;
  usecases::ProximityUseCase uc;
  List candidates;
  std::set<std::string> expected;
  for (int g = 0; g < kGroups; ++g) {
    const double x = 1000.0 * g;
    auto cand = [&](const char* name, double dx, double conf) {
      const std::string id = name + std::to_string(g);
      candidates.push_back(Value::map({{"track_id", id}, {"bbox", corners(x + dx, 0, x + dx + 10, 10)}, {"confidence", conf}}));
      return id;
    };
    // As in a small frame: A suppresses B, C overlaps only B and stays.
    expected.insert(cand("A", 0, 0.9));
    cand("B", 2.5, 0.8);
    expected.insert(cand("C", 5, 0.7));
  }
  std::set<std::string> kept;
  const Value nms = uc._nms_by_iou(Value(candidates), 0.5);
  for (const Value& k : nms.as_list()) kept.insert(fmt::str(k.get("track_id")));
  EXPECT_EQ(kept, expected);

  // Pairs of people close to each other, one event each and none between groups.
  Value cfg = config();
  List people;
  for (int g = 0; g < kGroups; ++g) {
    const double x = 1000.0 * g;
    people.push_back(person(2 * g, corners(x, 0, x + 100, 200)));
    people.push_back(person(2 * g + 1, corners(x + 90, 0, x + 190, 200), 0.8));
  }
  EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(Value(people), cfg), kGroups);
  for (const auto& [pair, unused] : uc._last_frame_proximity_pairs) {
    const List& ab = pair.as_list();
    ASSERT_EQ(ab.size(), 2u);
    EXPECT_EQ(ab[0].as_int() / 2, ab[1].as_int() / 2) << fmt::repr(pair);
  }
}

TEST(Nearwatch, PairsOfEveryKindOfIdentityAreKeptOnceAsGiven) {
  struct Case {
    Value first, second;
    const char* kept;
  };
  const Case cases[] = {
      {Value("b"), Value("a"), "[('a', 'b')]"},
      {Value(9), Value("auto-3"), "[(9, 'auto-3')]"},  // numbers before texts
      {Value(2), Value(2.0), "[(2,)]"},                 // one identity given twice
      {Value(7.5), Value::tuple({1, "x"}), "[(7.5, (1, 'x'))]"},
  };
  for (const Case& c : cases) {
    usecases::ProximityUseCase uc;
    Value a = person(c.first, corners(0, 0, 100, 200)), b = person(c.second, corners(90, 0, 190, 200), 0.8);
    for (const Value& frame : {Value::list({a, b}), Value::list({b, a})})
      EXPECT_EQ(uc._count_proximity_events_by_expanded_bbox(frame, config()), 1);
    EXPECT_EQ(fmt::repr(Value(uc._observed_proximity_pairs.keys())), c.kept);
    EXPECT_EQ(uc._total_proximity_count, 1);
  }
  // An identity that cannot be a member of a set fails, and nothing is counted.
  usecases::ProximityUseCase uc;
  Value listed = person(Value::list({1}), corners(0, 0, 100, 200));
  EXPECT_THROW(uc._count_proximity_events_by_expanded_bbox(
                   Value::list({listed, person(3, corners(90, 0, 190, 200), 0.8)}), config()),
               HostError);
  EXPECT_EQ(uc._total_proximity_count, 0);
  EXPECT_EQ(uc._observed_proximity_pairs.size(), 0u);
}

TEST(Nearwatch, EventsByDistanceInPixelsAndMetres) {
  Value a = person(7, corners(0, 0, 100, 200));
  Value b = person(3, corners(240, 180, 340, 380), 0.8);  // centres 300 px apart
  struct Case { Value mpp; std::int64_t events; };
  for (const Case& c : {Case{Value(), 1}, Case{Value(0.005), 0}, Case{Value(0.003), 1}, Case{Value(0), 1}}) {
    usecases::ProximityUseCase uc;
    Value cfg = config(Map{{"meters_per_pixel", c.mpp}, {"proximity_threshold_pixels", 400.0}});
    EXPECT_EQ(uc._count_proximity_events(Value::list({a, b}), cfg), c.events) << fmt::repr(c.mpp);
    EXPECT_EQ(uc._total_proximity_count, c.events);
  }
  usecases::ProximityUseCase uc;
  // Exactly 400 px is not close.
  Value far = person(3, corners(400, 0, 500, 200));
  Value px400 = config(Map{{"proximity_threshold_pixels", 400}});
  EXPECT_EQ(uc._count_proximity_events(Value::list({a, far}), px400), 0);
  // The record's own pixel limit and a plain map's fallback are both 400.
  EXPECT_EQ(uc._count_proximity_events(Value::list({a, b}), config()), 1);
  EXPECT_EQ(uc._count_proximity_events(Value::list({a, b}), Value(Map{})), 1);
  // Index pairs follow the confidence order: 0.9, 0.8, 0.6.
  Value p06 = person(Value(), corners(0, 0, 10, 10), 0.6);
  Value p09 = person(Value(), corners(1000, 0, 1010, 10), 0.9);
  Value p08 = person(Value(), corners(300, 0, 310, 10), 0.8);
  EXPECT_EQ(uc._count_proximity_events(Value::list({p06, p09, p08}), px400), 1);
  EXPECT_EQ(pairs(uc._last_frame_proximity_pairs), "[(1, 2)]");
  // A pair already counted by the widened boxes adds nothing here.
  usecases::ProximityUseCase both;
  Value c = person(3, corners(90, 0, 190, 200), 0.8);
  both._count_proximity_events_by_expanded_bbox(Value::list({a, c}), config());
  EXPECT_EQ(both._count_proximity_events(Value::list({a, c}), config()), 1);
  EXPECT_EQ(both._total_proximity_count, 1);
}

TEST(Nearwatch, MetresPerPixel) {
  usecases::ProximityUseCase uc;
  Value uhd = Value::map({{"input_settings", Value::map({{"resolution", Value::map({{"width", 3840}, {"height", 2160}})}})}});
  Value vga = Value::map({{"input_settings", Value::map({{"frame_width", 640}, {"resolution", Value::map({{"width", 0}})}})}});
  struct Case { Map cfg; Value si; const char* scale; };
  for (const Case& c : std::vector<Case>{
           {{{"meters_per_pixel", 0.01}}, uhd, "0.01"},
           {{{"meters_per_pixel", "0.02"}}, Value(), "0.02"},
           {{{"meters_per_pixel", -0.5}}, Value(), "-0.5"},
           {{{"scene_width_meters", 19.2}}, uhd, "0.005"},
           {{{"meters_per_pixel", "abc"}, {"scene_height_meters", 5.4}}, uhd, "0.0025"},
           {{{"scene_width_meters", 3.2}}, vga, "0.005"},
           {{{"meters_per_pixel", 0}, {"scene_width_meters", 3.2}}, Value(), "None"},
           {{{"scene_height_meters", 3.2}}, vga, "None"},
       })
    EXPECT_EQ(fmt::repr(uc._get_meters_per_pixel(config(c.cfg), c.si)), c.scale) << fmt::repr(Value(c.cfg));
  EXPECT_TRUE(uc._get_meters_per_pixel(Value::map({{"meters_per_pixel", 0.1}}), uhd).is_null());
  EXPECT_THROW(uc._get_meters_per_pixel(config(Map{{"scene_width_meters", 1.0}}),
                                        Value::map({{"input_settings", Value::list({1})}})),
               HostError);
}

TEST(Nearwatch, FrameStepZonesSeeCanonicalIdentities) {
  FixedClock fixed;
  usecases::ProximityUseCase uc;
  Value cfg = config(Map{{"enable_tracking", true}, {"zone_config", zones(Map{{"A", square(0, 0, 300, 300)}})}});
  uc._process_frame_detections(Value::list({person(1, corners(0, 0, 100, 200))}), cfg, Value("1"));
  // Raw 9 overlaps canonical 1 (IoU 0.82): the zone holds 1, not 9.
  auto p = uc._process_frame_detections(Value::list({person(9, corners(10, 0, 110, 200))}), cfg, Value("2"));
  EXPECT_EQ(fmt::repr(uc.get_zone_tracking_info().get("A")),
            "{'current_count': 1, 'total_count': 1, 'current_track_ids': [1], 'total_track_ids': [1]}");
  const Value& inc = p.incidents.as_list();
  ASSERT_EQ(inc.size(), 2u);
  EXPECT_EQ(inc.as_list()[0].get("incident_id"), Value("nearwatch_2"));
  EXPECT_EQ(inc.as_list()[1].get("incident_id"), Value("nearwatch_zone_A2"));
  EXPECT_EQ(inc.as_list()[1].get("severity_level"), Value("info"));
  // The enriched record counts twice in the robust total: 1 + 1 + 1 + 1.
  EXPECT_EQ(inc.as_list()[1].get("human_text"),
            Value("INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('nearwatch', 'low')\n\t- ZONE EVENTS:\n"
                  "\t\t- Zone name: A\n\t\t\t- Total people in zone: 4"));
  // Zones without the tracking flag: the counted form, no zone state.
  usecases::ProximityUseCase untracked;
  Value plain = config(Map{{"zone_config", zones(Map{{"A", square(0, 0, 300, 300)}})}});
  untracked._process_frame_detections(Value::list({person(1, corners(0, 0, 100, 200))}), plain, Value("1"));
  EXPECT_EQ(untracked.get_all_zone_counts(), Value(Map{}));

  // Proximity totals outlive the full reset of the tracking state.
  uc._process_frame_detections(Value::list({person(1, corners(0, 0, 100, 200)), person(2, corners(90, 0, 190, 200))}),
                               cfg, Value("3"));
  EXPECT_EQ(uc._total_proximity_count, 1);
  uc.reset_tracking_state();
  EXPECT_EQ(uc._total_proximity_count, 1);
  EXPECT_EQ(uc.get_total_count(), 0);
}

TEST(Nearwatch, IncidentsStatisticsAnalytics) {
  usecases::ProximityUseCase uc;
  // No people: one empty map, code 0, state unchanged, zones skipped.
  Value za = Value::map({{"A", Value::map({{"person", 2}})}});
  Value out = uc._generate_incidents(summary_of(0), za, Value(List{}), config(), Value("1"));
  EXPECT_EQ(fmt::repr(out), "[{}]");
  EXPECT_EQ(fmt::repr(Value(uc._ascending_alert_list)), "[0]");
  EXPECT_EQ(uc.current_incident_end_timestamp, "N/A");
  // Bands: 15 people give a low frame but code 1 per zone with people; zone B with 0 is passed over.
  Value two = Value::map({{"B", Value::map({{"person", 0}})}, {"A", Value::map({{"person", 2}})}});
  out = uc._generate_incidents(summary_of(15), two, Value(List{}), config(), Value("12"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.as_list()[0].get("severity_level"), Value("low"));
  EXPECT_EQ(out.as_list()[1].get("incident_id"), Value("nearwatch_zone_A12"));
  EXPECT_EQ(fmt::repr(Value(uc._ascending_alert_list)), "[0, 0, 1]");
  EXPECT_EQ(out.as_list()[0].get("end_time"), Value("Incident still active"));
  for (auto [people, level] : std::vector<std::pair<int, const char*>>{{16, "medium"}, {30, "significant"}, {31, "critical"}}) {
    usecases::ProximityUseCase u;
    const Value incidents = u._generate_incidents(summary_of(people), Value(Map{}), Value(List{}), config(), Value("1"));
    EXPECT_EQ(incidents.as_list()[0].get("severity_level"), Value(level));
  }

  // Tracking statistics with zones: zone lines from "total_count"; the people counted since the start
  // and the frame's people whatever the zones say.
  uc._category_total_track_ids[Value("person")] = pipeline::IdTable();
  for (int i = 1; i <= 5; ++i) uc._category_total_track_ids[Value("person")].insert(Value(i));
  Value enriched = Value::map(
      {{"A", Value::map({{"current_count", 1}, {"total_count", 3}, {"current_track_ids", Value::list({1})},
                         {"total_track_ids", Value::list({1, 2, 3})}})},
       {"B", Value::map({{"current_count", 0}, {"total_count", 2}, {"current_track_ids", Value(List{})},
                         {"total_track_ids", Value::list({4, 5})}})}});
  Value one = Value::map({{"total_objects", 1}, {"detections", Value::list({person(1, box(0, 0, 1, 1))})}});
  const Value stats = uc._generate_tracking_stats(one, enriched, config(), Value("1"));
  const Value stat = stats.as_list()[0];
  EXPECT_EQ(fmt::repr(stat.get("total_counts")), "[{'category': 'person', 'count': 5}]");
  EXPECT_EQ(fmt::repr(stat.get("current_counts")), "[{'category': 'person', 'count': 1}]");
  EXPECT_EQ(stat.get("human_text"),
            Value("CURRENT FRAME @ 00:00:00.00:\n\t- People Detected: 1\n\nTOTAL SINCE @ 00:00:00:\n"
                  "\t- Zone name: A\n\t\t- Total count in zone: 3\n\t- Zone name: B\n\t\t- Total count in zone: 2\n"
                  "Alerts: None"));

  // The plain text states the events of the records and the running total.
  usecases::ProximityUseCase t;
  t._total_proximity_count = 7;
  Value dets = Value::list({person(Value(), corners(0, 0, 100, 200)), person(Value(), corners(90, 0, 190, 200))});
  std::string text = t._generate_human_text_for_tracking(Value(2), dets, Value(0), config(), Value("1"));
  EXPECT_EQ(text, "CURRENT FRAME @ 00:00:00.00:\n\t- Current Frame Proximity: 1\n\nTOTAL SINCE @ 00:00:00:\n"
                  "\t- Total Proximity Count: 7\nAlerts: None");
  EXPECT_EQ(t._generate_human_text_for_tracking(Value(0), Value(List{}), Value(0), config(), Value("1"),
                                                Value::list({Value(Map{})})),
            "CURRENT FRAME @ 00:00:00.00:\n\t- No Proximity Events Detected\n\nTOTAL SINCE @ 00:00:00:\n"
            "\t- Total Proximity Count: 7\nAlerts: {} sent @ 00:00:00.00");

  Value ba = uc._generate_business_analytics(summary_of(0), two, config(), Value("1"));
  const Value statistics = ba.as_list()[0].get("statistics");
  EXPECT_EQ(fmt::repr(Value(statistics.as_map().keys())),
            "['people_count', 'unique_people_count', 'current_frame_count', 'B_occupancy', 'A_occupancy']");

  auto ctx = std::make_shared<ProcessingContext>();
  ctx->input_format = Value("detection");
  Value counting = summary_of(4);
  Value m = uc._calculate_metrics(counting, Value::map({{"A", Value::map({{"person", 2}, {"ids", Value::list({1, 2, 3})}})}}),
                                  config(), Value(ctx));
  EXPECT_EQ(m.get("coverage_percentage"), Value(125.0));
}
