"""Dominant colours of an image region, named from 13 canonical colours, and a video colour
classifier that writes a detailed and a summary JSON report."""
import logging
from collections import defaultdict

from .._native import tintkit as _tk

logger = logging.getLogger(__name__)

# Settled once at load: the deterministic k-means clustering is built in.
SKLEARN_AVAILABLE = _tk.probe_kmeans()

CANONICAL_COLOR_NAMES = [name for name, _ in _tk.canonical_colors()]
CANONICAL_COLOR_RGB = dict(_tk.canonical_colors())
CANONICAL_COLOR_LAB = dict(zip(CANONICAL_COLOR_NAMES, _tk.canonical_lab()))

_rgb_to_color_name = _tk._rgb_to_color_name
_extract_major_colors_sklearn = _tk._extract_major_colors_sklearn
_extract_major_colors_opencv_fallback = _tk._extract_major_colors_opencv_fallback
_extract_colors_basic_fallback = _tk._extract_colors_basic_fallback


def extract_major_colors(image, k=3):
    """Dominant colours of an RGB region as (name, hex, share) tuples, largest share first."""
    return _tk.extract_major_colors(image, k, SKLEARN_AVAILABLE)


def _colour_map():
    return defaultdict(list)


def _nested(summary):
    out = defaultdict(_colour_map)
    for category, colours in summary.items():
        out[category].update(colours)
    return out


class VideoColorClassifier(_tk.VideoColorClassifier):
    """Colours of the detected objects of a video, reported per category."""

    @property
    def summary_results(self):
        """Category to colour to its count over the video."""
        return _nested(self._summary_results)


process_video_with_huescan = _tk.process_video_with_huescan
