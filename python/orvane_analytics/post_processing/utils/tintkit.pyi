# Type stubs of orvane_analytics.post_processing.utils.tintkit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.tintkit import VideoColorClassifier as _tintkit_VideoColorClassifier
from .._native.tintkit import process_video_with_huescan as process_video_with_huescan

logger: Any
SKLEARN_AVAILABLE: bool
CANONICAL_COLOR_NAMES: list
CANONICAL_COLOR_RGB: dict
CANONICAL_COLOR_LAB: dict
def extract_major_colors(image: Any, k: Any = ...) -> Any: ...
class VideoColorClassifier(_tintkit_VideoColorClassifier):
    @property
    def summary_results(self) -> Any: ...
