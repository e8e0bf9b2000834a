"""Leaf detection use case."""

from .._native.usecases import LeafUseCase
from ..core.config import record_class

LeafConfig = record_class("LeafConfig")

__all__ = ["LeafConfig", "LeafUseCase"]
