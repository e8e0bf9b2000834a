# Type stubs of orvane_analytics.post_processing.usecases, written by scripts/gen_stubs.py from the built package.
from typing import Any, Optional, Sequence, Union
from ..core.config import AlertConfig
from ..core.config import BaseConfig as BaseConfig
from ..core.config import CustomerServiceConfig as CustomerServiceConfig
from ..forms import AlertConfigMap
from ..forms import LabelMap
from .advanced_queuedesk import AdvancedCustomerServiceUseCase as AdvancedCustomerServiceUseCase
from .armsscan import WeaponDetectionConfig as WeaponDetectionConfig
from .armsscan import WeaponDetectionUseCase as WeaponDetectionUseCase
from .bayfinder import ParkingSpaceConfig as ParkingSpaceConfig
from .bayfinder import ParkingSpaceUseCase as ParkingSpaceUseCase
from .binstock import ShelfInventoryConfig as ShelfInventoryConfig
from .binstock import ShelfInventoryUseCase as ShelfInventoryUseCase
from .blightscan import LeafDiseaseDetectionConfig as LeafDiseaseDetectionConfig
from .blightscan import LeafDiseaseDetectionUseCase as LeafDiseaseDetectionUseCase
from .bloomcut import FlowerConfig as FlowerConfig
from .bloomcut import FlowerUseCase as FlowerUseCase
from .costmark import PriceTagConfig as PriceTagConfig
from .costmark import PriceTagUseCase as PriceTagUseCase
from .dentscan import CarDamageConfig as CarDamageConfig
from .dentscan import CarDamageDetectionUseCase as CarDamageDetectionUseCase
from .depotitem import WarehouseObjectConfig as WarehouseObjectConfig
from .depotitem import WarehouseObjectUseCase as WarehouseObjectUseCase
from .dripfind import LeakDetectionConfig as LeakDetectionConfig
from .dripfind import LeakDetectionUseCase as LeakDetectionUseCase
from .ductscan import PipelineDetectionConfig as PipelineDetectionConfig
from .ductscan import PipelineDetectionUseCase as PipelineDetectionUseCase
from .eyelidalert import DrowsyDriverConfig as DrowsyDriverConfig
from .eyelidalert import DrowsyDriverUseCase as DrowsyDriverUseCase
from .fleetview import VehicleMonitoringConfig as VehicleMonitoringConfig
from .fleetview import VehicleMonitoringUseCase as VehicleMonitoringUseCase
from .fumefind import GasLeakDetectionConfig as GasLeakDetectionConfig
from .fumefind import GasLeakDetectionUseCase as GasLeakDetectionUseCase
from .garbspot import FashionDetectionConfig as FashionDetectionConfig
from .garbspot import FashionDetectionUseCase as FashionDetectionUseCase
from .gazedrift import DistractedDriverConfig as DistractedDriverConfig
from .gazedrift import DistractedDriverUseCase as DistractedDriverUseCase
from .gearcheck import PPEComplianceUseCase as PPEComplianceUseCase
from .headtally import PeopleCountingUseCase as PeopleCountingUseCase
from .huescan import ColorDetectionUseCase as ColorDetectionUseCase
from .lakemask import WaterBodyConfig as WaterBodyConfig
from .lakemask import WaterBodyUseCase as WaterBodyUseCase
from .leaf import LeafConfig as LeafConfig
from .leaf import LeafUseCase as LeafUseCase
from .leftbehind import AbandonedObjectConfig as AbandonedObjectConfig
from .leftbehind import AbandonedObjectDetectionUseCase as AbandonedObjectDetectionUseCase
from .lumenarray import SolarPanelConfig as SolarPanelConfig
from .lumenarray import SolarPanelUseCase as SolarPanelUseCase
from .moodread import FaceEmotionConfig as FaceEmotionConfig
from .moodread import FaceEmotionUseCase as FaceEmotionUseCase
from .movesense import HumanActivityConfig as HumanActivityConfig
from .movesense import HumanActivityUseCase as HumanActivityUseCase
from .nearwatch import ProximityUseCase as ProximityUseCase
from .pilferwatch import ShopliftingDetectionConfig as ShopliftingDetectionConfig
from .pilferwatch import ShopliftingDetectionUseCase as ShopliftingDetectionUseCase
from .plotchart import FieldMappingConfig as FieldMappingConfig
from .plotchart import FieldMappingUseCase as FieldMappingUseCase
from .puffspot import SmokerDetectionConfig as SmokerDetectionConfig
from .puffspot import SmokerDetectionUseCase as SmokerDetectionUseCase
from .queuedesk import CustomerServiceUseCase as CustomerServiceUseCase
from .roadpit import PotholeConfig as PotholeConfig
from .roadpit import PotholeSegmentationUseCase as PotholeSegmentationUseCase
from .seadebris import UnderwaterPlasticConfig as UnderwaterPlasticConfig
from .seadebris import UnderwaterPlasticUseCase as UnderwaterPlasticUseCase
from .seamflaw import WeldDefectConfig as WeldDefectConfig
from .seamflaw import WeldDefectUseCase as WeldDefectUseCase
from .sirenspot import EmergencyVehicleConfig as EmergencyVehicleConfig
from .sirenspot import EmergencyVehicleUseCase as EmergencyVehicleUseCase
from .slabsplit import ConcreteCrackConfig as ConcreteCrackConfig
from .slabsplit import ConcreteCrackUseCase as ConcreteCrackUseCase
from .sproutsort import CropWeedDetectionConfig as CropWeedDetectionConfig
from .sproutsort import CropWeedDetectionUseCase as CropWeedDetectionUseCase
from .stackglow import FlareAnalysisUseCase as FlareAnalysisUseCase
from .standins import AgeDetectionConfig as AgeDetectionConfig
from .standins import AgeDetectionUseCase as AgeDetectionUseCase
from .standins import AntiSpoofingDetectionConfig as AntiSpoofingDetectionConfig
from .standins import AntiSpoofingDetectionUseCase as AntiSpoofingDetectionUseCase
from .standins import AssemblyLineConfig as AssemblyLineConfig
from .standins import AssemblyLineUseCase as AssemblyLineUseCase
from .standins import BananaMonitoringConfig as BananaMonitoringConfig
from .standins import BananaMonitoringUseCase as BananaMonitoringUseCase
from .standins import BloodCancerDetectionConfig as BloodCancerDetectionConfig
from .standins import BloodCancerDetectionUseCase as BloodCancerDetectionUseCase
from .standins import BottleDefectConfig as BottleDefectConfig
from .standins import BottleDefectUseCase as BottleDefectUseCase
from .standins import CarPartSegmentationConfig as CarPartSegmentationConfig
from .standins import CarPartSegmentationUseCase as CarPartSegmentationUseCase
from .standins import CardiomegalyConfig as CardiomegalyConfig
from .standins import CardiomegalyUseCase as CardiomegalyUseCase
from .standins import ChickenPoseDetectionConfig as ChickenPoseDetectionConfig
from .standins import ChickenPoseDetectionUseCase as ChickenPoseDetectionUseCase
from .standins import ChildMonitoringConfig as ChildMonitoringConfig
from .standins import ChildMonitoringUseCase as ChildMonitoringUseCase
from .standins import FaceRecognitionConfig as FaceRecognitionConfig
from .standins import FaceRecognitionUseCase as FaceRecognitionUseCase
from .standins import FireSmokeConfig as FireSmokeConfig
from .standins import FireSmokeUseCase as FireSmokeUseCase
from .standins import GenderDetectionConfig as GenderDetectionConfig
from .standins import GenderDetectionUseCase as GenderDetectionUseCase
from .standins import LaneDetectionConfig as LaneDetectionConfig
from .standins import LaneDetectionUseCase as LaneDetectionUseCase
from .standins import LicensePlateConfig as LicensePlateConfig
from .standins import LicensePlateUseCase as LicensePlateUseCase
from .standins import LitterDetectionConfig as LitterDetectionConfig
from .standins import LitterDetectionUseCase as LitterDetectionUseCase
from .standins import MaskDetectionConfig as MaskDetectionConfig
from .standins import MaskDetectionUseCase as MaskDetectionUseCase
from .standins import ParkingConfig as ParkingConfig
from .standins import ParkingUseCase as ParkingUseCase
from .standins import PedestrianDetectionConfig as PedestrianDetectionConfig
from .standins import PedestrianDetectionUseCase as PedestrianDetectionUseCase
from .standins import PlaqueSegmentationConfig as PlaqueSegmentationConfig
from .standins import PlaqueSegmentationUseCase as PlaqueSegmentationUseCase
from .standins import RoadTrafficConfig as RoadTrafficConfig
from .standins import RoadTrafficUseCase as RoadTrafficUseCase
from .standins import RoadViewSegmentationConfig as RoadViewSegmentationConfig
from .standins import RoadViewSegmentationUseCase as RoadViewSegmentationUseCase
from .standins import ShoppingCartConfig as ShoppingCartConfig
from .standins import ShoppingCartUseCase as ShoppingCartUseCase
from .standins import SkinCancerClassificationConfig as SkinCancerClassificationConfig
from .standins import SkinCancerClassificationUseCase as SkinCancerClassificationUseCase
from .standins import TheftDetectionConfig as TheftDetectionConfig
from .standins import TheftDetectionUseCase as TheftDetectionUseCase
from .standins import WindmillMaintenanceConfig as WindmillMaintenanceConfig
from .standins import WindmillMaintenanceUseCase as WindmillMaintenanceUseCase
from .standins import WoundSegmentationConfig as WoundSegmentationConfig
from .standins import WoundSegmentationUseCase as WoundSegmentationUseCase
from .tagreader import LicensePlateMonitorConfig as LicensePlateMonitorConfig
from .tagreader import LicensePlateMonitorUseCase as LicensePlateMonitorUseCase
from .tissuescope import HistopathologicalCancerDetectionConfig as HistopathologicalCancerDetectionConfig
from .tissuescope import HistopathologicalCancerDetectionUseCase as HistopathologicalCancerDetectionUseCase
from .wayboard import TrafficSignMonitoringConfig as TrafficSignMonitoringConfig
from .wayboard import TrafficSignMonitoringUseCase as TrafficSignMonitoringUseCase
from .zonebreach import IntrusionUseCase as IntrusionUseCase

class ColorDetectionConfig(BaseConfig):
    confidence_threshold: Optional[float]
    top_k_colors: int
    frame_skip: int
    usecase_categories: Sequence[str]
    target_categories: Optional[Sequence[str]]
    fps: Optional[float]
    bbox_format: str
    index_to_category: Optional[LabelMap]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    time_window_minutes: float
    enable_unique_counting: bool
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., top_k_colors: int = ..., frame_skip: int = ..., usecase_categories: Sequence[str] = ..., target_categories: Optional[Sequence[str]] = ..., fps: Optional[float] = ..., bbox_format: str = ..., index_to_category: Optional[LabelMap] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., time_window_minutes: float = ..., enable_unique_counting: bool = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ...) -> None: ...

class PPEComplianceConfig(BaseConfig):
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    no_hardhat_threshold: float
    no_mask_threshold: float
    no_safety_vest_threshold: float
    violation_categories: Sequence[str]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    def __init__(self, category: str = ..., usecase: str = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ..., no_hardhat_threshold: float = ..., no_mask_threshold: float = ..., no_safety_vest_threshold: float = ..., violation_categories: Sequence[str] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ...) -> None: ...

class FlareAnalysisConfig(BaseConfig):
    confidence_threshold: Optional[float]
    top_k_colors: int
    frame_skip: int
    target_categories: Optional[Sequence[str]]
    fps: Optional[float]
    bbox_format: str
    index_to_category: Optional[LabelMap]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    time_window_minutes: float
    enable_unique_counting: bool
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., top_k_colors: int = ..., frame_skip: int = ..., target_categories: Optional[Sequence[str]] = ..., fps: Optional[float] = ..., bbox_format: str = ..., index_to_category: Optional[LabelMap] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., time_window_minutes: float = ..., enable_unique_counting: bool = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ...) -> None: ...
