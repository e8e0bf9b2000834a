"""Alert events with a history, and simple threshold, zone-occupancy and dwell-time checks."""
from .filter_utils import filter_by_confidence  # noqa: F401
from .._native.warnkit import (  # noqa: F401
    AlertingLibrary,
    SimpleAlerter,
    check_dwell_time_alert,
    check_threshold_alert,
    check_zone_occupancy_alert,
    trigger_alerts,
)

__all__ = [
    "AlertingLibrary",
    "SimpleAlerter",
    "trigger_alerts",
    "check_threshold_alert",
    "check_zone_occupancy_alert",
    "check_dwell_time_alert",
]
