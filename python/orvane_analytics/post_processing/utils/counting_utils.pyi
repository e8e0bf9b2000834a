# Type stubs of orvane_analytics.post_processing.utils.counting_utils, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.filters import calculate_counting_summary as calculate_counting_summary
from .._native.filters import count_objects_by_category as count_objects_by_category
from .._native.filters import count_objects_in_zones as count_objects_in_zones
