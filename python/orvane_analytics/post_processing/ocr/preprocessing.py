"""Preparation of image crops for text reading."""
from .._native.ocr import ImagePreprocessor

__all__ = ["ImagePreprocessor"]
