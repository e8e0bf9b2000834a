// Drowsy driver detection: awake and drowsy drivers on the leak pipeline.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description drowsy_driver() {
  family::Description d = LeakDetectionUseCase_description();
  d.class_name = "DrowsyDriverUseCase";
  d.module = "orvane_analytics.post_processing.usecases.eyelidalert";
  d.key = d.case_type = "eyelidalert";
  d.category = d.registry_category = "automobile";
  d.case_version = "1.2";
  d.config_name = "DrowsyDriverConfig";
  d.config_doc = "Configuration for drowsy driver detection use case.";
  set_member_labels(d, {"Awake", "Drowsy"});
  d.display_renames = Map{};
  d.default_confidence = Value(0.5);
  return d;
}

}  // namespace

const family::Description& DrowsyDriverUseCase_description() {
  static const family::Description d = drowsy_driver();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(DrowsyDriverUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(DrowsyDriverUseCase, "DrowsyDriverUseCase", "orvane_analytics.post_processing.usecases.eyelidalert");

}  // namespace orv::usecases
