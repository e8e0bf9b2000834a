#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/usecases/headtally.hpp"
#include "orvane/utils/calmkit.hpp"

#include "../support.hpp"

using namespace orv;

namespace {

using Capture = test_support::LogCapture;
using test_support::FixedClock;
using test_support::box;
using test_support::person;
using test_support::square;

Value config(Map settings = {}) {
  Map m{{"usecase", "headtally"}};
  for (auto& [k, v] : settings) m.set(k, v);
  return Value(ConfigRecord::make("PeopleCountingConfig", m));
}

Value summary_of(List dets) {
  return Value::map({{"total_objects", static_cast<std::int64_t>(dets.size())}, {"detections", Value(dets)},
                     {"categories", Value(Map{})}});
}

// Item i of a list value, copied.
Value item(const Value& list, std::size_t i) { return list.as_list().at(i); }

}  // namespace

TEST(Headtally, NewInstanceAndDefaults) {
  usecases::PeopleCountingUseCase uc;
  EXPECT_EQ(uc.name, "headtally");
  EXPECT_EQ(uc.category, "general");
  EXPECT_EQ(uc.CASE_TYPE, "Headtally");
  EXPECT_EQ(uc.CASE_VERSION, "1.3");
  EXPECT_EQ(uc._track_merge_iou_threshold, 0.04);
  EXPECT_EQ(uc._track_merge_time_window, 10.0);
  EXPECT_EQ(uc.current_incident_end_timestamp, "N/A");
  EXPECT_EQ(fmt::repr(uc.get_frame_info()),
            "{'global_frame_offset': 0, 'total_frames_processed': 0, 'frames_in_current_chunk': 0, 'next_global_frame': 0}");
  EXPECT_EQ(uc.get_all_zone_counts(), Value(Map{}));

  Value cfg = uc.create_default_config();
  const ConfigRecord* r = record_of(cfg);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get("usecase"), Value("headtally"));
  EXPECT_EQ(r->get("category"), Value("general"));
  EXPECT_EQ(r->get("confidence_threshold"), Value(0.5));
  EXPECT_EQ(r->get("person_categories"), Value::list({"person", "people"}));
  Value over = uc.create_default_config(Map{{"confidence_threshold", 0.8}, {"enable_tracking", true}, {"usecase", "x"}});
  EXPECT_EQ(record_of(over)->get("confidence_threshold"), Value(0.8));
  EXPECT_EQ(record_of(over)->get("enable_tracking"), Value(true));
  EXPECT_EQ(record_of(over)->get("usecase"), Value("x"));
  EXPECT_THROW(uc.create_default_config(Map{{"no_such_field", 1}}), HostError);

  Value schema = uc.get_config_schema();
  EXPECT_EQ(fmt::repr(Value(schema.as_map().keys())), "['type', 'properties', 'required', 'additionalProperties']");
  const Value properties = schema.get("properties");
  EXPECT_EQ(fmt::repr(Value(properties.as_map().keys())),
            "['confidence_threshold', 'enable_tracking', 'zone_config', 'person_categories', "
            "'enable_unique_counting', 'time_window_minutes', 'alert_config']");
  EXPECT_EQ(fmt::repr(schema.get("properties").get("alert_config").get("properties").get("alert_type")),
            "{'type': 'array', 'items': {'type': 'string'}, 'default': ['Default'], "
            "'description': 'To pass the type of alert. EG: email, sms, etc.'}");
}

TEST(Headtally, IntakeSingleFrameAndErrors) {
  usecases::PeopleCountingUseCase uc;
  // A record of another type: error result, no state touched.
  Value other(ConfigRecord::make("IntrusionConfig", Map{{"usecase", "zonebreach"}}));
  ResultPtr bad = uc.process(Value(List{}), other, Value(), Value());
  EXPECT_FALSE(bad->is_success());
  EXPECT_EQ(bad->error_message, Value("Invalid configuration type for people counting"));
  EXPECT_TRUE(bad->context.is_null());

  Value dets = Value::list({person(1, box(0, 0, 10, 10)), person(2, box(50, 50, 60, 60), 0.49)});
  ResultPtr r = uc.process(dets, config(), Value(), Value());
  ASSERT_TRUE(r->is_success());
  const Value& agg = r->data.get("agg_summary");
  EXPECT_EQ(fmt::repr(Value(agg.as_map().keys())), "['current_frame']");
  const Value frame = agg.get("current_frame");
  EXPECT_EQ(fmt::repr(Value(frame.as_map().keys())),
            "['incidents', 'tracking_stats', 'business_analytics', 'alerts', 'human_text']");
  EXPECT_EQ(agg.get("current_frame").get("business_analytics"), Value(Map{}));
  ASSERT_TRUE(context_of(r->context));
  EXPECT_TRUE(context_of(r->context)->completed);
  EXPECT_EQ(context_of(r->context)->input_format, Value("detection"));
  EXPECT_EQ(uc.get_total_frames_processed(), 0);

  Value si = Value::map({{"input_settings", Value::map({{"start_frame", 120}, {"original_fps", 30}})}});
  r = uc.process(dets, config(), Value(), si);
  const Value agg120 = r->data.get("agg_summary");
  EXPECT_TRUE(agg120.as_map().contains("120"));
  si = Value::map({{"input_settings", Value::map({{"start_frame", "na"}})}});
  r = uc.process(dets, config(), Value(), si);
  const Value agg_na = r->data.get("agg_summary");
  EXPECT_TRUE(agg_na.as_map().contains("na"));

  // Any failure: error result with the kind name, one error line, context completed.
  Capture cap;
  Value broken = Value::list({person(1, box(0, 0, 10, 10)), Value::map({{"confidence", "high"}})});
  r = uc.process(broken, config(), Value(), Value());
  EXPECT_FALSE(r->is_success());
  EXPECT_EQ(r->error_type, Value("TypeError"));
  ASSERT_EQ(cap.records.size(), 1u);
  EXPECT_EQ(cap.records[0].first, LogLevel::Error);
  EXPECT_EQ(cap.records[0].second.rfind("People counting failed: ", 0), 0u);
  EXPECT_TRUE(context_of(r->context)->completed);

  // A refused smoothing setting on tracking input: ValueError, tracker stays null.
  Value batch = Value::map({{"0", Value::list({person(1, box(0, 0, 10, 10))})}});
  r = uc.process(batch, config(Map{{"enable_smoothing", true}, {"smoothing_algorithm", "median"}}), Value(), Value());
  EXPECT_EQ(r->error_type, Value("ValueError"));
  EXPECT_FALSE(uc.smoothing_tracker);
  // Detection lists are never smoothed.
  uc.process(dets, config(Map{{"enable_smoothing", true}}), Value(), Value());
  EXPECT_FALSE(uc.smoothing_tracker);
  uc.process(batch, config(Map{{"enable_smoothing", true}, {"confidence_threshold", Value()}}), Value(), Value());
  ASSERT_TRUE(uc.smoothing_tracker);
  EXPECT_EQ(uc.smoothing_tracker->config->confidence_threshold, Value(0.5));
}

TEST(Headtally, BatchesAndFrameNumbering) {
  Capture cap;
  usecases::PeopleCountingUseCase uc;
  Map frames;
  for (int i = 0; i < 30; ++i) frames.set(std::to_string(i), List{});
  for (int round = 0; round < 2; ++round) {
    ResultPtr r = uc.process(Value(frames), config(), Value(), Value());
    ASSERT_TRUE(r->is_success());
    // Every frame has a tracking-statistics record, so every key is present, in order.
    const Value& agg = r->data.get("agg_summary");
    EXPECT_EQ(agg.size(), 30u);
    EXPECT_EQ(agg.as_map().at_index(0).first, Value("0"));
    EXPECT_EQ(agg.as_map().at_index(29).first, Value("29"));
  }
  EXPECT_EQ(uc.get_global_frame_offset(), 60);
  EXPECT_EQ(uc.get_total_frames_processed(), 60);
  EXPECT_TRUE(cap.logged("Global frame offset updated: 0 -> 30 (added 30 frames)"));
  EXPECT_TRUE(cap.logged("Global frame offset updated: 30 -> 60 (added 30 frames)"));
  uc.reset_frame_counter();
  EXPECT_TRUE(cap.logged("Frame counter reset from 60 to 0"));
  EXPECT_EQ(uc.get_global_frame_offset(), 60);
  uc.set_global_frame_offset(500);
  EXPECT_TRUE(cap.logged("Global frame offset set to: 500"));

  struct IdCase {
    const char* in;
    const char* out;
  } id_cases[] = {{"007", "7"}, {"+4", "4"}, {"-3", "-3"}, {"-0", "0"}, {" 12 ", "12"},
                  {"frame_3", "frame_3"}, {"1.5", "1.5"}, {"current_frame", "current_frame"}, {"", ""}};
  for (const auto& c : id_cases) EXPECT_EQ(usecases::PeopleCountingUseCase::get_global_frame_id(c.in), c.out) << c.in;

  auto extract = usecases::PeopleCountingUseCase::_extract_frame_id_from_tracking;
  EXPECT_EQ(extract(Value::list({Value::map({{"frame", 57}})}), Value("3")), "57");
  EXPECT_EQ(extract(Value::list({Value::map({{"frame_id", "cam1-0042"}})}), Value("3")), "cam1-0042");
  EXPECT_EQ(extract(Value::list({Value::map({{"frame", 12.0}, {"frame_id", "x"}})}), Value("3")), "12");
  EXPECT_EQ(extract(Value::list({Value::map({{"frame", 1.5}})}), Value("3")), "1.5");
  EXPECT_EQ(extract(Value(List{}), Value("0012")), "0012");
  EXPECT_EQ(extract(Value::list({Value(Map{})}), Value("x7")), "x7");
  EXPECT_THROW(extract(Value(Map{}), Value("1")), HostError);

  // A batch whose detections carry their frame: reported under the frame; the offset is not added.
  Value batch = Value::map({{"0", Value::list({Value::map({{"frame", 57}, {"category", "person"}, {"confidence", 0.9},
                                                           {"track_id", 1}, {"bounding_box", box(0, 0, 5, 5)}})})},
                            {"1", Value(List{})},
                            {"2", Value::list({person(2, box(20, 20, 30, 30))})}});
  ResultPtr r = uc.process(batch, config(), Value(), Value());
  // Frame "1" reports only its tracking statistics, so it comes after the frames with incidents.
  const Value agg = r->data.get("agg_summary");
  EXPECT_EQ(fmt::repr(Value(agg.as_map().keys())), "['57', '2', '1']");
  EXPECT_EQ(r->data.get("agg_summary").get("1").get("incidents"), Value(Map{}));
  EXPECT_EQ(uc.get_global_frame_offset(), 503);
  EXPECT_EQ(uc.get_total_frames_processed(), 3);
}

TEST(Headtally, FramePipelineFilters) {
  usecases::PeopleCountingUseCase uc;
  Value dets = Value::list({person(Value(), box(0, 0, 1, 1), 0.5), person(Value(), box(0, 0, 1, 1), 0.49),
                            Value::map({{"category", "person"}}), person(Value(), box(0, 0, 1, 1), 0.9, "people"),
                            person(Value(), box(0, 0, 1, 1), 0.9, "car"), Value::map({{"confidence", 0.9}})});
  auto stats = [&](const Value& cfg) {
    auto p = uc._process_frame_detections(dets, cfg, Value("1"));
    return p.tracking_stats.as_list()[0];
  };
  // Threshold 0.5: 0.5 passes, 0.49 and a missing confidence drop; person filter drops car and no-category.
  Value s = stats(config());
  EXPECT_EQ(s.get("detections").size(), 2u);
  EXPECT_EQ(fmt::repr(s.get("current_counts")),
            "[{'category': 'person', 'count': 1}, {'category': 'people', 'count': 1}]");
  // Threshold 0 keeps the missing confidence; no person filter counts a missing category as "unknown".
  auto p = uc._process_frame_detections(dets, config(Map{{"confidence_threshold", 0}, {"person_categories", List{}}}),
                                        Value("1"));
  EXPECT_EQ(p.tracking_stats.as_list()[0].get("detections").size(), 6u);
  p = uc._process_frame_detections(dets, config(Map{{"confidence_threshold", 0.5}, {"person_categories", List{}}}),
                                   Value("1"));
  EXPECT_EQ(p.tracking_stats.as_list()[0].get("detections").size(), 4u);
  EXPECT_EQ(fmt::repr(p.tracking_stats.as_list()[0].get("current_counts")), "[{'category': 'person', 'count': 1}]");
  // Class indexes are mapped before the person filter.
  Value idx = Value::list({Value::map({{"category", 0}, {"confidence", 0.9}, {"bounding_box", box(0, 0, 1, 1)}})});
  p = uc._process_frame_detections(idx, config(Map{{"index_to_category", Value::map({{0, "person"}})}}), Value("1"));
  EXPECT_EQ(p.tracking_stats.as_list()[0].get("detections").size(), 1u);
  p = uc._process_frame_detections(idx, config(), Value("1"));
  EXPECT_EQ(p.tracking_stats.as_list()[0].get("detections").size(), 0u);
  // Not a list: a frame without detections.
  p = uc._process_frame_detections(Value("x"), config(), Value("1"));
  EXPECT_EQ(p.incidents, Value(List{Value(Map{})}));
  EXPECT_EQ(p.business_analytics, Value(List{}));
  EXPECT_THROW(uc._process_frame_detections(dets, config(), Value(0)), HostError);
  EXPECT_THROW(uc._process_frame_detections(dets, config(), Value("1"), Value(List{})), HostError);
}

TEST(Headtally, CanonicalIdentities) {
  Capture cap;
  FixedClock clk;
  usecases::PeopleCountingUseCase uc;
  Value s = summary_of({person(1, box(0, 0, 10, 10)), person(2, box(100, 100, 110, 110))});
  uc._update_tracking_state(s);
  EXPECT_EQ(uc.get_total_count(), 2);
  EXPECT_TRUE(cap.logged("Tracking state updated: 2 new canonical track IDs added, total unique tracks: 2"));
  uc._update_tracking_state(s);
  EXPECT_TRUE(cap.logged("Tracking state updated: 2 current frame canonical tracks, total unique tracks: 2"));

  // Raw 7 first seen 3 s after track 1, overlapping it: merged, written back, total unchanged.
  clock::advance(3.0);
  Value s7 = summary_of({person(7, box(0, 0, 10, 12))});
  uc._update_tracking_state(s7);
  EXPECT_EQ(item(s7.get("detections"), 0).get("track_id"), Value(1));
  EXPECT_EQ(uc._get_canonical_id(7), Value(1));
  EXPECT_EQ(uc._get_canonical_id(99), Value(99));
  EXPECT_EQ(uc.get_total_count(), 2);
  EXPECT_EQ(uc.get_current_frame_count(), 1);
  EXPECT_TRUE(cap.logged("Merged raw track 7 into canonical track 1 (IoU=0.83)"));

  // Age window: exactly 10.0 s is still a candidate, 10.5 s is not.
  clock::advance(10.0);
  EXPECT_EQ(uc._merge_or_register_track(8, box(0, 0, 10, 10)), Value(1));
  clock::advance(10.5);
  EXPECT_EQ(uc._merge_or_register_track(9, box(0, 0, 10, 10)), Value(9));

  // Two new raw identities seen together never become one identity, however they overlap.
  Value pair = summary_of({person(20, box(300, 300, 340, 340)), person(21, box(302, 300, 342, 340))});
  uc._update_tracking_state(pair);
  EXPECT_EQ(item(pair.get("detections"), 0).get("track_id"), Value(20));
  EXPECT_EQ(item(pair.get("detections"), 1).get("track_id"), Value(21));
  // Nor does a new raw identity join a track held by an assigned identity of the same frame.
  Value held = summary_of({person(22, box(300, 300, 340, 340)), person(20, box(300, 300, 340, 340)),
                           person(21, box(302, 300, 342, 340))});
  uc._update_tracking_state(held);
  EXPECT_EQ(item(held.get("detections"), 0).get("track_id"), Value(22));

  // Skipped detections keep their raw identity: no track id, null "bounding_box", empty or unreadable box.
  Value skip = summary_of({Value::map({{"track_id", 30}, {"bounding_box", Value()}, {"bbox", box(0, 0, 1, 1)}}),
                           Value::map({{"track_id", 31}, {"bounding_box", Value(Map{})}}),
                           Value::map({{"track_id", 32}, {"bounding_box", Value::list({1, 2, 3})}}),
                           Value::map({{"bounding_box", box(0, 0, 1, 1)}}),
                           Value::map({{"track_id", 0}, {"bbox", box(500, 500, 510, 510)}})});
  std::int64_t before = uc.get_total_count();
  uc._update_tracking_state(skip);
  EXPECT_EQ(uc.get_total_count(), before + 1);  // only track 0, through "bbox"
  EXPECT_EQ(uc._get_canonical_id(32), Value(32));
  EXPECT_FALSE(uc._track_aliases.contains(Value(32)));

  // An empty frame changes nothing; a frame without tracked detections empties the frame set.
  Value nothing = summary_of({});
  uc._update_tracking_state(nothing);
  EXPECT_EQ(uc.get_current_frame_count(), 1);
  Value untracked = summary_of({Value::map({{"bounding_box", box(0, 0, 1, 1)}})});
  uc._update_tracking_state(untracked);
  EXPECT_EQ(uc.get_current_frame_count(), 0);

  Value null_summary;
  EXPECT_THROW(uc._update_tracking_state(null_summary), HostError);
  Value bad = Value::map({{"detections", Value(Map{})}});
  EXPECT_THROW(uc._get_detections_with_confidence(bad), HostError);
  EXPECT_EQ(uc._get_detections_with_confidence(Value(Map{})), Value(List{}));

  usecases::PeopleCountingUseCase fresh;
  Value three = summary_of({person(1, box(0, 0, 1, 1)), person(2, box(10, 10, 11, 11)), person(3, box(20, 20, 21, 21))});
  EXPECT_TRUE(fresh._count_unique_tracks(three).is_null());
  EXPECT_EQ(fresh._count_unique_tracks(three, config()), Value(3));
}

// A track whose last box has a coordinate that is not a number fails a merge that asks it, as the
// box's reading fails; of several such tracks, the first opened names the error, wherever the
// tracks now lie. The overlap index names the tracks asked, except for a box over too many of its
// cells: then every track is asked.
TEST(Headtally, UnreadableLastBoxesFailAMergeFirstOpenedFirst) {
  for (const double side : {10.0, 5000.0}) {
    usecases::PeopleCountingUseCase uc;
    EXPECT_EQ(uc._merge_or_register_track(1, box(0, 0, 10, 10), nullptr, 0.0), Value(1));
    EXPECT_EQ(uc._merge_or_register_track(2, box(500, 500, 510, 510), nullptr, 0.0), Value(2));
    // Enough tracks later on for the first two to be dropped; 2 comes back before 1.
    for (std::int64_t i = 0; i < 600; ++i)
      uc._merge_or_register_track(100 + i, box(static_cast<double>(i) * 20, 3000, static_cast<double>(i) * 20 + 10, 3010),
                                  nullptr, 100.0 + static_cast<double>(i) / 100.0);
    uc._merge_or_register_track(2, Value::map({{"xmin", "a"}, {"ymin", 0}, {"xmax", 5}, {"ymax", 5}}), nullptr, 200.0);
    uc._merge_or_register_track(1, Value::map({{"xmin", Value()}, {"ymin", 0}, {"xmax", 5}, {"ymax", 5}}), nullptr, 200.0);
    try {
      uc._merge_or_register_track(9, box(0, 0, side, side), nullptr, 200.0);
      ADD_FAILURE() << "side " << side << ": merged";
    } catch (const HostError& e) {
      EXPECT_STREQ(e.what(), "unsupported operand type(s) for +: 'NoneType' and 'int'") << "side " << side;
    }
  }
}

TEST(Headtally, IdentityKindsAndFrameSets) {
  FixedClock clk;
  usecases::PeopleCountingUseCase uc;
  auto frame = [&](List in) {
    Value s = summary_of(std::move(in));
    uc._update_tracking_state(s);
    std::vector<std::string> ids;
    const Value dets = s.get("detections");
    for (const Value& d : dets.as_list()) ids.push_back(fmt::repr(d.get("track_id")));
    return ids;
  };
  auto current = [&] { return fmt::repr(uc.get_track_ids_info().get("current_frame_track_ids")); };
  // 1, 1.0 and True are one identity, far apart boxes or not; 2.5, "1" and a tuple are their own.
  const Value far = box(500, 500, 510, 510), near = box(100, 0, 110, 10);
  EXPECT_EQ(frame({person(1, box(0, 0, 10, 10))}), std::vector<std::string>{"1"});
  EXPECT_EQ(frame({person(1.0, far), person(true, far), person(2.5, near),
                   person("1", box(200, 0, 210, 10)), person(Value::tuple({1, 2}), box(300, 0, 310, 10))}),
            (std::vector<std::string>{"1", "1", "2.5", "'1'", "(1, 2)"}));
  EXPECT_EQ(current(), "[1, 2.5, '1', (1, 2)]");
  EXPECT_EQ(uc.get_total_count(), 4);
  // Track 1 moved with its other forms: a new identity over its new box joins it.
  EXPECT_EQ(frame({person(50, box(501, 500, 511, 510))}), std::vector<std::string>{"1"});
  EXPECT_EQ(uc.get_total_count(), 4);

  // The frame set follows each frame: another identity, more, the same, another order, fewer.
  EXPECT_EQ(current(), "[1]");
  for (auto [dets, ids] : std::vector<std::pair<List, std::string>>{{{person(2.5, near)}, "[2.5]"},
                                                                  {{person(2.5, near), person(1, far)}, "[2.5, 1]"},
                                                                  {{person(2.5, near), person(1, far)}, "[2.5, 1]"},
                                                                  {{person(1, far), person(2.5, near)}, "[1, 2.5]"},
                                                                  {{person(1, far)}, "[1]"}}) {
    frame(dets);
    EXPECT_EQ(current(), ids);
  }

  // A total set emptied from outside is filled again by the tracks seen next.
  uc._total_track_ids.clear();
  frame({person(1, far), person(2.5, near)});
  EXPECT_EQ(uc.get_total_count(), 2);
  EXPECT_EQ(fmt::repr(uc.get_tracking_debug_info().get("total_track_ids")), "[1, 2.5]");

  // After a reset every identity counts again.
  uc.reset_tracking_state();
  frame({person(1, far)});
  EXPECT_EQ(uc.get_total_count(), 1);
}

TEST(Headtally, BoxOverlap) {
  auto iou = usecases::PeopleCountingUseCase::_compute_iou;
  EXPECT_NEAR(iou(Value::list({0, 0, 10, 10}), Value::list({5, 5, 15, 15})), 25.0 / 175.0, 1e-12);
  EXPECT_NEAR(iou(box(0, 0, 10, 10), box(5, 5, 15, 15)), 25.0 / 175.0, 1e-12);
  EXPECT_EQ(iou(Value::list({10, 10, 0, 0}), Value::list({0, 0, 10, 10})), 1.0);
  EXPECT_EQ(iou(box(10, 10, 0, 0), box(0, 0, 10, 10)), 0.0);
  EXPECT_EQ(iou(Value::map({{"x1", 0}, {"y1", 0}, {"x2", 10}, {"y2", 10}}), Value::list({0, 0, 10, 10})), 1.0);
  EXPECT_EQ(iou(Value::list({0, 0, 10, 10}), Value::list({10, 0, 20, 10})), 0.0);
  EXPECT_EQ(iou(Value::list({0, 0, 0, 0}), Value::list({0, 0, 0, 0})), 0.0);
  EXPECT_EQ(iou(Value::list({0, 0, 10}), Value::list({0, 0, 10, 10})), 0.0);
  EXPECT_EQ(iou(Value::list({0, 0, 10, 10, 99}), Value::list({0, 0, 10, 10})), 1.0);
  EXPECT_EQ(iou(Value(), Value::list({0, 0, 10, 10})), 0.0);
  // x, y, width, height: the corners (x, y) and (x + width, y + height).
  EXPECT_EQ(iou(Value::map({{"x", 5}, {"y", 5}, {"width", 10}, {"height", 10}}), box(5, 5, 15, 15)), 1.0);
  EXPECT_THROW(iou(Value::list({"a", 0, 1, 1}), Value::list({0, 0, 1, 1})), HostError);
}

TEST(Headtally, ZoneMembership) {
  usecases::PeopleCountingUseCase uc;
  Value zones = Value::map({{"z", square(0, 0, 100, 100)}, {"w", square(0, 0, 50, 100)}});
  Value cfg = config(Map{{"enable_tracking", true}, {"zone_config", Value::map({{"zones", zones}})}});
  Value za = Value::map({{"z", Value::map({{"person", 1}})}});
  Value dets = Value::list({person(7, box(10, 20, 30, 60)), person(7, box(12, 20, 32, 60))});
  Value r = uc._update_zone_tracking(za, dets, cfg);
  EXPECT_EQ(fmt::repr(r), "{'z': {'current_count': 1, 'total_count': 1, 'current_track_ids': [7], "
                          "'total_track_ids': [7], 'original_counts': {'person': 1}}}");
  r = uc._update_zone_tracking(za, Value(List{}), cfg);
  EXPECT_EQ(fmt::repr(r.get("z")), "{'current_count': 0, 'total_count': 1, 'current_track_ids': [], "
                                   "'total_track_ids': [7], 'original_counts': {'person': 1}}");
  EXPECT_EQ(uc.get_zone_total_count("z"), 1);
  EXPECT_EQ(uc.get_zone_current_count("nowhere"), 0);

  // Both overlapping zones count one person; track 0 counts; a detection without an id is none of
  // a zone's identities (tracking on); an unreadable box counts nowhere.
  Value za2 = Value::map({{"z", Value(Map{})}, {"w", Value(Map{})}});
  Value more = Value::list({person(0, box(10, 10, 20, 20)), person(Value(), box(10, 10, 20, 20)),
                            Value::map({{"track_id", 5}, {"bounding_box", Value::list({1, 2})}}),
                            Value::map({{"track_id", 6}, {"bounding_box", Value()}, {"bbox", box(1, 1, 2, 2)}}),
                            Value::map({{"track_id", 8}, {"bbox", box(60, 10, 70, 20)}}),
                            Value::map({{"track_id", 9}, {"bbox", Value::map({{"x", 20}, {"y", 10}, {"width", 10}, {"height", 10}})}})});
  r = uc._update_zone_tracking(za2, more, cfg);
  EXPECT_EQ(fmt::repr(r.get("z").get("current_track_ids")), "[0, 8, 9]");
  EXPECT_EQ(fmt::repr(r.get("w").get("current_track_ids")), "[0, 9]");
  EXPECT_EQ(fmt::repr(uc.get_all_zone_counts()),
            "{'z': {'current': 3, 'total': 4}, 'w': {'current': 2, 'total': 2}}");
  const Value zone_info = uc.get_zone_tracking_info();
  EXPECT_EQ(fmt::repr(Value(zone_info.as_map().keys())), "['z', 'w']");

  // Nothing configured or reported: empty result, nothing changes.
  EXPECT_EQ(uc._update_zone_tracking(Value(Map{}), more, cfg), Value(Map{}));
  EXPECT_EQ(uc._update_zone_tracking(za2, more, config()), Value(Map{}));
  EXPECT_THROW(uc._update_zone_tracking(Value(), more, cfg), HostError);
  // A reported zone that is neither configured nor known: KeyError naming it.
  EXPECT_THROW(uc._update_zone_tracking(Value::map({{"ghost", Value(Map{})}}), more, cfg), HostError);

  // Through the pipeline: tracking off leaves the count form and the zone state alone.
  usecases::PeopleCountingUseCase off;
  off._process_frame_detections(dets, config(Map{{"zone_config", Value::map({{"zones", zones}})}}), Value("1"));
  EXPECT_EQ(off.get_all_zone_counts(), Value(Map{}));
}

TEST(Headtally, StateInspectionExpiryReset) {
  Capture cap;
  FixedClock clk(5000.0);
  usecases::PeopleCountingUseCase uc;
  EXPECT_EQ(fmt::repr(uc.get_track_ids_info()),
            "{'total_count': 0, 'current_frame_count': 0, 'total_unique_track_ids': 0, 'current_frame_track_ids': [], "
            "'last_update_time': 5000.0, 'total_frames_processed': 0}");
  Value zones = Value::map({{"a", square(0, 0, 100, 100)}, {"b", square(100, 0, 200, 100)}});
  Value cfg = config(Map{{"enable_tracking", true}, {"zone_config", Value::map({{"zones", zones}})}});
  uc._process_frame_detections(Value::list({person(1, box(10, 10, 20, 20)), person(2, box(30, 10, 40, 20)),
                                            person(3, box(130, 10, 140, 20))}),
                               cfg, Value("1"));
  Value info = uc.get_tracking_debug_info();
  EXPECT_EQ(info.size(), 12u);
  EXPECT_EQ(uc.clear_expired_tracks(), 0);
  EXPECT_EQ(uc.clear_current_frame_tracking(), 3);
  EXPECT_TRUE(cap.logged("Cleared 3 current frame tracks and 3 zone current tracks. Cumulative total preserved: 3"));
  EXPECT_EQ(fmt::repr(uc.get_all_zone_counts()), "{'a': {'current': 0, 'total': 2}, 'b': {'current': 0, 'total': 1}}");
  EXPECT_EQ(info.get("current_frame_track_ids").size(), 3u);  // earlier results stay as they were

  // Age equal to the limit does not clear; older does; -1 always does.
  uc._process_frame_detections(Value::list({person(1, box(10, 10, 20, 20))}), cfg, Value("2"));
  clock::advance(120.0);
  EXPECT_EQ(uc.clear_expired_tracks(120), 0);
  clock::advance(0.5);
  EXPECT_EQ(uc.clear_expired_tracks(120), 1);
  EXPECT_TRUE(cap.logged("Manual cleanup: cleared 1 expired current frame tracks (age > 120.0s)"));
  EXPECT_EQ(uc.clear_expired_tracks(-1), 0);

  uc.reset_tracking_state();
  EXPECT_TRUE(cap.logged(" FULL tracking state reset - all track IDs, zone data, frame counter, and global frame "
                         "offset cleared. Cumulative totals lost!"));
  EXPECT_EQ(uc.get_total_count(), 0);
  EXPECT_EQ(uc.get_all_zone_counts(), Value(Map{}));
  EXPECT_TRUE(uc._track_aliases.empty());
  EXPECT_TRUE(uc._tracking_start_time.is_null());
  uc._process_frame_detections(Value::list({person(1, box(10, 10, 20, 20))}), cfg, Value("3"));
  EXPECT_EQ(uc.get_total_count(), 1);
}

TEST(Headtally, Alerts) {
  Capture cap;
  usecases::PeopleCountingUseCase uc;
  auto alerts_for = [&](Map alert, Value summary, Value za = Value(Map{})) {
    return uc._check_alerts(summary, za, config(Map{{"alert_config", Value(std::move(alert))}}), Value("12"));
  };
  Value s3 = Value::map({{"total_objects", 3}, {"categories", Value::map({{"person", 3}})}});
  EXPECT_EQ(uc._check_alerts(s3, Value(Map{}), config(), Value("12")), Value(List{}));
  Value a = alerts_for(Map{{"count_thresholds", Value::map({{"all", 3}})}}, s3);
  EXPECT_EQ(fmt::repr(a), "[{'alert_type': ['Default'], 'alert_id': 'alert_all_12', 'incident_category': 'Headtally', "
                          "'threshold_level': 3, 'ascending': True, 'settings': {'Default': 'JSON'}}]");
  a = alerts_for(Map{{"count_thresholds", Value::map({{"all", 10}, {"person", 1}})}}, s3);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a.as_list()[0].get("alert_id"), Value("alert_person_12"));
  EXPECT_EQ(alerts_for(Map{{"count_thresholds", Value::map({{"all", 0}})}}, Value(Map{})).size(), 1u);

  Value za = Value::map({{"zone1", Value::map({{"person", 2}})}, {"zone2", Value::map({{"person", 5}})}});
  a = alerts_for(Map{{"count_thresholds", Value::map({{"all", 1}})},
                     {"occupancy_thresholds", Value::map({{"zone1", 2}, {"zone9", 1}})},
                     {"alert_type", Value::list({"sms", "Default"})},
                     {"alert_value", Value::list({"JSON"})}},
                 s3, za);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a.as_list()[1].get("alert_id"), Value("alert_zone_zone1_12"));
  EXPECT_EQ(a.as_list()[1].get("incident_category"), Value("Headtally_zone1"));
  EXPECT_EQ(a.as_list()[1].get("settings"), Value::map({{"sms", "JSON"}}));
  EXPECT_EQ(cap.printed, std::vector<std::string>{"ZONEEE zone1 {'person': 2}\n"});

  // A tracking-form zone stands for its current count.
  Value tracked = Value::map({{"zone1", Value::map({{"current_count", 1}, {"total_count", 9},
                                                    {"current_track_ids", Value::list({4})},
                                                    {"total_track_ids", Value(List{})},
                                                    {"original_counts", Value::map({{"person", 1}})}})}});
  EXPECT_EQ(alerts_for(Map{{"occupancy_thresholds", Value::map({{"zone1", 2}})}}, s3, tracked).size(), 0u);

  // The robust total of any record; the zone total: "total_count" of the tracking form.
  struct ZoneCase {
    Value in;
    std::int64_t robust, total;
  } cases[] = {{Value::map({{"person", 2}, {"people", 1}}), 3, 3},
               {Value::map({{"a", Value::list({1, 2})}, {"b", Value::list({3})}}), 3, 3},
               {Value::map({{"n", 3}, {"ids", Value::list({1, 2})}}), 5, 5},
               {Value::map({{"ids", Value::list({1, 2})}, {"n", 3}}), 5, 5},
               {Value::map({{"n", 0}, {"ids", Value::list({7})}}), 1, 1},
               {Value::map({{"x", 2.5}}), 0, 0},
               {Value::list({1, 2, 3, 4}), 4, 4},
               {Value(7), 7, 7},
               {Value(), 0, 0},
               {Value(Map{}), 0, 0},
               {Value::map({{"current_count", 3}, {"total_count", 38}, {"current_track_ids", Value::list({1, 2, 3})},
                            {"total_track_ids", Value(List{})}, {"original_counts", Value::map({{"person", 3}})}}),
                44, 38},
               {Value::map({{"current_count", 0}, {"total_count", 0}, {"current_track_ids", Value(List{})},
                            {"total_track_ids", Value(List{})}, {"original_counts", Value(Map{})}}),
                0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(usecases::PeopleCountingUseCase::_robust_zone_total(c.in), c.robust) << fmt::repr(c.in);
    EXPECT_EQ(usecases::PeopleCountingUseCase::zone_total(c.in), c.total) << fmt::repr(c.in);
  }
}

TEST(Headtally, Incidents) {
  auto level = [](int people, Value thresholds) {
    usecases::PeopleCountingUseCase uc;
    Map alert;
    if (!thresholds.is_null()) alert.set("count_thresholds", thresholds);
    Value cfg = thresholds.is_null() ? config() : config(Map{{"alert_config", Value(alert)}});
    Value inc = uc._generate_incidents(Value::map({{"total_objects", people}}), Value(Map{}), Value(List{}), cfg,
                                       Value("12"));
    const Value level = inc.as_list()[0].get("severity_level");
    return level.as_str();
  };
  std::pair<int, const char*> bands[] = {{15, "low"}, {16, "medium"}, {25, "medium"}, {26, "significant"},
                                         {30, "significant"}, {31, "critical"}};
  for (auto [n, l] : bands) EXPECT_EQ(level(n, Value()), l) << n;
  Value all4 = Value::map({{"all", 4}});
  std::pair<int, const char*> scaled[] = {{1, "low"}, {2, "medium"}, {3, "significant"}, {4, "critical"}, {40, "critical"}};
  for (auto [n, l] : scaled) EXPECT_EQ(level(n, all4), l) << n;
  Value person3 = Value::map({{"person", 3}});
  std::pair<int, const char*> dflt[] = {{4, "low"}, {5, "medium"}, {7, "significant"}, {9, "critical"}};
  for (auto [n, l] : dflt) EXPECT_EQ(level(n, person3), l) << n;
  EXPECT_EQ(level(20, Value(Map{})), "medium");
  // A zero or negative threshold never divides: any person is critical.
  EXPECT_EQ(level(1, Value::map({{"all", 0}})), "critical");
  EXPECT_EQ(level(1, Value::map({{"all", -2}})), "critical");

  usecases::PeopleCountingUseCase uc;
  Value empty = uc._generate_incidents(Value::map({{"total_objects", 0}}), Value(Map{}), Value(List{}), config(),
                                       Value("1"));
  EXPECT_EQ(empty, Value(List{Value(Map{})}));
  EXPECT_EQ(uc._ascending_alert_list, List{Value(0)});
  EXPECT_EQ(uc.current_incident_end_timestamp, "N/A");

  Value za = Value::map({{"door", Value::map({{"person", 3}})}, {"hall", Value::map({{"person", 0}})},
                         {"yard", Value::map({{"person", 40}})}});
  Value inc = uc._generate_incidents(Value::map({{"total_objects", 43}}), za, Value(List{}), config(), Value("12"));
  ASSERT_EQ(inc.size(), 3u);
  const List& l = inc.as_list();
  EXPECT_EQ(l[0].get("incident_id"), Value("Headtally_12"));
  EXPECT_EQ(l[0].get("severity_level"), Value("critical"));
  EXPECT_EQ(l[1].get("incident_id"), Value("Headtally_zone_door12"));
  EXPECT_EQ(l[1].get("severity_level"), Value("info"));
  EXPECT_EQ(l[1].get("human_text"),
            Value("INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('Headtally', 'critical')\n\t- ZONE EVENTS:\n"
                  "\t\t- Zone name: door\n\t\t\t- Total people in zone: 3"));
  EXPECT_EQ(l[2].get("incident_id"), Value("Headtally_zone_yard12"));
  const Value yard_text = l[2].get("human_text");
  const std::string& yard = yard_text.as_str();
  EXPECT_EQ(std::count(yard.begin(), yard.end(), '\n'), 6);
  EXPECT_EQ(fmt::repr(Value(uc._ascending_alert_list)), "[0, 3, 0, 2]");
  EXPECT_EQ(l[0].get("level_settings"), Value::map({{"low", 1}, {"medium", 3}, {"significant", 4}, {"critical", 7}}));

  // One person in one zone on every frame: opens, holds while fewer than 15 codes, then cycles every 3 frames.
  usecases::PeopleCountingUseCase cyc;
  Value one = Value::map({{"z", Value::map({{"person", 1}})}});
  std::vector<std::string> states;
  for (int f = 1; f <= 12; ++f) {
    cyc._generate_incidents(Value::map({{"total_objects", 1}}), one, Value(List{}), config(), Value(std::to_string(f)));
    states.push_back(cyc.current_incident_end_timestamp);
  }
  EXPECT_EQ(states[0], "Incident still active");
  EXPECT_EQ(states[7], "Incident still active");
  EXPECT_EQ(states[8], "00:00:00.00");
  EXPECT_EQ(states[9], "N/A");
  EXPECT_EQ(states[10], "Incident still active");
  EXPECT_EQ(states[11], "00:00:00.00");

  usecases::PeopleCountingUseCase trim;
  trim._ascending_alert_list.assign(901, Value(1));
  trim._generate_incidents(Value::map({{"total_objects", 0}}), Value(Map{}), Value(List{}), config(), Value("1"));
  EXPECT_EQ(trim._ascending_alert_list.size(), 901u);
  EXPECT_EQ(trim._ascending_alert_list.back(), Value(0));
  EXPECT_THROW(trim._generate_incidents(Value(Map{}), Value(), Value(List{}), config(), Value("1")), HostError);
  EXPECT_THROW(trim._generate_incidents(Value(Map{}), Value(Map{}), Value(List{}), config(), Value(1)), HostError);
}

TEST(Headtally, TrackingStatistics) {
  usecases::PeopleCountingUseCase uc;
  Value plain = uc._generate_tracking_stats(Value(Map{}), Value(Map{}), config(), Value("1"));
  const Value& st = plain.as_list()[0];
  EXPECT_EQ(st.get("total_counts"), Value(List{}));
  EXPECT_EQ(st.get("current_counts"), Value(List{}));
  EXPECT_EQ(st.get("human_text"), Value("CURRENT FRAME @ 00:00:00.00:\n\t- People Detected: 0\n\nAlerts: None"));
  EXPECT_EQ(st.get("start_time"), Value("00:00:00.00"));
  EXPECT_EQ(st.get("reset_time"), Value("00:00:00"));
  EXPECT_EQ(st.get("alert_settings"), Value(List{}));

  // Five people counted since the start, all of category "person".
  uc._total_count = 5;
  uc._category_total_track_ids[Value("person")] = pipeline::IdTable();
  for (int i = 1; i <= 5; ++i) uc._category_total_track_ids[Value("person")].insert(Value(i));
  Value dets = Value::list({person(1, box(0, 0, 1, 1)), person(2, box(0, 0, 1, 1))});
  Value s = Value::map({{"total_objects", 2}, {"detections", dets}});
  Value alerts = Value::list({Value::map({{"settings", Value::map({{"Default", "JSON"}})}}), Value(Map{})});
  Value r = item(uc._generate_tracking_stats(s, Value(Map{}), config(), Value("1"), alerts), 0);
  // A people category no detection carries: no total, and a current count of 0 while the frame has
  // people.
  EXPECT_EQ(fmt::repr(r.get("total_counts")), "[{'category': 'person', 'count': 5}]");
  EXPECT_EQ(fmt::repr(r.get("current_counts")),
            "[{'category': 'person', 'count': 2}, {'category': 'people', 'count': 0}]");
  EXPECT_EQ(r.get("human_text"),
            Value("CURRENT FRAME @ 00:00:00.00:\n\t- People Detected: 2\n\nTOTAL SINCE @ 00:00:00:\n"
                  "\t- Total unique people count: 5\nAlerts: {'Default': 'JSON'} sent @ 00:00:00.00\n"
                  "Alerts: {} sent @ 00:00:00.00"));

  Value za = Value::map({{"a", Value::map({{"current_count", 1}, {"total_count", 4}, {"current_track_ids", List{}},
                                            {"total_track_ids", List{}}, {"original_counts", Value(Map{})}})},
                         {"b", Value(Map{})}});
  r = item(uc._generate_tracking_stats(s, za, config(Map{{"person_categories", List{}}}), Value("1")), 0);
  // With zones as without: the unique people and the frame's people, not the zones' counts added.
  EXPECT_EQ(fmt::repr(r.get("total_counts")), "[{'category': 'person', 'count': 5}]");
  EXPECT_EQ(fmt::repr(r.get("current_counts")), "[{'category': 'person', 'count': 2}]");
  EXPECT_EQ(r.get("human_text"),
            Value("CURRENT FRAME @ 00:00:00.00:\n\t- People Detected: 2\n\nTOTAL SINCE @ 00:00:00:\n"
                  "\t- Zone name: a\n\t\t- Total count in zone: 4\n\t- Zone name: b\n\t\t- Total count in zone: 0\n"
                  "\t- Total unique people in the scene: 5\nAlerts: None"));

  // Masks pass on as segmentation; a detection with only "bbox" gets an empty box.
  Value masked = Value::map({{"detections", Value::list({Value::map({{"masks", List{}}, {"segmentation", "S"}}),
                                                         Value::map({{"bbox", box(0, 0, 1, 1)}})})}});
  r = item(uc._generate_tracking_stats(masked, Value(Map{}), config(), Value("1")), 0);
  EXPECT_EQ(fmt::repr(r.get("detections")),
            "[{'category': 'person', 'bounding_box': {}, 'segmentation': 'S'}, {'category': 'person', 'bounding_box': {}}]");

  Value ac = config(Map{{"alert_config", Value::map({{"alert_type", Value::list({"a", "b"})}})}});
  r = item(uc._generate_tracking_stats(Value(Map{}), Value(Map{}), ac, Value("1")), 0);
  EXPECT_EQ(fmt::repr(r.get("alert_settings")),
            "[{'alert_type': ['a', 'b'], 'incident_category': 'Headtally', 'threshold_level': {}, 'ascending': True, "
            "'settings': {'a': 'JSON'}}]");
}

TEST(Headtally, AnalyticsMetricsPredictions) {
  usecases::PeopleCountingUseCase uc;
  Value za = Value::map({{"A", Value::map({{"person", 2}})}, {"B", Value(Map{})}});
  EXPECT_EQ(uc._generate_business_analytics(Value(Map{}), za, config(), Value("1"), Value(), true), Value(List{}));
  EXPECT_THROW(uc._generate_business_analytics(Value(Map{}), za, config(), Value(1), Value(), true), HostError);
  EXPECT_EQ(uc._generate_business_analytics(Value(Map{}), za, config(Map{{"enable_analytics", false}}), Value("1")),
            Value(List{}));
  Value ba = uc._generate_business_analytics(Value(Map{}), za, config(), Value("1"));
  ASSERT_EQ(ba.size(), 1u);
  EXPECT_EQ(fmt::repr(ba.as_list()[0].get("statistics")),
            "{'people_count': 0, 'unique_people_count': 0, 'current_frame_count': 0, 'A_occupancy': 2, 'B_occupancy': 0}");
  EXPECT_EQ(ba.as_list()[0].get("analysis_name"), Value("headtally_analytics"));

  auto ctx = std::make_shared<ProcessingContext>();
  ctx->input_format = Value("detection");
  Value c(ctx);
  Value empty(Map{});
  EXPECT_EQ(fmt::repr(uc._calculate_metrics(empty, Value(Map{}), config(Map{{"enable_unique_counting", false}}), c)),
            "{'total_people': 0, 'processing_time': 0.0, 'input_format': 'detection', 'confidence_threshold': 0.5, "
            "'zones_analyzed': 0, 'detection_rate': 0.0, 'coverage_percentage': 0.0}");
  Value four = Value::map({{"total_objects", 4}});
  Value zb = Value::map({{"A", Value::map({{"person", 2}})}, {"B", Value::map({{"person", 1}})}});
  Value m = uc._calculate_metrics(four, zb, config(Map{{"enable_unique_counting", false}}), c);
  EXPECT_EQ(m.get("detection_rate"), Value(4.0));
  EXPECT_EQ(m.get("coverage_percentage"), Value(75.0));
  EXPECT_EQ(fmt::repr(m.get("zone_metrics")), "{'A': {'count': 2, 'percentage': 50.0}, 'B': {'count': 1, 'percentage': 25.0}}");
  Value t31 = Value::map({{"total_objects", 31}});
  EXPECT_EQ(uc._calculate_metrics(t31, Value(Map{}), config(), c).get("detection_rate"), Value(31.000000000000004));
  uc._total_count = 6;
  uc._total_track_ids.clear();
  for (int i = 1; i <= 6; ++i) uc._total_track_ids.insert(Value(i));
  m = uc._calculate_metrics(four, Value(Map{}), config(), c);
  EXPECT_EQ(m.get("unique_people"), Value(6));
  EXPECT_EQ(m.get("tracking_efficiency"), Value(150.0));

  Value b = box(1, 2, 3, 4);
  EXPECT_EQ(fmt::repr(uc._extract_predictions(Value::list({Value::map({{"class", "person"}, {"score", 0.9}, {"bbox", b}})}))),
            "[{'category': 'person', 'confidence': 0.9, 'bounding_box': {'xmin': 1.0, 'ymin': 2.0, 'xmax': 3.0, "
            "'ymax': 4.0}, 'track_id': None}]");
  Value keyed = Value::map({{"0", Value::list({Value::map({{"category", "person"}})})}, {"1", "x"},
                            {"2", Value::list({Value::map({{"confidence", 0.4}})})}});
  EXPECT_EQ(fmt::repr(item(uc._extract_predictions(keyed), 1)),
            "{'category': 'unknown', 'confidence': 0.4, 'bounding_box': {}, 'track_id': None, 'frame_id': '2'}");
  EXPECT_EQ(uc._extract_predictions(Value::list({Value::map({{"category", "a"}}), 5, Value(), Value::map({{"category", "b"}})})).size(), 2u);
  EXPECT_EQ(uc._extract_predictions(Value("s")), Value(List{}));
  EXPECT_EQ(usecases::PeopleCountingUseCase::_normalize_prediction(Value::map({{"category", Value()}, {"class", "person"}})).get("category"),
            Value());
}

TEST(Headtally, ZoneTotalListsGrowWithTheirSetsAndKeptRecordsStay) {
  usecases::PeopleCountingUseCase uc;
  Value zones = Value::map({{"z", square(0, 0, 100, 100)}});
  Value cfg = config(Map{{"enable_tracking", true}, {"zone_config", Value::map({{"zones", zones}})}});
  Value za = Value::map({{"z", Value::map({{"person", 1}})}});
  const Value first = uc._update_zone_tracking(za, Value::list({person(1, box(10, 20, 30, 60))}), cfg);
  const Value second = uc._update_zone_tracking(za, Value::list({person(2, box(10, 20, 30, 60))}), cfg);
  const Value third = uc._update_zone_tracking(za, Value::list({person(1, box(10, 20, 30, 60))}), cfg);
  EXPECT_EQ(fmt::repr(first.get("z").get("total_track_ids")), "[1]");
  EXPECT_EQ(fmt::repr(second.get("z").get("total_track_ids")), "[1, 2]");
  EXPECT_EQ(fmt::repr(third.get("z").get("total_track_ids")), "[1, 2]");
  uc.reset_tracking_state();
  const Value after = uc._update_zone_tracking(za, Value::list({person(3, box(10, 20, 30, 60))}), cfg);
  EXPECT_EQ(fmt::repr(after.get("z").get("total_track_ids")), "[3]");
  EXPECT_EQ(fmt::repr(uc.get_zone_tracking_info().get("z").get("total_track_ids")), "[3]");
}
