import copy

import pytest

from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker
from orvane_analytics.post_processing.advanced_tracker import TrackerConfig as IndexConfig
from orvane_analytics.post_processing.advanced_tracker.config import TrackerConfig


def det(x, y, conf=0.9, **extra):
    d = {"category": "person", "confidence": conf,
         "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 40, "ymax": y + 80}}
    d.update(extra)
    return d


def test_config_module_and_package_share_the_class():
    assert TrackerConfig is IndexConfig


@pytest.mark.parametrize("t, texts", [(0.3, ("0.3", "0.15", "0.3")),
                                      (0.6, ("0.6", "0.3", "0.6")),
                                      (0.05, ("0.05", "0.05", "0.05")),
                                      (1, ("1.0", "0.5", "1.0"))])
def test_named_thresholds_read_back_as_reals(t, texts):
    cfg = TrackerConfig(track_high_thresh=float(t), track_low_thresh=max(0.05, t * 0.5),
                        new_track_thresh=float(t))
    got = (cfg.track_high_thresh, cfg.track_low_thresh, cfg.new_track_thresh)
    assert all(type(v) is float for v in got)
    assert tuple(str(v) for v in got) == texts


def test_default_config():
    cfg = TrackerConfig()
    assert (cfg.track_high_thresh, cfg.track_low_thresh, cfg.new_track_thresh) == (0.3, 0.1, 0.5)
    assert cfg.track_buffer == 60 and cfg.fuse_score is True
    assert (cfg.confirm_score, cfg.occluded_track_thresh, cfg.lost_margin) == (1.2, 0.3, 0.02)
    assert repr(cfg).startswith("TrackerConfig(track_high_thresh=0.3, track_low_thresh=0.1, ")


def test_update_returns_new_maps_with_track_ids_and_keeps_input():
    tracker = AdvancedTracker(TrackerConfig())
    frame = [det(10, 10, masks=[[1, 2]], frame_id="7"),
             {"category": "car", "confidence": 0.8, "bbox": (200, 10, 260, 50)},
             {"category": "car", "confidence": 0.8, "bbox": None}]
    before = copy.deepcopy(frame)
    out = tracker.update(frame)
    assert frame == before  # the caller's maps are untouched
    assert [d["track_id"] for d in out] == [1, 2, None]
    for src, got in zip(frame, out):
        assert got is not src
        assert list(got) == list(src) + ["track_id"]
        assert all(got[k] == src[k] and type(got[k]) is type(src[k]) for k in src)
    out = tracker.update([{"category": "car", "confidence": 0.8, "bbox": (203, 10, 263, 50)},
                          det(14, 10)])
    assert [d["track_id"] for d in out] == [2, 1]


def test_identities_hold_over_a_sequence_and_reset_restarts_them():
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.3, track_low_thresh=0.15,
                                            new_track_thresh=0.3))
    for f in range(20):
        frame = [det(10 + 5 * f, 10), det(300 - 5 * f, 40, conf=0.5)]
        if f == 8:
            frame = []  # a frame without detections
        ids = [d["track_id"] for d in tracker.update(frame)]
        assert ids == ([] if f == 8 else [1, 2])
    tracker.reset()
    assert [d["track_id"] for d in tracker.update([det(500, 500)])] == [1]


@pytest.mark.parametrize("call, kind, text", [
    (lambda t: t.update({"a": 1}), TypeError, "detections must be a list of detection maps, got dict"),
    (lambda t: t.update(["x"]), TypeError, "detection 0 is not a dict: got str 'x'; a detection is a dict such as "),
    (lambda t: t.update([{"confidence": "high", "bbox": [0, 0, 1, 1]}]), TypeError,
     "detection confidence must be a number, got str"),
])
def test_bad_input_raises_with_a_readable_message(call, kind, text):
    tracker = AdvancedTracker(TrackerConfig())
    with pytest.raises(kind) as err:
        call(tracker)
    assert str(err.value).startswith(text)  # the message, or its start


def test_bad_construction():
    with pytest.raises(TypeError):
        AdvancedTracker()
    with pytest.raises(TypeError):
        AdvancedTracker({"track_high_thresh": 0.5})
    with pytest.raises(ValueError, match="track_buffer must be 0 or more, got -1"):
        TrackerConfig(track_buffer=-1)
    with pytest.raises(ValueError, match="track_high_thresh must be a finite number, got nan"):
        AdvancedTracker(TrackerConfig(track_high_thresh=float("nan")))
    with pytest.raises(ValueError, match="lost_margin must be 0 or more, got -0.5"):
        TrackerConfig(lost_margin=-0.5)
