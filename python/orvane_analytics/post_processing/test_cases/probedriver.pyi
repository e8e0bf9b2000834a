# Type stubs of orvane_analytics.post_processing.test_cases.probedriver, written by scripts/gen_stubs.py from the built package.
from typing import Any

RUN_LIST: list
NOTE_LIST: list
def probedriver() -> Any: ...
