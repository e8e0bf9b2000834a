"""Clean-up, confidence filtering and plate-format validation of recognised texts."""
import logging
from typing import NamedTuple, Optional

from .._native import ocr as _ocr

_LOG_FORMAT = "%(asctime)s - %(name)s - %(levelname)s - %(message)s"


class PostprocessResult(NamedTuple):
    """One recognised text after clean-up and checks."""

    text: Optional[str]
    confidence: float
    valid: bool


PostprocessResult.text.__doc__ = "The processed text, or None when it was rejected."
PostprocessResult.confidence.__doc__ = "The recognition confidence given with the text."
PostprocessResult.valid.__doc__ = "Whether the text passed the confidence and format checks."


class TextPostprocessor(_ocr.TextPostprocessor):
    """Clean-up, confidence filtering and plate-format checks of recognised texts.

    Logs to the logger "TextPostprocessor"; building one sets up logging.basicConfig at
    logging_level when nothing has configured logging yet.
    """

    def __init__(self, logging_level=logging.INFO):
        logging.basicConfig(format=_LOG_FORMAT, level=logging_level)
        super().__init__(logging_level)
        self.logger = logging.getLogger("TextPostprocessor")

    def postprocess(self, texts, confidences, task=None, confidence_threshold=0.25, cleanup=True,
                    region=None):
        """A PostprocessResult for each text: cleaned, checked against the confidence threshold and,
        for a task such as "license_plate", the plate format of the region."""
        texts, confidences = list(texts), list(confidences)
        entries = super().postprocess(texts, confidences, task, confidence_threshold, cleanup, region)
        # Each entry keeps the caller's own confidence object.
        return [PostprocessResult(text, confidence, valid)
                for (text, _, valid), confidence in zip(entries, confidences)]
