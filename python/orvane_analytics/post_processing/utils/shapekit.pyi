# Type stubs of orvane_analytics.post_processing.utils.shapekit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.shapekit import calculate_bbox_overlap as calculate_bbox_overlap
from .._native.shapekit import calculate_distance as calculate_distance
from .._native.shapekit import calculate_iou as calculate_iou
from .._native.shapekit import denormalize_bbox as denormalize_bbox
from .._native.shapekit import get_bbox_area as get_bbox_area
from .._native.shapekit import get_bbox_bottom25_center as get_bbox_bottom25_center
from .._native.shapekit import get_bbox_center as get_bbox_center
from .._native.shapekit import line_segments_intersect as line_segments_intersect
from .._native.shapekit import normalize_bbox as normalize_bbox
from .._native.shapekit import point_in_polygon as point_in_polygon
