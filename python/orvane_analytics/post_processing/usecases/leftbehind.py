"""Abandoned object detection use case."""

from .._native.usecases import AbandonedObjectDetectionUseCase
from ..core.config import record_class

AbandonedObjectConfig = record_class("AbandonedObjectConfig")

__all__ = ["AbandonedObjectConfig", "AbandonedObjectDetectionUseCase"]
