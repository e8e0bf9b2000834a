import logging

import cv2
import numpy as np
import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig
from orvane_analytics.post_processing.usecases import FlareAnalysisConfig, FlareAnalysisUseCase
from orvane_analytics.post_processing.usecases.stackglow import FlareAnalysisUseCase as FromModule

LOGGER = "orvane_analytics.post_processing.usecases.stackglow"
ORANGE_BGR = (0, 128, 255)
YELLOW_BGR = (0, 255, 255)
# Boxes inside the orange left half and the yellow right half of a 200 x 100 picture.
LEFT = {"xmin": 10, "ymin": 10, "xmax": 90, "ymax": 90}
RIGHT = {"xmin": 110, "ymin": 10, "xmax": 190, "ymax": 90}


def picture(kind=".png"):
    img = np.zeros((100, 200, 3), np.uint8)
    img[:, :100] = ORANGE_BGR
    img[:, 100:] = YELLOW_BGR
    ok, buf = cv2.imencode(kind, img)
    assert ok
    return buf.tobytes()


def clip(path, frames=6, fps=10.0):
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), fps, (200, 100))
    assert writer.isOpened()
    img = cv2.imdecode(np.frombuffer(picture(), np.uint8), cv2.IMREAD_COLOR)
    for _ in range(frames):
        writer.write(img)
    writer.release()
    return path.read_bytes()


def cfg(**kw):
    kw.setdefault("usecase", "stackglow")
    kw.setdefault("category", "flare_detection")
    kw.setdefault("enable_smoothing", False)
    return FlareAnalysisConfig(**kw)


def det(category, box, conf=0.9, **extra):
    return {"category": category, "confidence": conf, "bounding_box": box, **extra}


def frame(n):
    return {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 30}}


def only(result):
    assert result.is_success(), result.error_message
    (key, entry), = result.data["agg_summary"].items()
    return key, entry


@pytest.fixture
def tmpdir_env(tmp_path, monkeypatch):
    d = tmp_path / "tmp"
    d.mkdir()
    monkeypatch.setenv("TMPDIR", str(d))
    return d


# ---------------------------------------------------------------- configuration

@pytest.mark.parametrize("fields, messages", [
    ({}, []),
    ({"confidence_threshold": 0.0, "smoothing_cooldown_frames": 0, "fps": -5}, []),
    ({"confidence_threshold": 1.01}, ["confidence_threshold must be between 0 and 1"]),
    ({"enable_smoothing": False, "smoothing_window_size": 0}, ["smoothing_window_size must be positive"]),
    ({"confidence_threshold": -0.01, "top_k_colors": 0, "frame_skip": 0, "bbox_format": "Auto",
      "smoothing_window_size": 0, "smoothing_cooldown_frames": -1, "smoothing_confidence_range_factor": 0},
     ["confidence_threshold must be between 0 and 1", "top_k_colors must be positive", "frame_skip must be positive",
      "bbox_format must be one of: auto, xmin_ymin_xmax_ymax, x_y_width_height",
      "smoothing_window_size must be positive", "smoothing_cooldown_frames cannot be negative",
      "smoothing_confidence_range_factor must be positive"]),
])
def test_validate(fields, messages):
    base = FlareAnalysisConfig().validate()
    own = [m for m in cfg(**fields).validate() if m not in base and "0.0 and 1.0" not in m]
    assert own == messages


def test_defaults_schema_and_default_config():
    a, b = FlareAnalysisConfig(), FlareAnalysisConfig()
    assert (a.confidence_threshold, a.top_k_colors, a.frame_skip, a.fps, a.bbox_format) == (0.5, 3, 1, None, "auto")
    assert a.target_categories == ["BadFlare", "GoodFlare"] and a.index_to_category == {0: "BadFlare", 1: "GoodFlare"}
    a.target_categories.append("x")
    assert b.target_categories == ["BadFlare", "GoodFlare"]
    uc = FromModule()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == (
        "stackglow", "flare_detection", "flare_detection", "1.2")
    s = uc.get_config_schema()
    assert s == uc.get_config_schema() and s is not uc.get_config_schema()
    assert list(s) == ["type", "properties", "required", "additionalProperties"]
    assert s["required"] == ["confidence_threshold", "top_k_colors"] and s["additionalProperties"] is False
    assert list(s["properties"])[-1] == "smoothing_confidence_range_factor"
    assert s["properties"]["index_to_category"]["default"] == {0: "BadFlare", 1: "GoodFlare"}
    d = uc.create_default_config(confidence_threshold=0.8)
    assert (d.category, d.usecase, d.confidence_threshold, d.top_k_colors) == ("flare_detection", "stackglow", 0.8, 3)
    with pytest.raises(TypeError):
        uc.create_default_config(confidence_treshold=0.8)


# ---------------------------------------------------------------- one stream through the front end

def test_still_image_stream_through_the_front_end(fixed_clock):
    p = pp.PostProcessor()
    c = cfg()
    image = picture()
    calls = [
        ([det(0, LEFT), det(1, RIGHT), det(1, RIGHT, conf=0.2)], frame(12)),
        ([det(0, LEFT), det(1, RIGHT)], frame(13)),
        ([det("Smoke", LEFT)], None),
    ]
    results = [p.process(d, c, input_bytes=image, stream_info=s, stream_key="stack-1") for d, s in calls]
    keys = [only(r)[0] for r in results]
    assert keys == ["12", "13", "current_frame"]
    assert all(r.usecase == "stackglow" and r.category == "flare_detection" for r in results)

    _, first = only(results[0])
    stats = first["tracking_stats"]
    assert stats["human_text"] == (
        "Tracking Statistics:\nCURRENT FRAME @ 00:00:0.4\n\tBadFlare: 1, Dominant Color: orange\n"
        "\tGoodFlare: 1, Dominant Color: yellow\nTOTAL SINCE 00:00:00\n\tBadFlare: 1, Dominant Color: orange\n"
        "\tGoodFlare: 1, Dominant Color: yellow\nAlerts: None")
    assert [(d["category"], d["main_color"]) for d in stats["detections"]] == [
        ("BadFlare", "orange"), ("GoodFlare", "yellow")]
    assert stats["current_counts"] == [{"category": "BadFlare", "count": 1}, {"category": "GoodFlare", "count": 1}]
    incident = first["incidents"]
    assert incident["incident_id"] == "flare_detection_12" and incident["severity_level"] == "low"
    assert incident["human_text"] == ("INCIDENTS DETECTED @ 00:00:0.4:\n\tSeverity Level: ('flare_detection', 'low')"
                                      "\n\tBadFlare: 1\n\tGoodFlare: 1")
    assert incident["end_time"] == "Incident still active"
    analytics = first["business_analytics"]
    assert analytics["human_text"] == ("Business Analytics:\nTotal Flares: 2\nUnique Colors: 2\n"
                                       "BadFlare: 1, Dominant Color: orange\nGoodFlare: 1, Dominant Color: yellow")
    assert analytics["statistics"] == {"total_detections": 2, "unique_colors": 2}
    summary = first["human_text"]
    assert list(summary) == ["Application Name", "Application Version", "Incidents", "Tracking Statistics",
                             "Business Analytics"]
    assert summary["Incidents"] == "\n\t" + incident["human_text"] + "\n"
    assert summary["Tracking Statistics"] == "\t" + stats["human_text"] + "\n"
    assert first["alerts"] == []

    # The same two flares again: tracked identities keep the totals at one each.
    _, second = only(results[1])
    assert second["tracking_stats"]["total_counts"] == [{"category": "BadFlare", "count": 1},
                                                        {"category": "GoodFlare", "count": 1}]

    # Nothing of the target classes in the last call.
    _, third = only(results[2])
    assert third["incidents"] == {}
    assert third["tracking_stats"]["human_text"].split("\n")[2] == "\tNo Flares detected"
    assert third["business_analytics"]["human_text"] == "Business Analytics:\nNo Flares detected"
    assert list(third["human_text"]) == ["Application Name", "Application Version", "Tracking Statistics",
                                         "Business Analytics"]


@pytest.mark.parametrize("b_first", [False, True])
def test_a_flare_joining_next_to_a_tracked_one_is_a_second_flare(b_first):
    # A is tracked for three frames, then B appears next to it (overlap 1/3) and both stay in view.
    p, a, b = pp.PostProcessor(), LEFT, {"xmin": 50, "ymin": 10, "xmax": 130, "ymax": 90}
    for n in range(7):
        data = [det(0, a)] + ([det(0, b)] if n >= 3 else [])
        result = p.process(data[::-1] if b_first else data, cfg(), input_bytes=picture(), stream_info=frame(n),
                           stream_key="join")
    assert only(result)[1]["tracking_stats"]["total_counts"] == [{"category": "BadFlare", "count": 2}]


def test_webp_still_image_is_analysed_as_an_image():
    image = picture(".webp")
    assert image[:4] == b"RIFF"
    r = FlareAnalysisUseCase().process([det(0, LEFT)], cfg(), image)
    _, entry = only(r)
    assert entry["tracking_stats"]["detections"][0]["main_color"] == "orange"


def test_video_clip(tmp_path, tmpdir_env):
    video = clip(tmp_path / "flare.avi", frames=6, fps=10.0)
    uc = FlareAnalysisUseCase()
    data = {"0": [det(0, LEFT)], "2": [det(1, RIGHT)], "3": [det(1, RIGHT)], "4": [det(0, LEFT), det(1, RIGHT)]}
    r = uc.process(data, cfg(frame_skip=2), video)
    # Frame-keyed input keeps its frames (the tracker takes lists only and passes it on untracked).
    assert only(r)[0] == "current_frame"
    entry = only(r)[1]
    assert entry["tracking_stats"]["human_text"].split("\n")[2:4] == [
        "\tBadFlare: 2, Dominant Color: orange", "\tGoodFlare: 2, Dominant Color: yellow"]
    assert [c["count"] for c in entry["tracking_stats"]["current_counts"]] == [2, 2]
    assert list(tmpdir_env.iterdir()) == []

    bad = uc.process([det(0, LEFT)], cfg(), b"RIFF\0\0\0\0AVI garbage")
    assert (bad.is_success(), bad.error_message, bad.error_type) == (False, "Failed to open video file", "RuntimeError")
    assert list(tmpdir_env.iterdir()) == []


@pytest.mark.parametrize("args, message", [
    (([det(0, LEFT)], pp.PeopleCountingConfig(), picture()), "Invalid configuration type for flare analysis"),
    (([], cfg(), b""), "input_bytes (video/image) is required for flare analysis"),
    (([det(0, LEFT)], cfg(), None), "input_bytes (video/image) is required for flare analysis"),
    (([], cfg(), picture()), "Detection data is required for flare analysis"),
    (({}, cfg(), picture()), "Detection data is required for flare analysis"),
    (([det(0, LEFT)], cfg(), b"not an image"), "Failed to decode image from bytes"),
    (([det(0, LEFT)], cfg(enable_smoothing=True, smoothing_window_size=0), picture()),
     "window_size must be positive, got 0"),
])
def test_error_results(args, message, caplog):
    r = FlareAnalysisUseCase().process(*args)
    assert not r.is_success() and r.error_message == message


def test_wrong_argument_kinds():
    uc = FlareAnalysisUseCase()
    with pytest.raises(TypeError, match="input_bytes"):
        uc.process([det(0, LEFT)], cfg(), "bytes")
    with pytest.raises(TypeError, match="stream_info"):
        uc.process([det(0, LEFT)], cfg(), picture(), None, [])


def test_alerts_incident_levels_and_trend():
    uc = FlareAnalysisUseCase()
    ac = AlertConfig(count_thresholds={"GoodFlare": 0, "all": 1})
    image = picture()
    dets = [det(0, LEFT), det(1, RIGHT)]
    _, entry = only(uc.process(dets, cfg(alert_config=ac), image, None, frame(5)))
    alerts = entry["alerts"]
    assert [a["alert_id"] for a in alerts] == ["alert_GoodFlare_5", "alert_all_5"]
    assert alerts[0] == {"alert_type": ["Default"], "alert_id": "alert_GoodFlare_5",
                         "incident_category": "flare_detection", "threshold_level": 0, "ascending": True,
                         "settings": {"Default": "JSON"}}
    lines = entry["tracking_stats"]["human_text"].split("\n")
    assert lines[-2:] == ["Alerts: {'Default': 'JSON'} sent @ 00:00:0.2"] * 2
    # Two of "all" 1 is intensity 10: critical.
    assert entry["incidents"]["severity_level"] == "critical"
    assert entry["incidents"]["alert_settings"][0]["threshold_level"] == {"GoodFlare": 0, "all": 1}
    # A count equal to the threshold raises nothing; 2 of 4 is intensity 5; an "all" of 0 never divides.
    _, entry = only(uc.process(dets, cfg(alert_config=AlertConfig(count_thresholds={"all": 2, "BadFlare": 1})), image))
    assert entry["alerts"] == [] and entry["incidents"]["severity_level"] == "critical"
    _, entry = only(uc.process(dets, cfg(alert_config=AlertConfig(count_thresholds={"all": 4})), image))
    assert entry["incidents"]["severity_level"] == "medium"
    _, entry = only(uc.process(dets, cfg(alert_config=AlertConfig(count_thresholds={"all": 0})), image))
    assert entry["incidents"]["severity_level"] == "critical"
    assert [a["ascending"] for a in entry["alerts"]] == [False]


def test_resets(caplog):
    uc = FlareAnalysisUseCase()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        uc.reset_tracker()
        uc.reset_all_tracking()
    assert [r.getMessage() for r in caplog.records] == ["Flare tracking state reset", "All flare tracking state reset"]
    uc.process([det(0, LEFT)], cfg(), picture())
    assert uc.get_total_counts() == {"BadFlare": 1, "GoodFlare": 0}
    uc.target_categories = ["BadFlare"]
    uc.reset_flare_tracking()
    assert uc.get_total_counts() == {"BadFlare": 0}
