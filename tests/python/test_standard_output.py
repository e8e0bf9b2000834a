"""The use cases that print: with the host's standard output off (sys.stdout is None, where the
host's own print writes nothing), a call prints nothing and still succeeds; on, it prints."""
import io
import sys

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.usecases import (CropWeedDetectionConfig, CropWeedDetectionUseCase,
                                                       WarehouseObjectConfig, WarehouseObjectUseCase,
                                                       WaterBodyConfig, WaterBodyUseCase)


def det(x, category, confidence=0.9, track_id=None):
    d = {"category": category, "confidence": confidence, "bounding_box": [x, 0, x + 10, 10]}
    if track_id is not None:
        d["track_id"] = track_id
    return d


def people_counting():
    config = {"usecase": "headtally", "category": "general",
              "zone_config": {"zones": {"door": [[0, 0], [100, 0], [100, 100], [0, 100]]}},
              "alert_config": {"occupancy_thresholds": {"door": 1}}}
    return pp.PostProcessor().process([det(5, "person", track_id=1)], config, stream_key="s")


CALLS = {
    "people counting": (people_counting, "ZONEEE door "),
    "crop and weed": (lambda: CropWeedDetectionUseCase().process(
        [det(0, "Maize")], CropWeedDetectionConfig(index_to_category={}, enable_smoothing=False)),
        "Detections after confidence filtering: "),
    "water body": (lambda: WaterBodyUseCase().process([det(0, "water")], WaterBodyConfig()), "{"),
    "warehouse": (lambda: WarehouseObjectUseCase().process([det(0, "box")], WarehouseObjectConfig()), "["),
}


@pytest.mark.parametrize("name", CALLS)
def test_prints_follow_the_hosts_standard_output(name):
    call, first = CALLS[name]
    saved = sys.stdout
    try:
        sys.stdout = None
        assert call().is_success()
        sys.stdout = captured = io.StringIO()
        assert call().is_success()
    finally:
        sys.stdout = saved
    assert captured.getvalue().startswith(first)
