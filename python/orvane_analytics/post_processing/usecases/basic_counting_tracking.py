"""Basic counting and tracking: counts, distinct tracks, zone occupancy and line crossings."""
from .._native.usecases import BasicCountingTrackingUseCase
from ..core.config import record_class

BasicCountingTrackingConfig = record_class("BasicCountingTrackingConfig")

__all__ = ["BasicCountingTrackingUseCase", "BasicCountingTrackingConfig"]
