"""Intrusion detection with zone analysis and alerting."""
from ..core.base import BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult, ResultFormat  # noqa: F401
from ..core.config import AlertConfig, IntrusionConfig, ZoneConfig  # noqa: F401
from ..utils import (  # noqa: F401
    BBoxSmoothingConfig,
    BBoxSmoothingTracker,
    apply_category_mapping,
    bbox_smoothing,
    calculate_iou,
    count_objects_in_zones,
    match_results_structure,
)
from ..utils.shapekit import get_bbox_bottom25_center, point_in_polygon  # noqa: F401
from .._native.usecases import IntrusionUseCase

__all__ = ["IntrusionUseCase", "IntrusionConfig"]
