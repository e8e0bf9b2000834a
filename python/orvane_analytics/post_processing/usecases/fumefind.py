"""Gas-leak detection use case."""

from .._native.usecases import GasLeakDetectionUseCase
from ..core.config import record_class

GasLeakDetectionConfig = record_class("GasLeakDetectionConfig")

__all__ = ["GasLeakDetectionConfig", "GasLeakDetectionUseCase"]
