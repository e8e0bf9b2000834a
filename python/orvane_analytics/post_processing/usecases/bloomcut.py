"""Flower segmentation use case."""

from .._native.usecases import FlowerUseCase
from ..core.config import record_class

FlowerConfig = record_class("FlowerConfig")

__all__ = ["FlowerConfig", "FlowerUseCase"]
