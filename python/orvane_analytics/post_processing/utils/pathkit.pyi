# Type stubs of orvane_analytics.post_processing.utils.pathkit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.pathkit import analyze_track_movements as analyze_track_movements
from .._native.pathkit import detect_line_crossings as detect_line_crossings
from .._native.pathkit import filter_tracks_by_duration as filter_tracks_by_duration
from .._native.pathkit import track_objects_in_zone as track_objects_in_zone
from .._native.shapekit import get_bbox_center as get_bbox_center
from .._native.shapekit import line_segments_intersect as line_segments_intersect
from .._native.shapekit import point_in_polygon as point_in_polygon
