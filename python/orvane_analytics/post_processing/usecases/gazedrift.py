"""Distracted driver detection use case."""

from .._native.usecases import DistractedDriverUseCase
from ..core.config import record_class

DistractedDriverConfig = record_class("DistractedDriverConfig")

__all__ = ["DistractedDriverConfig", "DistractedDriverUseCase"]
