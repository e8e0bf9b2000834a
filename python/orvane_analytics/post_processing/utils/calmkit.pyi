# Type stubs of orvane_analytics.post_processing.utils.calmkit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.calmkit import BBoxSmoothingConfig as BBoxSmoothingConfig
from .._native.calmkit import BBoxSmoothingTracker as BBoxSmoothingTracker
from .._native.calmkit import bbox_smoothing as bbox_smoothing
from .._native.calmkit import create_bbox_smoothing_tracker as create_bbox_smoothing_tracker

logger: Any
def create_default_smoothing_config(**overrides: Any) -> Any: ...
