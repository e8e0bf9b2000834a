"""Package index."""

# People counting
from .headtally import PeopleCountingUseCase  # noqa: E402,F401

# Detection family: leak, gas leak and the stand-ins that run the common pipeline.
from .dripfind import LeakDetectionConfig, LeakDetectionUseCase  # noqa: E402,F401
from .fumefind import GasLeakDetectionConfig, GasLeakDetectionUseCase  # noqa: E402,F401
from .standins import *  # noqa: E402,F401,F403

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

# Licence-plate monitoring
from .tagreader import LicensePlateMonitorConfig, LicensePlateMonitorUseCase  # noqa: E402,F401
