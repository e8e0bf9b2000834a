"""Crop and weed detection use case."""

from .._native.usecases import CropWeedDetectionUseCase
from ..core.config import record_class

CropWeedDetectionConfig = record_class("CropWeedDetectionConfig")

__all__ = ["CropWeedDetectionConfig", "CropWeedDetectionUseCase"]
