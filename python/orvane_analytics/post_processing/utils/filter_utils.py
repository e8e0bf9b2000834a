"""Filters over detection lists and frame-keyed detections."""
from .._native.filters import (  # noqa: F401
    filter_by_categories,
    filter_by_confidence,
)
