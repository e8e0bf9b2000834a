"""Solar panel inspection use case."""

from .._native.usecases import SolarPanelUseCase
from ..core.config import record_class

SolarPanelConfig = record_class("SolarPanelConfig")

__all__ = ["SolarPanelConfig", "SolarPanelUseCase"]
