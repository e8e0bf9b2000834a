#include "orvane/utils/warnkit.hpp"

#include <gtest/gtest.h>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

using namespace orv;

namespace {

template <class F>
std::string error_kind_of(F&& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.kind();
  }
  return "";
}

Value dets(std::initializer_list<Value> categories) {
  List out;
  for (const Value& c : categories) out.push_back(Value::map({{"category", c}}));
  return Value(std::move(out));
}

// Event texts without their stamps.
std::string summary(const Value& events) {
  std::string out;
  for (const Value& e : events.as_list()) {
    Value copy = e;
    copy.mut_map().erase("timestamp");
    out += fmt::repr(copy) + ";";
  }
  return out;
}

struct FixedClock : ::testing::Test {
  void SetUp() override { clock::set_fixed(500.25); }
  void TearDown() override { clock::reset(); }
};

}  // namespace

using Warnkit = FixedClock;

TEST_F(Warnkit, TriggerEventsTable) {
  const Value five_people = dets({"person", "person", "person", "person", "person"});
  struct Case {
    Value results, thresholds, triggers;
    const char* want;
  };
  const Case cases[] = {
      {five_people, Value(), Value(), ""},
      {Value(5), Value(Map{}), Value(List{}), ""},  // results never read
      {dets({"a", "b", "c"}), Value::map({{"all", 3}}), Value(),
       "{'event_type': 'count_threshold_exceeded', 'threshold': 3, 'actual_count': 3};"},
      {dets({"a", "b"}), Value::map({{"all", 3}}), Value(), ""},
      {Value(List{}), Value::map({{"all", 0}}), Value(),
       "{'event_type': 'count_threshold_exceeded', 'threshold': 0, 'actual_count': 0};"},
      // "all" comes first whatever its place in the map.
      {five_people, Value::map({{"person", 2}, {"all", 5}}), Value(),
       "{'event_type': 'count_threshold_exceeded', 'threshold': 5, 'actual_count': 5};"
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'person', 'threshold': 2, 'actual_count': 5};"},
      {five_people, Value::map({{"car", 0}}), Value(),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'car', 'threshold': 0, 'actual_count': 0};"},
      {five_people, Value::map({{"car", 1}}), Value(), ""},
      {five_people, Value::map({{"person", 4.5}}), Value(),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'person', 'threshold': 4.5, 'actual_count': 5};"},
      // Frame-keyed: list values counted, other values skipped.
      {Value::map({{"0", dets({"person", "person"})}, {"1", dets({"car"})}, {"meta", "x"}}),
       Value::map({{"person", 2}, {"car", 2}}), Value(),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'person', 'threshold': 2, 'actual_count': 2};"},
      {Value::map({{"category", "cat"}, {"confidence", 0.9}}), Value::map({{"all", 1}, {"cat", 0}}),
       Value::list({"cat"}),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'cat', 'threshold': 0, 'actual_count': 0};"},
      // Missing category: "unknown" in counts, "" among detected categories.
      {Value::list({Value(Map{})}), Value::map({{"unknown", 1}}), Value::list({"unknown", ""}),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 'unknown', 'threshold': 1, 'actual_count': 1};"
       "{'event_type': 'category_detected', 'category': ''};"},
      {dets({"car"}), Value(), Value::list({"car", "bus", "car"}),
       "{'event_type': 'category_detected', 'category': 'car'};{'event_type': 'category_detected', 'category': 'car'};"},
      {dets({Value(), 3}), Value::map({{3, 1}}), Value::list({Value()}),
       "{'event_type': 'category_count_threshold_exceeded', 'category': 3, 'threshold': 1, 'actual_count': 1};"
       "{'event_type': 'category_detected', 'category': None};"},
  };
  for (const auto& c : cases) {
    utils::AlertingLibrary lib;
    const Value events = lib.trigger_events(c.results, c.thresholds, c.triggers);
    EXPECT_EQ(summary(events), c.want) << fmt::repr(c.results) << " " << fmt::repr(c.thresholds);
    EXPECT_EQ(summary(lib.get_alert_history()), c.want);
  }
  const Value e = utils::AlertingLibrary().trigger_events(dets({"a"}), Value::map({{"all", 1}}));
  EXPECT_EQ(fmt::repr(e.as_list()[0]),
            "{'event_type': 'count_threshold_exceeded', 'threshold': 1, 'actual_count': 1, 'timestamp': 500.25}");
}

TEST_F(Warnkit, HistoryAndFailures) {
  utils::AlertingLibrary lib;
  for (int i = 0; i < 3; ++i) lib.trigger_events(dets({"a"}), Value(), Value::list({"a"}));
  const Value before = lib.get_alert_history();
  EXPECT_EQ(before.size(), 3u);
  lib.clear_alert_history();
  EXPECT_EQ(lib.get_alert_history().size(), 0u);
  EXPECT_EQ(before.size(), 3u);

  EXPECT_EQ(error_kind_of([&] { lib.trigger_events(dets({"a"}), Value::list({"a"})); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.trigger_events(dets({"a"}), Value(), Value("a")); }), "TypeError");
  // A non-map element fails the counting before any event is built.
  EXPECT_EQ(error_kind_of([&] { lib.trigger_events(Value::list({Value::map({{"category", "a"}}), Value(1)}), Value::map({{"all", 0}})); }),
            "AttributeError");
  EXPECT_EQ(lib.alert_history.size(), 0u);
  // A threshold that cannot be compared fails there; earlier events of the call stay recorded.
  EXPECT_EQ(error_kind_of([&] { lib.trigger_events(dets({"a"}), Value::map({{"all", 1}, {"a", "many"}})); }), "TypeError");
  EXPECT_EQ(summary(lib.get_alert_history()), "{'event_type': 'count_threshold_exceeded', 'threshold': 1, 'actual_count': 1};");
}

TEST_F(Warnkit, CountingHelpers) {
  const Value r = Value::map({{"0", dets({"b", "a", "b"})}, {"1", Value()}, {"2", Value::list({Value(Map{})})}});
  EXPECT_EQ(utils::AlertingLibrary::count_total_detections(r), 4);
  EXPECT_EQ(utils::AlertingLibrary::count_total_detections(Value::list({1, 2})), 2);  // elements not looked into
  EXPECT_EQ(utils::AlertingLibrary::count_total_detections(Value("abc")), 0);
  EXPECT_EQ(fmt::repr(Value(utils::AlertingLibrary::count_by_category(r))), "{'b': 2, 'a': 1, 'unknown': 1}");
  EXPECT_EQ(fmt::repr(utils::AlertingLibrary::get_detected_categories(r).to_value()), "{'b', 'a', ''}");
}

TEST_F(Warnkit, FilterByConfidence) {
  const utils::AlertingLibrary lib;
  const Value list = Value::list({Value::map({{"confidence", 0.9}}), Value::map({{"confidence", 0.3}}),
                                  Value::map({{"confidence", 0.5}}), Value::map({{"category", "x"}})});
  // The shared filter: a detection without "confidence" counts as 0.0.
  EXPECT_EQ(fmt::repr(lib.filter_by_confidence(list, 0.5)), "[{'confidence': 0.9}, {'confidence': 0.5}]");
  EXPECT_EQ(fmt::repr(lib.filter_by_confidence(Value::map({{"0", list}, {"n", 1}}), 0.8)),
            "{'0': [{'confidence': 0.9}], 'n': 1}");
}

TEST_F(Warnkit, SimpleAlerterThresholdCheck) {
  utils::SimpleAlerter alerter;
  const Value three = dets({"a", "b", "c"});
  EXPECT_EQ(fmt::repr(alerter.check_threshold_alert(three, 3)),
            "{'alert_triggered': True, 'alerts': [{'event_type': 'count_threshold_exceeded', 'threshold': 3, "
            "'actual_count': 3, 'timestamp': 500.25}], 'threshold': 3, 'category': 'all'}");
  EXPECT_EQ(fmt::repr(alerter.check_threshold_alert(three, 4)),
            "{'alert_triggered': False, 'alerts': [], 'threshold': 4, 'category': 'all'}");
  EXPECT_EQ(summary(alerter.check_threshold_alert(three, 0, "car").get("alerts")),
            "{'event_type': 'category_count_threshold_exceeded', 'category': 'car', 'threshold': 0, 'actual_count': 0};");
  EXPECT_EQ(alerter.check_threshold_alert(three, 1, "car").get("alerts").size(), 0u);
  EXPECT_EQ(alerter.alerting_lib->alert_history.size(), 2u);

  utils::check_threshold_alert(three, 1);
  EXPECT_EQ(utils::trigger_alerts(three, Value::map({{"all", 1}})).size(), 1u);
}

TEST_F(Warnkit, ZoneOccupancyAndDwellChecks) {
  const Value counts = Value::map({{"A", 5}, {"B", 2}, {"C", 9}});
  const Value thresholds = Value::map({{"A", 5}, {"B", 3}, {"D", 1}});
  EXPECT_EQ(fmt::repr(utils::check_zone_occupancy_alert(counts, thresholds)),
            "{'alert_triggered': True, 'alerts': [{'event_type': 'zone_occupancy_exceeded', 'zone': 'A', "
            "'count': 5, 'threshold': 5, 'timestamp': 500.25}], 'zone_thresholds': {'A': 5, 'B': 3, 'D': 1}}");
  EXPECT_EQ(fmt::repr(utils::check_zone_occupancy_alert(Value(Map{}), thresholds)),
            "{'alert_triggered': False, 'alerts': [], 'zone_thresholds': {'A': 5, 'B': 3, 'D': 1}}");

  const Value dwell = Value::map({{7, 29.9}, {"t", 30.0}, {9, 45}});
  EXPECT_EQ(fmt::repr(utils::check_dwell_time_alert(dwell, 30)),
            "{'alert_triggered': True, 'alerts': [{'event_type': 'dwell_time_exceeded', 'track_id': 't', "
            "'dwell_time': 30.0, 'threshold': 30.0, 'timestamp': 500.25}, {'event_type': 'dwell_time_exceeded', "
            "'track_id': 9, 'dwell_time': 45, 'threshold': 30.0, 'timestamp': 500.25}], 'max_dwell_time': 30.0}");
  EXPECT_EQ(fmt::repr(utils::check_dwell_time_alert(Value(Map{}), 1)),
            "{'alert_triggered': False, 'alerts': [], 'max_dwell_time': 1.0}");

  EXPECT_EQ(error_kind_of([] { utils::check_zone_occupancy_alert(Value(), Value(Map{})); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::check_zone_occupancy_alert(Value::map({{"A", "5"}}), Value::map({{"A", 1}})); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::check_dwell_time_alert(Value::map({{1, "long"}}), 1.0); }), "TypeError");
  // Texts order against texts, as the host orders them.
  EXPECT_EQ(utils::check_zone_occupancy_alert(Value::map({{"A", "b"}}), Value::map({{"A", "a"}})).get("alerts").size(), 1u);
}
