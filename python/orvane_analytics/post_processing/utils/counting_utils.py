"""Counting over detection lists and frame-keyed detections."""
from .._native.filters import (  # noqa: F401
    calculate_counting_summary,
    count_objects_by_category,
    count_objects_in_zones,
)
