"""Result formats and conversions."""
from .._native import filters as _filters
from .._native.filters import convert_to_coco_format, convert_to_yolo_format  # noqa: F401
from ..core.base import ResultFormat


def match_results_structure(data):
    """The format of model output, as a ResultFormat member."""
    return ResultFormat(_filters.match_results_structure(data))
