// Members of the detection family: face emotion, solar panels, pipelines, histopathology,
// traffic signs, weld defects and shelf inventory.
#pragma once

#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

ORV_FAMILY_MEMBER(FaceEmotionUseCase)
ORV_FAMILY_MEMBER(SolarPanelUseCase)
ORV_FAMILY_MEMBER(PipelineDetectionUseCase)
ORV_FAMILY_MEMBER(TrafficSignMonitoringUseCase)
ORV_FAMILY_MEMBER(WeldDefectUseCase)
ORV_FAMILY_MEMBER(ShelfInventoryUseCase)

const family::Description& HistopathologicalCancerDetectionUseCase_description();

class HistopathologicalCancerDetectionUseCase : public family::FamilyUseCase {
 public:
  HistopathologicalCancerDetectionUseCase() : FamilyUseCase(HistopathologicalCancerDetectionUseCase_description()) {}
  static const family::Description& description_of() { return HistopathologicalCancerDetectionUseCase_description(); }

  // Short texts of a counting summary: the event, the detection rate against the "all" count
  // threshold, then one line per category under its display name. Not run by the pipeline.
  List cell_insights(const Value& summary, const Value& config) const;
};

}  // namespace orv::usecases
