"""Leak detection use case."""

from .._native.usecases import LeakDetectionUseCase
from ..core.config import record_class

LeakDetectionConfig = record_class("LeakDetectionConfig")

__all__ = ["LeakDetectionConfig", "LeakDetectionUseCase"]
