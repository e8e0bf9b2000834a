// Leaf disease: ten leaf classes, the events form, snake-case display names in the insights.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description leaf_disease() {
  family::Description d;
  d.class_name = "LeafDiseaseDetectionUseCase";
  d.module = "orvane_analytics.post_processing.usecases.blightscan";
  d.key = d.case_type = "blightscan_detection";
  d.category = d.registry_category = "agriculture";
  d.config_name = "LeafDiseaseDetectionConfig";
  const std::vector<std::pair<const char*, const char*>> labels = {
      {"Apple Black Rod", "apple_black_rod"},
      {"Apple Healthy", "apple_healthy"},
      {"Cherry Healthy", "cherry_healthy"},
      {"Grape Healthy", "grape_healthy"},
      {"Grape Leaf Blight", "grape_leaf_blight"},
      {"Grape Esca", "grape_esca"},
      {"Cedar Apple Rust", "cedar_apple_rust"},
      {"Cherry Powdery Mildew", "cherry_powdery_mildew"},
      {"Grape Black Rot", "grape_black_rot"},
      {"Apple Scab", "apple_scab"}};
  Map index, display;
  List names;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    index.set(Value(static_cast<std::int64_t>(i)), labels[i].first);
    display.set(labels[i].first, labels[i].second);
    names.push_back(labels[i].first);
  }
  d.index_to_category = Value(std::move(index));
  d.category_display = Value(std::move(display));
  d.usecase_categories = d.target_categories = d.instance_targets = names;
  d.default_confidence = Value(0.6);
  d.threshold_tracker = false;
  d.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
  d.keep_current_frame_ids = false;
  d.alert_form = family::AlertForm::Message;
  d.clock = family::ClockFamily::Events;
  d.form = family::ResultForm::Events;
  d.null_frame_key = "current_frame";
  d.texts.total_detected = "\t- Total  Detected: ";
  d.events.event_type = d.events.stats_type = "blightscan_detection";
  d.events.application_name = "leaf disease detection System";
  d.events.reported_detections = false;
  d.events.null_insights_summary = true;
  return d;
}

}  // namespace

const family::Description& LeafDiseaseDetectionUseCase_description() {
  static const family::Description d = leaf_disease();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(LeafDiseaseDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(LeafDiseaseDetectionUseCase, "LeafDiseaseDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.blightscan");

}  // namespace orv::usecases
