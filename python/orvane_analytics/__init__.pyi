# Type stubs of orvane_analytics, written by scripts/gen_stubs.py from the built package.
from typing import Any
