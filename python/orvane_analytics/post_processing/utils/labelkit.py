"""Category mapping: class indexes in model results become category labels."""
from .._native.labelkit import (  # noqa: F401
    CategoryMappingLibrary,
    apply_category_mapping,
    create_category_mapper,
)

__all__ = ["CategoryMappingLibrary", "apply_category_mapping", "create_category_mapper"]
