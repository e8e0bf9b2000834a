#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;
using namespace orv::usecases;

namespace {

struct WarningSink : LogSink {
  std::vector<std::string> lines;
  LogSink* previous = nullptr;
  WarningSink() { previous = set_log_sink(this); }
  ~WarningSink() override { set_log_sink(previous); }
  bool enabled(const std::string&, LogLevel l) override { return l >= LogLevel::Warning; }
  void write(const std::string&, LogLevel, std::string_view m, bool) override { lines.emplace_back(m); }
  void print(std::string_view) override {}
};

Value record(const char* type, Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make(type, settings)));
}

Value summary(Map per, std::int64_t total, Map totals = {}, List detections = {}) {
  return Value::map({{"total_count", total}, {"per_category_count", Value(std::move(per))},
                     {"detections", Value(std::move(detections))}, {"total_counts", Value(std::move(totals))}});
}

std::string text_of(const List& stats) { return stats.front().find("human_text")->as_str(); }

}  // namespace

TEST(CropWeed, NormalisationCleansCorrectsAndWarns) {
  CropWeedDetectionUseCase uc;
  WarningSink sink;
  struct Case {
    Value given, expected;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {Value("\"Maize\""), Value("Maize"), nullptr},
      // Quotes inside blanks stay.
      {Value(" 'maize' "), Value("'maize'"), "Unrecognized category ' 'maize' ' normalized to ''maize''"},
      {Value("NarWeed"), Value("NarWeed"), nullptr},
      {Value("Narweed"), Value("NarWeed"), nullptr},
      {Value("weed"), Value("weed"), "Unrecognized category 'weed' normalized to 'weed'"},
      {Value(1.5), Value(1.5), "Invalid category type: float, returning as-is"},
  };
  for (const auto& c : cases) {
    sink.lines.clear();
    EXPECT_EQ(uc.normalize_category(c.given), c.expected) << fmt::repr(c.given);
    EXPECT_EQ(sink.lines, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
        << fmt::repr(c.given);
  }
}

TEST(Weapon, FrameLinesFollowTheConfiguredList) {
  WeaponDetectionUseCase uc;
  const Value cfg = record("WeaponDetectionConfig");
  auto lines = [&](const Value& s, const Value& alerts = Value(List{})) {
    return text_of(uc.generate_tracking_stats(s, alerts, cfg, Value(), Value()));
  };
  const std::string head = "Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\n";
  // Order of the configured list, not of the counts; totals with their own wording.
  EXPECT_EQ(lines(summary(Map{{Value("knife"), Value(1)}, {Value("gun"), Value(2)}}, 3,
                          Map{{Value("bluntweapon"), Value(0)}, {Value("gun"), Value(3)}, {Value("knife"), Value(1)}})),
            head + "\t- 2 Gun incident(s) detected\n\t- 1 Knife incident(s) detected\n\nTOTAL SINCE 00:00:00\n"
                   "\t3 gun [s] Detected\n\t1 knife [s] Detected\n\nAlerts: None");
  // Only labels outside the list, or zero counts: no weapon lines.
  EXPECT_EQ(lines(summary(Map{{Value("billete"), Value(4)}, {Value("gun"), Value(0)}}, 4)),
            head + "\t- No weapon[s] detected\n\nTOTAL SINCE 00:00:00\n\nAlerts: None");
  // Only the first alert shows; one without settings shows an empty map.
  const Value alerts = Value::list({Value(Map{}), Value::map({{"settings", Value::map({{"email", "x"}})}})});
  const std::string t = lines(summary({}, 0), alerts);
  EXPECT_EQ(t.substr(t.rfind('\n') + 1), "Alerts: {} sent @ 00:00:00.00");
  // Detection entries keep category and box only.
  const Value d = Value::map({{"category", "gun"}, {"confidence", 0.9}, {"masks", Value::list({1})}});
  const List stats = uc.generate_tracking_stats(summary({}, 1, {}, List{d}), Value(List{}), cfg, Value(), Value());
  EXPECT_EQ(*stats.front().find("detections"), Value::list({Value::map({{"category", "gun"}, {"bounding_box", Map{}}})}));
}

TEST(ParkingAndDamage, HeaderLinesOfTheTrackingText) {
  ParkingSpaceUseCase parking;
  const List p = parking.generate_tracking_stats(Value(Map{}), Value(List{}), record("ParkingSpaceConfig"), Value(), Value());
  EXPECT_EQ(text_of(p), "Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\nParking Space Detected - \n"
                        "TOTAL SINCE 00:00:00\nTotal Parking Space Detected - \nAlerts: None");
  CarDamageDetectionUseCase damage;
  const List c = damage.generate_tracking_stats(summary(Map{{Value("dent"), Value(1)}}, 1), Value(List{}),
                                                record("CarDamageConfig"), Value(), Value());
  EXPECT_EQ(text_of(c), "Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\nCar Damage Detected - \n\tdent: 1\n"
                        "TOTAL SINCE 00:00:00\nTotal Car Damage Detected - \nAlerts: None");
}

TEST(EmergencyVehicle, DetectionEntriesCarryTruthyMaskKeysOnly) {
  EmergencyVehicleUseCase uc;
  const Value box = Value::map({{"xmin", 1}, {"ymin", 2}, {"xmax", 3}, {"ymax", 4}});
  List dets{Value::map({{"category", "AmbulanceOn"}, {"bounding_box", box}, {"masks", List{}}}),
            Value::map({{"mask", Value::list({7})}, {"segmentation", Value()}, {"masks", Value::list({1})}}),
            Value::map({{"category", Value()}, {"bounding_box", Value()}})};
  const List stats =
      uc.generate_tracking_stats(summary({}, 3, {}, dets), Value(List{}), record("EmergencyVehicleConfig"), Value(), Value());
  const List expected{Value::map({{"category", "AmbulanceOn"}, {"bounding_box", box}}),
                      Value::map({{"category", Value()}, {"bounding_box", Map{}}, {"masks", Value::list({1})},
                                  {"mask", Value::list({7})}}),
                      Value::map({{"category", Value()}, {"bounding_box", Value()}})};
  EXPECT_EQ(*stats.front().find("detections"), Value(expected));
  EXPECT_EQ(uc.case_type, "traffic");
  EXPECT_EQ(uc.category, "sirenspot");
}
