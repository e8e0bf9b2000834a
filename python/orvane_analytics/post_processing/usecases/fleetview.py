"""Vehicle monitoring use case."""

from .._native.usecases import VehicleMonitoringUseCase
from ..core.config import record_class

VehicleMonitoringConfig = record_class("VehicleMonitoringConfig")

__all__ = ["VehicleMonitoringConfig", "VehicleMonitoringUseCase"]
