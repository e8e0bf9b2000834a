"""Shoplifting detection use case."""

from .._native.usecases import ShopliftingDetectionUseCase
from ..core.config import record_class

ShopliftingDetectionConfig = record_class("ShopliftingDetectionConfig")

__all__ = ["ShopliftingDetectionConfig", "ShopliftingDetectionUseCase"]
