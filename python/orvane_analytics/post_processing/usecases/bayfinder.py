"""Parking space detection use case."""

from .._native.usecases import ParkingSpaceUseCase
from ..core.config import record_class

ParkingSpaceConfig = record_class("ParkingSpaceConfig")

__all__ = ["ParkingSpaceConfig", "ParkingSpaceUseCase"]
