#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/fleetview.hpp"
#include "orvane/usecases/leftbehind.hpp"

#include "../support.hpp"

using namespace orv;
using orv::usecases::AbandonedObjectDetectionUseCase;
using orv::usecases::VehicleMonitoringUseCase;

namespace {

using ClockGuard = test_support::FixedClock;
using CaptureSink = test_support::LineCapture;

Value record(const char* type, Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make(type, settings)));
}
Value bag_config(Map settings = {}) { return record("AbandonedObjectConfig", std::move(settings)); }
Value vehicle_config(Map settings = {}) { return record("VehicleMonitoringConfig", std::move(settings)); }
Value with_alerts(const char* type, Map alert_settings) {
  Map s;
  s.set("alert_config", record("AlertConfig", std::move(alert_settings)));
  return record(type, std::move(s));
}

Value corners(double x1, double y1, double x2, double y2) {
  return Value::map({{"xmin", x1}, {"ymin", y1}, {"xmax", x2}, {"ymax", y2}});
}
Value tracked(Value category, Value box, Value track_id) {
  return Value::map({{"category", std::move(category)}, {"confidence", 0.9}, {"bounding_box", std::move(box)},
                     {"track_id", std::move(track_id)}});
}
// A 50 x 60 bag box whose centre is (x, y).
Value bag_at(double x, double y, Value track_id = Value(7), const char* label = "backpack") {
  return tracked(label, corners(x - 25, y - 30, x + 25, y + 30), std::move(track_id));
}
Value summary_of(std::int64_t total, Map per = {}) {
  return Value::map({{"total_count", total}, {"per_category_count", Value(std::move(per))}, {"detections", List{}},
                     {"total_counts", Map{}}});
}
std::int64_t frame_count(const AbandonedObjectDetectionUseCase& uc, const Value& id) {
  return uc.stationary_tracks.find(id)->get("frame_count").as_int();
}
Value frame_entry(const ResultPtr& r) {
  const Value agg = r->data.get("agg_summary");
  return agg.as_map().at_index(0).second;
}

}  // namespace

// ---------------------------------------------------------------- abandoned objects: records and state

TEST(AbandonedObjects, RecordDefaultsAndFreshState) {
  const RecordType* type = find_record_type("AbandonedObjectConfig");
  ASSERT_TRUE(type);
  List names;
  for (const auto* f : all_fields(*type)) names.push_back(Value(f->name));
  EXPECT_EQ(Value(names),
            Value::list({"category", "usecase", "enable_smoothing", "centroid_threshold", "smoothing_algorithm",
                         "smoothing_window_size", "smoothing_cooldown_frames", "smoothing_confidence_range_factor",
                         "confidence_threshold", "usecase_categories", "target_categories", "alert_config",
                         "index_to_category", "stationary_threshold_frames", "person_category", "person_index"}));
  ConfigRecord rec(*type);
  EXPECT_EQ(rec.get("enable_smoothing"), Value(false));
  EXPECT_EQ(rec.get("centroid_threshold"), Value(10.0));
  EXPECT_EQ(rec.get("confidence_threshold"), Value(0.4));
  EXPECT_EQ(rec.get("stationary_threshold_frames"), Value(30));
  EXPECT_EQ(rec.get("index_to_category"),
            Value(Map{{Value(24), Value("backpack")}, {Value(26), Value("handbag")}, {Value(28), Value("suitcase")}}));

  AbandonedObjectDetectionUseCase uc;
  EXPECT_EQ(uc.name, "leftbehind");
  EXPECT_EQ(uc.category, "security");
  EXPECT_EQ(uc.case_type, "leftbehind");
  EXPECT_EQ(uc.case_version, "1.0");
  EXPECT_EQ(uc.class_name(), "AbandonedObjectDetectionUseCase");
  EXPECT_TRUE(uc.stationary_tracks.empty());
  EXPECT_TRUE(uc.person_bboxes.empty());
  EXPECT_FALSE(uc.tracker);
  EXPECT_EQ(uc.get_total_counts(), Value(Map{}));
  ASSERT_TRUE(find_use_case_class("AbandonedObjectDetectionUseCase"));
  EXPECT_EQ(find_use_case_class("AbandonedObjectDetectionUseCase")->instantiate()->name, "leftbehind");
}

// ---------------------------------------------------------------- stationary-object test

TEST(AbandonedObjects, ReportedAtTheThresholdAndEveryStillSightingAfter) {
  AbandonedObjectDetectionUseCase uc;
  const Value cfg = bag_config();
  for (int i = 1; i <= 29; ++i) EXPECT_TRUE(uc.check_stationary_objects(Value::list({bag_at(100, 100)}), cfg).empty());
  const Value data = Value::list({bag_at(100, 100)});
  List out = uc.check_stationary_objects(data, cfg);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].get("category"), Value("abandoned_object"));
  EXPECT_EQ(out[0].get("track_id"), Value(7));
  EXPECT_EQ(data.as_list()[0].get("category"), Value("backpack"));  // the caller's map is not changed
  EXPECT_EQ(uc.check_stationary_objects(Value::list({bag_at(100, 100)}), cfg).size(), 1u);
  const Value rec = *uc.stationary_tracks.find(Value(7));
  EXPECT_EQ(rec.as_map().keys(), (List{Value("centroid"), Value("frame_count"), Value("start_time"), Value("bbox")}));
  EXPECT_EQ(rec.get("centroid"), Value::tuple({100.0, 100.0}));

  // A threshold of one frame reports at the first sighting.
  AbandonedObjectDetectionUseCase fast;
  EXPECT_EQ(fast.check_stationary_objects(Value::list({bag_at(0, 0)}),
                                          bag_config({{"stationary_threshold_frames", 1}})).size(), 1u);
}

TEST(AbandonedObjects, MovementLimitAndCountFallback) {
  const Value cfg = bag_config();
  struct Case {
    double step;  // centre shift at the second sighting
    std::int64_t count;
  };
  // The limit is 1.5 x centroid_threshold = 15.0; a distance equal to it is movement.
  for (const Case& c : std::vector<Case>{{14.9, 2}, {15.0, 1}, {0.0, 2}}) {
    AbandonedObjectDetectionUseCase uc;
    uc.check_stationary_objects(Value::list({bag_at(100, 100)}), cfg);
    uc.check_stationary_objects(Value::list({bag_at(100 + c.step, 100)}), cfg);
    EXPECT_EQ(frame_count(uc, Value(7)), c.count) << c.step;
  }
  // Count 40 that moves falls to 36 and is reported again at the next still sighting.
  AbandonedObjectDetectionUseCase uc;
  for (int i = 0; i < 40; ++i) uc.check_stationary_objects(Value::list({bag_at(100, 100)}), cfg);
  EXPECT_TRUE(uc.check_stationary_objects(Value::list({bag_at(200, 100)}), cfg).empty());
  EXPECT_EQ(frame_count(uc, Value(7)), 36);
  EXPECT_EQ(uc.check_stationary_objects(Value::list({bag_at(200, 100)}), cfg).size(), 1u);
  // A bag creeping 10 per sighting never moves past the limit.
  AbandonedObjectDetectionUseCase creep;
  std::size_t reports = 0;
  for (int i = 0; i < 30; ++i) reports = creep.check_stationary_objects(Value::list({bag_at(10.0 * i, 0)}), cfg).size();
  EXPECT_EQ(reports, 1u);
  // A zero threshold tolerates no movement at all.
  EXPECT_TRUE(AbandonedObjectDetectionUseCase::is_centroid_stationary(Value::tuple({1, 1}), Value::tuple({1, 1}), 0));
  EXPECT_FALSE(AbandonedObjectDetectionUseCase::is_centroid_stationary(Value::tuple({1, 1.01}), Value::tuple({1, 1}), 0));
  EXPECT_THROW(AbandonedObjectDetectionUseCase::is_centroid_stationary(Value::tuple({1}), Value::tuple({1, 1})),
               HostError);
}

TEST(AbandonedObjects, PersonOverlapAndIgnoredDetections) {
  const Value cfg = bag_config({{"stationary_threshold_frames", 1}});
  const Value bag = corners(0, 0, 10, 10);
  struct Case {
    Value person;
    bool reported;
  };
  const std::vector<Case> cases = {
      {bag, false},                                  // IoU 1.0
      {corners(0, 0, 20, 20), true},                 // IoU 0.25
      {corners(0, 0, 20, 10), true},                 // IoU exactly 0.5
      {Value(), true},                               // null person box skipped
      {Value::list({0, 0, 10, 10}), false},          // list form read too
  };
  for (const auto& c : cases) {
    AbandonedObjectDetectionUseCase uc;
    uc.person_bboxes = List{c.person};
    EXPECT_EQ(uc.check_stationary_objects(Value::list({tracked("suitcase", bag, Value(3))}), cfg).size(),
              c.reported ? 1u : 0u)
        << fmt::repr(c.person);
  }
  // Never considered: a person, a car, track id 0 or null, an empty or unreadable box.
  AbandonedObjectDetectionUseCase uc;
  const Value data = Value::list({tracked("person", bag, Value(1)), tracked("car", bag, Value(2)),
                                  tracked("handbag", bag, Value(0)), tracked("handbag", bag, Value()),
                                  tracked("handbag", Value(Map{}), Value(4)),
                                  tracked("handbag", Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 10}}), Value(5))});
  EXPECT_TRUE(uc.check_stationary_objects(data, cfg).empty());
  EXPECT_TRUE(uc.stationary_tracks.empty());
  EXPECT_THROW(uc.check_stationary_objects(Value(Map{}), cfg), HostError);

  // The x/y/width/height form gives the centre of its corners, so a moving box moves.
  auto xywh = [](double x) { return Value::map({{"x", x}, {"y", 0}, {"width", 10}, {"height", 10}}); };
  EXPECT_EQ(*AbandonedObjectDetectionUseCase::calculate_centroid(xywh(0)), std::make_pair(5.0, 5.0));
  AbandonedObjectDetectionUseCase mover;
  mover.check_stationary_objects(Value::list({tracked("handbag", xywh(0), Value(9))}), bag_config());
  mover.check_stationary_objects(Value::list({tracked("handbag", xywh(100), Value(9))}), bag_config());
  EXPECT_EQ(frame_count(mover, Value(9)), 1);
}

// ---------------------------------------------------------------- identity, alerts, reports

TEST(AbandonedObjects, IdentityCoversAbandonedObjectsOnly) {
  AbandonedObjectDetectionUseCase uc;
  List dets{tracked("abandoned_object", Value::list({0, 0, 10, 10}), Value(5)),
            tracked("person", Value::list({50, 0, 60, 10}), Value(6))};
  uc.update_tracking_state(dets);
  EXPECT_EQ(uc.get_total_counts(),
            Value::map({{"backpack", 0}, {"handbag", 0}, {"suitcase", 0}, {"abandoned_object", 1}}));
  EXPECT_EQ(dets[1].get("track_id"), Value(6));
}

TEST(AbandonedObjects, AlertsFireForAllAndAbandonedObjectOnly) {
  AbandonedObjectDetectionUseCase uc;
  auto ids = [&](Map thresholds, const Value& summary, Value frame = Value(12)) {
    List out;
    for (const auto& a :
         uc.check_alerts(summary, frame, with_alerts("AbandonedObjectConfig", {{"count_thresholds", Value(thresholds)}})))
      out.push_back(a.get("alert_id"));
    return Value(out);
  };
  const Value one = summary_of(1, {{"abandoned_object", 1}});
  EXPECT_EQ(ids({{"abandoned_object", -1}}, summary_of(0)), Value::list({"alert_abandoned_object_12"}));
  EXPECT_EQ(ids({{"backpack", 0}}, summary_of(3, {{"backpack", 3}})), Value(List{}));
  EXPECT_EQ(ids({{"abandoned_object", 0}, {"all", 0}}, one),
            Value::list({"alert_abandoned_object_12", "alert_all_12"}));
  EXPECT_EQ(ids({{"all", 1}}, one), Value(List{}));
  EXPECT_EQ(ids({{"all", 0}}, one, Value()), Value::list({"alert_all_current_frame"}));
  // The trend flag has two outcomes.
  uc.ascending_alert_list = List{Value(0), Value(1), Value(0), Value(1), Value(0)};
  EXPECT_EQ(uc.check_alerts(one, Value(), with_alerts("AbandonedObjectConfig", {{"count_thresholds",
                                                                                  Value::map({{"all", 0}})}}))
                .front()
                .get("ascending"),
            Value(false));
}

TEST(AbandonedObjects, ReportTextsAndStamps) {
  AbandonedObjectDetectionUseCase uc;
  // No stream information: plain current stamp "00:00:00", precise "00:00:00.00".
  EXPECT_EQ(uc.get_current_timestamp_str(Value(), false), "00:00:00");
  EXPECT_EQ(uc.get_current_timestamp_str(Value(Map{}), true), "00:00:00.00");
  EXPECT_EQ(uc.get_start_timestamp_str(Value(), true), "00:00:00");

  Value summary = Value::map({{"total_count", 1},
                              {"per_category_count", Value::map({{"abandoned_object", 1}})},
                              {"detections", Value::list({Value::map({{"bounding_box", Value::list({0, 0, 5, 5})}}),
                                                          Value::map({{"category", Value()}})})},
                              {"total_counts", Value::map({{"backpack", 0}, {"abandoned_object", 3}})}});
  const Value cfg = with_alerts("AbandonedObjectConfig", {{"count_thresholds", Value::map({{"all", 0}})}});
  const Value a1 = Value::map({{"settings", Value::map({{"Default", "JSON"}})}});
  const Value a2 = Value::map({{"settings", Value::map({{"email", "x"}})}});
  const Value stats = uc.generate_tracking_stats(summary, Value::list({a1, a2}), cfg, Value(), Value()).front();
  EXPECT_EQ(stats.get("human_text"),
            Value("Tracking Statistics:\nCURRENT FRAME @ 00:00:00\n\tabandoned_object: 1\nTOTAL SINCE 00:00:00\n"
                  "\tabandoned_object: 3\nAlerts: {'Default': 'JSON'} sent @ 00:00:00"));
  const Value objects = stats.get("detections");
  EXPECT_EQ(objects.as_list()[0].get("category"), Value("abandoned_object"));
  EXPECT_EQ(objects.as_list()[1].get("bounding_box"), Value(Map{}));
  EXPECT_TRUE(objects.as_list()[1].get("category").is_null());
  EXPECT_EQ(stats.get("start_time"), Value("00:00:00.00"));
  EXPECT_EQ(stats.get("reset_time"), Value("00:00:00"));
  const Value none = uc.generate_tracking_stats(summary_of(0), Value(List{}), bag_config(), Value(), Value()).front();
  EXPECT_EQ(none.get("human_text"),
            Value("Tracking Statistics:\nCURRENT FRAME @ 00:00:00\nTOTAL SINCE 00:00:00\nAlerts: None sent @ 00:00:00"));

  const Value incident = uc.generate_incidents(summary_of(9), Value(List{}), with_alerts("AbandonedObjectConfig", {
      {"count_thresholds", Value::map({{"all", 10}})}}), Value(4), Value()).front();
  EXPECT_EQ(incident.get("incident_id"), Value("leftbehind_4"));
  EXPECT_EQ(incident.get("human_text"),
            Value("ABANDONED OBJECT DETECTED @ 00:00:00:\n\tSeverity Level: ('leftbehind', 'critical')"));
  EXPECT_EQ(uc.generate_business_analytics(summary_of(0), Value(), bag_config(), Value(), false), Value(List{}));
}

// ---------------------------------------------------------------- abandoned objects: the pipeline

TEST(AbandonedObjects, PipelineSelectsBagsAndPeopleAndCountsOnlyAbandoned) {
  ClockGuard clock_guard(1000.0);
  CaptureSink sink;
  AbandonedObjectDetectionUseCase uc;
  const Value cfg = bag_config({{"stationary_threshold_frames", 2}});
  auto frame = [](double person_x) {
    return Value::list({Value::map({{"category", 24}, {"confidence", 0.9}, {"bounding_box", corners(0, 0, 50, 60)}}),
                        Value::map({{"category", "person"}, {"confidence", 0.9},
                                    {"bounding_box", corners(person_x, 0, person_x + 50, 60)}}),
                        Value::map({{"category", "car"}, {"confidence", 0.9}, {"bounding_box", corners(300, 0, 350, 60)}}),
                        Value::map({{"category", "handbag"}, {"confidence", 0.2}, {"bounding_box", corners(400, 0, 450, 60)}})});
  };
  ResultPtr r1 = uc.process(frame(200), cfg, Value(), Value());
  ASSERT_TRUE(r1->is_success());
  EXPECT_EQ(frame_entry(r1).get("incidents"), Value(Map{}));
  EXPECT_EQ(uc.person_bboxes, (List{corners(200, 0, 250, 60)}));
  EXPECT_EQ(uc.stationary_tracks.size(), 1u);  // the car and the weak handbag never reach the test

  // Second sighting with a person standing on the bag: suppressed, still counted towards the threshold.
  ResultPtr r2 = uc.process(frame(0), cfg, Value(), Value());
  EXPECT_EQ(frame_entry(r2).get("incidents"), Value(Map{}));
  ResultPtr r3 = uc.process(frame(200), cfg, Value(), Value::map({{"input_settings", Value::map({{"start_frame", 9},
                                                                                                {"end_frame", 9}})}}));
  const Value e3 = frame_entry(r3);
  const Value agg3 = r3->data.get("agg_summary");
  EXPECT_EQ(agg3.as_map().at_index(0).first, Value("9"));
  EXPECT_EQ(e3.get("incidents").get("incident_id"), Value("leftbehind_9"));
  EXPECT_EQ(e3.get("tracking_stats").get("current_counts"),
            Value::list({Value::map({{"category", "abandoned_object"}, {"count", 1}})}));
  const Value text3 = e3.get("human_text");
  EXPECT_EQ(text3.as_map().keys(),
            (List{Value("Application Name"), Value("Application Version"), Value("Incidents:"),
                  Value("Tracking Statistics:")}));
  EXPECT_EQ(uc.total_frame_counter, 3);
  EXPECT_EQ(uc.get_total_counts().get("abandoned_object"), Value(1));
  // The pipeline itself logs nothing.
  for (const auto& [level, text] : sink.lines) EXPECT_NE(level, LogLevel::Debug) << text;
  for (const auto& [level, text] : sink.lines) EXPECT_NE(level, LogLevel::Info) << text;

  ResultPtr bad = uc.process(frame(0), vehicle_config(), Value(), Value());
  EXPECT_FALSE(bad->is_success());
  EXPECT_EQ(bad->error_message, Value("Invalid config type"));
  EXPECT_EQ(uc.total_frame_counter, 3);
}

// ---------------------------------------------------------------- vehicles: detector output

TEST(Vehicles, NormaliserRecords) {
  const Value table = ConfigRecord(*find_record_type("VehicleMonitoringConfig")).get("index_to_category");
  ASSERT_EQ(table.as_map().size(), 80u);
  EXPECT_EQ(table.get("0"), Value());  // integer keys only
  struct Case {
    Value raw;
    Value expected;
  };
  const Value nobox = Value(Map{});
  const std::vector<Case> cases = {
      {Value::map({{"cls", 2}, {"conf", 0.9}, {"xyxy", Value::list({10, 20, 30, 40})}}),
       Value::map({{"category", "car"}, {"confidence", 0.9},
                   {"bounding_box", Value::map({{"x1", 10}, {"y1", 20}, {"x2", 30}, {"y2", 40}})}, {"category_id", 2}})},
      {Value::map({{"track_id", 12}, {"class", 7}, {"score", 0.5}, {"bbox", Value::list({1, 2, 3, 4, 5})}}),
       Value::map({{"category", "truck"}, {"confidence", 0.5},
                   {"bounding_box", Value::map({{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}})}, {"category_id", 7},
                   {"track_id", 12}})},
      {Value::map({{"cls", 80}}), Value::map({{"category", "80"}, {"confidence", 0.0}, {"bounding_box", nobox},
                                              {"category_id", 80}})},
      {Value::map({{"cls", 2.0}, {"name", "car"}}),
       Value::map({{"category", "car"}, {"confidence", 0.0}, {"bounding_box", nobox}})},
      {Value::map({{"cls", 2.0}}), Value::map({{"category", "unknown"}, {"confidence", 0.0}, {"bounding_box", nobox}})},
      {Value::map({{"category", "truck"}, {"category_id", 7}}),
       Value::map({{"category", "truck"}, {"confidence", 0.0}, {"bounding_box", nobox}})},
      {Value::map({{"category", Value()}, {"cls", 2}, {"name", "bus"}}),
       Value::map({{"category", "bus"}, {"confidence", 0.0}, {"bounding_box", nobox}})},
      {Value::map({{"cls", true}}),
       Value::map({{"category", "bicycle"}, {"confidence", 0.0}, {"bounding_box", nobox}, {"category_id", true}})},
      {Value::map({{"conf", Value()}, {"score", 0.4}, {"category", "2"}}),
       Value::map({{"category", "2"}, {"confidence", Value()}, {"bounding_box", nobox}})},
      {Value::map({{"category", "bus"}, {"xywh", Value::list({50, 50, 20, 10})}}),
       Value::map({{"category", "bus"}, {"confidence", 0.0},
                   {"bounding_box", Value::map({{"x1", 40.0}, {"y1", 45.0}, {"x2", 60.0}, {"y2", 55.0}})}})},
      {Value::map({{"category", "bus"}, {"bounding_box", Value::list({1, 2, 3, 4})}}),
       Value::map({{"category", "bus"}, {"confidence", 0.0}, {"bounding_box", nobox}})},
      {Value::map({{"category", "bus"}, {"bbox", Value::list({1, 2, 3})}, {"xyxy", Value::list({5, 6, 7, 8})},
                   {"segmentation", Value()}, {"masks", 1}, {"mask", 2}}),
       Value::map({{"category", "bus"}, {"confidence", 0.0},
                   {"bounding_box", Value::map({{"x1", 5}, {"y1", 6}, {"x2", 7}, {"y2", 8}})}, {"masks", 1},
                   {"segmentation", Value()}})},
  };
  for (const auto& c : cases) {
    const Value out = VehicleMonitoringUseCase::normalize_det(c.raw, table);
    EXPECT_EQ(out, c.expected) << fmt::repr(c.raw) << " -> " << fmt::repr(out);
    EXPECT_EQ(out.as_map().keys(), c.expected.as_map().keys()) << fmt::repr(c.raw);
  }
  const Value keeps = Value::map({{"xmin", 1}, {"ymin", 2}, {"xmax", 3}, {"ymax", 4}});
  EXPECT_EQ(VehicleMonitoringUseCase::to_bbox_dict(Value::map({{"bounding_box", keeps}, {"bbox", Value::list({0, 0, 5, 5})}})),
            keeps);
  EXPECT_THROW(VehicleMonitoringUseCase::to_bbox_dict(Value::map({{"xywh", Value::list({"a", 1, 1, 1})}})), HostError);
  // Without a table, or with text keys, class indexes become their decimal text.
  EXPECT_EQ(VehicleMonitoringUseCase::resolve_category(Value::map({{"cls", 2}}), Value()), Value::tuple({"2", 2}));
  EXPECT_EQ(VehicleMonitoringUseCase::resolve_category(Value::map({{"cls", 2}}), Value::map({{"2", "car"}})),
            Value::tuple({"2", 2}));

  // Containers: list items and frame-keyed values; other values pass through.
  const Value batch = VehicleMonitoringUseCase::normalize_yolo_results(
      Value::map({{"0", Value::list({Value::map({{"cls", 2}})})}, {"1", Value::map({{"cls", 5}})}, {"2", 7}}), table);
  const Value first_frame = batch.get("0");
  EXPECT_EQ(first_frame.as_list()[0].get("category"), Value("car"));
  EXPECT_EQ(batch.get("1").get("category"), Value("bus"));
  EXPECT_EQ(batch.get("2"), Value(7));
  const Value mixed = VehicleMonitoringUseCase::normalize_yolo_results(Value::list({"x", Value::map({{"cls", 1}})}), table);
  EXPECT_EQ(mixed.as_list()[0], Value("x"));
  EXPECT_EQ(mixed.as_list()[1].get("category"), Value("bicycle"));
  EXPECT_EQ(VehicleMonitoringUseCase::normalize_yolo_results(Value("s"), table), Value("s"));
  EXPECT_THROW(VehicleMonitoringUseCase::normalize_yolo_results(Value(List{}), Value(List{})), HostError);
}

// ---------------------------------------------------------------- vehicles: steps and pipeline

TEST(Vehicles, RecordStateAndAlerts) {
  ConfigRecord rec(*find_record_type("VehicleMonitoringConfig"));
  EXPECT_EQ(rec.get("target_categories"), Value::list({"car", "bicycle", "bus", "truck", "motorcycle", "train", "boat"}));
  EXPECT_EQ(rec.get("usecase_categories").as_list().back(), Value("toothbrush"));
  EXPECT_EQ(rec.get("confidence_threshold"), Value(0.3));
  VehicleMonitoringUseCase uc;
  EXPECT_EQ(uc.name, "fleetview");
  EXPECT_EQ(uc.category, "traffic");
  EXPECT_EQ(uc.case_version, "1.0");
  EXPECT_EQ(uc.description().category_display.as_map().size(), 7u);
  EXPECT_EQ(uc.get_current_timestamp_str(Value(), false), "00:00:00.00");

  auto ids = [&](Map thresholds, const Value& summary) {
    List out;
    for (const auto& a :
         uc.check_alerts(summary, Value(3), with_alerts("VehicleMonitoringConfig", {{"count_thresholds", Value(thresholds)}})))
      out.push_back(a.get("alert_id"));
    return Value(out);
  };
  EXPECT_EQ(ids({{"car", 2}}, summary_of(3, {{"car", 3}})), Value::list({"alert_car_3"}));
  EXPECT_EQ(ids({{"car", 3}}, summary_of(3, {{"car", 3}})), Value(List{}));
  EXPECT_EQ(ids({{"car", -1}}, summary_of(0)), Value(List{}));
  EXPECT_EQ(ids({{"all", 5}, {"bus", 0}, {"car", 1}}, summary_of(6, {{"bus", 1}, {"car", 1}})),
            Value::list({"alert_all_3", "alert_bus_3"}));
  EXPECT_EQ(uc.generate_business_analytics(summary_of(0), Value(), vehicle_config(), Value(), false), Value());
}

TEST(Vehicles, PipelineOnRawDetectorOutput) {
  ClockGuard clock_guard(1000.0);
  CaptureSink sink;
  VehicleMonitoringUseCase uc;
  const Value raw = Value::list({Value::map({{"cls", 2}, {"conf", 0.9}, {"xyxy", Value::list({10, 20, 110, 220})}}),
                                 Value::map({{"cls", 5}, {"conf", 0.8}, {"xywh", Value::list({400, 100, 60, 40})}}),
                                 Value::map({{"cls", 0}, {"conf", 0.9}, {"xyxy", Value::list({600, 0, 650, 100})}}),
                                 Value::map({{"cls", 7}, {"conf", 0.1}, {"xyxy", Value::list({800, 0, 900, 100})}})});
  // The configuration's list only switches the filter on: buses pass although it names cars only.
  const Value cfg = vehicle_config({{"target_categories", Value::list({"car"})}, {"enable_smoothing", false}});
  ResultPtr r = uc.process(raw, cfg, Value(), Value());
  ASSERT_TRUE(r->is_success());
  const Value e = frame_entry(r);
  EXPECT_EQ(e.get("tracking_stats").get("current_counts"),
            Value::list({Value::map({{"category", "car"}, {"count", 1}}), Value::map({{"category", "bus"}, {"count", 1}})}));
  EXPECT_EQ(e.get("incidents").get("human_text"),
            Value("VEHICLE INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('fleetview', 'low')"));
  EXPECT_EQ(context_of(r->context)->input_format, Value("detection"));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied confidence filtering with threshold 0.3"));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied category mapping"));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied category filtering"));
  EXPECT_TRUE(sink.has(LogLevel::Info, "Initialized AdvancedTracker for Vehicle Monitoring"));

  // Without a class table the classes stay decimal texts and the filter drops them.
  VehicleMonitoringUseCase bare;
  ResultPtr b = bare.process(raw, vehicle_config({{"index_to_category", Value()}, {"confidence_threshold", Value()}}),
                             Value(), Value());
  EXPECT_EQ(frame_entry(b).get("incidents"), Value(Map{}));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Did not apply confidence filtering since no threshold provided"));
  EXPECT_EQ(bare.smoothing_tracker->config->confidence_threshold, Value(0.5));
  // An empty configuration list switches the filter off: people are counted too.
  VehicleMonitoringUseCase open;
  ResultPtr o = open.process(raw, vehicle_config({{"target_categories", List{}}}), Value(), Value());
  EXPECT_EQ(frame_entry(o).get("tracking_stats").get("current_counts").size(), 3u);
  EXPECT_THROW(open.process(raw, vehicle_config({{"index_to_category", List{}}}), Value(), Value()), HostError);
}
