// The use cases that run the detection family's pipeline: one class per member, each built
// from its description (the member's .cpp, named after its key). Every member is declared here.
#pragma once

#include <initializer_list>
#include <string>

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

// ---------------------------------------------------------------- members made from their description

ORV_FAMILY_MEMBER(LeakDetectionUseCase)
ORV_FAMILY_MEMBER(GasLeakDetectionUseCase)

ORV_FAMILY_MEMBER(FieldMappingUseCase)
ORV_FAMILY_MEMBER(LeafDiseaseDetectionUseCase)
ORV_FAMILY_MEMBER(PriceTagUseCase)
ORV_FAMILY_MEMBER(ConcreteCrackUseCase)
ORV_FAMILY_MEMBER(FlowerUseCase)

ORV_FAMILY_MEMBER(EmergencyVehicleUseCase)
ORV_FAMILY_MEMBER(DistractedDriverUseCase)
ORV_FAMILY_MEMBER(ParkingSpaceUseCase)
ORV_FAMILY_MEMBER(ShopliftingDetectionUseCase)
ORV_FAMILY_MEMBER(CarDamageDetectionUseCase)
ORV_FAMILY_MEMBER(UnderwaterPlasticUseCase)

ORV_FAMILY_MEMBER(FaceEmotionUseCase)
ORV_FAMILY_MEMBER(SolarPanelUseCase)
ORV_FAMILY_MEMBER(PipelineDetectionUseCase)
ORV_FAMILY_MEMBER(TrafficSignMonitoringUseCase)
ORV_FAMILY_MEMBER(WeldDefectUseCase)
ORV_FAMILY_MEMBER(ShelfInventoryUseCase)

// ---------------------------------------------------------------- members with labels in class-index order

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

// ---------------------------------------------------------------- members with steps of their own

// Leaf detection traces every step of its pipeline at info level ("[LEAF] ...").
const family::Description& LeafUseCase_description();
class LeafUseCase : public family::FamilyUseCase {
 public:
  LeafUseCase() : family::FamilyUseCase(LeafUseCase_description()) {}
  static const family::Description& description_of() { return LeafUseCase_description(); }

 protected:
  void after_step(Step step, const Value& before, const Value& after, const Value& config) override;
  void confidence_skipped(const Value& data, const Value& config) override;
  void after_tracking_state() override;
  void after_event_reports(const Value& insights, const Value& alerts, const Value& predictions,
                           const std::string& summary, const List& events, const List& stats,
                           const Value& result_data) override;
};

const family::Description& CropWeedDetectionUseCase_description();

// Crop and weed: labels are cleaned and corrected on copies of the detections before any
// filter, and the detections left after the confidence filter are printed.
class CropWeedDetectionUseCase : public family::FamilyUseCase {
 public:
  CropWeedDetectionUseCase() : FamilyUseCase(CropWeedDetectionUseCase_description()) {}
  static const family::Description& description_of() { return CropWeedDetectionUseCase_description(); }

  // Quotes and blanks stripped, known misspellings corrected; a value that is not text is
  // returned as it is.
  Value normalize_category(const Value& category) const;

 protected:
  void normalise_categories(List& detections, const Value& config) override;
  void after_step(Step step, const Value& before, const Value& after, const Value& config) override;
};

const family::Description& WeaponDetectionUseCase_description();

// Weapons: a warning per detection of a configured weapon label, and a tracking text of its own.
class WeaponDetectionUseCase : public family::FamilyUseCase {
 public:
  WeaponDetectionUseCase() : FamilyUseCase(WeaponDetectionUseCase_description()) {}
  static const family::Description& description_of() { return WeaponDetectionUseCase_description(); }

 protected:
  void after_category_filter(const List& detections, const Value& config, const Value& stream_info) override;
  std::string tracking_text(const Value& counting_summary, const List& alerts, const Value& config,
                            const std::string& current, const std::string& start) const override;
};

const family::Description& HistopathologicalCancerDetectionUseCase_description();

class HistopathologicalCancerDetectionUseCase : public family::FamilyUseCase {
 public:
  HistopathologicalCancerDetectionUseCase() : FamilyUseCase(HistopathologicalCancerDetectionUseCase_description()) {}
  static const family::Description& description_of() { return HistopathologicalCancerDetectionUseCase_description(); }

  // Short texts of a counting summary: the event, the detection rate against the "all" count
  // threshold, then one line per category under its display name. Not run by the pipeline.
  List cell_insights(const Value& summary, const Value& config) const;
};

// ---------------------------------------------------------------- stand-ins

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
