"""Post-processing of computer-vision model outputs."""
from . import _native  # noqa: F401  (loads the core and bridges its logging)
