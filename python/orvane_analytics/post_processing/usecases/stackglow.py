"""Flare analysis: dominant colours of good and bad flares in still images and videos."""

from .._native.usecases import FlareAnalysisUseCase
from ..core.config import record_class

FlareAnalysisConfig = record_class("FlareAnalysisConfig")

__all__ = ["FlareAnalysisConfig", "FlareAnalysisUseCase"]
