#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/usecases/zonebreach.hpp"

#include "../support.hpp"

using namespace orv;

namespace {

using Capture = test_support::LogCapture;
using test_support::FixedClock;
using test_support::box;
using test_support::person;
using test_support::square;
using test_support::summary_of;
using test_support::zones;

Value config(Map settings = {}) {
  Map m{{"usecase", "zonebreach"}, {"category", "security"}, {"person_categories", Value::list({"person"})}};
  for (auto& [k, v] : settings) m.set(k, v);
  return Value(ConfigRecord::make("IntrusionConfig", m));
}

Value alerts_cfg(Map a) { return Value(ConfigRecord::make("AlertConfig", a)); }

Value tracked_zone(std::int64_t current, std::int64_t total) {
  return Value::map({{"current_count", current}, {"total_count", total}});
}

}  // namespace

TEST(Zonebreach, IdentityDefaultsAndSchema) {
  usecases::IntrusionUseCase uc;
  EXPECT_EQ(uc.name, "zonebreach");
  EXPECT_EQ(uc.category, "security");
  EXPECT_EQ(uc.CASE_TYPE, "zonebreach");
  EXPECT_EQ(uc.class_name(), "IntrusionUseCase");
  EXPECT_EQ(uc._track_merge_iou_threshold, 0.001);
  EXPECT_EQ(uc._track_merge_time_window, 20.0);
  EXPECT_EQ(uc.get_global_unique_person_count(), 0);
  ASSERT_TRUE(find_use_case_class("IntrusionUseCase"));

  Value cfg = uc.create_default_config(Map{{"confidence_threshold", 0.8}});
  const ConfigRecord* rec = record_of(cfg);
  ASSERT_TRUE(rec && rec->is_a("IntrusionConfig"));
  EXPECT_EQ(rec->get("confidence_threshold"), Value(0.8));
  EXPECT_EQ(rec->get("category"), Value("security"));
  EXPECT_EQ(fmt::repr(rec->get("person_categories")), "['person']");

  Value schema = uc.get_config_schema();
  EXPECT_EQ(fmt::repr(schema.get("properties").get("person_categories")),
            "{'type': 'array', 'items': {'type': 'string'}, 'default': ['person'], "
            "'description': 'Category names that represent people'}");
  const Value properties = schema.get("properties");
  EXPECT_EQ(fmt::repr(Value(properties.as_map().keys())),
            "['confidence_threshold', 'enable_tracking', 'zone_config', 'person_categories', "
            "'enable_unique_counting', 'time_window_minutes', 'alert_config']");
}

TEST(Zonebreach, EntryErrors) {
  usecases::IntrusionUseCase uc;
  Value other(ConfigRecord::make("PeopleCountingConfig", Map{{"usecase", "headtally"}}));
  ResultPtr bad = uc.process(Value(List{}), other, Value(), Value());
  EXPECT_FALSE(bad->is_success());
  EXPECT_EQ(bad->error_message, Value("Invalid configuration type for intrusion detection"));
  EXPECT_TRUE(bad->context.is_null());

  Capture cap;
  Value broken = Value::list({Value::map({{"confidence", "high"}})});
  ResultPtr r = uc.process(broken, config(), Value(), Value());
  EXPECT_FALSE(r->is_success());
  EXPECT_EQ(r->error_type, Value("TypeError"));
  ASSERT_FALSE(cap.records.empty());
  EXPECT_EQ(cap.records.back().first, LogLevel::Error);
  EXPECT_EQ(cap.records.back().second.rfind("intrusion detection failed: ", 0), 0u);
}

TEST(Zonebreach, ZonesWithoutTrackingFlagAndGlobalUniquePeople) {
  FixedClock fixed;
  usecases::IntrusionUseCase uc;
  Capture cap;
  // Zone A holds x < 100; zone B overlaps it at 50..150. enable_tracking stays off: the zone
  // tracking of this use case does not wait for it.
  Value cfg = config(Map{{"zone_config", zones(Map{{"A", square(0, 0, 100, 300)}, {"B", square(50, 0, 150, 300)}})}});
  // Raw 1 in A only, raw 2 in A and B (zone point (60, 175)).
  Value frame1 = Value::list({person(1, box(0, 100, 40, 200)), person(2, box(40, 100, 80, 200))});
  auto pieces = uc._process_frame_detections(frame1, cfg, Value("1"));
  EXPECT_TRUE(cap.logged("New unique person(s) detected in zone A: {1, 2}. Global count: 0 -> 2"));
  EXPECT_EQ(uc.get_global_unique_person_count(), 2);
  const Value& stat = pieces.tracking_stats.as_list().front();
  EXPECT_EQ(stat.get("human_text"),
            Value("CURRENT FRAME @ 00:00:00.00:\n\t- People Detected in Prohibited Boarding Gate: 2\n\n"
                  "TOTAL SINCE @ 00:00:00:\n\t- Zone name: A\n\t\t- Total count in Prohibited Boarding Gate: 2\n"
                  "\t- Zone name: B\n\t\t- Total count in Prohibited Boarding Gate: 1\n"
                  "\t- Total unique people in the scene: 2\nAlerts: None"));

  // Frame two: raw 2 stays, raw 3 joins zone B; far-away raw 4 overlaps nobody.
  cap.records.clear();
  Value frame2 = Value::list({person(2, box(40, 100, 80, 200)), person(3, box(100, 100, 140, 200)),
                              person(4, box(500, 100, 540, 200))});
  uc._process_frame_detections(frame2, cfg, Value("2"));
  EXPECT_TRUE(cap.logged("Zone A: Current tracks: {2}, Global unique count: 2 (no change)"));
  EXPECT_TRUE(cap.logged("New unique person(s) detected in zone B: {3}. Global count: 2 -> 3"));
  Value info = uc.get_zone_tracking_info();
  EXPECT_EQ(fmt::repr(info.get("A")),
            "{'current_count': 1, 'total_count': 2, 'current_track_ids': [2], 'total_track_ids': [1, 2], "
            "'global_unique_count': 3}");
  Value debug = uc.get_global_tracking_debug_info();
  EXPECT_EQ(fmt::repr(Value(debug.as_map().keys())),
            "['global_unique_person_count', 'global_unique_person_track_ids', 'zone_current_track_ids', "
            "'zone_total_track_ids', 'zone_current_counts', 'zone_total_counts']");
  EXPECT_EQ(uc.get_total_count(), 4);

  uc.reset_tracking_state();
  EXPECT_EQ(uc.get_global_unique_person_count(), 0);
  EXPECT_EQ(fmt::repr(uc.get_global_tracking_debug_info().get("global_unique_person_track_ids")), "[]");
}

TEST(Zonebreach, MergeThresholdAndWindow) {
  FixedClock fixed;
  usecases::IntrusionUseCase uc;
  uc._merge_or_register_track(Value(1), box(0, 0, 100, 100));
  // IoU 1 / 19999: under the threshold of 0.001, a new canonical track.
  EXPECT_EQ(uc._merge_or_register_track(Value(2), box(99, 99, 100, 200)), Value(2));
  // IoU 0.01 (over 0.001, under people counting's 0.04): merged into 1.
  clock::advance(20.0);
  EXPECT_EQ(uc._merge_or_register_track(Value(3), box(0, 0, 10, 100)), Value(1));
  clock::advance(20.5);
  EXPECT_EQ(uc._merge_or_register_track(Value(5), box(0, 0, 100, 100)), Value(5));
}

TEST(Zonebreach, Alerts) {
  usecases::IntrusionUseCase uc;
  Value ac = alerts_cfg(Map{{"count_thresholds", Value::map({{"all", 3}, {"person", 1}})},
                            {"occupancy_thresholds", Value::map({{"gate", 2}, {"dock", 1}})}});
  Value za = Value::map({{"gate", Value::map({{"current_count", 2}, {"total_count", 9}})}});
  Value alerts = uc._check_alerts(summary_of(3), za, config(Map{{"alert_config", ac}}), Value("12"));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(fmt::repr(alerts.as_list()[0]),
            "{'alert_type': ['Default'], 'alert_id': 'alert_all_12', 'incident_category': 'zonebreach', "
            "'threshold_level': 3, 'ascending': True, 'settings': {'Default': 'JSON'}}");
  EXPECT_EQ(alerts.as_list()[1].get("alert_id"), Value("alert_zone_gate_12"));
  EXPECT_EQ(alerts.as_list()[1].get("incident_category"), Value("zonebreach_gate"));
  // Two people: no count alert; zone threshold 3 over a current count of 2: none.
  ac = alerts_cfg(Map{{"count_thresholds", Value::map({{"all", 3}})},
                      {"occupancy_thresholds", Value::map({{"gate", 3}})}});
  EXPECT_EQ(uc._check_alerts(summary_of(2), za, config(Map{{"alert_config", ac}}), Value("1")).size(), 0u);
  EXPECT_EQ(uc._check_alerts(summary_of(9), za, config(), Value("1")).size(), 0u);
  // The trend reads the severity history with threshold 0.8.
  uc._ascending_alert_list = List{Value(3), Value(2), Value(1), Value(0), Value(3), Value(2)};
  ac = alerts_cfg(Map{{"count_thresholds", Value::map({{"all", 0}})}});
  const Value checked = uc._check_alerts(summary_of(0), za, config(Map{{"alert_config", ac}}), Value("1"));
  EXPECT_TRUE(checked.as_list()[0].get("ascending").is_null());
}

TEST(Zonebreach, Incidents) {
  usecases::IntrusionUseCase uc;
  Value za = Value::map({{"gate", Value::map({{"current_count", 2}, {"total_count", 5}})}});
  Value inc = uc._generate_incidents(summary_of(2), za, Value(List{}), config(), Value("7"));
  ASSERT_EQ(inc.size(), 1u);
  const Value& i = inc.as_list()[0];
  EXPECT_EQ(i.get("incident_id"), Value("zonebreach_zone_gate7"));
  EXPECT_EQ(i.get("severity_level"), Value("low"));
  EXPECT_EQ(i.get("start_time"), Value("00:00:00"));
  EXPECT_EQ(i.get("end_time"), Value("Incident still active"));
  EXPECT_EQ(i.get("alert_settings"), Value(List{}));
  EXPECT_EQ(i.get("human_text"),
            Value("INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('zonebreach', 'low')\n\t- ZONE EVENTS:\n"
                  "\t\t- Zone name: gate\n\t\t\t- Current people in zone: 2\n"
                  "\t\t\t- Total people who have been in zone: 5"));
  EXPECT_EQ(fmt::repr(Value(uc._ascending_alert_list)), "[0, 0]");

  // No zones: no incident, whatever the people; the frame level still feeds the history.
  usecases::IntrusionUseCase plain;
  EXPECT_EQ(plain._generate_incidents(summary_of(5), Value(Map{}), Value(List{}), config(), Value("1")).size(), 0u);
  EXPECT_EQ(fmt::repr(Value(plain._ascending_alert_list)), "[0]");
  EXPECT_EQ(plain.current_incident_end_timestamp, "Incident still active");

  // Zone levels by count, and texts that carry every earlier zone's lines.
  struct Case { std::int64_t n; const char* level; };
  for (Case c : {Case{24, "low"}, Case{25, "medium"}, Case{35, "significant"}, Case{45, "critical"}}) {
    usecases::IntrusionUseCase u;
    Value one = Value::map({{"z", Value::map({{"person", c.n}})}});
    Value out = u._generate_incidents(summary_of(0), one, Value(List{}), config(), Value("1"));
    EXPECT_EQ(out.as_list()[0].get("severity_level"), Value(c.level)) << c.n;
    EXPECT_EQ(out.as_list()[0].get("human_text"),
              Value("\t- ZONE EVENTS:\n\t\t- Zone name: z\n\t\t\t- Total people in zone: " + std::to_string(c.n)));
  }
  usecases::IntrusionUseCase two;
  Value three_zones = Value::map({{"A", tracked_zone(3, 3)}, {"empty", tracked_zone(0, 4)}, {"B", tracked_zone(2, 2)}});
  Value out = two._generate_incidents(summary_of(5), three_zones, Value(List{}), config(), Value("9"));
  ASSERT_EQ(out.size(), 2u);
  std::string b_text = fmt::str(out.as_list()[1].get("human_text"));
  EXPECT_NE(b_text.find("Zone name: A"), std::string::npos);
  EXPECT_EQ(b_text.find("Zone name: empty"), std::string::npos);
  EXPECT_EQ(out.as_list()[1].get("incident_id"), Value("zonebreach_zone_B9"));

  // Frame level by the "all" threshold; a threshold of 0 never divides: critical.
  for (auto [all, people, level] : std::vector<std::tuple<int, int, const char*>>{
           {10, 4, "low"}, {10, 5, "medium"}, {20, 14, "significant"}, {10, 12, "critical"}, {0, 1, "critical"}}) {
    usecases::IntrusionUseCase u;
    Value ac = alerts_cfg(Map{{"count_thresholds", Value::map({{"all", all}})}});
    u._generate_incidents(summary_of(people), Value(Map{}), Value(List{}), config(Map{{"alert_config", ac}}),
                          Value("1"));
    EXPECT_EQ(u._ascending_alert_list.front().as_int(), orv::pipeline::severity_code(level)) << all << " " << people;
  }
}

TEST(Zonebreach, TrackingStatisticsAnalyticsSummaryMetrics) {
  usecases::IntrusionUseCase uc;
  Value cfg = config(Map{{"person_categories", Value::list({"person", "people"})}});
  Value za = Value::map({{"A", Value::map({{"current_count", 1}, {"total_count", 3}})},
                         {"B", Value::map({{"current_count", 0}, {"total_count", 4}})}});
  // The people counted since the start by category and the frame's people, whatever the zones say;
  // "people" is carried by no detection: no total, 0 now.
  uc._category_total_track_ids[Value("person")] = pipeline::IdTable();
  for (int i = 1; i <= 2; ++i) uc._category_total_track_ids[Value("person")].insert(Value(i));
  Value two = Value::map({{"total_objects", 2},
                          {"detections", Value::list({person(1, box(0, 0, 1, 1)), person(2, box(5, 5, 6, 6))})}});
  Value stats = uc._generate_tracking_stats(two, za, cfg, Value("1"));
  const Value& s = stats.as_list()[0];
  EXPECT_EQ(fmt::repr(s.get("total_counts")), "[{'category': 'person', 'count': 2}]");
  EXPECT_EQ(fmt::repr(s.get("current_counts")),
            "[{'category': 'person', 'count': 2}, {'category': 'people', 'count': 0}]");

  // Without zones: the plain tracking text with its five lines and the alert lines.
  Value alert = Value::map({{"settings", Value::map({{"email", "a@b"}})}});
  std::string text =
      uc._generate_human_text_for_tracking(Value(3), Value(10), cfg, Value("1"), Value::list({alert, alert}));
  EXPECT_EQ(text, "CURRENT FRAME @ 00:00:00.00:\n\t- People Detected: 3\n\nTOTAL SINCE @ 00:00:00:\n"
                  "\t- Total unique people count: 10\nAlerts: {'email': 'a@b'} sent @ 00:00:00.00\n"
                  "Alerts: {'email': 'a@b'} sent @ 00:00:00.00");

  // Business analytics only when asked; zone keys by record form.
  EXPECT_EQ(uc._generate_business_analytics(summary_of(3), za, cfg, Value("1"), Value(), true), Value(List{}));
  Value mixed = Value::map({{"A", tracked_zone(2, 5)}, {"B", Value::list({1, 2})}});
  Value ba = uc._generate_business_analytics(summary_of(0), mixed, cfg, Value("1"));
  ASSERT_EQ(ba.size(), 1u);
  const Value statistics = ba.as_list()[0].get("statistics");
  EXPECT_EQ(fmt::repr(Value(statistics.as_map().keys())),
            "['people_count', 'unique_people_count', 'current_frame_count', 'A_current_occupancy', "
            "'A_total_occupancy', 'B_occupancy']");
  Value off = config(Map{{"enable_analytics", false}});
  EXPECT_EQ(uc._generate_business_analytics(summary_of(0), mixed, off, Value("1")).size(), 0u);

  Value summary = uc._generate_summary(summary_of(0), Value(List{}), Value(List{}), Value(List{}), Value(List{}));
  EXPECT_EQ(fmt::repr(summary),
            "[{'Application Name': 'zonebreach', 'Application Version': '1.3', 'Summary': 'No Summary Data'}]");

  // Metrics count every integer and list length of a zone record.
  auto ctx = std::make_shared<ProcessingContext>();
  ctx->input_format = Value("detection");
  Value record = Value::map({{"current_count", 2}, {"total_count", 5}, {"current_track_ids", Value::list({1, 2})},
                             {"total_track_ids", Value::list({1, 2, 3, 4, 5})}});
  Value counting = summary_of(0);
  Value m = uc._calculate_metrics(counting, Value::map({{"A", record}}), config(), Value(ctx));
  EXPECT_EQ(fmt::repr(m.get("zone_metrics")), "{'A': {'count': 14, 'percentage': 0}}");
  EXPECT_EQ(m.get("coverage_percentage"), Value(0.0));
  EXPECT_FALSE(m.find("unique_people"));
  Value four = summary_of(4);
  m = uc._calculate_metrics(four, Value::map({{"A", Value::map({{"person", 3}})}}), config(), Value(ctx));
  EXPECT_EQ(m.get("coverage_percentage"), Value(75.0));
  EXPECT_EQ(m.get("detection_rate"), Value(4.0));

  // Predictions: an item that is not a map stops the walk with a warning.
  Capture cap;
  Value preds = uc._extract_predictions(
      Value::list({Value::map({{"class", "person"}, {"score", 0.9}, {"bbox", box(0, 0, 1, 1)}}), Value("junk"),
                   Value::map({{"category", "person"}})}));
  EXPECT_EQ(fmt::repr(preds),
            "[{'category': 'person', 'confidence': 0.9, 'bounding_box': {'xmin': 0.0, 'ymin': 0.0, 'xmax': 1.0, "
            "'ymax': 1.0}, 'track_id': None}]");
  ASSERT_EQ(cap.records.size(), 1u);
  EXPECT_EQ(cap.records[0].first, LogLevel::Warning);
  EXPECT_EQ(cap.records[0].second.rfind("Failed to extract predictions: ", 0), 0u);
}
