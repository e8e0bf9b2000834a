# Type stubs of orvane_analytics.post_processing.ocr.preprocessing, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.ocr import ImagePreprocessor as ImagePreprocessor
