"""Smoker detection use case."""

from .._native.usecases import SmokerDetectionUseCase
from ..core.config import record_class

SmokerDetectionConfig = record_class("SmokerDetectionConfig")

__all__ = ["SmokerDetectionConfig", "SmokerDetectionUseCase"]
