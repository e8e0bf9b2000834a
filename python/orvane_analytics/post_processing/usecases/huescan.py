"""Colour detection in still images and videos with per-track colour totals."""

from .._native.usecases import ColorDetectionUseCase
from ..core.config import record_class

ColorDetectionConfig = record_class("ColorDetectionConfig")

__all__ = ["ColorDetectionConfig", "ColorDetectionUseCase"]
