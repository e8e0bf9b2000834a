# Type stubs of orvane_analytics.post_processing.usecases.basic_counting_tracking, written by scripts/gen_stubs.py from the built package.
from typing import Any, Optional, Sequence
from ..core.base import BaseProcessor as BaseProcessor
from ..core.base import ProcessingContext
from ..core.base import ProcessingResult
from ..core.config import BaseConfig as BaseConfig
from ..forms import ModelOutput
from ..forms import StreamInfoInput
from ..forms import ThresholdMap
from ..forms import ZoneMap

class BasicCountingTrackingUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    def process(self, data: ModelOutput, config: BaseConfig, context: Optional[ProcessingContext] = ..., stream_info: Optional[StreamInfoInput] = ...) -> ProcessingResult: ...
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
