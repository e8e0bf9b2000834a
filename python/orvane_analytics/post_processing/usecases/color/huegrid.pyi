# Type stubs of orvane_analytics.post_processing.usecases.color.huegrid, written by scripts/gen_stubs.py from the built package.
from typing import Any, NamedTuple
from ..._native.huegrid import extract_major_colors as extract_major_colors
from ..._native.huegrid import lab_distance as lab_distance
from ..._native.huegrid import rgb_to_lab as rgb_to_lab

class ColorInfo(NamedTuple):
    name: Any
    rgb: Any
    lab: Any

PALETTE_RGB: dict
PALETTE: list
def find_nearest_color(lab_color: Any) -> Any: ...
