"""Multi-object tracker: Kalman-predicted tracks, two-stage overlap association."""
from .._native import tracker as _tracker

AdvancedTracker = _tracker.AdvancedTracker
TrackerConfig = _tracker.TrackerConfig

__all__ = ["AdvancedTracker", "TrackerConfig"]
