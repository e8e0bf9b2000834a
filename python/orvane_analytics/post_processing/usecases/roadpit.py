"""Pothole segmentation use case."""

from .._native.usecases import PotholeSegmentationUseCase
from ..core.config import record_class

PotholeConfig = record_class("PotholeConfig")

__all__ = ["PotholeConfig", "PotholeSegmentationUseCase"]
