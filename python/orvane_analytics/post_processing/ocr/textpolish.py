"""Clean-up, confidence filtering and plate-format validation of recognised texts."""
import logging
from typing import NamedTuple, Optional

from .._native import ocr as _ocr

_LOG_FORMAT = "%(asctime)s - %(name)s - %(levelname)s - %(message)s"


class PostprocessResult(NamedTuple):
    text: Optional[str]
    confidence: float
    valid: bool


class TextPostprocessor(_ocr.TextPostprocessor):
    def __init__(self, logging_level=logging.INFO):
        logging.basicConfig(format=_LOG_FORMAT, level=logging_level)
        super().__init__(logging_level)
        self.logger = logging.getLogger("TextPostprocessor")

    def postprocess(self, texts, confidences, task=None, confidence_threshold=0.25, cleanup=True,
                    region=None):
        texts, confidences = list(texts), list(confidences)
        entries = super().postprocess(texts, confidences, task, confidence_threshold, cleanup, region)
        # Each entry keeps the caller's own confidence object.
        return [PostprocessResult(text, confidence, valid)
                for (text, _, valid), confidence in zip(entries, confidences)]
