// Solar panel inspection: the face-emotion form with panel labels, keeping the per-frame
// identity sets.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& SolarPanelUseCase_description() {
  static const family::Description d = [] {
    family::Description s = FaceEmotionUseCase_description();
    s.class_name = "SolarPanelUseCase";
    s.module = "orvane_analytics.post_processing.usecases.lumenarray";
    s.key = s.case_type = "lumenarray";
    s.category = s.registry_category = "energy";
    s.config_name = "SolarPanelConfig";
    s.config_doc = "Configuration for solar panel detection use case in solar panel monitoring.";
    s.index_to_category = Value(Map{{Value(0), Value("panel")}, {Value(1), Value("cracked")}});
    s.usecase_categories = s.target_categories = s.instance_targets = List{Value("panel"), Value("cracked")};
    s.category_display = Value(Map{{Value("panel"), Value("Panel")}, {Value("cracked"), Value("Cracked")}});
    s.default_confidence = Value(0.3);
    s.keep_current_frame_ids = true;
    return s;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(SolarPanelUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(SolarPanelUseCase, "SolarPanelUseCase", "orvane_analytics.post_processing.usecases.lumenarray");

}  // namespace orv::usecases
