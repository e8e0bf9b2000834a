# Type stubs of orvane_analytics.post_processing.utils.warnkit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.warnkit import AlertingLibrary as AlertingLibrary
from .._native.warnkit import SimpleAlerter as SimpleAlerter
from .._native.warnkit import check_dwell_time_alert as check_dwell_time_alert
from .._native.warnkit import check_threshold_alert as check_threshold_alert
from .._native.warnkit import check_zone_occupancy_alert as check_zone_occupancy_alert
from .._native.warnkit import trigger_alerts as trigger_alerts
