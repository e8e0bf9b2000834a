"""People counting with zone analysis and alerting."""
from ..core.base import BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult, ResultFormat  # noqa: F401
from ..core.config import AlertConfig, PeopleCountingConfig, ZoneConfig  # noqa: F401
from ..utils import (  # noqa: F401
    BBoxSmoothingConfig,
    BBoxSmoothingTracker,
    apply_category_mapping,
    bbox_smoothing,
    calculate_counting_summary,
    calculate_iou,
    count_objects_by_category,
    count_objects_in_zones,
    filter_by_categories,
    filter_by_confidence,
    match_results_structure,
)
from ..utils.shapekit import get_bbox_bottom25_center, get_bbox_center, point_in_polygon  # noqa: F401
from .._native.usecases import PeopleCountingUseCase

__all__ = ["PeopleCountingUseCase", "PeopleCountingConfig"]
