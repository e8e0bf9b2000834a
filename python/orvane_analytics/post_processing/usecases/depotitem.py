"""Warehouse object segmentation use case."""

from .._native.usecases import WarehouseObjectUseCase
from ..core.config import record_class

WarehouseObjectConfig = record_class("WarehouseObjectConfig")

__all__ = ["WarehouseObjectConfig", "WarehouseObjectUseCase"]
