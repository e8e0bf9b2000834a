#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

#include "../support.hpp"

using namespace orv;
using orv::usecases::GasLeakDetectionUseCase;
using orv::usecases::LeakDetectionUseCase;

namespace {

using ClockGuard = test_support::FixedClock;
using CaptureSink = test_support::LineCapture;

Value det(Value category, Value box, Value track_id = Value(), double conf = 0.9) {
  Map m;
  m.set("category", std::move(category));
  m.set("bounding_box", std::move(box));
  m.set("confidence", conf);
  if (!track_id.is_null()) m.set("track_id", std::move(track_id));
  return Value(std::move(m));
}

Value leak_config(Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make("LeakDetectionConfig", settings)));
}
Value alert_config(Map settings) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make("AlertConfig", settings)));
}
Value with_alerts(Map alert_settings, Map settings = {}) {
  settings.set("alert_config", alert_config(std::move(alert_settings)));
  return leak_config(std::move(settings));
}
Value summary_of(std::int64_t total, Map per = {}) {
  return Value::map({{"total_count", total}, {"per_category_count", Value(std::move(per))}, {"detections", List{}},
                     {"total_counts", Map{}}});
}
Value frames(Value start, Value end) {
  return Value::map({{"input_settings", Value::map({{"start_frame", std::move(start)}, {"end_frame", std::move(end)}})}});
}
List leaks(int n) {
  List out;
  for (int i = 0; i < n; ++i) out.push_back(det("leak", Value::list({i * 100, 0, i * 100 + 50, 50})));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- configuration and state

TEST(FamilyMembers, RecordDefaultsAndFreshState) {
  auto rec = ConfigRecord(*find_record_type("LeakDetectionConfig"));
  EXPECT_EQ(rec.get("confidence_threshold"), Value(0.3));
  EXPECT_EQ(rec.get("enable_smoothing"), Value(true));
  EXPECT_EQ(rec.get("smoothing_algorithm"), Value("observability"));
  EXPECT_EQ(rec.get("smoothing_window_size"), Value(20));
  EXPECT_EQ(rec.get("smoothing_cooldown_frames"), Value(5));
  EXPECT_EQ(rec.get("smoothing_confidence_range_factor"), Value(0.5));
  EXPECT_TRUE(rec.get("alert_config").is_null());
  EXPECT_EQ(rec.get("target_categories"), Value::list({"leak"}));
  EXPECT_EQ(rec.get("usecase_categories"), Value::list({"leak"}));
  EXPECT_EQ(rec.get("index_to_category"), Value(Map{{Value(0), Value("leak")}}));
  EXPECT_EQ(find_record_type("GasLeakDetectionConfig")->doc, "Configuration for gas leakage detection use case.");

  LeakDetectionUseCase leak;
  GasLeakDetectionUseCase gas;
  EXPECT_EQ(leak.name, "dripfind");
  EXPECT_EQ(leak.case_type, "dripfind");
  EXPECT_EQ(gas.name, "fumefind");
  EXPECT_EQ(gas.case_type, "fumefind");
  for (const family::FamilyUseCase* u : {static_cast<family::FamilyUseCase*>(&leak), static_cast<family::FamilyUseCase*>(&gas)}) {
    EXPECT_EQ(u->category, "oil_gas");
    EXPECT_EQ(u->case_version, "1.2");
    EXPECT_EQ(u->total_frame_counter, 0);
    EXPECT_EQ(u->current_incident_end_timestamp, "N/A");
    EXPECT_FALSE(u->tracker);
    EXPECT_FALSE(u->smoothing_tracker);
    EXPECT_EQ(Value(u->target_categories), Value::list({"leak"}));
  }
  EXPECT_EQ(leak.class_name(), "LeakDetectionUseCase");
  ASSERT_TRUE(find_use_case_class("GasLeakDetectionUseCase"));
  EXPECT_EQ(find_use_case_class("GasLeakDetectionUseCase")->instantiate()->name, "fumefind");
}

// ---------------------------------------------------------------- overlap and identity

TEST(FamilyIdentity, BoxOverlap) {
  const Value a = Value::list({10, 10, 20, 20});
  const Value corners = Value::map({{"xmin", 15}, {"ymin", 10}, {"xmax", 25}, {"ymax", 20}});
  EXPECT_DOUBLE_EQ(family::compute_iou(a, corners), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(family::compute_iou(Value::list({20, 20, 10, 10}), corners), 1.0 / 3.0);
  EXPECT_EQ(family::compute_iou(a, a), 1.0);
  EXPECT_EQ(family::compute_iou(a, Value::list({20, 10, 30, 20})), 0.0);            // shared edge
  EXPECT_EQ(family::compute_iou(Value::list({1, 1, 1, 1}), Value::list({1, 1, 1, 1})), 0.0);
  EXPECT_EQ(family::compute_iou(a, Value::list({10, 10, 20})), 0.0);
  EXPECT_EQ(family::compute_iou(a, Value::list({10, 10, 20, 20, 99})), 1.0);
  EXPECT_EQ(family::compute_iou(a, Value()), 0.0);
  EXPECT_EQ(family::compute_iou(a, Value::list({"a", 1, 2, 3})), 0.0);
  // x/y/width/height is the corners (x, y) and (x + width, y + height).
  EXPECT_EQ(family::compute_iou(Value::map({{"x", 5}, {"y", 5}, {"width", 10}, {"height", 10}}),
                                Value::map({{"xmin", 5}, {"ymin", 5}, {"xmax", 15}, {"ymax", 15}})),
            1.0);
  EXPECT_EQ(family::compute_iou(Value::map({{"a", 1}, {"b", 2}, {"c", 3}}), a), 0.0);
}

TEST(FamilyIdentity, MergeWindowOverlapAndOrder) {
  ClockGuard clock_guard(1000.0);
  LeakDetectionUseCase uc;
  const Value box7 = Value::list({0, 0, 100, 100});
  const Value overlapping = Value::list({0, 0, 100, 30});  // IoU 0.3
  EXPECT_EQ(uc.merge_or_register_track(7, box7), Value(7));
  clock::advance(3.0);
  EXPECT_EQ(uc.merge_or_register_track(9, overlapping), Value(7));
  const Value tracks = uc.canonical_tracks_value();
  EXPECT_EQ(tracks.as_map().at(Value(7)).get("raw_ids"), Value::set({7, 9}));
  // Once merged, an identity keeps its canonical one anywhere, at any age.
  clock::advance(60.0);
  EXPECT_EQ(uc.merge_or_register_track(9, Value::list({500, 500, 600, 600})), Value(7));
  // Older than the window: a new canonical track.
  clock::advance(7.5);
  EXPECT_EQ(uc.merge_or_register_track(11, Value::list({500, 500, 600, 600})), Value(11));
  // Exactly 7.0 seconds old and an overlap of exactly 0.05 still merge.
  clock::advance(7.0);
  EXPECT_EQ(uc.merge_or_register_track(12, Value::list({500, 500, 700, 501})), Value(12));
  EXPECT_EQ(family::compute_iou(Value::list({0, 0, 20, 1}), Value::list({19, 0, 20, 1})), 0.05);
  clock::advance(7.0);
  EXPECT_EQ(uc.merge_or_register_track(13, Value::list({690, 500, 700, 501})), Value(12));  // IoU 10 / 200
  // Null raw id or null box: the raw id, nothing stored.
  EXPECT_TRUE(uc.merge_or_register_track(Value(), box7).is_null());
  EXPECT_EQ(uc.merge_or_register_track(9, Value()), Value(9));
  EXPECT_EQ(uc.track_aliases.size(), 5u);
}

TEST(FamilyIdentity, FirstEligibleTrackWins) {
  ClockGuard clock_guard(50.0);
  LeakDetectionUseCase uc;
  uc.merge_or_register_track(1, Value::list({0, 0, 100, 100}));
  uc.merge_or_register_track(2, Value::list({50, 0, 150, 100}));
  // Overlaps 2 more than 1, yet 1 was registered first.
  EXPECT_EQ(uc.merge_or_register_track(3, Value::list({40, 0, 140, 100})), Value(1));
}

TEST(FamilyIdentity, FrameUpdateCountsTargetsOnly) {
  ClockGuard clock_guard(10.0);
  LeakDetectionUseCase uc;
  List frame{det("leak", Value::list({0, 0, 10, 10}), 7), det("oil", Value::list({0, 0, 10, 10}), 8),
             det("leak", Value::list({50, 50, 60, 60})),
             // box under "bounding_box" is null: "bbox" is not used and the raw id stays
             Value::map({{"category", "leak"}, {"track_id", 5}, {"bounding_box", Value()},
                         {"bbox", Value::list({0, 0, 10, 10})}})};
  uc.update_tracking_state(frame);
  EXPECT_EQ(frame[0].get("track_id"), Value(7));
  EXPECT_EQ(frame[1].get("track_id"), Value(8));
  EXPECT_EQ(frame[2].find("track_id"), nullptr);
  EXPECT_EQ(frame[3].get("track_id"), Value(5));
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"leak", 2}}));
  EXPECT_EQ(uc.track_aliases.size(), 1u);
}

TEST(FamilyIdentity, TwoObjectsOfOneFrameStayTwo) {
  ClockGuard clock_guard(10.0);
  LeakDetectionUseCase uc;
  List first{det("leak", Value::list({0, 0, 100, 100}), 3)};
  uc.update_tracking_state(first);
  // 4 overlaps 3's box, but 3 is in the same frame: 4 founds its own identity.
  List second{det("leak", Value::list({10, 0, 110, 100}), 4), det("leak", Value::list({0, 0, 100, 100}), 3)};
  uc.update_tracking_state(second);
  EXPECT_EQ(second[0].get("track_id"), Value(4));
  EXPECT_EQ(second[1].get("track_id"), Value(3));
  // Two new raw ids of one frame over the same spot: two identities.
  List third{det("leak", Value::list({300, 0, 400, 100}), 5), det("leak", Value::list({300, 0, 400, 100}), 6)};
  uc.update_tracking_state(third);
  EXPECT_EQ(third[1].get("track_id"), Value(6));
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"leak", 4}}));
}

TEST(FamilyIdentity, UnreadableBoxFoundsNothing) {
  ClockGuard clock_guard(10.0);
  LeakDetectionUseCase uc;
  List frame{det("leak", Value::list({1, 2, 3}), 7), det("leak", Value("box"), 8)};
  uc.update_tracking_state(frame);
  EXPECT_TRUE(uc.canonical_tracks.empty());
  EXPECT_TRUE(uc.track_aliases.empty());
  EXPECT_EQ(frame[0].get("track_id"), Value(7));
  List next{det("leak", Value::list({0, 0, 10, 10}), 9)};
  uc.update_tracking_state(next);
  EXPECT_EQ(next[0].get("track_id"), Value(9));  // nothing at (0, 0) to merge into
}

// ---------------------------------------------------------------- counts

TEST(FamilyCounts, SummaryTotalsAndPredictions) {
  LeakDetectionUseCase uc;
  EXPECT_EQ(uc.count_categories(Value(List{})),
            Value::map({{"total_count", 0}, {"per_category_count", Map{}}, {"detections", List{}}}));
  Value s = uc.count_categories(Value::list({det("leak", Value::list({1, 2, 3, 4}), 1), det("leak", Value()),
                                             Value::map({{"bbox", Value::list({1, 2, 3, 4})}})}));
  EXPECT_EQ(s.get("total_count"), Value(3));
  EXPECT_EQ(s.get("per_category_count"), Value::map({{"leak", 2}, {"unknown", 1}}));
  const Value detections = s.get("detections");
  EXPECT_EQ(detections.as_list()[2],
            Value::map({{"bounding_box", Value()}, {"category", Value()}, {"confidence", Value()},
                        {"track_id", Value()}, {"frame_id", Value()}}));
  EXPECT_EQ(uc.get_total_counts(), Value(Map{}));
  List empty;
  uc.update_tracking_state(empty);
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"leak", 0}}));
  EXPECT_EQ(uc.extract_predictions(Value::list({Value::map({{"bbox", Value::list({1, 2, 3, 4})}, {"category", "leak"}})})),
            Value::list({Value::map({{"category", "leak"}, {"confidence", 0.0}, {"bounding_box", Map{}}})}));
  EXPECT_THROW(uc.count_categories(Value::list({1})), HostError);
}

// ---------------------------------------------------------------- alerts

TEST(FamilyAlerts, ThresholdsIdsAndSettings) {
  LeakDetectionUseCase uc;
  struct Case {
    Map thresholds;
    std::int64_t total;
    Map per;
    Value frame;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {{{"all", 3}}, 3, {{"leak", 3}}, Value(42), {}},
      {{{"all", 3}}, 4, {{"leak", 4}}, Value(42), {"alert_all_42"}},
      {{{"leak", 2}}, 3, {{"leak", 3}}, Value(), {"alert_leak_current_frame"}},
      {{{"leak", 2}}, 2, {{"leak", 2}}, Value(), {}},
      {{{"oil", 0}}, 5, {{"leak", 5}}, Value(7), {}},
      {{{"all", 10}, {"leak", 1}}, 5, {{"leak", 5}}, Value(7), {"alert_leak_7"}},
      {{{"leak", 1}, {"all", 1}}, 5, {{"leak", 5}}, Value(7), {"alert_leak_7", "alert_all_7"}},
  };
  for (const auto& c : cases) {
    List alerts = uc.check_alerts(summary_of(c.total, c.per), c.frame, with_alerts({{"count_thresholds", c.thresholds}}));
    ASSERT_EQ(alerts.size(), c.ids.size()) << fmt::repr(Value(c.thresholds));
    for (std::size_t i = 0; i < alerts.size(); ++i) EXPECT_EQ(alerts[i].get("alert_id"), Value(c.ids[i]));
  }
  List a = uc.check_alerts(summary_of(4), 42, with_alerts({{"count_thresholds", Map{{Value("all"), Value(3)}}}}));
  EXPECT_EQ(a[0], Value::map({{"alert_type", Value::list({"Default"})}, {"alert_id", "alert_all_42"},
                              {"incident_category", "dripfind"}, {"threshold_level", 3}, {"ascending", true},
                              {"settings", Value::map({{"Default", "JSON"}})}}));
  a = uc.check_alerts(summary_of(4), Value(), with_alerts({{"count_thresholds", Map{{Value("all"), Value(3)}}},
                                                           {"alert_type", Value::list({"email", "sms"})},
                                                           {"alert_value", Value::list({"on"})}}));
  EXPECT_EQ(a[0].get("settings"), Value::map({{"email", "on"}}));
  EXPECT_TRUE(uc.check_alerts(summary_of(99), Value(), leak_config()).empty());
  EXPECT_TRUE(uc.check_alerts(summary_of(99), Value(), with_alerts({})).empty());
  EXPECT_THROW(uc.check_alerts(Value(), Value(), leak_config()), HostError);
}

TEST(FamilyAlerts, TrendFollowsSeverityHistory) {
  LeakDetectionUseCase uc;
  auto trend = [&](std::vector<int> codes) {
    uc.ascending_alert_list.clear();
    for (int c : codes) uc.ascending_alert_list.emplace_back(c);
    return uc.check_alerts(summary_of(5), Value(), with_alerts({{"count_thresholds", Map{{Value("all"), Value(1)}}}}))[0]
        .get("ascending");
  };
  EXPECT_EQ(trend({}), Value(true));
  EXPECT_EQ(trend({0, 0, 0}), Value(true));
  EXPECT_EQ(trend({3, 2, 1, 0}), Value(false));
  EXPECT_TRUE(trend({3, 2, 1, 0, 1, 0}).is_null());  // share 0.2 is not <= 1 - 0.8
  EXPECT_EQ(trend({0, 1, 2, 3, 3, 0}), Value(true));  // share 0.8
  List h;
  for (int c : {3, 2, 1, 0, 1, 0}) h.push_back(Value(c));
  EXPECT_EQ(family::trend_of(h, 900, 0.8, family::TrendOutcomes::Two), Value(false));
}

// ---------------------------------------------------------------- incidents

TEST(FamilyIncidents, LevelsByCountAndThreshold) {
  struct Case {
    Value alert;  // null: no alert configuration
    std::int64_t total;
    const char* level;
  };
  const Value all10 = alert_config({{"count_thresholds", Map{{Value("all"), Value(10)}}}});
  const Value leak3 = alert_config({{"count_thresholds", Map{{Value("leak"), Value(3)}}}});
  const Value zero = alert_config({{"count_thresholds", Map{{Value("all"), Value(0)}}}});
  const Value empty = alert_config({{"count_thresholds", Map{}}});
  const std::vector<Case> cases = {
      {Value(), 15, "low"},     {Value(), 16, "medium"},      {Value(), 25, "medium"}, {Value(), 26, "significant"},
      {Value(), 30, "significant"}, {Value(), 31, "critical"}, {all10, 4, "low"},       {all10, 5, "medium"},
      {all10, 7, "significant"}, {all10, 9, "critical"},      {all10, 25, "critical"}, {leak3, 7, "low"},
      {leak3, 8, "medium"},     {leak3, 11, "significant"},   {leak3, 14, "critical"}, {empty, 31, "critical"},
      {empty, 16, "medium"},    {zero, 1, "critical"},
  };
  for (const auto& c : cases) {
    LeakDetectionUseCase uc;
    Map s;
    if (!c.alert.is_null()) s.set("alert_config", c.alert);
    List inc = uc.generate_incidents(summary_of(c.total), Value(List{}), leak_config(s), Value(), Value());
    EXPECT_EQ(inc[0].get("severity_level"), Value(c.level)) << c.total << " " << fmt::repr(c.alert);
  }
}

TEST(FamilyIncidents, RecordHistoryAndEndState) {
  LeakDetectionUseCase uc;
  List none = uc.generate_incidents(summary_of(0), Value(List{}), leak_config(), Value(), Value());
  EXPECT_EQ(Value(none), Value::list({Value(Map{})}));
  EXPECT_EQ(uc.current_incident_end_timestamp, "N/A");
  EXPECT_EQ(Value(uc.ascending_alert_list), Value::list({0}));

  const Value ac = alert_config({{"alert_type", Value::list({"email"})},
                                 {"alert_value", Value::list({"on"})},
                                 {"count_thresholds", Map{{Value("all"), Value(5)}}}});
  Map s;
  s.set("alert_config", ac);
  List inc = uc.generate_incidents(summary_of(1), Value(List{}), leak_config(s), Value(42), Value());
  const Value& r = inc[0];
  EXPECT_EQ(r.get("incident_id"), Value("dripfind_42"));
  EXPECT_EQ(r.get("human_text"), Value("INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('dripfind', 'low')"));
  EXPECT_EQ(r.get("start_time"), Value("00:00:00"));
  EXPECT_EQ(r.get("end_time"), Value("Incident still active"));
  EXPECT_EQ(r.get("alert_settings"),
            Value::list({Value::map({{"alert_type", Value::list({"email"})}, {"incident_category", "dripfind"},
                                     {"threshold_level", Value::map({{"all", 5}})}, {"ascending", true},
                                     {"settings", Value::map({{"email", "on"}})}})}));
  EXPECT_EQ(uc.generate_incidents(summary_of(1), Value(List{}), leak_config(), Value(), Value())[0].get("incident_id"),
            Value("dripfind_None"));
  EXPECT_THROW(uc.generate_incidents(summary_of(1), Value(List{}), leak_config(), Value("3"), Value()), HostError);
  EXPECT_EQ(uc.ascending_alert_list.size(), 3u);  // the refused call changed nothing
}

TEST(FamilyIncidents, EndStateCycleOnLowFrames) {
  LeakDetectionUseCase uc;
  std::vector<std::string> states;
  for (int f = 1; f <= 19; ++f) {
    uc.generate_incidents(summary_of(1), Value(List{}), leak_config(), Value(f), Value());
    states.push_back(uc.current_incident_end_timestamp);
  }
  EXPECT_EQ(states[0], "Incident still active");
  EXPECT_EQ(states[14], "Incident still active");
  EXPECT_EQ(states[15], "00:00:00.00");  // frame 16 closes it with its stamp
  EXPECT_EQ(states[16], "N/A");
  EXPECT_EQ(states[17], "Incident still active");
  EXPECT_EQ(states[18], "00:00:00.00");
  for (int f = 0; f < 1000; ++f) uc.generate_incidents(summary_of(0), Value(List{}), leak_config(), Value(), Value());
  EXPECT_EQ(uc.ascending_alert_list.size(), 901u);
}

// ---------------------------------------------------------------- tracking statistics

TEST(FamilyTrackingStats, TextEntriesAndRename) {
  LeakDetectionUseCase uc;
  Value cs = Value::map({{"total_count", 2},
                         {"per_category_count", Value::map({{"leak", 0}, {"Leak", 2}})},
                         {"detections", Value::list({Value::map({{"bounding_box", Value::list({1, 2, 3, 4})}}),
                                                     Value::map({{"category", "leak"}, {"masks", List{}},
                                                                 {"segmentation", Value::list({1})}})})},
                         {"total_counts", Value::map({{"leak", 5}, {"oil", 0}})}});
  List alerts{Value::map({{"settings", Value::map({{"Default", "JSON"}})}}), Value(Map{})};
  List ts = uc.generate_tracking_stats(cs, Value(alerts), leak_config(), Value(), Value());
  const Value& r = ts[0];
  EXPECT_EQ(r.get("human_text"),
            Value("Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\n\tfluid_leak: 0\n\tLeak: 2\nTOTAL SINCE "
                  "00:00:00\n\tfluid_leak: 5\nAlerts: {'Default': 'JSON'} sent @ 00:00:00.00\nAlerts: {} sent @ "
                  "00:00:00.00"));
  EXPECT_EQ(r.get("total_counts"), Value::list({Value::map({{"category", "fluid_leak"}, {"count", 5}})}));
  EXPECT_EQ(r.get("current_counts"), Value::list({Value::map({{"category", "fluid_leak"}, {"count", 0}}),
                                                  Value::map({{"category", "Leak"}, {"count", 2}})}));
  EXPECT_EQ(r.get("detections"),
            Value::list({Value::map({{"category", "person"}, {"bounding_box", Value::list({1, 2, 3, 4})}}),
                         Value::map({{"category", "fluid_leak"}, {"bounding_box", Map{}},
                                     {"segmentation", Value::list({1})}})}));
  EXPECT_EQ(r.get("start_time"), Value("00:00:00.00"));
  EXPECT_EQ(r.get("reset_time"), Value("00:00:00"));
  EXPECT_EQ(r.get("alert_settings"), Value(List{}));

  GasLeakDetectionUseCase gas;
  Value empty = Value::map({{"total_count", 0}, {"per_category_count", Value::map({{"leak", 0}})},
                            {"total_counts", Value::map({{"leak", 0}})}});
  const Value g = gas.generate_tracking_stats(empty, Value(List{}), leak_config(), Value(), Value())[0];
  EXPECT_EQ(g.get("human_text"),
            Value("Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\n\tgas_leak: 0\nTOTAL SINCE 00:00:00\nAlerts: None"));
  EXPECT_EQ(g.get("current_counts"), Value(List{}));
  EXPECT_EQ(g.get("total_counts"), Value(List{}));
  EXPECT_THROW(gas.generate_tracking_stats(empty, Value(), leak_config(), Value(), Value()), HostError);
  EXPECT_THROW(gas.generate_tracking_stats(Value::map({{"total_counts", Value()}}), Value(List{}), leak_config(),
                                           Value(), Value()),
               HostError);
}

// ---------------------------------------------------------------- the pipeline

TEST(FamilyPipeline, WrongConfigTypeIsAnErrorResult) {
  GasLeakDetectionUseCase gas;
  ResultPtr r = gas.process(Value(leaks(1)), leak_config(), Value(), Value());
  EXPECT_FALSE(r->is_success());
  EXPECT_EQ(r->error_message, Value("Invalid config type"));
  EXPECT_EQ(r->usecase, "fumefind");
  EXPECT_EQ(r->category, "oil_gas");
  EXPECT_TRUE(r->context.is_null());
  EXPECT_EQ(gas.total_frame_counter, 0);
  EXPECT_FALSE(gas.tracker);
  EXPECT_THROW(gas.process(Value(leaks(1)), leak_config(), Value(), Value(List{})), HostError);
}

TEST(FamilyPipeline, FrameKeys) {
  struct Case {
    Value stream_info;
    const char* key;
  };
  const std::vector<Case> cases = {
      {Value(), "None"},
      {Value(Map{}), "None"},
      {Value::map({{"input_settings", Value::map({{"start_frame", 12}})}}), "None"},
      {frames(12, 13), "None"},
      {frames(12, 12), "12"},
      {frames(12, 12.0), "12"},
      {frames(12.0, 12), "12"},
      {frames("12", 12), "12"},
      {frames("na", "na"), "None"},
      {frames(5.5, 5.5), "None"},
  };
  for (const auto& c : cases) {
    LeakDetectionUseCase uc;
    ResultPtr r = uc.process(Value(leaks(1)), leak_config(), Value(), c.stream_info);
    ASSERT_TRUE(r->is_success()) << fmt::repr(c.stream_info);
    const Value agg_summary = r->data.get("agg_summary");
    const Map& agg = agg_summary.as_map();
    ASSERT_EQ(agg.size(), 1u);
    EXPECT_EQ(agg.at_index(0).first, Value(c.key)) << fmt::repr(c.stream_info);
  }
}

TEST(FamilyPipeline, FiltersMappingAndPayload) {
  ClockGuard clock_guard(1000.0);
  CaptureSink sink;
  LeakDetectionUseCase uc;
  const Value data = Value::list({det(0, Value::list({0, 0, 10, 10}), Value(), 0.9),
                                  det(1, Value::list({50, 0, 60, 10}), Value(), 0.9),
                                  det(0, Value::list({100, 0, 110, 10}), Value(), 0.1),
                                  Value::map({{"bounding_box", Value::list({0, 50, 10, 60})}, {"confidence", 0.9}})});
  ResultPtr r = uc.process(data, leak_config({{"target_categories", Value::list({"oil"})}}), Value(), Value());
  const Value entry = r->data.get("agg_summary").get("None");
  EXPECT_EQ(entry.as_map().keys(),
            (List{Value("incidents"), Value("tracking_stats"), Value("business_analytics"), Value("alerts"),
                  Value("human_text")}));
  EXPECT_EQ(entry.get("business_analytics"), Value(Map{}));
  EXPECT_EQ(entry.get("alerts"), Value(List{}));
  EXPECT_EQ(entry.get("tracking_stats").get("current_counts"),
            Value::list({Value::map({{"category", "fluid_leak"}, {"count", 1}})}));
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"leak", 1}}));
  EXPECT_EQ(entry.get("human_text").get("Application Name"), Value("dripfind"));
  const ProcessingContext* ctx = context_of(r->context);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->input_format, Value("detection"));
  EXPECT_EQ(ctx->confidence_threshold, Value(0.3));
  EXPECT_TRUE(ctx->completed);
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied confidence filtering with threshold 0.3"));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied category mapping"));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Applied  category filtering"));
  EXPECT_TRUE(sink.has(LogLevel::Info,
                       "Initialized AdvancedTracker for Monitoring and tracking with thresholds: high=0.3, low=0.15, new=0.3"));

  // Empty configuration lists: everything passes the filter; unmapped indexes stay and a
  // detection without a category counts as "unknown".
  LeakDetectionUseCase open;
  ResultPtr o = open.process(data, leak_config({{"target_categories", List{}}, {"index_to_category", Value()}}),
                             Value(), Value());
  EXPECT_EQ(o->data.get("agg_summary").get("None").get("tracking_stats").get("current_counts"),
            Value::list({Value::map({{"category", 0}, {"count", 1}}), Value::map({{"category", 1}, {"count", 1}}),
                         Value::map({{"category", "unknown"}, {"count", 1}})}));
}

TEST(FamilyPipeline, NullThresholdAndTrackerFailure) {
  CaptureSink sink;
  // Null threshold with smoothing on: no confidence filter, smoothing at 0.5.
  LeakDetectionUseCase uc;
  ResultPtr r = uc.process(Value(leaks(2)), leak_config({{"confidence_threshold", Value()}}), Value(), Value());
  EXPECT_TRUE(r->is_success());
  EXPECT_EQ(uc.smoothing_tracker->config->confidence_threshold, Value(0.5));
  EXPECT_TRUE(sink.has(LogLevel::Debug, "Did not apply confidence filtering with threshold since nothing was provided"));

  LeakDetectionUseCase low;
  low.process(Value(leaks(1)), leak_config({{"confidence_threshold", 0.08}}), Value(), Value());
  EXPECT_TRUE(sink.has(LogLevel::Info,
                       "Initialized AdvancedTracker for Monitoring and tracking with thresholds: high=0.08, low=0.05, new=0.08"));

  // A NaN threshold, smoothing off (where no tracker could be made of it): refused before any
  // step, nothing kept.
  LeakDetectionUseCase bad;
  const Value cfg = leak_config({{"confidence_threshold", std::nan("")}, {"enable_smoothing", false}});
  EXPECT_THROW(
      {
        try {
          bad.process(Value(leaks(1)), cfg, Value(), Value());
        } catch (const HostError& e) {
          EXPECT_EQ(e.kind(), "ValueError");
          EXPECT_STREQ(e.what(), "Invalid configuration: confidence_threshold must be between 0.0 and 1.0");
          throw;
        }
      },
      HostError);
  EXPECT_FALSE(bad.tracker);
  EXPECT_EQ(bad.total_frame_counter, 0);
}

TEST(FamilyPipeline, StandInTakesLabelsFromConfiguration) {
  auto cls = find_use_case_class("FireSmokeUseCase");
  ASSERT_TRUE(cls);
  ProcessorPtr p = cls->instantiate();
  EXPECT_EQ(p->name, "fire_smoke_detection");
  EXPECT_EQ(p->category, "hazard");
  auto rec = ConfigRecord::make("FireSmokeConfig", Map{{Value("index_to_category"),
                                                          Value(Map{{Value(0), Value("fire")}, {Value(1), Value("smoke")}})}});
  List data{det(0, Value::list({0, 0, 10, 10})), det(1, Value::list({50, 0, 60, 10})), det(1, Value::list({90, 0, 99, 10}))};
  ResultPtr r = p->process(Value(data), Value(std::static_pointer_cast<Object>(rec)), Value(), Value());
  ASSERT_TRUE(r->is_success());
  const Value ts = r->data.get("agg_summary").get("None").get("tracking_stats");
  EXPECT_EQ(ts.get("current_counts"), Value::list({Value::map({{"category", "fire"}, {"count", 1}}),
                                                   Value::map({{"category", "smoke"}, {"count", 2}})}));
  EXPECT_EQ(ts.get("total_counts"), Value::list({Value::map({{"category", "fire"}, {"count", 1}}),
                                                 Value::map({{"category", "smoke"}, {"count", 2}})}));
  EXPECT_EQ(r->data.get("agg_summary").get("None").get("incidents").get("incident_id"), Value("fire_smoke_detection_None"));
}

// ---------------------------------------------------------------- other members as descriptions

namespace {

// A member of the events form, described as field mapping is.
const family::Description& events_member() {
  static const family::Description d = [] {
    family::Description e;
    e.class_name = "ProbeEventsUseCase";
    e.module = "tests.probe_events";
    e.key = "probe_events";
    e.category = e.registry_category = "infrastructure";
    e.config_name = "ProbeEventsConfig";
    e.index_to_category = Value(Map{{Value(0), Value("Trees")}, {Value(1), Value("Road")}});
    e.usecase_categories = e.target_categories = e.instance_targets = List{Value("Trees"), Value("Road")};
    e.category_display = Value::map({{"Trees", "Trees"}, {"Road", "Road"}});
    e.default_confidence = Value(0.6);
    e.threshold_tracker = false;
    e.keep_raw_ids = false;
    e.keep_current_frame_ids = false;
    e.carry_masks = true;
    e.counting = family::Counting::Validated;
    e.prediction_keys = 4;
    e.alert_form = family::AlertForm::Message;
    e.clock = family::ClockFamily::Events;
    e.form = family::ResultForm::Events;
    e.null_frame_key = "current_frame";
    e.texts.confidence_applied = e.texts.mapping_applied = e.texts.filter_applied = "";
    e.events.event_type = e.events.stats_type = "probe_events";
    e.events.application_name = "probe System";
    e.events.congestion_without_config = true;
    family::define_member_record(e);
    return e;
  }();
  return d;
}

Value events_config(Map settings = {}) {
  events_member();
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make("ProbeEventsConfig", settings)));
}
Value events_alerts(Value thresholds) {
  return events_config({{"alert_config", alert_config({{"count_thresholds", std::move(thresholds)}})}});
}

}  // namespace

TEST(FamilyEventsForm, EventLevelsAndCongestion) {
  family::FamilyUseCase uc(events_member());
  auto detection_event = [&](std::int64_t total, const Value& cfg) {
    const Value frame = uc.generate_events(summary_of(total), Value(List{}), cfg, Value(), Value())[0].get("current_frame");
    return frame.as_list()[0];
  };
  struct Case {
    std::int64_t total;
    const char* level;
    double intensity;
  };
  for (const Case& c : std::vector<Case>{{26, "critical", 9.0}, {25, "warning", 7.0}, {16, "warning", 7.0},
                                         {15, "info", 5.0}, {1, "info", 0.3}}) {
    const Value e = detection_event(c.total, events_config());
    EXPECT_EQ(e.get("level"), Value(c.level)) << c.total;
    EXPECT_EQ(e.get("intensity"), Value(c.intensity)) << c.total;
  }
  const Value e = detection_event(174, events_alerts(Value::map({{"all", 250}})));
  EXPECT_EQ(e.get("level"), Value("warning"));
  EXPECT_EQ(e.get("intensity"), Value(7.0));
  EXPECT_EQ(e.get("human_text"), Value("EVENTS DETECTED:\n    - 174  detected [INFO]"));
  EXPECT_EQ(detection_event(9, events_alerts(Value::map({{"Road", 2}}))).get("intensity"), Value(6.0));
  EXPECT_EQ(detection_event(3, events_alerts(Value::map({{"all", 0}}))).get("level"), Value("critical"));

  const List alert{Value::map({{"type", "count_threshold"}, {"severity", "warning"}})};
  auto congestion = [&](std::int64_t total, const Value& cfg) {
    const Value ev = uc.generate_events(summary_of(total), Value(alert), cfg, Value(12), Value())[0].get("12");
    const std::string text = fmt::str(ev.as_list().back().get("human_text"));
    return text.substr(text.find(" : ") + 3);
  };
  const Value all10 = events_alerts(Value::map({{"all", 10}}));
  const std::vector<std::pair<std::int64_t, std::string>> with = {
      {1, "Low"}, {2, "Moderate"}, {5, "Moderate"}, {6, "Heavy"}, {7, "Heavy"}, {8, "Severe"}};
  for (const auto& [n, band] : with) EXPECT_EQ(congestion(n, all10), "ALERT: " + band + " congestion in the scene");
  const std::vector<std::pair<std::int64_t, std::string>> without = {
      {0, "Moderate"}, {1, "Low"}, {2, "Moderate"}, {15, "Moderate"}, {16, "Heavy"}};
  for (const auto& [n, band] : without)
    EXPECT_EQ(congestion(n, events_config()), "ALERT: " + band + " congestion in the scene");
}

TEST(FamilyEventsForm, TextsOfSummaryInsightsAndStatistics) {
  family::FamilyUseCase uc(events_member());
  Value s = Value::map({{"total_count", 3},
                        {"per_category_count", Value::map({{"Trees", 2}, {"Road", 1}})},
                        {"detections", List{}},
                        {"total_counts", Value::map({{"Trees", 5}, {"Road", 1}, {"Buildings", 0}})}});
  EXPECT_EQ(uc.generate_summary_text(s, Value::list({Value(Map{})})),
            "3 detections\ndetections:\n\tTrees:2\n\tRoad:1\nTotal detections: 6\n1 alert(s)");
  EXPECT_EQ(uc.generate_summary_text(Value::map({{"total_count", 0}, {"per_category_count", Value::map({{"Road", 1}})}}),
                                     Value(List{})),
            "No  detections\nTotal detections: 0");

  const std::vector<std::pair<std::int64_t, std::string>> bands = {
      {3, "INTENSITY: Low congestion in the scene (15.0% of capacity)"},
      {4, "INTENSITY: Moderate congestion in the scene (20.0% of capacity)"},
      {14, "INTENSITY:  Heavy congestion in the scene (70.0% of capacity)"},
      {15, "INTENSITY: Severe congestion in the scene (75.0% of capacity)"},
      {50, "INTENSITY: Severe congestion in the scene (250.0% of capacity)"}};
  for (const auto& [n, text] : bands) {
    List lines = uc.generate_insights(summary_of(n, {{"Road", n}}), events_alerts(Value::map({{"all", 20}})));
    EXPECT_EQ(Value(lines), Value::list({Value("EVENT: Detected " + std::to_string(n) + "  in the scene"), Value(text),
                                         Value("Road:" + std::to_string(n))}));
  }
  EXPECT_EQ(Value(uc.generate_insights(summary_of(0, {{"Road", 0}}), events_config())),
            Value::list({"No detections in the scene"}));

  Value t = Value::map({{"total_count", 4},
                        {"per_category_count", Value::map({{"Trees", 3}, {"Road", 1}})},
                        {"detections", List{}},
                        {"total_counts", Value::map({{"Trees", 9}, {"Water Bodies", 0}, {"Road", 3}})}});
  const Value frame = uc.generate_event_tracking_stats(t, Value(List{}), Value("x"), events_config(), Value(), Value())[0]
                          .get("current_frame");
  const Value rec = frame.as_list()[0];
  EXPECT_EQ(rec.get("human_text"), Value("CURRENT FRAME @ 00:00:00.00:\n\t- 3 Trees and 1 Road detected\n\nTOTAL SINCE "
                                         "00:00:00:\n\t- Total Detected: 12\n\t- Trees: 9\n\t- Road: 3"));
  EXPECT_EQ(rec.as_map().keys(),
            (List{"type", "category", "count", "insights", "summary", "timestamp", "human_text", "track_ids_info",
                  "global_frame_offset", "local_frame_id", "detections"}));
  EXPECT_THROW(uc.generate_event_tracking_stats(t, Value(), Value("x"), events_config(), Value(), Value()), HostError);
}

TEST(FamilyEventsForm, ClockAndPayload) {
  ClockGuard clock_guard(1741356309.0);
  family::FamilyUseCase uc(events_member());
  const Value video = Value::map({{"video_timestamp", "00:01:05.500000"}, {"input_settings", Value(Map{})}});
  EXPECT_EQ(uc.get_current_timestamp_str(video), "00:01:05");
  EXPECT_EQ(uc.get_start_timestamp_str(video), "00:00:00");
  const Value live = Value::map({{"stream_time", "2025-08-19-10:15:30.5 UTC"},
                                 {"input_settings", Value::map({{"stream_type", "rtsp"}})}});
  EXPECT_EQ(uc.get_current_timestamp_str(live), "2025:08:19 10:15:30");
  EXPECT_EQ(uc.get_start_timestamp_str(live), "2025:08:19 10:00:00");
  EXPECT_EQ(uc.format_timestamp_for_video(5.5), "00:00:005.50");
  EXPECT_EQ(uc.format_timestamp_for_video(3725.5), "01:02:005.50");
  EXPECT_EQ(uc.format_timestamp_for_video(59.999), "00:01:000.00");
  EXPECT_EQ(uc.format_timestamp_for_video(-30), "00:00:000.00");

  const Value data = Value::list({det(0, Value::list({0, 0, 10, 10})),
                                  Value::map({{"category", 1}, {"confidence", 0.9}}),  // no box: skipped
                                  det(1, Value::list({50, 0, 60, 10}))});
  ResultPtr r = uc.process(data, events_config(), Value(), Value());
  ASSERT_TRUE(r->is_success());
  EXPECT_EQ(r->data.as_map().keys(), (List{"counting_summary", "general_counting_summary", "alerts", "total_detections",
                                           "events", "tracking_stats"}));
  EXPECT_EQ(r->data.get("total_detections"), Value(2));
  const Value events = r->data.get("events");
  EXPECT_EQ(events.as_map().keys(), (List{"current_frame"}));
  EXPECT_EQ(r->summary, Value("2 detections\ndetections:\n\tTrees:1\n\tRoad:1\nTotal detections: 2"));
  EXPECT_EQ(Value(r->insights), Value::list({"EVENT: Detected 2  in the scene", "Trees:1", "Road:1"}));
  EXPECT_EQ(r->predictions.as_list()[0].as_map().keys(), (List{"category", "confidence", "bounding_box", "mask"}));
  const Value detections = r->data.get("counting_summary").get("detections");
  const Value kept = detections.as_list()[0];
  EXPECT_EQ(kept.as_map().keys(), (List{"bounding_box", "category", "confidence", "track_id", "frame_id", "masks"}));
  const Value tracks = uc.canonical_tracks_value();
  EXPECT_TRUE(tracks.as_map().at_index(0).second.find("raw_ids") == nullptr);
}

TEST(FamilyAggregateVariants, PhraseTextTotalsMapAndTwoOutcomeTrend) {
  static const family::Description d = [] {
    family::Description f = usecases::LeakDetectionUseCase_description();
    f.class_name = "ProbeFlowerUseCase";
    f.key = f.case_type = "probe_flower";
    f.config_name = "ProbeFlowerConfig";
    f.display_renames = Map{};
    f.tracking_text = family::TrackingText::Phrase;
    f.totals_as_map = true;
    f.camera_info_after_stamps = true;
    f.tracking_alerts_any = true;
    f.trend = family::TrendOutcomes::Two;
    f.texts.incident_header = "SHELF INVENTORY INCIDENTS DETECTED @ ";
    f.texts.summary_colons = false;
    family::define_member_record(f);
    return f;
  }();
  family::FamilyUseCase uc(d);
  Value cs = Value::map({{"total_count", 3},
                         {"per_category_count", Value::map({{"rose", 2}, {"lotus", 1}})},
                         {"detections", List{}},
                         {"total_counts", Value::map({{"rose", 4}, {"lotus", 0}})}});
  const Value r = uc.generate_tracking_stats(cs, Value(), leak_config(), Value(), Value())[0];
  EXPECT_EQ(r.get("human_text"), Value("CURRENT FRAME @ 00:00:00.00:\n\t- 2 rose and 1 lotus detected\n\nTOTAL SINCE "
                                       "00:00:00:\n\t- Total Detected: 4\n\t- rose: 4\nAlerts: None"));
  EXPECT_EQ(r.get("total_counts"), Value::map({{"rose", 4}, {"lotus", 0}}));
  const List inc = uc.generate_incidents(cs, Value(List{}), leak_config(), Value(), Value());
  EXPECT_EQ(inc[0].get("human_text"),
            Value("SHELF INVENTORY INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('probe_flower', 'low')"));
  const List summary = uc.generate_summary(cs, Value(inc), Value(List{}), Value(List{}), Value(List{}));
  EXPECT_EQ(summary[0].as_map().keys(), (List{"Application Name", "Application Version", "Incidents"}));
}
