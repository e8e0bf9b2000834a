"""People counting, intrusion and proximity: identities and the counts made from them."""
import pytest

from orvane_analytics.post_processing.core.base import ProcessingStatus
from orvane_analytics.post_processing.usecases import IntrusionUseCase, PeopleCountingUseCase, ProximityUseCase

CASES = [PeopleCountingUseCase, IntrusionUseCase, ProximityUseCase]
ZONES = {"a": [[0, 0], [200, 0], [200, 300], [0, 300]], "b": [[200, 0], [400, 0], [400, 300], [200, 300]]}


def person(x, track_id=None, category="person", y=100):
    d = {"category": category, "confidence": 0.9, "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 40, "ymax": y + 100}}
    if track_id is not None:
        d["track_id"] = track_id
    return d


def video(frame, fps=10):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": fps}}


def run(uc, frames, config):
    """Each frame on its own call; the tracking statistics of the last."""
    stats = None
    for i, dets in enumerate(frames):
        result = uc.process(dets, config, stream_info=video(i))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        stats = result.data["agg_summary"][str(i)]["tracking_stats"]
    return stats


def counts(records):
    return {r["category"]: r["count"] for r in records}


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("zones", [False, True])
def test_untracked_detections_get_identities_when_tracking(case, zones):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, **({"zone_config": {"zones": ZONES}} if zones else {}))
    # One walks through zone a, one stands in zone b; the detector gives no identities.
    stats = run(uc, [[person(20 + 5 * f), person(300)] for f in range(5)], config)
    assert uc.get_total_count() == 2
    assert counts(stats["total_counts"])["person"] == 2
    assert counts(stats["current_counts"])["person"] == 2
    if case is not ProximityUseCase:
        assert "Total unique people" in stats["human_text"]
    if zones:
        assert uc.get_all_zone_counts() == {"a": {"current": 1, "total": 1}, "b": {"current": 1, "total": 1}}
