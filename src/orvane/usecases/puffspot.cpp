// Smoker detection: cigarettes, people, smoke and vapes on the leak pipeline; no per-frame
// identity sets are kept.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description smoker() {
  family::Description d = LeakDetectionUseCase_description();
  d.class_name = "SmokerDetectionUseCase";
  d.module = "orvane_analytics.post_processing.usecases.puffspot";
  d.key = d.case_type = "puffspot";
  d.category = d.registry_category = "general";
  d.case_version = "1.2";
  d.config_name = "SmokerDetectionConfig";
  d.config_doc = "Configuration for Smoker detection use case.";
  set_member_labels(d, {"Cigarette", "Person", "Smoke", "Vape"});
  d.display_renames = Map{};
  d.default_confidence = Value(0.6);
  d.keep_current_frame_ids = false;
  return d;
}

}  // namespace

const family::Description& SmokerDetectionUseCase_description() {
  static const family::Description d = smoker();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(SmokerDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(SmokerDetectionUseCase, "SmokerDetectionUseCase", "orvane_analytics.post_processing.usecases.puffspot");

}  // namespace orv::usecases
