// Distracted driver detection.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& DistractedDriverUseCase_description() {
  static const family::Description d = [] {
    family::Description g;
    g.class_name = "DistractedDriverUseCase";
    g.module = "orvane_analytics.post_processing.usecases.gazedrift";
    g.key = g.case_type = "gazedrift";
    g.category = g.registry_category = "automobile";
    g.case_version = "1.3";
    g.config_name = "DistractedDriverConfig";
    g.config_doc = "Configuration for distracted driver detection use case in distracted driver monitoring.";
    const char* labels[] = {"drinking",      "hair and makeup",     "operating the radio",  "reaching behind",
                            "safe driving",  "talking on the phone", "talking to passenger", "texting"};
    const char* shown[] = {"Drinking",     "Hair and Makeup",      "Operating the radio",  "Reaching behind",
                           "Safe Driving", "Talking on the phone", "Talking to passenger", "Texting"};
    Map index, display;
    List list;
    for (int i = 0; i < 8; ++i) {
      index.set(Value(i), Value(labels[i]));
      display.set(Value(shown[i]), Value(labels[i]));
      list.push_back(Value(labels[i]));
    }
    g.index_to_category = Value(std::move(index));
    g.usecase_categories = g.target_categories = g.instance_targets = list;
    g.category_display = Value(std::move(display));
    g.default_confidence = Value(0.4);
    g.threshold_tracker = false;
    g.texts.tracker_init = "Initialized AdvancedTracker for  Monitoring and tracking";
    g.business_analytics = family::BusinessAnalytics::Skipped;
    g.exact_stream_info = true;
    return g;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(DistractedDriverUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(DistractedDriverUseCase, "DistractedDriverUseCase",
                   "orvane_analytics.post_processing.usecases.gazedrift");

}  // namespace orv::usecases
