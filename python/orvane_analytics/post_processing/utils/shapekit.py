"""Geometry utilities for post-processing operations."""
from .._native.shapekit import (  # noqa: F401
    calculate_bbox_overlap,
    calculate_distance,
    calculate_iou,
    denormalize_bbox,
    get_bbox_area,
    get_bbox_bottom25_center,
    get_bbox_center,
    line_segments_intersect,
    normalize_bbox,
    point_in_polygon,
)
