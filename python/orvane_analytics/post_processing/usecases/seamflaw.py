"""Weld defect detection use case."""

from .._native.usecases import WeldDefectUseCase
from ..core.config import record_class

WeldDefectConfig = record_class("WeldDefectConfig")

__all__ = ["WeldDefectConfig", "WeldDefectUseCase"]
