// Detection-family members: water body, pothole, warehouse object, human activity, fashion,
// drowsy driver and smoker detection.
#pragma once

#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

ORV_FAMILY_MEMBER(WaterBodyUseCase)
ORV_FAMILY_MEMBER(PotholeSegmentationUseCase)
ORV_FAMILY_MEMBER(WarehouseObjectUseCase)
ORV_FAMILY_MEMBER(HumanActivityUseCase)
ORV_FAMILY_MEMBER(FashionDetectionUseCase)
ORV_FAMILY_MEMBER(DrowsyDriverUseCase)
ORV_FAMILY_MEMBER(SmokerDetectionUseCase)

// Labels in class-index order: the index map and the record's label lists.
void set_member_labels(family::Description& d, std::initializer_list<const char*> labels);

// The segmentation pipeline: masks carried through the tracker, only detections with a
// category, a confidence and a box counted, and no analytics step.
void use_segmentation_pipeline(family::Description& d);

}  // namespace orv::usecases
