# Type stubs of orvane_analytics.post_processing.core.config, written by scripts/gen_stubs.py from the built package.
from typing import Any, Dict, List
from .._native.core import config_manager as config_manager

class BaseConfig:
    category: Any
    usecase: Any
    def __init__(self, category: Any = ..., usecase: str = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class AlertConfig:
    count_thresholds: Any
    occupancy_thresholds: Any
    alert_type: Any
    alert_value: Any
    service_time_threshold: Any
    dwell_time_threshold: Any
    alert_cooldown: Any
    def __init__(self, count_thresholds: Any = ..., occupancy_thresholds: Any = ..., alert_type: Any = ..., alert_value: Any = ..., service_time_threshold: Any = ..., dwell_time_threshold: Any = ..., alert_cooldown: Any = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class ZoneConfig:
    zones: Any
    def __init__(self, zones: Any = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class TrackingConfig:
    tracking_method: Any
    max_age: Any
    min_hits: Any
    iou_threshold: Any
    target_classes: Any
    use_appearance_features: Any
    appearance_threshold: Any
    def __init__(self, tracking_method: Any = ..., max_age: Any = ..., min_hits: Any = ..., iou_threshold: Any = ..., target_classes: Any = ..., use_appearance_features: Any = ..., appearance_threshold: Any = ...) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def validate(self) -> List[str]: ...

class PeopleCountingConfig(BaseConfig):
    confidence_threshold: Any
    zone_config: Any
    person_categories: Any
    enable_tracking: Any
    enable_analytics: Any
    enable_unique_counting: Any
    time_window_minutes: Any
    alert_config: Any
    index_to_category: Any
    enable_smoothing: Any
    smoothing_algorithm: Any
    smoothing_window_size: Any
    smoothing_cooldown_frames: Any
    smoothing_confidence_range_factor: Any
    def __init__(self, category: Any = ..., usecase: str = ..., confidence_threshold: Any = ..., zone_config: Any = ..., person_categories: Any = ..., enable_tracking: Any = ..., enable_analytics: Any = ..., enable_unique_counting: Any = ..., time_window_minutes: Any = ..., alert_config: Any = ..., index_to_category: Any = ..., enable_smoothing: Any = ..., smoothing_algorithm: Any = ..., smoothing_window_size: Any = ..., smoothing_cooldown_frames: Any = ..., smoothing_confidence_range_factor: Any = ...) -> None: ...

class IntrusionConfig(BaseConfig):
    confidence_threshold: Any
    zone_config: Any
    person_categories: Any
    enable_tracking: Any
    enable_analytics: Any
    enable_unique_counting: Any
    time_window_minutes: Any
    alert_config: Any
    index_to_category: Any
    enable_smoothing: Any
    smoothing_algorithm: Any
    smoothing_window_size: Any
    smoothing_cooldown_frames: Any
    smoothing_confidence_range_factor: Any
    def __init__(self, category: Any = ..., usecase: str = ..., confidence_threshold: Any = ..., zone_config: Any = ..., person_categories: Any = ..., enable_tracking: Any = ..., enable_analytics: Any = ..., enable_unique_counting: Any = ..., time_window_minutes: Any = ..., alert_config: Any = ..., index_to_category: Any = ..., enable_smoothing: Any = ..., smoothing_algorithm: Any = ..., smoothing_window_size: Any = ..., smoothing_cooldown_frames: Any = ..., smoothing_confidence_range_factor: Any = ...) -> None: ...

class ProximityConfig(BaseConfig):
    confidence_threshold: Any
    zone_config: Any
    person_categories: Any
    enable_tracking: Any
    enable_analytics: Any
    enable_unique_counting: Any
    time_window_minutes: Any
    alert_config: Any
    index_to_category: Any
    enable_smoothing: Any
    smoothing_algorithm: Any
    smoothing_window_size: Any
    smoothing_cooldown_frames: Any
    smoothing_confidence_range_factor: Any
    proximity_iou_threshold: Any
    proximity_threshold_meters: Any
    proximity_threshold_pixels: Any
    meters_per_pixel: Any
    scene_width_meters: Any
    scene_height_meters: Any
    def __init__(self, category: Any = ..., usecase: str = ..., confidence_threshold: Any = ..., zone_config: Any = ..., person_categories: Any = ..., enable_tracking: Any = ..., enable_analytics: Any = ..., enable_unique_counting: Any = ..., time_window_minutes: Any = ..., alert_config: Any = ..., index_to_category: Any = ..., enable_smoothing: Any = ..., smoothing_algorithm: Any = ..., smoothing_window_size: Any = ..., smoothing_cooldown_frames: Any = ..., smoothing_confidence_range_factor: Any = ..., proximity_iou_threshold: Any = ..., proximity_threshold_meters: Any = ..., proximity_threshold_pixels: Any = ..., meters_per_pixel: Any = ..., scene_width_meters: Any = ..., scene_height_meters: Any = ...) -> None: ...

class CustomerServiceConfig(BaseConfig):
    confidence_threshold: Any
    enable_tracking: Any
    enable_analytics: Any
    index_to_category: Any
    customer_areas: Any
    staff_areas: Any
    service_areas: Any
    staff_categories: Any
    customer_categories: Any
    service_proximity_threshold: Any
    max_service_time: Any
    buffer_time: Any
    tracking_config: Any
    alert_config: Any
    enable_journey_analysis: Any
    enable_queue_analytics: Any
    def __init__(self, category: Any = ..., usecase: str = ..., confidence_threshold: Any = ..., enable_tracking: Any = ..., enable_analytics: Any = ..., index_to_category: Any = ..., customer_areas: Any = ..., staff_areas: Any = ..., service_areas: Any = ..., staff_categories: Any = ..., customer_categories: Any = ..., service_proximity_threshold: Any = ..., max_service_time: Any = ..., buffer_time: Any = ..., tracking_config: Any = ..., alert_config: Any = ..., enable_journey_analysis: Any = ..., enable_queue_analytics: Any = ...) -> None: ...

class ConfigValidationError(Exception):
    ...

def record_class(name: Any) -> Any: ...
