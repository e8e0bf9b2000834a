import logging

import pytest

from orvane_analytics.post_processing import _native


@pytest.fixture
def fixed_clock():
    """Fix the core's wall clock at a known instant for the test."""
    _native.clock.set_fixed(1741356309.0)  # 2025-03-07 14:05:09 UTC
    yield _native.clock
    _native.clock.reset()


@pytest.fixture
def logging_lock_given_back():
    """For tests that send signals: a signal whose handler raises while the logging module's own
    code runs, between taking the module's lock and the try that gives it back, leaves that lock
    held by this thread (the logging module's own limit): any other thread that logs would wait for
    it for ever in the tests after. Give it back."""
    yield
    while logging._lock._is_owned():
        logging._lock.release()


@pytest.fixture(autouse=True)
def logging_lock_free():
    """Any other test that leaves the logging module's lock held fails (the lock is given back, so
    that the tests after it run)."""
    yield
    held = logging._lock._is_owned()
    while logging._lock._is_owned():
        logging._lock.release()
    assert not held, "the test left the logging module's lock held"
