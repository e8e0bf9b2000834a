# Type stubs of orvane_analytics.post_processing.ocr.textpolish, written by scripts/gen_stubs.py from the built package.
from typing import Any, NamedTuple
from .._native.ocr import TextPostprocessor as _ocr_TextPostprocessor

class PostprocessResult(NamedTuple):
    text: Any
    confidence: Any
    valid: Any

class TextPostprocessor(_ocr_TextPostprocessor):
    def __init__(self, logging_level: Any = ...) -> None: ...
    def postprocess(self, texts: Any, confidences: Any, task: Any = ..., confidence_threshold: Any = ..., cleanup: Any = ..., region: Any = ...) -> Any: ...
