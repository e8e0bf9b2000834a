// Car damage detection.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& CarDamageDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description c;
    c.class_name = "CarDamageDetectionUseCase";
    c.module = "orvane_analytics.post_processing.usecases.dentscan";
    c.key = c.case_type = "dentscan";
    c.category = c.registry_category = "car_damage";
    c.case_version = "1.3";
    c.config_name = "CarDamageConfig";
    c.config_doc = "Configuration for car damage detection use case in car damage monitoring.";
    const char* labels[] = {"damaged door", "damaged window", "damaged headlight", "damaged mirror",
                            "dent",         "damaged hood",   "damaged bumper",    "damaged wind shield"};
    Map index, display;
    List list;
    for (int i = 0; i < 8; ++i) {
      index.set(Value(i), Value(labels[i]));
      display.set(Value(labels[i]), Value(labels[i]));
      list.push_back(Value(labels[i]));
    }
    c.index_to_category = Value(std::move(index));
    c.usecase_categories = c.target_categories = c.instance_targets = list;
    c.category_display = Value(std::move(display));
    c.default_confidence = Value(0.6);
    c.threshold_tracker = false;
    c.keep_current_frame_ids = false;
    c.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
    c.texts.current_frame_header = "Car Damage Detected - ";
    c.texts.total_header = "Total Car Damage Detected - ";
    c.exact_stream_info = true;
    return c;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(CarDamageDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(CarDamageDetectionUseCase, "CarDamageDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.dentscan");

}  // namespace orv::usecases
