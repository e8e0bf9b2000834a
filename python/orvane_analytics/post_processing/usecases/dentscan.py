"""Car damage detection use case."""

from .._native.usecases import CarDamageDetectionUseCase
from ..core.config import record_class

CarDamageConfig = record_class("CarDamageConfig")

__all__ = ["CarDamageConfig", "CarDamageDetectionUseCase"]
