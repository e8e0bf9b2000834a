# Type stubs of orvane_analytics.post_processing.utils.format_utils, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.filters import convert_to_coco_format as convert_to_coco_format
from .._native.filters import convert_to_yolo_format as convert_to_yolo_format
from ..core.base import ResultFormat as ResultFormat

def match_results_structure(data: Any) -> Any: ...
