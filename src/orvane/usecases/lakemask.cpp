// Water body segmentation: water points with masks; the label shows as "Water Body" in the
// frame counts and the tracking statistics, while the totals keep the model's label.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

void set_member_labels(family::Description& d, std::initializer_list<const char*> labels) {
  Map index;
  List list;
  Map display;
  std::int64_t i = 0;
  for (const char* l : labels) {
    index.set(Value(i++), Value(l));
    list.push_back(Value(l));
    display.set(Value(l), Value(l));
  }
  d.index_to_category = Value(std::move(index));
  d.usecase_categories = d.target_categories = d.instance_targets = list;
  d.category_display = Value(std::move(display));
}

void use_segmentation_pipeline(family::Description& d) {
  d.texts.confidence_applied.clear();
  d.texts.mapping_applied.clear();
  d.texts.filter_applied.clear();
  d.carry_masks = true;
  d.counting = family::Counting::Validated;
  d.prediction_keys = 4;
  d.business_analytics = family::BusinessAnalytics::Skipped;
}

namespace {

family::Description water_body() {
  family::Description d;
  d.class_name = "WaterBodyUseCase";
  d.module = "orvane_analytics.post_processing.usecases.lakemask";
  d.key = d.case_type = "lakemask";
  d.category = d.registry_category = "agriculture";
  d.case_version = "1.3";
  d.config_name = "WaterBodyConfig";
  d.config_doc = "Configuration for water body detection in water body monitoring.";
  set_member_labels(d, {"Point d-eau"});
  d.count_key_renames = Map{{Value("Point d-eau"), Value("Water Body")}};
  d.display_renames = Map{{Value("Point d-eau"), Value("Water Body")}};
  d.default_confidence = Value(0.9);
  use_segmentation_pipeline(d);
  d.prediction_default_category = Value();
  d.tracking_text = family::TrackingText::Phrase;
  d.totals_as_map = true;
  d.camera_info_after_stamps = true;
  d.print_totals = true;
  return d;
}

}  // namespace

const family::Description& WaterBodyUseCase_description() {
  static const family::Description d = water_body();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(WaterBodyUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(WaterBodyUseCase, "WaterBodyUseCase", "orvane_analytics.post_processing.usecases.lakemask");

}  // namespace orv::usecases
