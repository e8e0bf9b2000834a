"""Category mapping: class indexes in model results become category labels."""
from .format_utils import match_results_structure  # noqa: F401
from .._native.labelkit import (  # noqa: F401
    CategoryMappingLibrary,
    apply_category_mapping,
    create_category_mapper,
)

__all__ = ["CategoryMappingLibrary", "apply_category_mapping", "create_category_mapper"]
