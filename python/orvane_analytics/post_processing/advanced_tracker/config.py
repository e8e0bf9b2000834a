"""Settings of the multi-object tracker."""
from .._native import tracker as _tracker

TrackerConfig = _tracker.TrackerConfig

__all__ = ["TrackerConfig"]
