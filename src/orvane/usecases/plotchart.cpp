// Field mapping: nine land-cover classes, masks carried through tracking, the events form.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description field_mapping() {
  family::Description d;
  d.class_name = "FieldMappingUseCase";
  d.module = "orvane_analytics.post_processing.usecases.plotchart";
  d.key = d.case_type = "plotchart";
  d.category = d.registry_category = "infrastructure";
  d.config_name = "FieldMappingConfig";
  d.config_doc = "Configuration for field mapping detection use case in field mapping monitoring.";
  const List labels{"Trees",     "Agriculture land", "Water Bodies",     "Agricultural land with black soil",
                    "other land", "Buildings",        "Road",             "half seeded land",
                    "grown agricultural land"};
  Map index, display;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    index.set(Value(static_cast<std::int64_t>(i)), labels[i]);
    display.set(labels[i], labels[i]);
  }
  d.index_to_category = Value(std::move(index));
  d.category_display = Value(std::move(display));
  d.usecase_categories = d.target_categories = d.instance_targets = labels;
  d.default_confidence = Value(0.6);
  d.threshold_tracker = false;
  d.keep_raw_ids = false;
  d.keep_current_frame_ids = false;
  d.carry_masks = true;
  d.counting = family::Counting::Validated;
  d.prediction_keys = 4;
  d.alert_form = family::AlertForm::Message;
  d.clock = family::ClockFamily::Events;
  d.form = family::ResultForm::Events;
  d.null_frame_key = "current_frame";
  d.texts.confidence_applied = d.texts.mapping_applied = d.texts.filter_applied = "";
  d.events.event_type = d.events.stats_type = "plotchart";
  d.events.application_name = "field mapping System";
  d.events.congestion_without_config = true;
  return d;
}

}  // namespace

const family::Description& FieldMappingUseCase_description() {
  static const family::Description d = field_mapping();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(FieldMappingUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(FieldMappingUseCase, "FieldMappingUseCase", "orvane_analytics.post_processing.usecases.plotchart");

}  // namespace orv::usecases
