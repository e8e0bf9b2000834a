"""Box smoothing across frames by the confidence history of each object."""
import logging

from .._native.calmkit import (  # noqa: F401
    BBoxSmoothingConfig,
    BBoxSmoothingTracker,
    _apply_observability_smoothing,
    _apply_window_smoothing,
    _get_object_id,
    bbox_smoothing,
    create_bbox_smoothing_tracker,
)

logger = logging.getLogger(__name__)


def create_default_smoothing_config(**overrides):
    """Default smoothing settings with the given fields replaced."""
    return BBoxSmoothingConfig(**overrides)
