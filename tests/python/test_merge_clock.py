"""Identity merges measure their time window on the stream's clock: the same frames give the same
identities however fast they are processed."""
import cv2
import numpy as np
import pytest

from orvane_analytics.post_processing.core.config import IntrusionConfig
from orvane_analytics.post_processing.usecases import (
    FlareAnalysisConfig,
    FlareAnalysisUseCase,
    IntrusionUseCase,
    LeakDetectionConfig,
    LeakDetectionUseCase,
    PeopleCountingUseCase,
    PPEComplianceConfig,
    PPEComplianceUseCase,
    ProximityUseCase,
)

SPOT = {"xmin": 10, "ymin": 10, "xmax": 60, "ymax": 90}      # where the object vanishes and comes back
ANCHOR = {"xmin": 120, "ymin": 10, "xmax": 180, "ymax": 90}  # always there, so no call is empty
GAP = 150  # frames without the object: longer than the tracker keeps a lost track


def _image():
    ok, buf = cv2.imencode(".png", np.full((100, 200, 3), 128, np.uint8))
    assert ok
    return buf.tobytes()


def _people(make):
    def frame(index, present):
        """Raw track 1 before the gap, 2 after it, at the same spot; track 9 stands apart."""
        dets = [{"category": "person", "confidence": 0.9, "track_id": 9, "bounding_box": ANCHOR}]
        if present:
            dets.append({"category": "person", "confidence": 0.9, "track_id": 1 if index < GAP else 2,
                         "bounding_box": SPOT})
        return dets

    def run(uc, dets, info):
        return uc.process(dets, make(uc), stream_info=info)
    return frame, run, lambda uc: uc.get_total_count() - 1


def _tracked(category, anchor_category, run, count):
    """Use cases that track raw detections themselves: a new raw id after the gap."""
    def frame(index, present):
        dets = [{"category": anchor_category, "confidence": 0.9, "bounding_box": ANCHOR}]
        if present:
            dets.append({"category": category, "confidence": 0.9, "bounding_box": SPOT})
        return dets
    return frame, run, count


IMAGE = _image()

CASES = {
    "people counting": (PeopleCountingUseCase, *_people(lambda uc: uc.create_default_config())),
    "intrusion": (IntrusionUseCase, *_people(lambda uc: IntrusionConfig(
        category="security", usecase="zonebreach", person_categories=["person"],
        zone_config={"zones": {"gate": [[0, 0], [300, 0], [300, 300], [0, 300]]}}))),
    "proximity": (ProximityUseCase, *_people(lambda uc: uc.create_default_config())),
    "detection family": (LeakDetectionUseCase, *_tracked(
        0, 0, lambda uc, d, info: uc.process(d, LeakDetectionConfig(enable_smoothing=False), stream_info=info),
        lambda uc: uc.get_total_counts()["leak"] - 1)),
    "ppe": (PPEComplianceUseCase, *_tracked(
        "NO-Hardhat", "NO-Mask",
        lambda uc, d, info: uc.process(d, PPEComplianceConfig(usecase="gearcheck_detection", category="ppe",
                                                              enable_smoothing=False), None, info),
        lambda uc: uc.get_total_violation_counts()["NO-Hardhat"])),
    "flare": (FlareAnalysisUseCase, *_tracked(
        0, 1, lambda uc, d, info: uc.process(d, FlareAnalysisConfig(enable_smoothing=False), IMAGE, None, info),
        lambda uc: uc.get_total_counts()["BadFlare"])),
}


def frames():
    """(frame number, object present): five frames, the gap, five frames."""
    return [(i, i < 5 or i >= 5 + GAP) for i in range(10 + GAP)]


@pytest.mark.parametrize("pace", [0.0, 100.0], ids=["as fast as possible", "slow"])
@pytest.mark.parametrize("fps, identities", [(1000.0, 1), (1.0, 2)], ids=["gap within window", "gap beyond window"])
@pytest.mark.parametrize("case", list(CASES))
def test_window_on_the_video_clock(fixed_clock, case, fps, identities, pace):
    make, frame, run, count = CASES[case]
    uc = make()
    for index, present in frames():
        info = {"input_settings": {"start_frame": index, "end_frame": index, "original_fps": fps}}
        result = run(uc, frame(index, present), info)
        assert result.is_success(), result.error_message
        fixed_clock.advance(pace)
    assert count(uc) == identities


@pytest.mark.parametrize("seconds_apart, identities", [(3, 1), (60, 2)])
def test_window_on_the_stream_time(fixed_clock, seconds_apart, identities):
    uc = PeopleCountingUseCase()
    config = uc.create_default_config()
    for raw, second in [(1, 0), (2, seconds_apart)]:
        info = {"input_settings": {"start_frame": "na",
                                   "stream_info": {"stream_time": f"2025-03-07-10:00:{second:02d}.000000 UTC"}}}
        uc.process([{"category": "person", "confidence": 0.9, "track_id": raw, "bounding_box": SPOT}], config,
                   stream_info=info)
        fixed_clock.advance(60.0 - seconds_apart)  # the wall clock says the opposite
    assert uc.get_total_count() == identities


@pytest.mark.parametrize("info", [None, {"input_settings": {"start_frame": "na"}}], ids=["none", "live, no time"])
@pytest.mark.parametrize("pace, identities", [(3.0, 1), (60.0, 2)])
def test_without_a_stream_clock_the_wall_clock_decides(fixed_clock, info, pace, identities):
    uc = PeopleCountingUseCase()
    config = uc.create_default_config()
    for raw in (1, 2):
        uc.process([{"category": "person", "confidence": 0.9, "track_id": raw, "bounding_box": SPOT}], config,
                   stream_info=info)
        fixed_clock.advance(pace)
    assert uc.get_total_count() == identities


def test_a_restarted_video_clock_opens_no_old_track(fixed_clock):
    uc = PeopleCountingUseCase()
    config = uc.create_default_config()
    for raw, index in [(1, 2000), (2, 0)]:  # the same instance fed a second video from its start
        info = {"input_settings": {"start_frame": index, "end_frame": index, "original_fps": 1}}
        uc.process([{"category": "person", "confidence": 0.9, "track_id": raw, "bounding_box": SPOT}], config,
                   stream_info=info)
    assert uc.get_total_count() == 2
