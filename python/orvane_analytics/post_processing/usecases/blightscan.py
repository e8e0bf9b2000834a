"""Leaf disease detection use case."""

from .._native.usecases import LeafDiseaseDetectionUseCase
from ..core.config import record_class

LeafDiseaseDetectionConfig = record_class("LeafDiseaseDetectionConfig")

__all__ = ["LeafDiseaseDetectionConfig", "LeafDiseaseDetectionUseCase"]
