// Underwater plastic detection.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& UnderwaterPlasticUseCase_description() {
  static const family::Description d = [] {
    family::Description u;
    u.class_name = "UnderwaterPlasticUseCase";
    u.module = "orvane_analytics.post_processing.usecases.seadebris";
    u.key = u.case_type = "seadebris";
    u.category = u.registry_category = "environmental";
    u.case_version = "1.3";
    u.config_name = "UnderwaterPlasticConfig";
    u.config_doc = "Configuration for underwater pollution detection use case in underwater pollution monitoring.";
    const char* by_index[] = {"pbag", "pbottle", "net",  "plastic", "Mask", "misc", "tire",      "cellphone",
                              "gbottle", "glove", "metal", "electronics", "can", "rod", "sunglasses"};
    Map index;
    for (int i = 0; i < 15; ++i) index.set(Value(i), Value(by_index[i]));
    u.index_to_category = Value(std::move(index));
    // Shown names and labels in the order of the label list.
    const char* pairs[][2] = {{"Can", "can"},       {"CellPhone", "cellphone"}, {"Electronics", "electronics"},
                              {"G-Bottle", "gbottle"}, {"Glove", "glove"},     {"Mask", "Mask"},
                              {"Metal", "metal"},   {"Misc", "misc"},           {"Net", "net"},
                              {"P-Bag", "pbag"},    {"P-Bottle", "pbottle"},    {"Plastic", "plastic"},
                              {"Rod", "rod"},       {"Sunglasses", "sunglasses"}, {"Tire", "tire"}};
    Map display;
    List list;
    for (const auto& p : pairs) {
      display.set(Value(p[0]), Value(p[1]));
      list.push_back(Value(p[1]));
    }
    u.usecase_categories = u.target_categories = u.instance_targets = list;
    u.category_display = Value(std::move(display));
    u.default_confidence = Value(0.3);
    u.threshold_tracker = false;
    u.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
    u.detection_entry = family::DetectionEntry::PlainChain;
    u.business_analytics = family::BusinessAnalytics::Skipped;
    u.exact_stream_info = true;
    return u;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(UnderwaterPlasticUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(UnderwaterPlasticUseCase, "UnderwaterPlasticUseCase",
                   "orvane_analytics.post_processing.usecases.seadebris");

}  // namespace orv::usecases
