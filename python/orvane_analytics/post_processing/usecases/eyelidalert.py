"""Drowsy driver detection use case."""

from .._native.usecases import DrowsyDriverUseCase
from ..core.config import record_class

DrowsyDriverConfig = record_class("DrowsyDriverConfig")

__all__ = ["DrowsyDriverConfig", "DrowsyDriverUseCase"]
