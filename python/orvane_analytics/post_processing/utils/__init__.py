"""Package index."""

# Colour extraction (tintkit)
from .tintkit import extract_major_colors  # noqa: F401,E402

# Category mapping, counting and alerting kits.
from .labelkit import CategoryMappingLibrary, apply_category_mapping, create_category_mapper  # noqa: E402,F401
from .tallykit import CountingLibrary  # noqa: E402,F401
from .warnkit import AlertingLibrary, SimpleAlerter, trigger_alerts  # noqa: E402,F401
