"""Underwater plastic detection use case."""

from .._native.usecases import UnderwaterPlasticUseCase
from ..core.config import record_class

UnderwaterPlasticConfig = record_class("UnderwaterPlasticConfig")

__all__ = ["UnderwaterPlasticConfig", "UnderwaterPlasticUseCase"]
