"""Human activity recognition use case."""

from .._native.usecases import HumanActivityUseCase
from ..core.config import record_class

HumanActivityConfig = record_class("HumanActivityConfig")

__all__ = ["HumanActivityConfig", "HumanActivityUseCase"]
