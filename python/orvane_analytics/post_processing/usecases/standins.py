"""Registered use cases that run the common detection pipeline with the labels of their
configuration."""

from .._native.usecases import (  # noqa: F401
    LicensePlateUseCase,
    BananaMonitoringUseCase,
    TheftDetectionUseCase,
    AntiSpoofingDetectionUseCase,
    LaneDetectionUseCase,
    FireSmokeUseCase,
    PedestrianDetectionUseCase,
    AgeDetectionUseCase,
    MaskDetectionUseCase,
    ChickenPoseDetectionUseCase,
    ChildMonitoringUseCase,
    GenderDetectionUseCase,
    ShoppingCartUseCase,
    BottleDefectUseCase,
    AssemblyLineUseCase,
    CarPartSegmentationUseCase,
    WindmillMaintenanceUseCase,
    WoundSegmentationUseCase,
    ParkingUseCase,
    RoadTrafficUseCase,
    RoadViewSegmentationUseCase,
    FaceRecognitionUseCase,
    LitterDetectionUseCase,
    BloodCancerDetectionUseCase,
    SkinCancerClassificationUseCase,
    PlaqueSegmentationUseCase,
    CardiomegalyUseCase,
)
from ..core.config import record_class

LicensePlateConfig = record_class("LicensePlateConfig")
BananaMonitoringConfig = record_class("BananaMonitoringConfig")
TheftDetectionConfig = record_class("TheftDetectionConfig")
AntiSpoofingDetectionConfig = record_class("AntiSpoofingDetectionConfig")
LaneDetectionConfig = record_class("LaneDetectionConfig")
FireSmokeConfig = record_class("FireSmokeConfig")
PedestrianDetectionConfig = record_class("PedestrianDetectionConfig")
AgeDetectionConfig = record_class("AgeDetectionConfig")
MaskDetectionConfig = record_class("MaskDetectionConfig")
ChickenPoseDetectionConfig = record_class("ChickenPoseDetectionConfig")
ChildMonitoringConfig = record_class("ChildMonitoringConfig")
GenderDetectionConfig = record_class("GenderDetectionConfig")
ShoppingCartConfig = record_class("ShoppingCartConfig")
BottleDefectConfig = record_class("BottleDefectConfig")
AssemblyLineConfig = record_class("AssemblyLineConfig")
CarPartSegmentationConfig = record_class("CarPartSegmentationConfig")
WindmillMaintenanceConfig = record_class("WindmillMaintenanceConfig")
WoundSegmentationConfig = record_class("WoundSegmentationConfig")
ParkingConfig = record_class("ParkingConfig")
RoadTrafficConfig = record_class("RoadTrafficConfig")
RoadViewSegmentationConfig = record_class("RoadViewSegmentationConfig")
FaceRecognitionConfig = record_class("FaceRecognitionConfig")
LitterDetectionConfig = record_class("LitterDetectionConfig")
BloodCancerDetectionConfig = record_class("BloodCancerDetectionConfig")
SkinCancerClassificationConfig = record_class("SkinCancerClassificationConfig")
PlaqueSegmentationConfig = record_class("PlaqueSegmentationConfig")
CardiomegalyConfig = record_class("CardiomegalyConfig")

__all__ = [
    "LicensePlateUseCase",
    "LicensePlateConfig",
    "BananaMonitoringUseCase",
    "BananaMonitoringConfig",
    "TheftDetectionUseCase",
    "TheftDetectionConfig",
    "AntiSpoofingDetectionUseCase",
    "AntiSpoofingDetectionConfig",
    "LaneDetectionUseCase",
    "LaneDetectionConfig",
    "FireSmokeUseCase",
    "FireSmokeConfig",
    "PedestrianDetectionUseCase",
    "PedestrianDetectionConfig",
    "AgeDetectionUseCase",
    "AgeDetectionConfig",
    "MaskDetectionUseCase",
    "MaskDetectionConfig",
    "ChickenPoseDetectionUseCase",
    "ChickenPoseDetectionConfig",
    "ChildMonitoringUseCase",
    "ChildMonitoringConfig",
    "GenderDetectionUseCase",
    "GenderDetectionConfig",
    "ShoppingCartUseCase",
    "ShoppingCartConfig",
    "BottleDefectUseCase",
    "BottleDefectConfig",
    "AssemblyLineUseCase",
    "AssemblyLineConfig",
    "CarPartSegmentationUseCase",
    "CarPartSegmentationConfig",
    "WindmillMaintenanceUseCase",
    "WindmillMaintenanceConfig",
    "WoundSegmentationUseCase",
    "WoundSegmentationConfig",
    "ParkingUseCase",
    "ParkingConfig",
    "RoadTrafficUseCase",
    "RoadTrafficConfig",
    "RoadViewSegmentationUseCase",
    "RoadViewSegmentationConfig",
    "FaceRecognitionUseCase",
    "FaceRecognitionConfig",
    "LitterDetectionUseCase",
    "LitterDetectionConfig",
    "BloodCancerDetectionUseCase",
    "BloodCancerDetectionConfig",
    "SkinCancerClassificationUseCase",
    "SkinCancerClassificationConfig",
    "PlaqueSegmentationUseCase",
    "PlaqueSegmentationConfig",
    "CardiomegalyUseCase",
    "CardiomegalyConfig",
]
