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
@pytest.mark.parametrize("case", CASES)
def test_untracked_detections_without_tracking_are_counted_now(case):
    uc = case()
    config = uc.create_default_config(enable_tracking=False, zone_config={"zones": ZONES})
    stats = run(uc, [[person(20), person(300)]] * 2, config)
    assert counts(stats["current_counts"]) == {"person": 2}
    assert "People Detected" in stats["human_text"] and ": 2" in stats["human_text"]
    assert {z: c["current"] for z, c in uc.get_all_zone_counts().items()} in ({}, {"a": 1, "b": 1})


def walk(frame):
    """One person walks from zone a into zone b; the caller's id switches from 1 to 2 on the way."""
    return [person(160 + 10 * frame, 1 if frame < 3 else 2)]


@pytest.mark.parametrize("case", CASES)
def test_every_total_counts_the_merged_identities(case):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    stats = run(uc, [walk(f) for f in range(6)], config)
    # One person, once in each zone visited and once in the category total.
    assert uc.get_total_count() == 1
    assert uc.get_all_zone_counts() == {"a": {"current": 0, "total": 1}, "b": {"current": 1, "total": 1}}
    assert counts(stats["total_counts"]) == {"person": 1}
    assert counts(stats["current_counts"]) == {"person": 1}
    assert uc.get_track_ids_info()["total_unique_track_ids"] == 1
    if case is IntrusionUseCase:
        assert uc.get_global_unique_person_count() == 1
    if case is not ProximityUseCase:
        assert "Total unique people in the scene: 1" in stats["human_text"]


def crossing(frame):
    """Track 1 stands at x 20 for frames 0-2 and is lost; at frame 4 two new ids appear on its last box."""
    if frame < 3:
        return [person(20, 1), person(300, 5)]
    if frame == 3:
        return [person(300, 5)]
    return [person(22, 7), person(18, 8, y=102), person(300, 5)]


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("frames", [crossing, walk], ids=["crossing", "walk"])
def test_the_order_of_a_frame_changes_nothing(case, frames):
    results = []
    for order in (lambda dets: dets, lambda dets: dets[::-1]):
        uc = case()
        config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
        stats = run(uc, [order(frames(f)) for f in range(6)], config)
        ids = sorted(d["track_id"] for d in uc.process(order(frames(5)), config, stream_info=video(6))
                     .data["agg_summary"]["6"]["tracking_stats"]["detections"] if "track_id" in d)
        results.append((uc.get_total_count(), uc.get_all_zone_counts(), counts(stats["total_counts"]),
                        sorted(uc.get_track_ids_info()["current_frame_track_ids"]), ids))
    assert results[0] == results[1]


@pytest.mark.parametrize("case", CASES)
def test_a_batch_counts_as_its_frames_one_by_one(case):
    # Track 1 leaves; 25 s later (frame 250 at 10 fps, past every merge window) id 2 appears where it was.
    frames = {f: [person(20, 1)] for f in range(3)}
    frames.update({f: [person(20, 2)] for f in range(250, 253)})
    config = case().create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    one_by_one = case()
    for f, dets in frames.items():
        assert one_by_one.process(dets, config, stream_info=video(f)).is_success()
    batch = case()
    info = {"input_settings": {"start_frame": 0, "end_frame": 252, "original_fps": 10}}
    assert batch.process({str(f): dets for f, dets in frames.items()}, config, stream_info=info).is_success()
    assert one_by_one.get_total_count() == batch.get_total_count() == 2
    assert one_by_one.get_all_zone_counts() == batch.get_all_zone_counts()
