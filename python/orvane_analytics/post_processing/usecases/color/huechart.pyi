# Type stubs of orvane_analytics.post_processing.usecases.color.huechart, written by scripts/gen_stubs.py from the built package.
from typing import Any
from ..._native.huechart import VideoColorClassifier as _huechart_VideoColorClassifier
from ..._native.huechart import process_video_with_huescan as process_video_with_huescan
from ..._native.huegrid import extract_major_colors as extract_major_colors

logger: Any
class VideoColorClassifier(_huechart_VideoColorClassifier):
    @property
    def summary_results(self) -> Any: ...
