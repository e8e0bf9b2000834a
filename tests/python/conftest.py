import logging

import pytest

from orvane_analytics.post_processing import _native


@pytest.fixture
def fixed_clock():
    """Fix the core's wall clock at a known instant for the test."""
    _native.clock.set_fixed(1741356309.0)  # 2025-03-07 14:05:09 UTC
    yield _native.clock
    _native.clock.reset()


@pytest.fixture(autouse=True)
def logging_lock_given_back():
    """A test's signal whose handler raises while the logging module's own code runs, between
    taking the module's lock and the try that gives it back, leaves that lock held by this thread
    (the logging module's own limit): any other thread that logs would wait for it for ever in
    the tests after. Give it back."""
    yield
    while logging._lock._is_owned():
        logging._lock.release()
