"""Water body segmentation use case."""

from .._native.usecases import WaterBodyUseCase
from ..core.config import record_class

WaterBodyConfig = record_class("WaterBodyConfig")

__all__ = ["WaterBodyConfig", "WaterBodyUseCase"]
