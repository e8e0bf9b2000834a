// Weld defect detection: six weld labels of which four are defects counted by default; the
// category lists are named after defects; summary sections without colons.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& WeldDefectUseCase_description() {
  static const family::Description d = [] {
    family::Description w;
    w.class_name = "WeldDefectUseCase";
    w.module = "orvane_analytics.post_processing.usecases.seamflaw";
    w.key = w.case_type = "seamflaw";
    w.category = w.registry_category = "weld";
    w.case_version = "1.0";
    w.config_name = "WeldDefectConfig";
    w.config_doc = "Configuration for weld defect detection use case.";
    w.index_to_category = Value(Map{{Value(0), Value("Good Welding")},
                                    {Value(1), Value("Reinforcement")},
                                    {Value(2), Value("Spatters")},
                                    {Value(3), Value("Porosity")},
                                    {Value(4), Value("Bad Welding")},
                                    {Value(5), Value("Crack")}});
    const List defects{Value("Bad Welding"), Value("Crack"), Value("Porosity"), Value("Spatters")};
    w.usecase_categories = defects;
    w.usecase_categories.push_back(Value("Good Welding"));
    w.usecase_categories.push_back(Value("Reinforcement"));
    w.target_categories = w.instance_targets = defects;
    w.usecase_list_field = "defect_categories";
    w.target_list_field = "target_defect_categories";
    Map display;
    for (const auto& label : w.usecase_categories) display.set(label, label);
    w.category_display = Value(std::move(display));
    w.default_confidence = Value(0.45);
    w.threshold_tracker = false;
    w.texts.tracker_init = "Initialized AdvancedTracker for Weld Defect Detection";
    w.texts.confidence_skipped = "No confidence filtering applied";
    w.texts.filter_applied = "Applied category filtering";
    w.texts.summary_colons = false;
    w.trend = family::TrendOutcomes::Two;
    w.default_detection_category = "defect";
    return w;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(WeldDefectUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(WeldDefectUseCase, "WeldDefectUseCase", "orvane_analytics.post_processing.usecases.seamflaw");

}  // namespace orv::usecases
