# Type stubs of orvane_analytics.post_processing.usecases.tagreader, written by scripts/gen_stubs.py from the built package.
from typing import Any, Optional, Sequence, Union
from .._native.calmkit import BBoxSmoothingTracker
from .._native.tracker import AdvancedTracker
from ..core.base import BaseProcessor as BaseProcessor
from ..core.base import ProcessingContext
from ..core.base import ProcessingResult
from ..core.config import AlertConfig
from ..core.config import BaseConfig as BaseConfig
from ..forms import AlertConfigMap
from ..forms import LabelMap
from ..forms import ModelOutput
from ..forms import StreamInfoInput

class LicensePlateMonitorConfig(BaseConfig):
    enable_smoothing: bool
    smoothing_algorithm: str
    smoothing_window_size: int
    smoothing_cooldown_frames: int
    smoothing_confidence_range_factor: float
    confidence_threshold: Optional[float]
    frame_skip: int
    fps: Optional[float]
    bbox_format: str
    usecase_categories: Sequence[str]
    target_categories: Optional[Sequence[str]]
    alert_config: Union[AlertConfig, AlertConfigMap, None]
    index_to_category: Optional[LabelMap]
    language: Sequence[str]
    country: str
    def __init__(self, category: str = ..., usecase: str = ..., enable_smoothing: bool = ..., smoothing_algorithm: str = ..., smoothing_window_size: int = ..., smoothing_cooldown_frames: int = ..., smoothing_confidence_range_factor: float = ..., confidence_threshold: Optional[float] = ..., frame_skip: int = ..., fps: Optional[float] = ..., bbox_format: str = ..., usecase_categories: Sequence[str] = ..., target_categories: Optional[Sequence[str]] = ..., alert_config: Union[AlertConfig, AlertConfigMap, None] = ..., index_to_category: Optional[LabelMap] = ..., language: Sequence[str] = ..., country: str = ...) -> None: ...

class LicensePlateMonitorUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    CATEGORY_DISPLAY: dict
    def process(self, data: ModelOutput, config: BaseConfig, input_bytes: Optional[bytes] = ..., context: Optional[ProcessingContext] = ..., stream_info: Optional[StreamInfoInput] = ...) -> ProcessingResult: ...  # type: ignore[override]
    @property
    def CASE_TYPE(self) -> str: ...
    @CASE_TYPE.setter
    def CASE_TYPE(self, value: str) -> None: ...
    @property
    def CASE_VERSION(self) -> str: ...
    @CASE_VERSION.setter
    def CASE_VERSION(self, value: str) -> None: ...
    @property
    def target_categories(self) -> Any: ...
    @target_categories.setter
    def target_categories(self, value: Any) -> None: ...
    @property
    def ocr_extractor(self) -> Any: ...
    @ocr_extractor.setter
    def ocr_extractor(self, value: Any) -> None: ...
    @property
    def image_preprocessor(self) -> Any: ...
    @property
    def text_postprocessor(self) -> Any: ...
    @property
    def smoothing_tracker(self) -> Optional[BBoxSmoothingTracker]: ...
    @property
    def tracker(self) -> Optional[AdvancedTracker]: ...
    @property
    def current_incident_end_timestamp(self) -> str: ...
    @current_incident_end_timestamp.setter
    def current_incident_end_timestamp(self, value: str) -> None: ...
    @property
    def start_timer(self) -> Any: ...
    def reset_tracker(self) -> Any: ...
    def reset_plate_tracking(self) -> Any: ...
    def reset_all_tracking(self) -> Any: ...
    def get_total_counts(self) -> Any: ...
