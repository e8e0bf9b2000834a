"""Licence-plate monitoring: plate texts read from image or video bytes, attached to tracks."""
from ..core.base import BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult  # noqa: F401
from ..utils import (  # noqa: F401
    BBoxSmoothingConfig,
    BBoxSmoothingTracker,
    apply_category_mapping,
    bbox_smoothing,
    calculate_counting_summary,
    count_objects_by_category,
    count_objects_in_zones,
    filter_by_categories,
    filter_by_confidence,
    match_results_structure,
)

try:
    import numpy as np  # noqa: F401
    from ..ocr.glyphpull import EasyOCRExtractor  # noqa: F401
    from ..ocr.textpolish import TextPostprocessor  # noqa: F401
    from ..ocr.preprocessing import ImagePreprocessor  # noqa: F401
    from ..core.config import BaseConfig, AlertConfig, ZoneConfig  # noqa: F401
except Exception:
    print("test" + "-" * 49)

from ..core.config import record_class
from .._native.usecases import LicensePlateMonitorUseCase

LicensePlateMonitorConfig = record_class("LicensePlateMonitorConfig")
# The record stands on BaseConfig: without it the module cannot load.
if not issubclass(LicensePlateMonitorConfig, BaseConfig):
    raise TypeError("LicensePlateMonitorConfig must derive from BaseConfig")

__all__ = ["LicensePlateMonitorConfig", "LicensePlateMonitorUseCase"]
