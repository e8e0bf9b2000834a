// The use cases that run the detection family's pipeline: one class per member, each built
// from its description.
#pragma once

#include "orvane/family/engine.hpp"

namespace orv::usecases {

// Declares a member class and the function that gives its description.
#define ORV_FAMILY_MEMBER(Type)                                              \
  const ::orv::family::Description& Type##_description();                   \
  class Type : public ::orv::family::FamilyUseCase {                        \
   public:                                                                   \
    Type() : ::orv::family::FamilyUseCase(Type##_description()) {}          \
    static const ::orv::family::Description& description_of() {             \
      return Type##_description();                                          \
    }                                                                       \
  };

ORV_FAMILY_MEMBER(LeakDetectionUseCase)
ORV_FAMILY_MEMBER(GasLeakDetectionUseCase)

// Stand-ins for the registered use cases outside the system: the common pipeline under
// their class names, keys and categories, with the labels of the configuration.
#define ORV_STAND_INS(X)                                                                          \
  X(LicensePlateUseCase, "license_plate_detection", "license_plate")                              \
  X(BananaMonitoringUseCase, "fruit_monitoring", "traffic")                                       \
  X(TheftDetectionUseCase, "theft_detection", "security")                                         \
  X(AntiSpoofingDetectionUseCase, "anti_spoofing_detection", "security")                          \
  X(LaneDetectionUseCase, "lane_detection", "traffic")                                            \
  X(FireSmokeUseCase, "fire_smoke_detection", "hazard")                                           \
  X(PedestrianDetectionUseCase, "pedestrian_detection", "pedestrian")                             \
  X(AgeDetectionUseCase, "age_detection", "general")                                              \
  X(MaskDetectionUseCase, "mask_detection", "mask_detection")                                     \
  X(ChickenPoseDetectionUseCase, "chicken_pose_detection", "agriculture")                         \
  X(ChildMonitoringUseCase, "child_monitoring", "security")                                       \
  X(GenderDetectionUseCase, "gender_detection", "general")                                        \
  X(ShoppingCartUseCase, "shopping_cart_analysis", "retail")                                      \
  X(BottleDefectUseCase, "defect_detection_products", "retail")                                   \
  X(AssemblyLineUseCase, "assembly_line_detection", "manufacturing")                              \
  X(CarPartSegmentationUseCase, "car_part_segmentation", "automobile")                            \
  X(WindmillMaintenanceUseCase, "windmill_maintenance", "manufacturing")                          \
  X(WoundSegmentationUseCase, "wound_segmentation", "medical")                                    \
  X(ParkingUseCase, "parking_det", "general")                                                     \
  X(RoadTrafficUseCase, "road_traffic_density", "automobile")                                     \
  X(RoadViewSegmentationUseCase, "road_view_segmentation", "automobile")                          \
  X(FaceRecognitionUseCase, "face_recognition", "security")                                       \
  X(LitterDetectionUseCase, "litter_detection", "litter_detection")                               \
  X(BloodCancerDetectionUseCase, "bloodcancer_img_detection", "healthcare")                       \
  X(SkinCancerClassificationUseCase, "skincancer_img_classification", "healthcare")               \
  X(PlaqueSegmentationUseCase, "plaque_img_segmentation", "healthcare")                           \
  X(CardiomegalyUseCase, "cardiomegaly_classification", "healthcare")

#define ORV_DECLARE_STAND_IN(Type, key, cat) ORV_FAMILY_MEMBER(Type)
ORV_STAND_INS(ORV_DECLARE_STAND_IN)
#undef ORV_DECLARE_STAND_IN

}  // namespace orv::usecases
