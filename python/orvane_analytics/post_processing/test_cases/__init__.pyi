# Type stubs of orvane_analytics.post_processing.test_cases, written by scripts/gen_stubs.py from the built package.
from typing import Any
