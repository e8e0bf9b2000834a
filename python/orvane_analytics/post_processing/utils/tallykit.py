"""Object counting with time windows, track expiry, zones and duplicate suppression."""
from .format_utils import match_results_structure  # noqa: F401
from .shapekit import get_bbox_center, point_in_polygon  # noqa: F401
from .._native.tallykit import (  # noqa: F401
    CountingLibrary,
    calculate_bbox_fingerprint,
    calculate_bbox_overlap,
    clean_expired_tracks,
)

__all__ = ["CountingLibrary", "calculate_bbox_overlap", "calculate_bbox_fingerprint", "clean_expired_tracks"]
