// Shoplifting detection: the parking-space pipeline under its own names and labels.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& ShopliftingDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description s = ParkingSpaceUseCase_description();
    s.class_name = "ShopliftingDetectionUseCase";
    s.module = "orvane_analytics.post_processing.usecases.pilferwatch";
    s.key = s.case_type = "pilferwatch";
    s.category = s.registry_category = "security";
    s.config_name = "ShopliftingDetectionConfig";
    s.config_doc = "Configuration for Shoplifting detection use case in shoplifting monitoring.";
    const List labels{Value("not_shoplifting"), Value("shoplifting")};
    s.index_to_category = Value(Map{{Value(0), labels[0]}, {Value(1), labels[1]}});
    s.usecase_categories = s.target_categories = s.instance_targets = labels;
    s.category_display = Value(Map{{labels[0], labels[0]}, {labels[1], labels[1]}});
    s.default_confidence = Value(0.3);
    s.texts.current_frame_header = "Shoplifting Detected - ";
    s.texts.total_header = "Total Shoplifting Detected - ";
    return s;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(ShopliftingDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(ShopliftingDetectionUseCase, "ShopliftingDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.pilferwatch");

}  // namespace orv::usecases
