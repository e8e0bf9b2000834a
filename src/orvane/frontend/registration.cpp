// The registration table: every front end writes these rows to the process-wide registry.
#include "orvane/frontend/post_processor.hpp"

namespace orv::frontend {

const std::vector<RegistryRow>& registry_rows() {
  static const std::vector<RegistryRow> rows = {
      {"general", "headtally", "PeopleCountingUseCase"},
      {"security", "zonebreach", "IntrusionUseCase"},
      {"security", "nearwatch", "ProximityUseCase"},
      {"sales", "queuedesk", "CustomerServiceUseCase"},
      {"sales", "advanced_queuedesk", "AdvancedCustomerServiceUseCase"},
      {"license_plate", "license_plate_detection", "LicensePlateUseCase"},
      {"visual_appearance", "huescan", "ColorDetectionUseCase"},
      {"visual_appearance", "video_color_classification", "ColorDetectionUseCase"},
      {"ppe", "gearcheck_detection", "PPEComplianceUseCase"},
      {"infrastructure", "roadpit", "PotholeSegmentationUseCase"},
      {"car_damage", "dentscan", "CarDamageDetectionUseCase"},
      {"traffic", "fleetview", "VehicleMonitoringUseCase"},
      {"traffic", "fruit_monitoring", "BananaMonitoringUseCase"},
      {"security", "theft_detection", "TheftDetectionUseCase"},
      {"traffic", "wayboard", "TrafficSignMonitoringUseCase"},
      {"security", "anti_spoofing_detection", "AntiSpoofingDetectionUseCase"},
      {"retail", "shelf_inventory", "ShelfInventoryUseCase"},
      {"traffic", "lane_detection", "LaneDetectionUseCase"},
      {"security", "leftbehind", "AbandonedObjectDetectionUseCase"},
      {"hazard", "fire_smoke_detection", "FireSmokeUseCase"},
      {"flare_detection", "stackglow", "FlareAnalysisUseCase"},
      {"general", "moodread", "FaceEmotionUseCase"},
      {"parking_space", "bayfinder", "ParkingSpaceUseCase"},
      {"environmental", "seadebris", "UnderwaterPlasticUseCase"},
      {"pedestrian", "pedestrian_detection", "PedestrianDetectionUseCase"},
      {"general", "age_detection", "AgeDetectionUseCase"},
      {"weld", "seamflaw", "WeldDefectUseCase"},
      {"price_tag", "costmark", "PriceTagUseCase"},
      {"mask_detection", "mask_detection", "MaskDetectionUseCase"},
      {"ductscan", "ductscan", "PipelineDetectionUseCase"},
      {"automobile", "gazedrift", "DistractedDriverUseCase"},
      {"traffic", "sirenspot", "EmergencyVehicleUseCase"},
      {"energy", "lumenarray", "SolarPanelUseCase"},
      {"agriculture", "chicken_pose_detection", "ChickenPoseDetectionUseCase"},
      {"agriculture", "sproutsort", "CropWeedDetectionUseCase"},
      {"security", "child_monitoring", "ChildMonitoringUseCase"},
      {"general", "gender_detection", "GenderDetectionUseCase"},
      {"security", "armsscan", "WeaponDetectionUseCase"},
      {"general", "slabsplit", "ConcreteCrackUseCase"},
      {"retail", "garbspot", "FashionDetectionUseCase"},
      {"retail", "depotitem", "WarehouseObjectUseCase"},
      {"retail", "shopping_cart_analysis", "ShoppingCartUseCase"},
      {"security", "pilferwatch", "ShopliftingDetectionUseCase"},
      {"retail", "defect_detection_products", "BottleDefectUseCase"},
      {"manufacturing", "assembly_line_detection", "AssemblyLineUseCase"},
      {"automobile", "car_part_segmentation", "CarPartSegmentationUseCase"},
      {"manufacturing", "windmill_maintenance", "WindmillMaintenanceUseCase"},
      {"infrastructure", "plotchart", "FieldMappingUseCase"},
      {"medical", "wound_segmentation", "WoundSegmentationUseCase"},
      {"agriculture", "blightscan_detection", "LeafDiseaseDetectionUseCase"},
      {"agriculture", "bloomcut", "FlowerUseCase"},
      {"general", "parking_det", "ParkingUseCase"},
      {"agriculture", "leaf_det", "LeafUseCase"},
      {"general", "puffspot", "SmokerDetectionUseCase"},
      {"automobile", "road_traffic_density", "RoadTrafficUseCase"},
      {"automobile", "road_view_segmentation", "RoadViewSegmentationUseCase"},
      {"security", "face_recognition", "FaceRecognitionUseCase"},
      {"automobile", "eyelidalert", "DrowsyDriverUseCase"},
      {"agriculture", "lakemask", "WaterBodyUseCase"},
      {"litter_detection", "litter_detection", "LitterDetectionUseCase"},
      {"oil_gas", "dripfind", "LeakDetectionUseCase"},
      {"general", "movesense", "HumanActivityUseCase"},
      {"oil_gas", "fumefind", "GasLeakDetectionUseCase"},
      {"license_plate_monitor", "license_plate_monitor", "LicensePlateMonitorUseCase"},
      {"healthcare", "bloodcancer_img_detection", "BloodCancerDetectionUseCase"},
      {"healthcare", "skincancer_img_classification", "SkinCancerClassificationUseCase"},
      {"healthcare", "plaque_img_segmentation", "PlaqueSegmentationUseCase"},
      {"healthcare", "cardiomegaly_classification", "CardiomegalyUseCase"},
      {"healthcare", "histopathological_cancer_detection", "HistopathologicalCancerDetectionUseCase"},
  };
  return rows;
}

std::string infer_category(const std::string& usecase) {
  if (usecase == "headtally") return "general";
  if (usecase == "queuedesk") return "sales";
  if (usecase == "huescan" || usecase == "video_color_classification") return "visual_appearance";
  return "general";
}

std::string registry_category(const std::string& usecase) {
  const Value listed = registry().list_use_cases();
  for (const auto& [category, keys] : listed.as_map())
    for (const Value& key : keys.as_list())
      if (key.is_str() && key.as_str() == usecase) return category.as_str();
  return "general";
}

}  // namespace orv::frontend
