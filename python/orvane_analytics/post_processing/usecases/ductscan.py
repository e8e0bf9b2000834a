"""Pipeline detection use case."""

from .._native.usecases import PipelineDetectionUseCase
from ..core.config import record_class

PipelineDetectionConfig = record_class("PipelineDetectionConfig")

__all__ = ["PipelineDetectionConfig", "PipelineDetectionUseCase"]
