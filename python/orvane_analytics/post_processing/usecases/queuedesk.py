"""Customer service analytics: staff and customer areas, service interactions, journeys,
staff utilisation, business metrics, insights and alerts."""
from ..core.base import BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult  # noqa: F401
from ..core.config import AlertConfig, CustomerServiceConfig, TrackingConfig  # noqa: F401
from ..utils import (  # noqa: F401
    apply_category_mapping,
    calculate_distance,
    filter_by_confidence,
    get_bbox_center,
    match_results_structure,
    point_in_polygon,
)
from .._native.usecases import CustomerServiceUseCase, assign_person_by_area

__all__ = ["CustomerServiceUseCase", "CustomerServiceConfig", "assign_person_by_area"]
