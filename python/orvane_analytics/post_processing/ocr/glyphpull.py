"""Text reading from whole images or regions of them."""
import numpy  # noqa: F401  (images arrive as numpy arrays)

from .._native import ocr as _ocr


class EasyOCRExtractor(_ocr.EasyOCRExtractor):
    """Reads text with the installed recognition engine; the reader is made on first use.

    Assign ``reader`` an object with ``readtext``, ``detect`` and ``recognize`` to read with it.
    """
