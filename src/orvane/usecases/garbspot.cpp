// Fashion detection: eight garment labels on the leak pipeline, shown as they are.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description fashion() {
  family::Description d = LeakDetectionUseCase_description();
  d.class_name = "FashionDetectionUseCase";
  d.module = "orvane_analytics.post_processing.usecases.garbspot";
  d.key = d.case_type = "garbspot";
  d.category = d.registry_category = "retail";
  d.case_version = "1.3";
  d.config_name = "FashionDetectionConfig";
  d.config_doc = "Configuration for Fashion detection use case in fashion monitoring.";
  set_member_labels(d, {"skirt", "sweater", "dress", "shirt", "pants", "Tshirt", "jacket", "short"});
  // The class's display table runs from display text to label.
  static const char* const kDisplay[][2] = {{"Skirt", "skirt"}, {"Sweater", "sweater"}, {"Dress", "dress"},
                                             {"Shirt", "shirt"},  {"Pants", "pants"},     {"T-Shirt", "Tshirt"},
                                             {"Jacket", "jacket"}, {"short", "short"}};
  Map display;
  for (const auto& row : kDisplay) display.set(Value(row[0]), Value(row[1]));
  d.category_display = Value(std::move(display));
  d.display_renames = Map{};
  d.default_confidence = Value(0.6);
  return d;
}

}  // namespace

const family::Description& FashionDetectionUseCase_description() {
  static const family::Description d = fashion();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(FashionDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(FashionDetectionUseCase, "FashionDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.garbspot");

}  // namespace orv::usecases
