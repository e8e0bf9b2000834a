"""Shelf inventory detection use case."""

from .._native.usecases import ShelfInventoryUseCase
from ..core.config import record_class

ShelfInventoryConfig = record_class("ShelfInventoryConfig")

__all__ = ["ShelfInventoryConfig", "ShelfInventoryUseCase"]
