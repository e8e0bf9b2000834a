"""Concrete crack detection use case."""

from .._native.usecases import ConcreteCrackUseCase
from ..core.config import record_class

ConcreteCrackConfig = record_class("ConcreteCrackConfig")

__all__ = ["ConcreteCrackConfig", "ConcreteCrackUseCase"]
