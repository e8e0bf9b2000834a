"""Field mapping use case."""

from .._native.usecases import FieldMappingUseCase
from ..core.config import record_class

FieldMappingConfig = record_class("FieldMappingConfig")

__all__ = ["FieldMappingConfig", "FieldMappingUseCase"]
