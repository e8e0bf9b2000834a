// Shelf inventory detection: the weld-defect form for empty and reduced shelf space, with one
// alert line, section keys with colons and its own stamps without stream information.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& ShelfInventoryUseCase_description() {
  static const family::Description d = [] {
    family::Description s = WeldDefectUseCase_description();
    s.class_name = "ShelfInventoryUseCase";
    s.module = "orvane_analytics.post_processing.usecases.binstock";
    s.key = s.case_type = "shelf_inventory";
    s.category = s.registry_category = "retail";
    s.config_name = "ShelfInventoryConfig";
    s.config_doc = "Configuration for shelf inventory detection use case.";
    s.index_to_category = Value(Map{{Value(0), Value("Empty-Space")}, {Value(1), Value("Reduced")}});
    s.usecase_categories = s.target_categories = s.instance_targets = List{Value("Empty-Space"), Value("Reduced")};
    s.usecase_list_field = "usecase_categories";
    s.target_list_field = "target_categories";
    s.category_display =
        Value(Map{{Value("Empty-Space"), Value("Empty Space")}, {Value("Reduced"), Value("Reduced Stock")}});
    s.default_confidence = Value(0.6);
    s.texts.tracker_init = "Initialized AdvancedTracker for Shelf Inventory";
    s.texts.incident_header = "SHELF INVENTORY INCIDENTS DETECTED @ ";
    s.texts.summary_colons = true;
    s.default_detection_category = "inventory";
    s.alert_lines_first_only = true;
    s.zero_current_plain = "00:00:00";
    s.zero_start_precise = "00:00:00.00";
    return s;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(ShelfInventoryUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(ShelfInventoryUseCase, "ShelfInventoryUseCase", "orvane_analytics.post_processing.usecases.binstock");

}  // namespace orv::usecases
