#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;
using namespace orv::usecases;

namespace {

struct Capture : LogSink {
  std::vector<std::pair<LogLevel, std::string>> lines;
  LogSink* previous = nullptr;
  Capture() { previous = set_log_sink(this); }
  ~Capture() override { set_log_sink(previous); }
  bool enabled(const std::string&, LogLevel) override { return true; }
  void write(const std::string&, LogLevel l, std::string_view m, bool) override { lines.emplace_back(l, std::string(m)); }
  void print(std::string_view) override {}
  std::vector<std::string> starting(const std::string& head) const {
    std::vector<std::string> out;
    for (const auto& [lv, s] : lines)
      if (s.rfind(head, 0) == 0) out.push_back(s);
    return out;
  }
};

Value det(Value category, Value box, double conf = 0.9) {
  return Value::map({{"category", std::move(category)}, {"bounding_box", std::move(box)}, {"confidence", conf}});
}
Value box(int x) { return Value::list({x, 10, x + 40, 50}); }
Value record(const std::string& type, Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make(type, settings)));
}

}  // namespace

TEST(FamilyRecordsAndTraces, RecordsInstancesAndClasses) {
  struct Row {
    const char* cls;
    const char* config;
    const char* key;
    const char* category;
    std::size_t labels;
    const char* first;
  };
  for (const Row& r : std::vector<Row>{{"FieldMappingUseCase", "FieldMappingConfig", "plotchart", "infrastructure", 9, "Trees"},
                                       {"LeafUseCase", "LeafConfig", "leaf_det", "agriculture", 10, "Apple Black Rod"},
                                       {"LeafDiseaseDetectionUseCase", "LeafDiseaseDetectionConfig", "blightscan_detection",
                                        "agriculture", 10, "Apple Black Rod"},
                                       {"PriceTagUseCase", "PriceTagConfig", "costmark", "retail", 1, "pricetag"},
                                       {"ConcreteCrackUseCase", "ConcreteCrackConfig", "slabsplit", "general", 1, "Cracks"},
                                       {"FlowerUseCase", "FlowerConfig", "bloomcut", "agriculture", 65, "pelargonium"}}) {
    auto rec = ConfigRecord(*find_record_type(r.config));
    EXPECT_EQ(rec.get("confidence_threshold"), Value(0.6)) << r.cls;
    EXPECT_EQ(rec.get("target_categories").as_list().size(), r.labels) << r.cls;
    EXPECT_EQ(*rec.get("index_to_category").find(Value(0)), Value(r.first)) << r.cls;
    ASSERT_TRUE(find_use_case_class(r.cls)) << r.cls;
    auto uc = find_use_case_class(r.cls)->instantiate();
    EXPECT_EQ(uc->name, r.key);
    EXPECT_EQ(uc->category, r.category);
    EXPECT_TRUE(config_manager::create_config(r.key, Value(r.category), {})->is_a(r.config));
  }
  EXPECT_EQ(*FieldMappingUseCase_description().index_to_category.find(Value(3)), Value("Agricultural land with black soil"));
  EXPECT_EQ(PriceTagUseCase_description().registry_category, "price_tag");
  EXPECT_EQ(PriceTagUseCase().case_version, "1.3");
  EXPECT_EQ(ConcreteCrackUseCase().case_version, "1.2");
  EXPECT_EQ(find_record_type("ConcreteCrackConfig")->doc, "Configuration for Concrete Crack detection use case.");
}

TEST(FamilyRecordsAndTraces, DisplayTables) {
  const Value flower = FlowerUseCase_description().category_display;
  EXPECT_EQ(flower.as_map().size(), 65u);
  for (const auto& [key, shown] : std::vector<std::pair<const char*, const char*>>{
           {"purple_coneflower", "Purple Coneflower"},
           {"ruby-lipped_cattleya", "Ruby-lipped Cattleya"},
           {"hard-leaved_pocket_orchid", "Hard-leaved Pocket Orchid"},
           {"love_in_the_mist", "Love in the Mist"},
           {"pink-yellow_dahlia", "Pink-Yellow Dahlia"},
           {"prince_of_wales_feathers", "Prince of Wales Feathers"},
           {"oxeye_daisy", "Oxeye Daisy"}})
    EXPECT_EQ(flower.get(key), Value(shown));
  EXPECT_EQ(LeafDiseaseDetectionUseCase_description().category_display.get("Cherry Powdery Mildew"),
            Value("cherry_powdery_mildew"));
  EXPECT_EQ(LeafUseCase_description().category_display.get("Cherry Powdery Mildew"), Value("Cherry Powdery Mildew"));
}

TEST(FamilyRecordsAndTraces, LeafIdentitiesAreNumberedPerInstance) {
  clock::set_fixed(1000.0);
  LeafUseCase uc;
  EXPECT_EQ(uc.merge_or_register_track(Value(), box(0)), Value());
  EXPECT_EQ(uc.merge_or_register_track(Value(7), box(0)), Value("leaf_0"));
  EXPECT_EQ(uc.merge_or_register_track(Value(8), box(300)), Value("leaf_1"));
  EXPECT_EQ(uc.merge_or_register_track(Value(7), box(2)), Value("leaf_0"));  // alias
  EXPECT_EQ(uc.merge_or_register_track(Value(9), box(1)), Value("leaf_0"));  // overlaps a recent track
  clock::advance(7.5);
  EXPECT_EQ(uc.merge_or_register_track(Value(10), box(1)), Value("leaf_2"));  // too old to take it over
  const Value aliases = uc.aliases_value();
  EXPECT_EQ(aliases.as_map().at(Value(9)), Value("leaf_0"));
  EXPECT_EQ(uc.canonical_tracks_value().get("leaf_0").get("raw_ids"), Value::set({7, 9}));
  clock::reset();
  // Leaf disease keeps the tracker's own identities.
  LeafDiseaseDetectionUseCase disease;
  EXPECT_EQ(disease.merge_or_register_track(Value(7), box(0)), Value(7));
}

TEST(FamilyRecordsAndTraces, LeafTracesEveryStep) {
  Capture log;
  LeafUseCase uc;
  const Value data = Value::list({det(0, box(0)), det(9, box(100)), det(4, box(200), 0.2)});
  ResultPtr r = uc.process(data, record("LeafConfig"), Value(), Value());
  ASSERT_TRUE(r->is_success());
  const std::vector<std::string> expected_heads = {
      "[LEAF] Applied confidence filtering with threshold 0.6, input count=3, after filter=2",
      "[LEAF] Applied category mapping, count after mapping=2",
      "[LEAF] Applied category filtering, before=2, after=2",
      "[LEAF] Applied bbox smoothing, before=2, after=2",
      "[LEAF] Initialized AdvancedTracker for Monitoring and tracking",
      "[LEAF] Tracker update: before=2, after=2",
      "[LEAF] Processed data after tracking: ",
      "[LEAF] Updated tracking state: per_category_total_track_ids={'Apple Black Rod': {'leaf_0'}, ",
      "[LEAF] Counting summary: {'total_count': 2, ",
      "[LEAF] Total unique counts: {'Apple Black Rod': 1, ",
      "[LEAF] Insights: ['EVENT: Detected 2  in the scene', 'Apple Black Rod:1', 'Apple Scab:1']",
      "[LEAF] Alerts: []",
      "[LEAF] Predictions: ",
      "[LEAF] Summary: 2 detections\n",
      "[LEAF] Events list: [{'current_frame': [{'type': 'leaf_det', ",
      "[LEAF] Tracking stats list: [{'current_frame': [{'type': 'leaf_det', ",
      "[LEAF] Final result: {'counting_summary': "};
  const auto lines = log.starting("[LEAF]");
  ASSERT_EQ(lines.size(), expected_heads.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, expected_heads[i].size()), expected_heads[i]) << lines[i];
  EXPECT_EQ(lines[8].find("total_counts"), std::string::npos);
  for (const auto& [lv, s] : log.lines) EXPECT_TRUE(lv != LogLevel::Debug || s.rfind("Valid", 0) == 0) << s;

  // A null threshold; the current-frame sets hold only this frame's identities.
  log.lines.clear();
  uc.process(Value::list({det(9, box(101))}), record("LeafConfig", {{"confidence_threshold", Value()}}), Value(),
             Value());
  EXPECT_EQ(log.starting("[LEAF] Did not apply confidence filtering, input count=1").size(), 1u);
  const auto state = log.starting("[LEAF] Updated tracking state");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_NE(state[0].find("current_frame_track_ids={'Apple Black Rod': set(), "), std::string::npos) << state[0];
  EXPECT_NE(state[0].find("'Apple Scab': {'leaf_1'}}"), std::string::npos) << state[0];

  // Another member's record: an error result and no trace.
  log.lines.clear();
  ResultPtr e = uc.process(data, record("LeafDiseaseDetectionConfig"), Value(), Value());
  EXPECT_EQ(e->error_message, Value("Invalid config type"));
  EXPECT_TRUE(log.starting("[LEAF]").empty());
}

TEST(FamilyRecordsAndTraces, FieldMappingCarriesMasksAndSkipsInvalidDetections) {
  Capture log;
  FieldMappingUseCase uc;
  Value with_mask = det(0, box(0));
  with_mask.mut_map().set("mask", Value::list({1, 2, 3}));
  Value with_masks = det(6, box(100));
  with_masks.mut_map().set("masks", Value::list({Value::list({4})}));
  const Value data = Value::list({with_mask, with_masks, det(5, box(200))});
  ResultPtr r = uc.process(data, record("FieldMappingConfig"), Value(), Value());
  ASSERT_TRUE(r->is_success());
  const Value kept_value = r->data.get("counting_summary").get("detections");
  const List& kept = kept_value.as_list();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].get("masks"), Value::list({1, 2, 3}));
  EXPECT_EQ(kept[1].get("masks"), Value::list({Value::list({4})}));
  EXPECT_EQ(kept[2].get("masks"), Value(List{}));
  EXPECT_EQ(r->data.get("counting_summary").get("per_category_count"),
            Value::map({{"Trees", 1}, {"Road", 1}, {"Buildings", 1}}));
  EXPECT_EQ(log.starting("Valid detections after filtering: 3").size(), 1u);
  EXPECT_TRUE(log.starting("Applied").empty());
  // Counting keeps only detections holding category, confidence and box (null values pass).
  const Value counted = uc.count_categories(Value::list(
      {Value::map({{"category", "Road"}, {"confidence", 0.9}}),
       Value::map({{"category", "Road"}, {"confidence", Value()}, {"bounding_box", Value()}, {"track_id", 4}})}));
  EXPECT_EQ(counted.get("total_count"), Value(1));
  EXPECT_EQ(log.starting("Skipping invalid detection: {'category': 'Road', 'confidence': 0.9}").size(), 1u);
  EXPECT_EQ(r->predictions.as_list()[0].get("mask"), Value::list({1, 2, 3}));
  EXPECT_EQ(uc.canonical_tracks_value().size(), 3u);
  EXPECT_TRUE(uc.current_frame_track_ids.empty());
}
