# Type stubs of orvane_analytics.post_processing.ocr.glyphpull, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.ocr import EasyOCRExtractor as _ocr_EasyOCRExtractor

class EasyOCRExtractor(_ocr_EasyOCRExtractor):
    ...
