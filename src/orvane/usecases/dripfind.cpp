// Leak detection: the reference member of the detection family.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description leak() {
  family::Description d;
  d.class_name = "LeakDetectionUseCase";
  d.module = "orvane_analytics.post_processing.usecases.dripfind";
  d.key = d.case_type = "dripfind";
  d.category = d.registry_category = "oil_gas";
  d.case_version = "1.2";
  d.config_name = "LeakDetectionConfig";
  d.config_doc = "Configuration for leakage detection use case.";
  d.index_to_category = Value(Map{{Value(0), Value("leak")}});
  d.usecase_categories = d.target_categories = d.instance_targets = List{Value("leak")};
  d.category_display = Value(Map{{Value("leak"), Value("leak")}});
  d.display_renames = Map{{Value("leak"), Value("fluid_leak")}};
  d.default_confidence = Value(0.3);
  return d;
}

}  // namespace

const family::Description& LeakDetectionUseCase_description() {
  static const family::Description d = leak();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(LeakDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(LeakDetectionUseCase, "LeakDetectionUseCase", "orvane_analytics.post_processing.usecases.dripfind");

}  // namespace orv::usecases
