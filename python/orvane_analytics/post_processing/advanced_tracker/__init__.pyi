# Type stubs of orvane_analytics.post_processing.advanced_tracker, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.tracker import AdvancedTracker as AdvancedTracker
from .._native.tracker import TrackerConfig as TrackerConfig
