"""Histopathological cancer detection use case."""

from .._native.usecases import HistopathologicalCancerDetectionUseCase
from ..core.config import record_class

HistopathologicalCancerDetectionConfig = record_class("HistopathologicalCancerDetectionConfig")

__all__ = ["HistopathologicalCancerDetectionConfig", "HistopathologicalCancerDetectionUseCase"]
