// Human activity recognition: fifteen activity labels on the leak pipeline; detection objects
// made from the entry's category and box as they stand.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description human_activity() {
  family::Description d = LeakDetectionUseCase_description();
  d.class_name = "HumanActivityUseCase";
  d.module = "orvane_analytics.post_processing.usecases.movesense";
  d.key = d.case_type = "movesense";
  d.category = d.registry_category = "general";
  d.case_version = "1.2";
  d.config_name = "HumanActivityConfig";
  d.config_doc = "Configuration for human activity detection use case.";
  set_member_labels(d, {"Drinking", "Fall-Detected", "Fall_down", "Lying_down", "Nearly_fall", "Sit Down", "Sitting",
                        "Standing", "Walking", "Walking_on_Stairs", "crawling", "falling", "sitting", "standing",
                        "walking"});
  d.display_renames = Map{{Value("leak"), Value("fluid_leak")}};
  d.default_confidence = Value(0.3);
  d.detection_entry = family::DetectionEntry::BuilderBare;
  return d;
}

}  // namespace

const family::Description& HumanActivityUseCase_description() {
  static const family::Description d = human_activity();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(HumanActivityUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(HumanActivityUseCase, "HumanActivityUseCase", "orvane_analytics.post_processing.usecases.movesense");

}  // namespace orv::usecases
