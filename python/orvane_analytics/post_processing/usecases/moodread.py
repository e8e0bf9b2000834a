"""Face emotion recognition use case."""

from .._native.usecases import FaceEmotionUseCase
from ..core.config import record_class

FaceEmotionConfig = record_class("FaceEmotionConfig")

__all__ = ["FaceEmotionConfig", "FaceEmotionUseCase"]
