// Emergency vehicle detection: results carry the key as their category, the texts and records
// name the registry category as the use-case type.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& EmergencyVehicleUseCase_description() {
  static const family::Description d = [] {
    family::Description e;
    e.class_name = "EmergencyVehicleUseCase";
    e.module = "orvane_analytics.post_processing.usecases.sirenspot";
    e.key = "sirenspot";
    e.category = "sirenspot";
    e.registry_category = "traffic";
    e.case_type = "traffic";
    e.case_version = "1.2";
    e.config_name = "EmergencyVehicleConfig";
    const List labels{Value("AmbulanceOff"), Value("FireEngineOn"), Value("AmbulanceOn"), Value("FireEngineOff")};
    e.index_to_category = Value(Map{{Value(0), labels[0]}, {Value(1), labels[1]}, {Value(2), labels[2]},
                                    {Value(3), labels[3]}});
    e.usecase_categories = e.target_categories = e.instance_targets = labels;
    e.category_display = Value(Map{{labels[0], labels[0]}, {labels[1], labels[1]}, {labels[3], labels[3]},
                                   {labels[2], labels[2]}});
    e.default_confidence = Value(0.6);
    e.keep_current_frame_ids = false;
    e.detection_entry = family::DetectionEntry::PlainChain;
    return e;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(EmergencyVehicleUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(EmergencyVehicleUseCase, "EmergencyVehicleUseCase",
                   "orvane_analytics.post_processing.usecases.sirenspot");

}  // namespace orv::usecases
