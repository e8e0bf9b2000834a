"""Package index."""

# Colour extraction (tintkit)
from .tintkit import extract_major_colors  # noqa: F401,E402
