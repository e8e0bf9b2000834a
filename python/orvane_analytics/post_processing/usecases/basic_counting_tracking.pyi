# Type stubs of orvane_analytics.post_processing.usecases.basic_counting_tracking, written by scripts/gen_stubs.py from the built package.
from typing import Any
from ..core.base import BaseProcessor as BaseProcessor
from ..core.config import BaseConfig as BaseConfig

class BasicCountingTrackingUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    def create_default_config(self, **kwargs: Any) -> Any: ...

class BasicCountingTrackingConfig(BaseConfig):
    usecase: Any
    confidence_threshold: Any
    enable_tracking: Any
    target_categories: Any
    zones: Any
    lines: Any
    tracking_method: Any
    max_age: Any
    min_hits: Any
    count_thresholds: Any
    zone_thresholds: Any
    alert_cooldown: Any
    enable_unique_counting: Any
    def __init__(self, category: Any = ..., usecase: str = ..., confidence_threshold: Any = ..., enable_tracking: Any = ..., target_categories: Any = ..., zones: Any = ..., lines: Any = ..., tracking_method: Any = ..., max_age: Any = ..., min_hits: Any = ..., count_thresholds: Any = ..., zone_thresholds: Any = ..., alert_cooldown: Any = ..., enable_unique_counting: Any = ...) -> None: ...
