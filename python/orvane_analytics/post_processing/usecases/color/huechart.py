"""Video colour classifier: names the dominant colours of every detection of a video and
writes a detailed results file and a colour summary report."""
import logging
from collections import defaultdict

from .huegrid import extract_major_colors  # noqa: F401
from ..._native import huechart as _hc

logging.basicConfig(level=logging.INFO)
logger = logging.getLogger(__name__)


def _colour_map():
    return defaultdict(list)


class VideoColorClassifier(_hc.VideoColorClassifier):
    """Colours of the detected objects of a video, reported per category and colour."""

    @property
    def summary_results(self):
        """Category to colour to its count over the video, missing entries reading as 0."""
        out = defaultdict(_colour_map)
        for category, colours in self._summary_results.items():
            out[category].update(colours)
        return out


process_video_with_huescan = _hc.process_video_with_huescan
