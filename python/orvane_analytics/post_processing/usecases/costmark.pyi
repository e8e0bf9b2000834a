# Type stubs of orvane_analytics.post_processing.usecases.costmark, written by scripts/gen_stubs.py from the built package.
from typing import Any, Optional, Sequence, Union
from .._native.calmkit import BBoxSmoothingTracker
from .._native.tracker import AdvancedTracker
from ..core.base import BaseProcessor as BaseProcessor
from ..core.config import AlertConfig
from ..core.config import BaseConfig as BaseConfig
from ..forms import AlertConfigMap
from ..forms import LabelMap

class PriceTagConfig(BaseConfig):
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    confidence_threshold: Optional[float]
    usecase_categories: Sequence[str]
    target_categories: Optional[Sequence[str]]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    def __init__(self, category: str = ..., usecase: str = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ..., confidence_threshold: Optional[float] = ..., usecase_categories: Sequence[str] = ..., target_categories: Optional[Sequence[str]] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ...) -> None: ...

class PriceTagUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    CATEGORY_DISPLAY: dict
    @property
    def CASE_TYPE(self) -> str: ...
    @CASE_TYPE.setter
    def CASE_TYPE(self, value: str) -> None: ...
    @property
    def CASE_VERSION(self) -> str: ...
    @CASE_VERSION.setter
    def CASE_VERSION(self, value: str) -> None: ...
    @property
    def current_incident_end_timestamp(self) -> str: ...
    @property
    def smoothing_tracker(self) -> Optional[BBoxSmoothingTracker]: ...
    @property
    def tracker(self) -> Optional[AdvancedTracker]: ...
    @property
    def target_categories(self) -> Any: ...
    @target_categories.setter
    def target_categories(self, value: Any) -> None: ...
    def get_total_counts(self) -> Any: ...
