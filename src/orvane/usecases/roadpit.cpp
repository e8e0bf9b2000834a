// Pothole segmentation: the water body pipeline under the pothole names, without renames.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& PotholeSegmentationUseCase_description() {
  static const family::Description d = [] {
    family::Description p = WaterBodyUseCase_description();
    p.class_name = "PotholeSegmentationUseCase";
    p.module = "orvane_analytics.post_processing.usecases.roadpit";
    p.key = p.case_type = "roadpit";
    p.category = p.registry_category = "infrastructure";
    p.config_name = "PotholeConfig";
    p.config_doc = "Configuration for pothole detection in pothole monitoring.";
    set_member_labels(p, {"pothole"});
    p.count_key_renames = Map{};
    p.display_renames = Map{};
    p.default_confidence = Value(0.6);
    p.null_frame_incident = "current_frame";
    return p;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(PotholeSegmentationUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(PotholeSegmentationUseCase, "PotholeSegmentationUseCase",
                   "orvane_analytics.post_processing.usecases.roadpit");

}  // namespace orv::usecases
