# Type stubs of orvane_analytics.post_processing.usecases.basic_counting_tracking, written by scripts/gen_stubs.py from the built package.
from typing import Any, Optional, Sequence
from ..core.base import BaseProcessor as BaseProcessor
from ..core.config import BaseConfig as BaseConfig
from ..forms import ThresholdMap
from ..forms import ZoneMap

class BasicCountingTrackingUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    def create_default_config(self, **kwargs: Any) -> Any: ...

class BasicCountingTrackingConfig(BaseConfig):
    usecase: str
    confidence_threshold: Optional[float]
    enable_tracking: bool
    target_categories: Optional[Sequence[str]]
    zones: ZoneMap
    lines: ZoneMap
    tracking_method: str
    max_age: int
    min_hits: int
    count_thresholds: Optional[ThresholdMap]
    zone_thresholds: Optional[ThresholdMap]
    alert_cooldown: float
    enable_unique_counting: bool
    def __init__(self, category: str = ..., usecase: str = ..., confidence_threshold: Optional[float] = ..., enable_tracking: bool = ..., target_categories: Optional[Sequence[str]] = ..., zones: ZoneMap = ..., lines: ZoneMap = ..., tracking_method: str = ..., max_age: int = ..., min_hits: int = ..., count_thresholds: Optional[ThresholdMap] = ..., zone_thresholds: Optional[ThresholdMap] = ..., alert_cooldown: float = ..., enable_unique_counting: bool = ...) -> None: ...
