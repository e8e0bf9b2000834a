"""Weapon detection use case."""

from .._native.usecases import WeaponDetectionUseCase
from ..core.config import record_class

WeaponDetectionConfig = record_class("WeaponDetectionConfig")

__all__ = ["WeaponDetectionConfig", "WeaponDetectionUseCase"]
