# Type stubs of orvane_analytics.post_processing.utils.filter_utils, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.filters import filter_by_categories as filter_by_categories
from .._native.filters import filter_by_confidence as filter_by_confidence
