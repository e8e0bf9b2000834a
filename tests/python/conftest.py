import pytest

from orvane_analytics.post_processing import _native


@pytest.fixture
def fixed_clock():
    """Fix the core's wall clock at a known instant for the test."""
    _native.clock.set_fixed(1741356309.0)  # 2025-03-07 14:05:09 UTC
    yield _native.clock
    _native.clock.reset()
