// What is the members' own: mask re-attachment, checked counting and renames of the segmentation
// members, the warehouse member's bare identities and printed items, the human activity
// member's detection objects and the smoker member's identity sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;

namespace {

struct ClockGuard {
  explicit ClockGuard(double t) { clock::set_fixed(t); }
  ~ClockGuard() { clock::reset(); }
};

struct Capture : LogSink {
  std::vector<std::pair<LogLevel, std::string>> lines;
  std::vector<std::string> printed;
  LogSink* previous = nullptr;
  Capture() { previous = set_log_sink(this); }
  ~Capture() override { set_log_sink(previous); }
  bool enabled(const std::string&, LogLevel) override { return true; }
  void write(const std::string&, LogLevel l, std::string_view m, bool) override { lines.emplace_back(l, std::string(m)); }
  void print(std::string_view s) override {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    printed.emplace_back(s);
  }
  std::vector<std::string> at(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& [l, s] : lines)
      if (l == level) out.push_back(s);
    return out;
  }
};

Value box(int x) { return Value::list({x, 0, x + 40, 40}); }

Value det(Value category, Value b, Map extra = {}) {
  Map m;
  m.set("category", std::move(category));
  m.set("bounding_box", std::move(b));
  m.set("confidence", 0.95);
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

Value record(const char* type, Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make(type, settings)));
}

Value entry_of(const ResultPtr& r) {
  EXPECT_TRUE(r->is_success()) << fmt::str(r->error_message);
  const Value agg = r->data.get("agg_summary");
  return agg.as_map().begin()->second;
}

}  // namespace

TEST(FamilyMasksAndIdentities, MaskReattachment) {
  usecases::WaterBodyUseCase uc;
  const List raw{det("Point d-eau", box(0), {{"masks", Value::list({1})}}),
                 det("Point d-eau", box(100), {{"mask", Value::list({2})}}),
                 det("Point d-eau", box(200), {{"masks", Value()}})};
  // Processed boxes slightly moved; one far from every raw copy; one with masks of its own.
  const List processed{det("Point d-eau", box(101)), det("Point d-eau", box(1)), det("Point d-eau", box(500)),
                       det("Point d-eau", box(700), {{"masks", Value::list({7})}}),
                       det("Point d-eau", box(201), {{"masks", Value::list({8})}})};
  const List out = uc.attach_masks_to_detections(processed, raw);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].get("masks"), Value::list({2}));  // "mask" of the raw copy
  EXPECT_EQ(out[1].get("masks"), Value::list({1}));
  EXPECT_EQ(out[2].get("masks"), Value::list({"EMPTY"}));  // unmatched
  EXPECT_EQ(out[3].get("masks"), Value::list({7}));        // unmatched, keeps its own
  EXPECT_EQ(out[4].get("masks"), Value::list({8}));        // matched a null mask: unchanged
  // No raw copies: every detection without masks gets an empty list.
  const List bare = uc.attach_masks_to_detections(List{det("Point d-eau", box(0))}, List{});
  EXPECT_EQ(bare[0].get("masks"), Value(List{}));
  EXPECT_TRUE(uc.attach_masks_to_detections(List{}, raw).empty());
  // The caller's detections are not changed.
  EXPECT_FALSE(processed[0].as_map().contains("masks"));
}

TEST(FamilyMasksAndIdentities, WaterBodyCountsRenamesAndPrintsTotals) {
  ClockGuard clock(1'700'000'000.0);
  Capture cap;
  usecases::WaterBodyUseCase uc;
  const Value cfg = record("WaterBodyConfig", {{"enable_smoothing", false}, {"confidence_threshold", Value()}});
  Map no_conf;
  no_conf.set("category", 0);
  no_conf.set("bounding_box", box(300));
  const List data{det(0, box(0), {{"masks", Value::list({5})}}), det(0, box(100)), Value(no_conf)};
  const Value e = entry_of(uc.process(Value(data), cfg, Value(), Value()));
  const Value ts = e.get("tracking_stats");
  EXPECT_EQ(ts.get("current_counts"), Value::list({Value::map({{"category", "Water Body"}, {"count", 2}})}));
  EXPECT_EQ(ts.get("total_counts"), Value::map({{"Point d-eau", 3}}));  // the incomplete one is tracked
  const Value detections = ts.get("detections");
  const List& objects = detections.as_list();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], Value::map({{"category", "Water Body"}, {"bounding_box", box(0)}, {"segmentation", Value::list({5})}}));
  EXPECT_EQ(objects[1].get("category"), Value("Water Body"));
  EXPECT_EQ(cap.printed, std::vector<std::string>{"{'Point d-eau': 3}"});
  const auto warnings = cap.at(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Skipping invalid detection: {'category': 'Point d-eau', 'bounding_box': [300, 0, 340, 40]", 0), 0u);
  const auto debug = cap.at(LogLevel::Debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "Valid detections after filtering: 2"), debug.end());

  // Counted detections carry six keys with the masks; predictions have four with "mask".
  const Value counted = uc.count_categories(Value(uc.attach_masks_to_detections(List{det("Point d-eau", box(0))}, {})));
  EXPECT_EQ(counted.get("per_category_count"), Value::map({{"Water Body", 1}}));
  const Value counted_detections = counted.get("detections");
  EXPECT_EQ(counted_detections.as_list()[0].as_map().keys(),
            (List{"bounding_box", "category", "confidence", "track_id", "frame_id", "masks"}));
  Map bare;
  bare.set("mask", Value::list({3}));
  EXPECT_EQ(uc.extract_predictions(Value(List{Value(bare)})),
            Value::list({Value::map({{"category", Value()}, {"confidence", 0.0}, {"bounding_box", Map{}}, {"mask", Value::list({3})}})}));
}

TEST(FamilyMasksAndIdentities, WarehouseIdentitiesPrintedItemsAndIncidentId) {
  ClockGuard clock(1'700'000'000.0);
  Capture cap;
  usecases::WarehouseObjectUseCase uc;
  const Value cfg = record("WarehouseObjectConfig", {{"enable_smoothing", false}});
  const Value e = entry_of(uc.process(Value(List{det(0, box(0)), det(0, box(100))}), cfg, Value(), Value()));
  EXPECT_EQ(e.get("incidents").get("incident_id"), Value("depotitem_current_frame"));
  const auto info = cap.at(LogLevel::Info);
  EXPECT_NE(std::find(info.begin(), info.end(), "Initialized AdvancedTracker for Monitoring and tracking"), info.end());
  // Canonical records without raw ids; no per-frame identity sets.
  const Value tracks = uc.canonical_tracks_value();
  for (const auto& [id, rec] : tracks.as_map())
    EXPECT_EQ(rec.as_map().keys(), (List{"last_bbox", "last_update"}));
  EXPECT_EQ(uc.canonical_tracks.size(), 2u);
  EXPECT_TRUE(uc.current_frame_track_ids.empty());
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"pallet", 2}}));

  const Value ts = e.get("tracking_stats");
  ASSERT_EQ(cap.printed.size(), 6u);
  EXPECT_EQ(cap.printed[0], fmt::str(ts.get("total_counts")));
  EXPECT_EQ(cap.printed[1], fmt::str(ts.get("current_counts")));
  EXPECT_EQ(cap.printed[2], fmt::str(ts.get("detections")));
  EXPECT_EQ(cap.printed[3], "[]");
  EXPECT_EQ(cap.printed[4], fmt::str(ts.get("human_text")));
  EXPECT_EQ(cap.printed[5], fmt::str(Value::list({ts})));
  // A detection object without a category keeps it null here.
  const Value cs = Value::map({{"total_count", 1}, {"per_category_count", Map{}},
                               {"detections", Value::list({Value::map({{"confidence", 0.9}})})}, {"total_counts", Map{}}});
  const Value objects = uc.generate_tracking_stats(cs, Value(List{}), cfg, Value(), Value())[0].get("detections");
  EXPECT_EQ(objects, Value::list({Value::map({{"category", Value()}, {"bounding_box", Map{}}})}));
  const Value predictions = uc.extract_predictions(Value(List{Value(Map{})}));
  EXPECT_EQ(predictions.as_list()[0].get("category"), Value("unknown"));
}

TEST(FamilyMasksAndIdentities, HumanActivityDetectionObjectsTakeEntriesAsTheyAre) {
  usecases::HumanActivityUseCase uc;
  Map no_box;
  no_box.set("category", "leak");
  Map masked;
  masked.set("category", "Walking");
  masked.set("bounding_box", box(0));
  masked.set("masks", Value::list({1}));
  const Value cs = Value::map({{"total_count", 2},
                               {"per_category_count", Value::map({{"Walking", 1}, {"leak", 1}})},
                               {"detections", Value::list({Value(masked), Value(no_box), Value(Map{})})},
                               {"total_counts", Map{}}});
  const Value ts = uc.generate_tracking_stats(cs, Value(List{}), record("HumanActivityConfig"), Value(), Value())[0];
  EXPECT_EQ(ts.get("detections"),
            Value::list({Value::map({{"category", "Walking"}, {"bounding_box", box(0)}}),
                         Value::map({{"category", "fluid_leak"}, {"bounding_box", Value()}}),
                         Value::map({{"category", Value()}, {"bounding_box", Value()}})}));
  EXPECT_EQ(ts.get("human_text"), Value("Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\n\tWalking: 1\n\tfluid_leak: 1\n"
                                        "TOTAL SINCE 00:00:00\nAlerts: None"));
}

TEST(FamilyMasksAndIdentities, IdentitySetsPerMember) {
  ClockGuard clock(1'700'000'000.0);
  usecases::SmokerDetectionUseCase smoker;
  usecases::DrowsyDriverUseCase drowsy;
  List frame{det("Smoke", box(0), {{"track_id", 4}}), det("Drowsy", box(100), {{"track_id", 9}})};
  List a = frame, b = frame;
  smoker.update_tracking_state(a);
  drowsy.update_tracking_state(b);
  EXPECT_TRUE(smoker.current_frame_track_ids.empty());
  EXPECT_EQ(smoker.get_total_counts(), Value::map({{"Cigarette", 0}, {"Person", 0}, {"Smoke", 1}, {"Vape", 0}}));
  EXPECT_EQ(drowsy.current_frame_track_ids.get("Drowsy"), Value(Map{{Value(9), Value(true)}}));
  const Value tracks = smoker.canonical_tracks_value();
  EXPECT_EQ(tracks.as_map().at(Value(4)).get("raw_ids"), Value::set(List{Value(4)}));
}
