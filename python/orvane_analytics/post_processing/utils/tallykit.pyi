# Type stubs of orvane_analytics.post_processing.utils.tallykit, written by scripts/gen_stubs.py from the built package.
from typing import Any
from .._native.tallykit import CountingLibrary as CountingLibrary
from .._native.tallykit import calculate_bbox_fingerprint as calculate_bbox_fingerprint
from .._native.tallykit import calculate_bbox_overlap as calculate_bbox_overlap
from .._native.tallykit import clean_expired_tracks as clean_expired_tracks
