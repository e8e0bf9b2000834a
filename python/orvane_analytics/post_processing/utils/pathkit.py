"""Tracking utilities for post-processing operations."""
from .shapekit import get_bbox_center, line_segments_intersect, point_in_polygon  # noqa: F401
from .._native.pathkit import (  # noqa: F401
    _is_detection_in_zone,
    analyze_track_movements,
    detect_line_crossings,
    filter_tracks_by_duration,
    track_objects_in_zone,
)
