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


class Detections(list):
    """A list subclass: the tracker converts it whole instead of reading the dicts in place."""


WEIRD_BOXES = [
    {"xmin": 3, "ymin": 4.5, "xmax": True, "ymax": 90},  # integers, a boolean, inverted corners
    {"x1": 10.0, "y1": 10.0, "x2": 50.0, "y2": 90.0, "xmin": 1},  # point keys win over a partial corner set
    {"x": 10, "y": 10, "width": 40, "height": 80},
    {"a": 10, "b": 10, "c": 50, "d": 90},  # read by position
    {"xmin": 10, "ymin": 10, "xmax": "50", "ymax": 90},  # a coordinate that is not a number
    {"xmin": 10, "ymin": 10, "xmax": float("inf"), "ymax": 90},
    (10, 10, 50, 90, 0.9), [10, 10, 50], [], {}, None, 0, "box",
]


def frames_of_every_form(f):
    """One frame holding each box and confidence form the tracker reads, moving with f."""
    out = [{"bbox": box, "confidence": 0.9, "n": i} for i, box in enumerate(WEIRD_BOXES)]
    out += [det(200 + 3 * f, 10, conf=None), det(300 + 3 * f, 10, conf=1), det(400 + 3 * f, 10, conf=True),
            det(500, 10, conf=float("nan")),
            {"bounding_box": None, "bbox": [600, 10, 640, 90]},  # a null bounding_box hides bbox
            {"bbox": [700 + 2 * f, 10, 740 + 2 * f, 90], "extra": {"deep": [[{"é": (1, None)}]], 7: 2.5, None: False}},
            {"bounding_box": [800 - f, 10, 840 - f, 90]}]  # no confidence: taken as certain
    return copy.deepcopy(out)


def test_dicts_read_in_place_give_what_converting_them_gives():
    direct, converted = AdvancedTracker(TrackerConfig()), AdvancedTracker(TrackerConfig())
    for f in range(6):
        frame = frames_of_every_form(f)
        before = copy.deepcopy(frame)
        got, want = direct.update(frame), converted.update(Detections(copy.deepcopy(frame)))
        assert repr(got) == repr(want)
        assert all(g is not d for g, d in zip(got, frame))
        assert repr(frame) == repr(before)  # the caller's dicts are untouched
        got[0]["bbox"]["xmin"] = -1  # the answer shares no container with the input
        assert frame[0]["bbox"]["xmin"] == 3
    assert {d["track_id"] for d in got} > {None}
    as_tuple = AdvancedTracker(TrackerConfig()).update(tuple(frames_of_every_form(0)))
    assert repr(as_tuple) == repr(AdvancedTracker(TrackerConfig()).update(frames_of_every_form(0)))


def self_holding():
    d = {"confidence": 0.9, "bbox": [0, 0, 10, 10]}
    d["self"] = d
    return d


def deep(n):
    v = [0, 0, 10, 10]
    for _ in range(n):
        v = {"in": v}
    return {"bbox": [0, 0, 10, 10], "deep": v}


@pytest.mark.parametrize("make", [
    lambda: [{"confidence": "high", "bbox": [0, 0, 1, 1]}],
    lambda: [{"confidence": [0.5], "bbox": [0, 0, 1, 1]}],
    lambda: [det(0, 0), "x"],
    lambda: [det(0, 0), [0, 0, 10, 10, 0.9, 1]],
    lambda: [det(0, 0, size=2 ** 70)],
    lambda: [det(0, 0, ids={2 ** 64: 1})],
    lambda: [det(0, 0, name="\ud800")],
    lambda: [self_holding()],
    lambda: [deep(100000)],
], ids=["text-confidence", "list-confidence", "text-detection", "row-detection", "big-int", "big-int-key",
        "surrogate", "self-holding", "too-deep"])
def test_bad_dicts_raise_what_converting_them_raises(make):
    errors = []
    for wrap in (list, Detections):
        tracker = AdvancedTracker(TrackerConfig())
        with pytest.raises(Exception) as err:
            tracker.update(wrap(make()))
        errors.append((type(err.value), str(err.value)))
        assert [d["track_id"] for d in tracker.update([det(0, 0)])] == [1]  # nothing was tracked before
    assert errors[0] == errors[1]
