// Parking space detection: free bays are what it counts.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& ParkingSpaceUseCase_description() {
  static const family::Description d = [] {
    family::Description p;
    p.class_name = "ParkingSpaceUseCase";
    p.module = "orvane_analytics.post_processing.usecases.bayfinder";
    p.key = p.case_type = "bayfinder";
    p.category = p.registry_category = "parking_space";
    p.case_version = "1.3";
    p.config_name = "ParkingSpaceConfig";
    p.config_doc = "Configuration for Parking Space detection use case in Parking Space monitoring.";
    p.index_to_category = Value(Map{{Value(0), Value("car")}, {Value(1), Value("free")}});
    p.usecase_categories = List{Value("car"), Value("free")};
    p.target_categories = p.instance_targets = List{Value("free")};
    p.category_display = Value(Map{{Value("car"), Value("car")}, {Value("free"), Value("free")}});
    p.default_confidence = Value(0.6);
    p.threshold_tracker = false;
    p.keep_current_frame_ids = false;
    p.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
    p.texts.current_frame_header = "Parking Space Detected - ";
    p.texts.total_header = "Total Parking Space Detected - ";
    return p;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(ParkingSpaceUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(ParkingSpaceUseCase, "ParkingSpaceUseCase", "orvane_analytics.post_processing.usecases.bayfinder");

}  // namespace orv::usecases
