"""Emergency vehicle detection use case."""

from .._native.usecases import EmergencyVehicleUseCase
from ..core.config import record_class

EmergencyVehicleConfig = record_class("EmergencyVehicleConfig")

__all__ = ["EmergencyVehicleConfig", "EmergencyVehicleUseCase"]
