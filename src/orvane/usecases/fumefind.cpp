// Gas-leak detection: the leak member under its own names.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& GasLeakDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description g = LeakDetectionUseCase_description();
    g.class_name = "GasLeakDetectionUseCase";
    g.module = "orvane_analytics.post_processing.usecases.fumefind";
    g.key = g.case_type = "fumefind";
    g.config_name = "GasLeakDetectionConfig";
    g.config_doc = "Configuration for gas leakage detection use case.";
    g.display_renames = Map{{Value("leak"), Value("gas_leak")}};
    return g;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(GasLeakDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(GasLeakDetectionUseCase, "GasLeakDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.fumefind");

}  // namespace orv::usecases
