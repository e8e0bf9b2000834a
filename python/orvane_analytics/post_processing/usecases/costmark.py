"""Price tag detection use case."""

from .._native.usecases import PriceTagUseCase
from ..core.config import record_class

PriceTagConfig = record_class("PriceTagConfig")

__all__ = ["PriceTagConfig", "PriceTagUseCase"]
