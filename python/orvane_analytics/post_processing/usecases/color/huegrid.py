"""The 36 named colours in OpenCV's 8-bit Lab encoding, nearest-colour matching and dominant
named colours of an image region."""
from collections import namedtuple

from ..._native import huegrid as _hg

ColorInfo = namedtuple("ColorInfo", ["name", "rgb", "lab"])
ColorInfo.__doc__ = "A palette colour: its name and its RGB and Lab values."
ColorInfo.name.__doc__ = "Colour name."
ColorInfo.rgb.__doc__ = "(red, green, blue), 0 to 255."
ColorInfo.lab.__doc__ = "(L, a, b) in the CIE Lab space."

rgb_to_lab = _hg.rgb_to_lab
lab_distance = _hg.lab_distance

PALETTE_RGB = {name: rgb for name, rgb, _ in _hg.palette()}
PALETTE = [ColorInfo(name, rgb, lab) for name, rgb, lab in _hg.palette()]


def find_nearest_color(lab_color):
    """(nearest ColorInfo or None, distance) for a Lab triple."""
    index, dist = _hg.find_nearest_color(lab_color)
    return (None if index is None else PALETTE[index]), dist


extract_major_colors = _hg.extract_major_colors
