"""Fashion detection use case."""

from .._native.usecases import FashionDetectionUseCase
from ..core.config import record_class

FashionDetectionConfig = record_class("FashionDetectionConfig")

__all__ = ["FashionDetectionConfig", "FashionDetectionUseCase"]
