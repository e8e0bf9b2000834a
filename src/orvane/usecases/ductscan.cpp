// Pipeline detection: one "pipe" label; detection entries never carry a segmentation.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& PipelineDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description p;
    p.class_name = "PipelineDetectionUseCase";
    p.module = "orvane_analytics.post_processing.usecases.ductscan";
    p.key = p.case_type = "ductscan";
    p.category = p.registry_category = "ductscan";
    p.case_version = "1.0";
    p.config_name = "PipelineDetectionConfig";
    p.config_doc = "Configuration for pipeline detection use case in pipeline monitoring.";
    p.index_to_category = Value(Map{{Value(0), Value("pipe")}});
    p.usecase_categories = p.target_categories = p.instance_targets = List{Value("pipe")};
    p.category_display = Value(Map{{Value("pipe"), Value("pipe")}});
    p.default_confidence = Value(0.4);
    p.threshold_tracker = false;
    p.texts.tracker_init = "Initialized AdvancedTracker for Pipeline Monitoring and tracking";
    p.default_detection_category = "pipe";
    p.segmentation_arg = family::SegmentationArg::Never;
    return p;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(PipelineDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(PipelineDetectionUseCase, "PipelineDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.ductscan");

}  // namespace orv::usecases
