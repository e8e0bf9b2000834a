import logging

import cv2
import numpy as np
import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig
from orvane_analytics.post_processing.usecases import ColorDetectionConfig, ColorDetectionUseCase
from orvane_analytics.post_processing.usecases.huescan import ColorDetectionUseCase as FromModule

from colour_clips import BLUE_BGR, LEFT, RED_BGR, RIGHT, make_clip

LOGGER = "orvane_analytics.post_processing.usecases.huescan"
GREEN_BGR = (0, 255, 0)


def still(kind=".png", size=(64, 48)):
    """Left half red, right half blue, encoded as image bytes."""
    w, h = size
    img = np.zeros((h, w, 3), np.uint8)
    img[:, : w // 2] = RED_BGR
    img[:, w // 2:] = BLUE_BGR
    ok, buf = cv2.imencode(kind, img)
    assert ok
    return buf.tobytes()


def cfg(**kw):
    kw.setdefault("usecase", "huescan")
    kw.setdefault("category", "visual_appearance")
    return ColorDetectionConfig(**kw)


def det(box, category="car", conf=0.9, **extra):
    return {"category": category, "confidence": conf, "bounding_box": box, **extra}


def entry(result):
    (value,) = result.data["agg_summary"].values()
    return value


@pytest.fixture
def tmpdir_env(tmp_path, monkeypatch):
    d = tmp_path / "tmp"
    d.mkdir()
    monkeypatch.setenv("TMPDIR", str(d))
    return d


# ---------------------------------------------------------------- configuration and state

@pytest.mark.parametrize("fields, messages", [
    ({}, []),
    ({"confidence_threshold": 0.0, "top_k_colors": 1, "frame_skip": 1, "smoothing_cooldown_frames": 0}, []),
    ({"confidence_threshold": 1.0}, []),
    ({"top_k_colors": 0}, ["top_k_colors must be positive"]),
    ({"frame_skip": 0}, ["frame_skip must be positive"]),
    ({"bbox_format": "AUTO"}, ["bbox_format must be one of: auto, xmin_ymin_xmax_ymax, x_y_width_height"]),
    ({"smoothing_window_size": 0}, ["smoothing_window_size must be positive"]),
    ({"smoothing_cooldown_frames": -1}, ["smoothing_cooldown_frames cannot be negative"]),
    ({"smoothing_confidence_range_factor": 0.0}, ["smoothing_confidence_range_factor must be positive"]),
    ({"confidence_threshold": 1.01, "top_k_colors": 0, "smoothing_confidence_range_factor": 0.0},
     ["confidence_threshold must be between 0 and 1", "top_k_colors must be positive",
      "smoothing_confidence_range_factor must be positive"]),
])
def test_validate_messages_follow_the_base(fields, messages):
    # The base's own range message for the threshold comes first.
    own = [m for m in cfg(**fields).validate() if "0.0 and 1.0" not in m]
    assert own == messages


def test_config_defaults_schema_and_default_config():
    a, b = ColorDetectionConfig(), ColorDetectionConfig()
    assert a.target_categories == ["car", "bicycle", "bus", "garbagevan", "truck", "motorbike", "van"]
    assert len(a.usecase_categories) == 19 and a.index_to_category[9] == "minivan" and len(a.index_to_category) == 21
    a.target_categories.append("x")
    assert len(b.target_categories) == 7
    with pytest.raises(TypeError):
        ColorDetectionConfig(no_such_field=1)

    uc = ColorDetectionUseCase()
    d = uc.create_default_config()
    assert (d.category, d.usecase, d.index_to_category, d.fps, d.time_window_minutes) == (
        "visual_appearance", "huescan", None, None, 60)
    assert d.target_categories[:3] == ["person", "people", "car"] and len(d.target_categories) == 12
    o = uc.create_default_config(top_k_colors=5, fps=25.0, usecase="other")
    assert (o.top_k_colors, o.fps, o.usecase, o.frame_skip) == (5, 25.0, "other", 1)

    s = uc.get_config_schema()
    assert list(s) == ["type", "properties", "required", "additionalProperties"]
    assert list(s["properties"]) == ["confidence_threshold", "top_k_colors", "frame_skip", "target_categories",
                                     "fps", "bbox_format", "index_to_category", "alert_config"]
    assert s["properties"]["fps"] == {"type": ["number", "null"], "minimum": 1.0, "default": None}
    assert s["required"] == ["confidence_threshold", "top_k_colors"] and s["additionalProperties"] is False
    assert ColorDetectionUseCase.CATEGORY_DISPLAY["three wheelers -CNG-"] == "Three Wheelers (CNG)"
    assert list(uc.CATEGORY_DISPLAY) == ColorDetectionConfig().usecase_categories
    assert FromModule is ColorDetectionUseCase


def test_instance_identity_and_resets(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    uc = ColorDetectionUseCase()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("huescan", "visual_appearance", "huescan", "1.3")
    assert (uc.current_incident_end_timestamp, uc._track_merge_iou_threshold, uc._track_merge_time_window) == (
        "N/A", 0.05, 7.0)
    assert uc.tracker is None
    uc.reset_tracker()
    assert caplog.records == []
    uc.reset_all_tracking()
    assert [r.getMessage() for r in caplog.records] == ["Color tracking state reset", "All color tracking state reset"]

    uc.process([det(LEFT)], cfg(), still())
    uc.process([det(LEFT)], cfg(), still())
    lines = [r.getMessage() for r in caplog.records]
    assert lines.count("Initialized AdvancedTracker for color detection tracking") == 1
    assert lines.count("Processing color detection with format: detection") == 2
    assert uc.tracker is not None and uc.color_det_dict and uc.get_total_color_counts() == {"red": 1}
    caplog.clear()
    uc.reset_all_tracking()
    assert [r.getMessage() for r in caplog.records] == [
        "AdvancedTracker reset for new tracking session", "Color tracking state reset", "All color tracking state reset"]
    assert uc.tracker is not None and uc._color_total_track_ids == {} and uc._total_frame_counter == 0
    assert uc.color_det_dict and uc.get_total_color_counts() == {}
    assert ColorDetectionUseCase().color_det_dict == {}


# ---------------------------------------------------------------- media recognition

def iso(brand, offset=0):
    return b"\0" * offset + b"\x00\x00\x00\x1cftyp" + brand + b"\0" * 40


@pytest.mark.parametrize("data, video", [
    (bytes.fromhex("000000206674797069736f6d") + b"\0" * 40, True),
    (bytes.fromhex("0000002066747970") + b"mp42" + b"\0" * 40, True),
    (iso(b"isom"), True),
    (iso(b"qt  "), True),
    (b"\0" * 42 + b"ftypmp42" + b"\0" * 10, True),     # "ftyp" at 42, brand beyond the window
    (b"\0" * 47 + b"ftypmp42", False),                # "ftyp" ends past byte 49
    (b"\x1a\x45\xdf\xa3" + b"\0" * 20, True),
    (b"RIFF\0\0\0\0AVI LIST", True),
    (b"RIFF\0\0\0\0WEBPVP8 ", False),                 # a still image in a RIFF container
    (iso(b"heic"), False),
    (iso(b"avif"), False),
    (iso(b"mif1"), False),
    (b"", False),
])
def test_video_signatures(data, video):
    assert ColorDetectionUseCase()._is_video_bytes(data) is video


def test_still_images_are_not_taken_for_video():
    uc = ColorDetectionUseCase()
    for kind in (".png", ".jpg", ".bmp"):
        assert uc._is_video_bytes(still(kind)) is False
    webp = still(".webp")
    assert webp[:4] == b"RIFF" and uc._is_video_bytes(webp) is False
    recs = uc._analyze_colors_in_media([det(LEFT)], webp, cfg())
    assert [r["main_color"] for r in recs] == ["red"]


# ---------------------------------------------------------------- still images

def test_image_records():
    uc = ColorDetectionUseCase()
    data = [
        det(LEFT, conf=0.87654, track_id=4),
        det(RIGHT, category="bus", conf=0.49),                  # below the threshold
        {"bounding_box": RIGHT},                                # no confidence: passes, recorded 0.0
        det(None, bbox=LEFT),                                   # null bounding_box: skipped
        {"bbox": {"x": 36, "y": 4, "width": 24, "height": 40}, "confidence": 0.5, "id": 17},
        det({"xmin": 100, "ymin": 0, "xmax": 200, "ymax": 10}),  # outside the image
        det({"a": 1}),                                          # no layout
    ]
    recs = uc._analyze_colors_in_image(data, still(), cfg())
    assert [list(r) for r in recs][0] == ["frame_id", "timestamp", "category", "confidence", "main_color",
                                         "major_colors", "bbox", "detection_id", "track_id"]
    assert [(r["category"], r["confidence"], r["main_color"], r["detection_id"], r["track_id"]) for r in recs] == [
        ("car", 0.877, "red", "det_0", 4), ("unknown", 0.0, "blue", "det_1", None), ("unknown", 0.5, "blue", 17, None)]
    assert all(r["frame_id"] == "0" and r["timestamp"] == 0.0 for r in recs)
    assert recs[0]["major_colors"] == [("red", "#ff0000", 1.0)] and recs[0]["bbox"] == LEFT
    assert uc._analyze_colors_in_image({"0": [det(RIGHT)], "1": [det(LEFT)]}, still(), cfg())[0]["main_color"] == "blue"
    assert uc._analyze_colors_in_image({"1": [det(LEFT)]}, still(), cfg()) == []
    assert uc._analyze_colors_in_image("x", still(), cfg()) == []
    assert uc._analyze_colors_in_image([det(LEFT)], still(), cfg(bbox_format="x_y")) == []
    with pytest.raises(KeyError):
        uc._analyze_colors_in_image([det(LEFT)], still(), cfg(bbox_format="x_y_width_height"))
    with pytest.raises(RuntimeError, match="^Failed to decode image from bytes$"):
        uc._analyze_colors_in_image([det(LEFT)], b"not an image", cfg())
    with pytest.raises(TypeError):
        uc._analyze_colors_in_image([det(LEFT)], "text", cfg())


def test_crop_clamps_and_truncates():
    uc = ColorDetectionUseCase()
    img = np.zeros((48, 64, 3), np.uint8)
    img[:, :16] = GREEN_BGR
    buf = cv2.imencode(".png", img)[1].tobytes()
    wide = {"xmin": -20, "ymin": 5, "xmax": 100000, "ymax": 50}
    (r,) = uc._analyze_colors_in_image([det(wide)], buf, cfg(top_k_colors=2))
    shares = {name: share for name, _, share in r["major_colors"]}
    assert shares == pytest.approx({"lime": 0.25, "black": 0.75})
    # x 10.6 + width 5.6 spans columns 10..15 (right edge 16): all lime.
    (r,) = uc._analyze_colors_in_image([det({"x": 10.6, "y": 0, "width": 5.6, "height": 4})], buf, cfg())
    assert r["major_colors"] == [("lime", "#00ff00", 1.0)]


# ---------------------------------------------------------------- video

def test_video_frames_keys_and_times(tmp_path, tmpdir_env):
    uc = ColorDetectionUseCase()
    video = make_clip(tmp_path / "clip.avi", frames=10, fps=10.0)
    data = [{"category": "car", "bounding_box": LEFT}, {"category": "bus", "bbox": RIGHT}]
    recs = uc._analyze_colors_in_media(data, video, cfg(frame_skip=3))
    assert [(r["frame_id"], r["timestamp"], r["main_color"], r["detection_id"]) for r in recs][:4] == [
        ("0", 0.0, "red", "det_0"), ("0", 0.0, "blue", "det_1"), ("3", 0.3, "red", "det_2"), ("3", 0.3, "blue", "det_3")]
    assert [r["frame_id"] for r in recs[::2]] == ["0", "3", "6", "9"]
    recs = uc._analyze_colors_in_video({"2": [det(LEFT)], "5": None, "7": []}, video, cfg(fps=4.0))
    assert [(r["frame_id"], r["timestamp"]) for r in recs] == [("2", 0.5)]
    assert uc._analyze_colors_in_video({0: [det(LEFT)]}, video, cfg()) == []
    assert list(tmpdir_env.iterdir()) == []


def test_video_failures_leave_no_file(tmp_path, tmpdir_env):
    uc = ColorDetectionUseCase()
    with pytest.raises(RuntimeError, match="^Failed to open video file$"):
        uc._analyze_colors_in_video([det(LEFT)], b"RIFF\0\0\0\0AVI garbage", cfg())
    video = make_clip(tmp_path / "clip.avi", frames=3)
    with pytest.raises(KeyError):
        uc._analyze_colors_in_video([det(LEFT)], video, cfg(bbox_format="x_y_width_height"))
    with pytest.raises(TypeError):
        uc._analyze_colors_in_video({"0": "bad"}, video, cfg())
    assert list(tmpdir_env.iterdir()) == []


def test_frame_lookup():
    uc = ColorDetectionUseCase()
    assert uc._get_frame_detections({"3": None}, "3") is None
    assert uc._get_frame_detections([1], "9") == [1] and uc._get_frame_detections(5, "0") == []
    with pytest.raises(TypeError):
        uc._get_frame_detections({}, 0)


def test_video_with_zero_rate_and_skip(tmp_path):
    video = make_clip(tmp_path / "clip.avi", frames=3, fps=10.0)
    recs = ColorDetectionUseCase()._analyze_colors_in_video([det(LEFT)], video, cfg(fps=0.0, frame_skip=0))
    assert [(r["frame_id"], r["timestamp"]) for r in recs] == [("0", 0.0), ("1", 0.1), ("2", 0.2)]


# ---------------------------------------------------------------- colour track store

def rec(track, colour, share, category="car", **extra):
    return {"category": category, "main_color": colour, "track_id": track,
            "major_colors": [(colour, "#000000", share)] if share is not None else [], **extra}


def test_colour_per_track_follows_the_best_share():
    uc = ColorDetectionUseCase()
    uc._update_color_tracking_state_from_analysis([rec(7, "red", 0.4), rec(7, "blue", 0.6), rec(7, "red", 0.5)])
    assert uc.color_det_dict == {7: ["blue", 0.6]}
    assert uc._color_total_track_ids == {"car:red": set(), "car:blue": {7}}
    assert uc._color_current_frame_track_ids == {"car:red": {7}, "car:blue": {7}}
    assert list(uc.get_total_color_counts().items()) == [("red", 0), ("blue", 1)]
    assert uc.get_total_category_counts() == {"car": 1}

    uc._update_color_tracking_state_from_analysis([rec(8, "red", 0.5), rec(8, "blue", 0.5), rec(9, None, 0.9),
                                                    rec(None, "red", 0.9, detection_id="det_4"),
                                                    rec(None, "red", 0.9, category="")])
    # Only identities count: a record without a track id is not stored under its list position.
    assert uc.color_det_dict[8] == ["red", 0.5] and 9 not in uc.color_det_dict and "det_4" not in uc.color_det_dict
    uc._update_color_tracking_state_from_analysis([rec(3, "green", None, confidence="0.9")])
    assert uc.color_det_dict[3] == ["green", 0.9]
    with pytest.raises((TypeError, ValueError)):
        uc._update_color_tracking_state_from_analysis([rec(None, "", None, confidence=None, category="")])
    with pytest.raises(TypeError):
        uc._update_color_tracking_state_from_analysis(None)

    uc.reset_color_tracking()
    uc._update_color_tracking_state_from_analysis([rec(7, "blue", 0.6)])
    assert uc._color_current_frame_track_ids == {"car:blue": {7}} and uc.get_total_color_counts() == {}


def test_plain_update_and_split_keys():
    uc = ColorDetectionUseCase()
    uc._update_color_tracking_state([rec(5, "red", 1), rec(5, "blue", 1), rec(6, None, 1), rec(1, "red", 1, "a:b")])
    assert uc._color_total_track_ids == {"car:red": {5}, "car:blue": {5}, "car": {6}, "a:b:red": {1}}
    assert uc.get_total_color_counts() == {"red": 1, "blue": 1, "b:red": 1}
    assert uc.get_total_category_counts() == {"car": 2, "a": 1}


# ---------------------------------------------------------------- overlap, identity, masks

def corners(x1, y1, x2, y2):
    return {"xmin": x1, "ymin": y1, "xmax": x2, "ymax": y2}


def test_overlap_forms():
    iou, uc = ColorDetectionUseCase._iou, ColorDetectionUseCase()
    assert iou(corners(0, 0, 10, 10), corners(10, 0, 20, 10)) == 0.0
    assert iou(corners(0, 0, 10, 10), corners(0, 0, 10, 10)) == 1.0
    assert iou({"x": 0, "y": 0, "width": 10, "height": 10}, {"x": 5, "y": 0, "width": 10, "height": 10}) == 50 / 150
    with pytest.raises(KeyError):
        iou(corners(0, 0, 1, 1), {"x": 0, "y": 0, "width": 1, "height": 1})
    assert uc._compute_iou([10, 10, 0, 0], corners(0, 0, 10, 10)) == 1.0
    assert uc._compute_iou([1, 2, 3], corners(0, 0, 1, 1)) == 0.0 and uc._compute_iou(None, "x") == 0.0
    assert uc._compute_iou([0, 0, 10, 10, 99], [0, 0, 10, 10]) == 1.0
    # x/y/width/height means the corners (x, y) and (x + width, y + height).
    assert uc._compute_iou({"x": 10, "y": 10, "width": 20, "height": 20}, [10, 10, 30, 30]) == 1.0


def test_deduplicate():
    dd = ColorDetectionUseCase._deduplicate_detections
    a = det(corners(0, 0, 10, 10), conf=0.6)
    b = det(corners(0, 0, 7, 10), conf=0.9)          # IoU 0.7: kept
    c = det(corners(0, 0, 8, 10), conf=0.9)          # IoU 0.8: absorbs a
    bus = det(corners(0, 0, 10, 10), category="bus")
    assert dd([a, b]) == [a, b]
    assert dd([a, c, bus]) == [c, bus]
    assert dd([det(corners(0, 0, 10, 10), conf=0.5), det(corners(0, 0, 9, 10), conf=0.5)])[0]["bounding_box"]["xmax"] == 10
    nb = {"category": "car", "confidence": 1.0}
    assert dd([nb, a]) == [nb, a] and dd([]) == []


def test_canonical_identity(fixed_clock):
    uc = ColorDetectionUseCase()
    box = [0, 0, 20, 10]
    assert uc._merge_or_register_track(5, box) == 5
    fixed_clock.advance(3.0)
    assert uc._merge_or_register_track(9, [0, 0, 10, 10]) == 5
    assert uc._canonical_tracks[5]["raw_ids"] == {5, 9}
    fixed_clock.advance(4.0)                          # exactly 7.0 s old: still a candidate
    assert uc._merge_or_register_track(11, [0, 0, 1, 10]) == 5   # IoU 0.1 against the last box
    fixed_clock.advance(20.0)
    assert uc._merge_or_register_track(12, [0, 0, 1, 10]) == 12
    fixed_clock.advance(60.0)
    assert uc._merge_or_register_track(9, box) == 5
    assert uc._merge_or_register_track(None, box) is None and uc._merge_or_register_track(13, None) == 13
    assert 13 not in uc._track_aliases
    # A box that cannot be read founds nothing.
    assert uc._merge_or_register_track(14, {"w": 1}) == 14 and 14 not in uc._track_aliases
    assert uc._merge_or_register_track(9, "no box") == 5 and uc._canonical_tracks[5]["last_bbox"] == box


def test_mask_reattachment():
    uc = ColorDetectionUseCase()
    am = uc._attach_masks_to_detections
    p = [det([0, 0, 10, 10]), det([0, 0, 10, 10]), det([50, 50, 60, 60], masks="old")]
    raw = [det([0, 0, 10, 10], masks=["m1"], mask="x"), det([0, 0, 10, 9], mask="m2"), det([50, 50, 60, 60])]
    out = am(p, raw)
    assert [d.get("masks") for d in out] == [["m1"], "m2", "old"]
    assert "masks" not in p[0]                        # the caller's maps stay as they were
    assert [d["masks"] for d in am([det([0, 0, 10, 10])], [det([0, 0, 10, 4.5])])] == [["EMPTY"]]
    assert [d["masks"] for d in am([det([0, 0, 10, 10])], [det([0, 0, 10, 5], mask=1)])] == [1]
    assert am([det([0, 0, 1, 1])], []) == [dict(det([0, 0, 1, 1]), masks=[])]
    assert am([{"bbox": [0, 0, 1, 1]}], [det([0, 0, 1, 1])])[0]["masks"] == ["EMPTY"]
    assert am([], [det([0, 0, 1, 1])]) == []
    with pytest.raises(TypeError):
        am(None, [])


# ---------------------------------------------------------------- the pipeline

def test_process_payload_on_a_still_image(fixed_clock):
    uc = ColorDetectionUseCase()
    data = [det(LEFT, conf=0.9), det(RIGHT, category="bus", conf=0.8), det(LEFT, category="person")]
    r = uc.process(data, cfg(target_categories=["truck"]), still(), None,
                   {"input_settings": {"start_frame": 12, "end_frame": 12.0}})
    assert r.is_success() and r.usecase == "huescan" and r.category == "visual_appearance"
    assert list(r.data["agg_summary"]) == ["12"]
    e = entry(r)
    assert list(e) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
    assert e["business_analytics"] == {} and e["alerts"] == []
    assert e["incidents"]["incident_id"] == "huescan_12" and e["incidents"]["severity_level"] == "low"
    text = e["tracking_stats"]["human_text"]
    assert text.split("\n") == [
        "CURRENT FRAME @ 00:00:0.4:", "\t- 1 car and 1 bus detected", "\t- Colors: 1 red, 1 blue", "",
        "TOTAL SINCE 00:00:00:", "\t- Total Detected (by color): 2", "\t- Categories:", "\t\t- car: 1",
        "\t\t- bus: 1", "\t- Colors:", "\t\t- red: 1", "\t\t- blue: 1", "Alerts: None"]
    assert e["tracking_stats"]["total_counts"] == [{"category": "red", "count": 1}, {"category": "blue", "count": 1}]
    assert e["human_text"]["Application Name"] == "huescan" and e["human_text"]["Tracking Statistics:"] == "\t" + text + "\n"
    assert r.context.processing_time is not None and uc._total_frame_counter == 1


@pytest.mark.parametrize("order", [lambda d: d, lambda d: d[::-1]], ids=["arrival", "reversed"])
def test_only_identities_are_counted_in_any_order(order):
    # A red, a blue and a green car arrive one frame after the other; the tracker confirms each a
    # frame after it first appears.
    cars = [((0, 0, 255), (4, 4, 28, 44)), ((255, 0, 0), (36, 4, 60, 44)), (GREEN_BGR, (68, 4, 92, 44))]
    p = pp.PostProcessor()
    for n in range(5):
        img = np.zeros((48, 96, 3), np.uint8)
        data = []
        for colour, (x1, y1, x2, y2) in cars[: n + 1]:
            img[y1:y2, x1:x2] = colour
            data.append(det({"xmin": x1, "ymin": y1, "xmax": x2, "ymax": y2}))
        r = p.process(order(data), cfg(), input_bytes=cv2.imencode(".png", img)[1].tobytes(), stream_key="cars",
                      stream_info={"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 30}})
        assert r.is_success(), r.error_message
    assert sorted((c["category"], c["count"]) for c in entry(r)["tracking_stats"]["total_counts"]) == [
        ("blue", 1), ("lime", 1), ("red", 1)]
    assert "\t- Total Detected (by color): 3\n\t- Categories:\n\t\t- car: 3\n" in entry(r)["tracking_stats"]["human_text"]


@pytest.mark.parametrize("args, message", [
    ((None, None), "Invalid configuration type for color detection"),
    ((cfg(), b""), "input_bytes (video/image) is required for color detection"),
    ((cfg(), None), "input_bytes (video/image) is required for color detection"),
])
def test_input_checks(args, message):
    uc = ColorDetectionUseCase()
    config, media = args
    r = uc.process([det(LEFT)], config if config is not None else pp.PeopleCountingConfig(), media)
    assert not r.is_success() and r.error_message == message and uc._total_frame_counter == 0
    assert (r.context is None) == (config is None)
    r = uc.process([], cfg(), still())
    assert r.error_message == "Detection data is required for color detection"


def test_binding_refuses_wrong_kinds():
    uc = ColorDetectionUseCase()
    with pytest.raises(TypeError):
        uc.process([det(LEFT)], cfg(), "text bytes")
    with pytest.raises(TypeError):
        uc.process([det(LEFT)], cfg(), still(), None, [])
    assert uc._total_frame_counter == 0


def test_failures_become_error_results(caplog):
    uc = ColorDetectionUseCase()
    r = uc.process([det(LEFT)], cfg(), b"not an image")
    assert (r.error_message, r.error_type) == ("Failed to decode image from bytes", "RuntimeError")
    assert uc._total_frame_counter == 1 and r.context.completed
    assert any(m.getMessage() == "Color detection failed: Failed to decode image from bytes" for m in caplog.records)
    r = uc.process([det(LEFT)], cfg(), b"RIFF\0\0\0\0AVI junk")
    assert r.error_message == "Failed to open video file"


def test_frame_numbers_and_untracked_fallback():
    uc = ColorDetectionUseCase()
    for info, key in [(None, "None"), ({}, "None"), ({"input_settings": {"start_frame": 12, "end_frame": 15}}, "None"),
                      ({"input_settings": {"start_frame": "12", "end_frame": "12"}}, "12"),
                      ({"input_settings": {"start_frame": "na", "end_frame": "na"}}, "None")]:
        r = uc.process([det(LEFT)], cfg(), still(), None, info)
        assert r.is_success() and list(r.data["agg_summary"]) == [key], info


def test_target_filter_and_mapping(capsys):
    uc = ColorDetectionUseCase()
    data = [{"category": 2, "confidence": 0.9, "bounding_box": LEFT}, {"category": 0, "confidence": 0.9, "bounding_box": RIGHT}]
    r = uc.process(data, cfg(), still())
    assert entry(r)["tracking_stats"]["current_counts"] == [{"category": "car", "count": 1}]
    out = capsys.readouterr().out
    assert "-------------------COLOR_PROCESSED_DATA-------------------" in out
    assert "--------------------tracking state will be updated after color analysis-------------------" in out
    r = uc.process(data, cfg(target_categories=[]), still())
    assert [c["category"] for c in entry(r)["tracking_stats"]["current_counts"]] == ["car", "ambulance"]
    assert "COLOR_PROCESSED_DATA" not in capsys.readouterr().out


def test_front_end_sends_video_bytes_to_both_keys(tmp_path):
    video = make_clip(tmp_path / "clip.avi", frames=4, fps=10.0)
    data = [det(LEFT), det(RIGHT, category="bus")]
    for key in ("huescan", "video_color_classification"):
        r = pp.PostProcessor().process(data, {"usecase": key, "category": "visual_appearance", "frame_skip": 2},
                                       input_bytes=video)
        assert r.is_success(), r.error_message
        assert entry(r)["tracking_stats"]["human_text"].split("\n")[1] == "\t- 2 car and 2 bus detected"


@pytest.mark.parametrize("form", ["frame-keyed", "flat with frame_id"])
def test_clip_detections_are_measured_on_their_own_frames(tmp_path, form):
    # Two vehicles in three frames of a four-frame clip: six measurements, one red car, one blue bus.
    video = make_clip(tmp_path / "clip.avi", frames=4)
    if form == "frame-keyed":
        data = {str(n): [det(LEFT), det(RIGHT, category="bus")] for n in range(3)}
    else:
        data = [det(box, category=c, frame_id=n) for n in range(3) for box, c in ((LEFT, "car"), (RIGHT, "bus"))]
    r = pp.PostProcessor().process(data, {"usecase": "huescan", "category": "visual_appearance"}, input_bytes=video)
    assert r.is_success(), r.error_message
    stats = entry(r)["tracking_stats"]
    assert stats["current_counts"] == [{"category": "car", "count": 3}, {"category": "bus", "count": 3}]
    assert stats["total_counts"] == [{"category": "red", "count": 1}, {"category": "blue", "count": 1}]


# ---------------------------------------------------------------- reports

def analysis(*pairs):
    return [{"frame_id": "0", "timestamp": 0.0, "category": c, "confidence": 0.9, "main_color": k,
             "major_colors": [], "bbox": {}, "detection_id": f"det_{i}", "track_id": None}
            for i, (c, k) in enumerate(pairs)]


def test_colour_summary():
    uc = ColorDetectionUseCase()
    s = uc._calculate_color_summary(analysis(("car", "red"), ("bus", "blue"), ("car", "green")), cfg())
    assert list(s) == ["total_count", "per_category_count", "detections", "dominant_colors", "color_distribution"]
    assert s["total_count"] == 3 and list(s["color_distribution"]) == ["red", "green", "blue"]
    assert s["dominant_colors"] == {"car": {"color": "red", "count": 1, "percentage": 50.0},
                                    "bus": {"color": "blue", "count": 1, "percentage": 100.0}}
    assert list(s["detections"][0]) == ["bounding_box", "category", "confidence", "track_id", "frame_id", "main_color"]
    for pairs, pct in [([("car", "red")] + [("car", "blue")] * 15, 93.8),
                       ([("car", "a")] * 5 + [("car", "b")] * 4 + [("car", "c")] * 4 + [("car", "d")] * 3, 31.2),
                       ([("car", "red")] * 2 + [("car", "blue")], 66.7)]:
        assert uc._calculate_color_summary(analysis(*pairs), cfg())["dominant_colors"]["car"]["percentage"] == pct
    empty = uc._calculate_color_summary([], cfg())
    assert empty == {"total_count": 0, "per_category_count": {}, "detections": [], "dominant_colors": {},
                     "color_distribution": {}}
    with pytest.raises(KeyError):
        uc._calculate_color_summary([{"category": "car"}], cfg())


def test_alerts_and_trend():
    uc = ColorDetectionUseCase()
    s = {"total_count": 11, "per_category_count": {"car": 2, "All": 50}}
    assert uc._check_alerts(s, 3, cfg()) == []
    assert uc._check_alerts(s, 3, cfg(alert_config=AlertConfig(count_thresholds={}))) == []
    a = uc._check_alerts(s, 12, cfg(alert_config=AlertConfig(count_thresholds={"all": 10, "car": 2, "All": 1})))
    assert [x["alert_id"] for x in a] == ["alert_all_12", "alert_All_12"]
    assert list(a[0]) == ["alert_type", "alert_id", "incident_category", "threshold_level", "ascending", "settings"]
    assert a[0]["settings"] == {"Default": "JSON"} and a[0]["ascending"] is True and a[0]["threshold_level"] == 10
    a = uc._check_alerts({"total_count": 10}, None, cfg(alert_config=AlertConfig(count_thresholds={"all": 10})))
    assert a == []
    a = uc._check_alerts({"total_count": 2, "per_category_count": {"car": 2}}, 0,
                         cfg(alert_config=AlertConfig(count_thresholds={"all": 1, "car": 0},
                                                      alert_type=["email", "sms"], alert_value=["a@b"])))
    assert [x["alert_id"] for x in a] == ["alert_all_0", "alert_car_0"] and a[0]["settings"] == {"email": "a@b"}
    for history, trend in [([3, 2, 1, 0], False), ([0, 1, 0, 1, 0], None), ([5, 4, 3, 2, 1, 1], None), ([0, 1, 2, 3, 4, 3], True),
                           ([0, 1, 1, 2], True)]:
        uc._ascending_alert_list = history
        assert uc._check_alerts({"total_count": 2}, None, cfg(alert_config=AlertConfig(count_thresholds={"all": 1})))[0][
            "ascending"] is trend


@pytest.mark.parametrize("thresholds, counts", [
    (None, {15: "low", 16: "medium", 25: "medium", 26: "significant", 30: "significant", 31: "critical"}),
    ({"all": 10}, {4: "low", 5: "medium", 7: "significant", 9: "critical", 30: "critical"}),
    ({"car": 3}, {7: "low", 8: "medium", 11: "significant", 14: "critical"}),
    ({"all": 0}, {1: "critical"}),
])
def test_incident_levels(thresholds, counts):
    config = cfg(alert_config=AlertConfig(count_thresholds=thresholds) if thresholds else None)
    for n, level in counts.items():
        uc = ColorDetectionUseCase()
        (inc,) = uc._generate_incidents({"total_count": n}, [], config, 7)
        assert inc["severity_level"] == level and inc["incident_id"] == "huescan_7"
        assert inc["human_text"] == f"INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('huescan', '{level}')"


def test_incident_end_state_over_a_stream():
    uc = ColorDetectionUseCase()
    ends = [uc._generate_incidents({"total_count": 20}, [], cfg())[0]["end_time"] for _ in range(18)]
    assert ends[:15] == ["Incident still active"] * 15 and ends[15] == "00:00:00.00"
    assert ends[16:] == ["N/A", "Incident still active"]
    assert uc._generate_incidents({"total_count": 0}, [], cfg()) == [{}] and uc._ascending_alert_list[-1] == 0
    uc._ascending_alert_list = [0] * 901
    uc._generate_incidents({}, [], cfg())
    assert len(uc._ascending_alert_list) == 901
    with pytest.raises(TypeError):
        uc._generate_incidents({}, [], cfg(), "12")


def test_tracking_statistics_text_and_lists():
    uc = ColorDetectionUseCase()
    summary = {"total_count": 6, "per_category_count": {"car": 2, "bus": 1, "truck": 3},
               "detections": [{"main_color": "red", "category": "car", "bounding_box": {}},
                              {"main_color": "", "bounding_box": {}, "masks": [], "segmentation": [1, 2]}],
               "total_color_counts": {"red": 4, "white": 0}, "total_category_counts": {"car": 5, "bus": 0}}
    alerts = [{"settings": {"Default": "JSON"}}, {}]
    (ts,) = uc._generate_tracking_stats(summary, alerts, cfg())
    assert ts["human_text"].split("\n") == [
        "CURRENT FRAME @ 00:00:00.00:", "\t- 2 car, 1 bus, and 3 truck detected", "\t- Colors: 1 red", "",
        "TOTAL SINCE 00:00:00:", "\t- Total Detected (by color): 4", "\t- Categories:", "\t\t- car: 5",
        "\t- Colors:", "\t\t- red: 4", "Alerts: {'Default': 'JSON'} sent @ 00:00:00.00", "Alerts: {} sent @ 00:00:00.00"]
    assert ts["total_counts"] == [{"category": "red", "count": 4}, {"category": "white", "count": 0}]
    assert ts["detections"][1] == {"category": "person", "bounding_box": {}, "segmentation": [1, 2]}
    (ts,) = uc._generate_tracking_stats({"total_count": 0}, [], cfg())
    assert ts["human_text"].split("\n") == ["CURRENT FRAME @ 00:00:00.00:", "\t- No detections", "",
                                            "TOTAL SINCE 00:00:00:", "\t- Total Detected (by color): 0", "Alerts: None"]


def test_summary_record():
    uc = ColorDetectionUseCase()
    assert uc._generate_summary({}, [], [], [], [{}]) == [
        {"Application Name": "huescan", "Application Version": "1.3", "Summary": "No Summary Data"}]
    assert uc._generate_summary({}, [{}], [], [], []) == [
        {"Application Name": "huescan", "Application Version": "1.3", "Incidents:": "\n\tNo incidents detected\n"}]


def test_live_stream_clock(fixed_clock):
    uc = ColorDetectionUseCase()
    live = {"input_settings": {"start_frame": "na", "stream_info": {"stream_time": "2024-03-05-17:08:09.250000 UTC"}}}
    assert uc._get_current_timestamp_str(live) == "2024:03:05 17:08:09"
    assert uc._get_tracking_start_time() == "N/A"
    assert uc._get_start_timestamp_str(live) == "2024:03:05 17:00:00"
    assert uc._get_tracking_start_time() == "2024-03-05 17:08:09 UTC"
    assert uc._get_current_timestamp_str(live, True) == "2025-03-07-14:05:09.000000 UTC"
    video = {"input_settings": {"start_frame": 450}}
    assert uc._get_current_timestamp_str(video) == "00:00:15.0" and uc._get_start_timestamp_str(video) == "00:00:00"
    assert uc._get_current_timestamp_str(video, frame_id="1799") == "00:01:0.0"   # seconds carry
    assert uc._format_timestamp_for_video(0.25) == "00:00:0.2" and uc._format_timestamp_for_video(3601) == "01:00:1.0"
    with pytest.raises(TypeError):
        uc._get_current_timestamp_str([])


def test_peripheral_reports(fixed_clock):
    uc = ColorDetectionUseCase()
    gs = uc._calculate_general_summary({"0": [det(LEFT), det(LEFT, category="bus", conf=0.8)], "1": [det(LEFT, conf=0.7)],
                                        "2": det(LEFT)}, cfg())
    assert gs == {"total_objects": 3, "category_counts": {"car": 2, "bus": 1}, "categories_detected": ["car", "bus"]}
    assert uc._calculate_general_summary("x", cfg()) == {"total_objects": 0, "category_counts": {},
                                                          "categories_detected": []}

    ctx = pp.ProcessingContext()
    ctx.input_format = pp.ResultFormat.DETECTION
    m = uc._calculate_metrics([{}] * 3, {"color_distribution": {"red": 1},
                                         "categories": {"car": {"red": 2, "blue": 1}, "bus": {}}}, cfg(), ctx)
    assert m["color_diversity"] == 33.33333333333333 and m["detection_rate"] == 3.0
    assert m["category_metrics"] == {"car": {"count": 3, "unique_colors": 2, "color_diversity": 66.66666666666666},
                                     "bus": {"count": 0, "unique_colors": 0, "color_diversity": 0}}
    assert list(m)[-1] == "processing_settings" and m["processing_time"] == 0.0

    recs = analysis(("car", "red"))
    (p,) = uc._extract_predictions(recs, cfg())
    assert list(p) == ["category", "confidence", "bbox", "frame_id", "timestamp", "main_color", "major_colors", "id"]

    (group,) = uc._generate_events({"total_detections": 3, "color_distribution": {"a": 1, "b": 2}}, [{}], cfg(), 7)
    count, alert = group["7"]
    assert (count["level"], count["intensity"]) == ("info", 0.6)
    assert count["human_text"].split("\n")[3:] == ["Detections: 3 objects analyzed", "Unique Colors: 2", "Intensity: 0.6/10"]
    assert (alert["type"], alert["intensity"], alert["human_text"]) == (
        "color_alert", 8.0, "Event: Color Alert\nMessage: Color detection alert triggered")
    for n, thresholds, expected in [(26, None, ("warning", 7.0)), (51, None, ("critical", 9.0)),
                                    (1, {"all": 3}, ("info", 3.3)), (14, {"car": 1}, ("critical", 7.0))]:
        config = cfg(alert_config=AlertConfig(count_thresholds=thresholds) if thresholds else None)
        (g,) = uc._generate_events({"total_detections": n}, [], config)
        assert (g["current_frame"][0]["level"], g["current_frame"][0]["intensity"]) == expected
    assert uc._generate_events({"total_count": 5}, [], cfg()) == [{"current_frame": []}]

    assert uc._generate_human_text_for_tracking(0, {"categories": {"auto rickshaw": {"red": 2, "blue": 2},
                                                                    "bus": {}, "car": {"x": 2.5, "y": 0.5}}},
                                                 [], "", None) == "  4 Auto Rickshaw detected, Color: red\n  3.0 Car detected, Color: x"
    assert uc._generate_human_text_for_tracking(0, {}, [], "", None) == ""

    uc.process([det(LEFT, track_id=3)], cfg(), still())
    info = uc._get_track_ids_info([{"track_id": 0}, {"track_id": 0}, {}])
    assert (info["total_count"], info["current_frame_count"], info["current_frame_track_ids"],
            info["total_frames_processed"]) == (1, 1, [0], 1)
