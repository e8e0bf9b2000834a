// Warehouse object segmentation: pallets with masks; a tracker with its own default thresholds,
// bare canonical records and the tracking statistics echoed to standard output.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description warehouse() {
  family::Description d;
  d.class_name = "WarehouseObjectUseCase";
  d.module = "orvane_analytics.post_processing.usecases.depotitem";
  d.key = d.case_type = "depotitem";
  d.category = d.registry_category = "retail";
  d.case_version = "1.3";
  d.config_name = "WarehouseObjectConfig";
  d.config_doc = "Configuration for Warehouse pallet detection use case in warehouse pallet monitoring.";
  set_member_labels(d, {"pallet"});
  d.default_confidence = Value(0.9);
  use_segmentation_pipeline(d);
  d.threshold_tracker = false;
  d.keep_raw_ids = false;
  d.keep_current_frame_ids = false;
  d.null_frame_incident = "current_frame";
  d.print_tracking_items = true;
  d.detection_category_defaulted = false;
  return d;
}

}  // namespace

const family::Description& WarehouseObjectUseCase_description() {
  static const family::Description d = warehouse();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(WarehouseObjectUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(WarehouseObjectUseCase, "WarehouseObjectUseCase",
                   "orvane_analytics.post_processing.usecases.depotitem");

}  // namespace orv::usecases
