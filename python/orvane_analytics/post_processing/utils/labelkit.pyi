# Type stubs of orvane_analytics.post_processing.utils.labelkit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.labelkit import CategoryMappingLibrary as CategoryMappingLibrary
from .._native.labelkit import apply_category_mapping as apply_category_mapping
from .._native.labelkit import create_category_mapper as create_category_mapper
