# Type stubs of orvane_analytics.post_processing.core.config, written by scripts/gen_stubs.py from the built package.
from typing import Any, Dict, List, Optional, Sequence, Union
from .._native.core import config_manager as config_manager
from ..forms import AlertConfigMap
from ..forms import LabelMap
from ..forms import ThresholdMap
from ..forms import TrackingConfigMap
from ..forms import ZoneConfigMap
from ..forms import ZoneMap

class BaseConfig:
    category: str
    usecase: str
    def __init__(self, category: str = ..., usecase: str = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class AlertConfig:
    count_thresholds: Optional[ThresholdMap]
    occupancy_thresholds: Optional[ThresholdMap]
    alert_type: Sequence[str]
    alert_value: Sequence[str]
    service_time_threshold: Optional[float]
    dwell_time_threshold: Optional[float]
    alert_cooldown: float
    def __init__(self, count_thresholds: Optional[ThresholdMap] = ..., occupancy_thresholds: Optional[ThresholdMap] = ..., alert_type: Sequence[str] = ..., alert_value: Sequence[str] = ..., service_time_threshold: Optional[float] = ..., dwell_time_threshold: Optional[float] = ..., alert_cooldown: float = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class ZoneConfig:
    zones: ZoneMap
    def __init__(self, zones: ZoneMap = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class TrackingConfig:
    tracking_method: str
    max_age: int
    min_hits: int
    iou_threshold: float
    target_classes: Optional[Sequence[str]]
    use_appearance_features: bool
    appearance_threshold: float
    def __init__(self, tracking_method: str = ..., max_age: int = ..., min_hits: int = ..., iou_threshold: float = ..., target_classes: Optional[Sequence[str]] = ..., use_appearance_features: bool = ..., appearance_threshold: float = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class PeopleCountingConfig(BaseConfig):
    confidence_threshold: Optional[float]
    zone_config: Union[ZoneConfig, ZoneConfigMap, None]
    person_categories: Sequence[str]
    enable_tracking: bool
    enable_analytics: bool
    enable_unique_counting: bool
    time_window_minutes: float
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., zone_config: Union[ZoneConfig, ZoneConfigMap, None] = ..., person_categories: Sequence[str] = ..., enable_tracking: bool = ..., enable_analytics: bool = ..., enable_unique_counting: bool = ..., time_window_minutes: float = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ...) -> None: ...

class IntrusionConfig(BaseConfig):
    confidence_threshold: Optional[float]
    zone_config: Union[ZoneConfig, ZoneConfigMap, None]
    person_categories: Sequence[str]
    enable_tracking: bool
    enable_analytics: bool
    enable_unique_counting: bool
    time_window_minutes: float
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., zone_config: Union[ZoneConfig, ZoneConfigMap, None] = ..., person_categories: Sequence[str] = ..., enable_tracking: bool = ..., enable_analytics: bool = ..., enable_unique_counting: bool = ..., time_window_minutes: float = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ...) -> None: ...

class ProximityConfig(BaseConfig):
    confidence_threshold: Optional[float]
    zone_config: Union[ZoneConfig, ZoneConfigMap, None]
    person_categories: Sequence[str]
    enable_tracking: bool
    enable_analytics: bool
    enable_unique_counting: bool
    time_window_minutes: float
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    proximity_iou_threshold: float
    proximity_threshold_meters: float
    proximity_threshold_pixels: float
    meters_per_pixel: Optional[float]
    scene_width_meters: Optional[float]
    scene_height_meters: Optional[float]
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., zone_config: Union[ZoneConfig, ZoneConfigMap, None] = ..., person_categories: Sequence[str] = ..., enable_tracking: bool = ..., enable_analytics: bool = ..., enable_unique_counting: bool = ..., time_window_minutes: float = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ..., proximity_iou_threshold: float = ..., proximity_threshold_meters: float = ..., proximity_threshold_pixels: float = ..., meters_per_pixel: Optional[float] = ..., scene_width_meters: Optional[float] = ..., scene_height_meters: Optional[float] = ...) -> None: ...

class CustomerServiceConfig(BaseConfig):
    confidence_threshold: Optional[float]
    enable_tracking: bool
    enable_analytics: bool
    index_to_category: Optional[LabelMap]
    customer_areas: ZoneMap
    staff_areas: ZoneMap
    service_areas: ZoneMap
    staff_categories: Sequence[str]
    customer_categories: Sequence[str]
    service_proximity_threshold: float
    max_service_time: float
    buffer_time: float
    tracking_config: Union[TrackingConfig, TrackingConfigMap, None]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    enable_journey_analysis: bool
    enable_queue_analytics: bool
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., enable_tracking: bool = ..., enable_analytics: bool = ..., index_to_category: Optional[LabelMap] = ..., customer_areas: ZoneMap = ..., staff_areas: ZoneMap = ..., service_areas: ZoneMap = ..., staff_categories: Sequence[str] = ..., customer_categories: Sequence[str] = ..., service_proximity_threshold: float = ..., max_service_time: float = ..., buffer_time: float = ..., tracking_config: Union[TrackingConfig, TrackingConfigMap, None] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., enable_journey_analysis: bool = ..., enable_queue_analytics: bool = ...) -> None: ...

class ConfigValidationError(Exception):
    ...

def record_class(name: Any) -> Any: ...
