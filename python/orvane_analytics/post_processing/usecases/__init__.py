"""Package index."""

# People counting
from .headtally import PeopleCountingUseCase  # noqa: E402,F401

# Detection family: leak, gas leak and the stand-ins that run the common pipeline.
from .dripfind import LeakDetectionConfig, LeakDetectionUseCase  # noqa: E402,F401
from .fumefind import GasLeakDetectionConfig, GasLeakDetectionUseCase  # noqa: E402,F401
from .standins import *  # noqa: E402,F401,F403

# Detection family: field mapping, leaf, leaf disease, price tag, concrete crack, flower.
from .plotchart import FieldMappingConfig, FieldMappingUseCase  # noqa: E402,F401
from .leaf import LeafConfig, LeafUseCase  # noqa: E402,F401
from .blightscan import LeafDiseaseDetectionConfig, LeafDiseaseDetectionUseCase  # noqa: E402,F401
from .costmark import PriceTagConfig, PriceTagUseCase  # noqa: E402,F401
from .slabsplit import ConcreteCrackConfig, ConcreteCrackUseCase  # noqa: E402,F401
from .bloomcut import FlowerConfig, FlowerUseCase  # noqa: E402,F401

# Detection family: emergency vehicles, crop and weed, weapons, distracted drivers, parking spaces,
# shoplifting, car damage and underwater plastic.
from .sirenspot import EmergencyVehicleConfig, EmergencyVehicleUseCase  # noqa: E402,F401
from .sproutsort import CropWeedDetectionConfig, CropWeedDetectionUseCase  # noqa: E402,F401
from .armsscan import WeaponDetectionConfig, WeaponDetectionUseCase  # noqa: E402,F401
from .gazedrift import DistractedDriverConfig, DistractedDriverUseCase  # noqa: E402,F401
from .bayfinder import ParkingSpaceConfig, ParkingSpaceUseCase  # noqa: E402,F401
from .pilferwatch import ShopliftingDetectionConfig, ShopliftingDetectionUseCase  # noqa: E402,F401
from .dentscan import CarDamageConfig, CarDamageDetectionUseCase  # noqa: E402,F401
from .seadebris import UnderwaterPlasticConfig, UnderwaterPlasticUseCase  # noqa: E402,F401

# Detection family: face emotion, solar panels, pipelines, histopathology, traffic signs, weld
# defects and shelf inventory.
from .moodread import FaceEmotionConfig, FaceEmotionUseCase  # noqa: E402,F401
from .lumenarray import SolarPanelConfig, SolarPanelUseCase  # noqa: E402,F401
from .ductscan import PipelineDetectionConfig, PipelineDetectionUseCase  # noqa: E402,F401
from .tissuescope import (  # noqa: E402,F401
    HistopathologicalCancerDetectionConfig,
    HistopathologicalCancerDetectionUseCase,
)
from .wayboard import TrafficSignMonitoringConfig, TrafficSignMonitoringUseCase  # noqa: E402,F401
from .seamflaw import WeldDefectConfig, WeldDefectUseCase  # noqa: E402,F401
from .binstock import ShelfInventoryConfig, ShelfInventoryUseCase  # noqa: E402,F401

# Detection family: segmentation members (water body, pothole, warehouse object) and the
# human activity, fashion, drowsy driver and smoker members.
from .lakemask import WaterBodyConfig, WaterBodyUseCase  # noqa: E402,F401
from .roadpit import PotholeConfig, PotholeSegmentationUseCase  # noqa: E402,F401
from .depotitem import WarehouseObjectConfig, WarehouseObjectUseCase  # noqa: E402,F401
from .movesense import HumanActivityConfig, HumanActivityUseCase  # noqa: E402,F401
from .garbspot import FashionDetectionConfig, FashionDetectionUseCase  # noqa: E402,F401
from .eyelidalert import DrowsyDriverConfig, DrowsyDriverUseCase  # noqa: E402,F401
from .puffspot import SmokerDetectionConfig, SmokerDetectionUseCase  # noqa: E402,F401
# Colour detection
from .huescan import ColorDetectionConfig, ColorDetectionUseCase  # noqa: E402,F401

# Licence-plate monitoring
from .tagreader import LicensePlateMonitorConfig, LicensePlateMonitorUseCase  # noqa: E402,F401

# Abandoned objects and vehicle monitoring
from .leftbehind import AbandonedObjectConfig, AbandonedObjectDetectionUseCase  # noqa: E402,F401
from .fleetview import VehicleMonitoringConfig, VehicleMonitoringUseCase  # noqa: E402,F401

# Customer service analytics
from .queuedesk import CustomerServiceConfig, CustomerServiceUseCase  # noqa: E402,F401

# Advanced customer service analytics
from .advanced_queuedesk import AdvancedCustomerServiceUseCase  # noqa: E402,F401

# PPE compliance and flare analysis
from .gearcheck import PPEComplianceConfig, PPEComplianceUseCase  # noqa: E402,F401
from .stackglow import FlareAnalysisConfig, FlareAnalysisUseCase  # noqa: E402,F401

# Zone use cases: intrusion and proximity detection
from .zonebreach import IntrusionUseCase  # noqa: E402,F401
from .nearwatch import ProximityUseCase  # noqa: E402,F401
