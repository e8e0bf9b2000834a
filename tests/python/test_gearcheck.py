import logging

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig
from orvane_analytics.post_processing.usecases import PPEComplianceConfig, PPEComplianceUseCase
from orvane_analytics.post_processing.usecases.gearcheck import PPEComplianceUseCase as FromModule

LOGGER = "orvane_analytics.post_processing.usecases.gearcheck"

HEAD = {"xmin": 10, "ymin": 10, "xmax": 60, "ymax": 90}
FACE = {"xmin": 200, "ymin": 20, "xmax": 260, "ymax": 100}
VEST = {"xmin": 400, "ymin": 50, "xmax": 480, "ymax": 200}


def cfg(**kw):
    kw.setdefault("usecase", "gearcheck_detection")
    kw.setdefault("category", "ppe")
    kw.setdefault("enable_smoothing", False)
    return PPEComplianceConfig(**kw)


def det(category, box, conf=0.9, **extra):
    return {"category": category, "confidence": conf, "bounding_box": box, **extra}


def only(result):
    assert result.is_success(), result.error_message
    (key, entry), = result.data["agg_summary"].items()
    return key, entry


def test_config_defaults_and_class_table():
    a, b = PPEComplianceConfig(), PPEComplianceConfig()
    assert (a.enable_smoothing, a.smoothing_algorithm, a.smoothing_window_size, a.smoothing_cooldown_frames,
            a.smoothing_confidence_range_factor) == (True, "observability", 20, 5, 0.5)
    assert (a.no_hardhat_threshold, a.no_mask_threshold, a.no_safety_vest_threshold) == (0.91, 0.4, 0.4)
    assert a.violation_categories == ["NO-Hardhat", "NO-Mask", "NO-Safety Vest"] and a.alert_config is None
    assert list(a.index_to_category.items())[:5] == [(0, "Hardhat"), (1, "Mask"), (2, "NO-Hardhat"),
                                                     (3, "NO-Mask"), (4, "NO-Safety Vest")]
    assert len(a.index_to_category) == 10 and a.index_to_category[9] == "vehicle"
    a.violation_categories.append("x")
    a.index_to_category[10] = "y"
    assert len(b.violation_categories) == 3 and 10 not in b.index_to_category
    assert PPEComplianceUseCase.CATEGORY_DISPLAY == {"NO-Hardhat": "No Hardhat Violations",
                                                     "NO-Mask": "No Mask Violations",
                                                     "NO-Safety Vest": "No Safety Vest Violations"}
    uc = FromModule()
    assert (uc.name, uc.category, uc.tracker, uc.smoothing_tracker) == ("gearcheck_detection", "ppe", None, None)
    assert uc.get_total_violation_counts() == {}
    assert pp.PostProcessor().process([], cfg()).usecase == "gearcheck_detection"


def test_stream_through_the_front_end():
    p = pp.PostProcessor()
    c = cfg()
    frames = [
        # Hardhat, Person and an unmapped index leave at the violation filter.
        [det(2, HEAD), det(0, HEAD), det(5, VEST), det(42, FACE), det(3, FACE)],
        [det(2, HEAD), det("3", FACE), det("4", VEST)],
        [det(0, HEAD)],
    ]
    results = [p.process(f, c, stream_key="cam-1") for f in frames]
    keys = [only(r)[0] for r in results]
    assert keys == ["1", "2", "3"]

    first, second, third = (only(r)[1] for r in results)
    assert results[0].summary == ("2 PPE violation(s) detected\nviolations:\n\tNo hardhat\n\tNo mask\n"
                                  "Total PPE violations detected: 2")
    assert results[0].insights == ["No Hardhat Violations:1", "No Mask Violations:1"]
    assert [x["category"] for x in results[0].predictions] == ["NO-Hardhat", "NO-Mask"]

    # The same objects keep their identities; the vest, new to the tracker, has no identity yet:
    # it counts for the frame but not in the totals.
    stats = second["tracking_stats"]
    assert stats["human_text"] == (
        "CURRENT FRAME @ 00:00:00.00:\n\t- PPE Violations Detected: 3\n\t\t- No Hardhat: 1\n\t\t- No Mask: 1\n"
        "\t\t- No Safety Vest: 1\n\nTOTAL SINCE 00:00:00:\n\t- Total PPE Violations Detected: 2\n"
        "\t\t- No Hardhat: 1\n\t\t- No Mask: 1")
    assert stats["total_counts"] == [{"category": "NO-Hardhat", "count": 1}, {"category": "NO-Mask", "count": 1},
                                     {"category": "NO-Safety Vest", "count": 0}]
    assert [d["track_id"] for d in stats["detections"]] == ["ppe_0", "ppe_1", None]
    assert [d["track_id"] for d in first["tracking_stats"]["detections"]] == ["ppe_0", "ppe_1"]
    assert list(stats) == ["input_timestamp", "reset_timestamp", "camera_info", "total_counts", "current_counts",
                           "detections", "alerts", "alert_settings", "reset_settings", "human_text"]
    assert stats["reset_settings"] == [{"interval_type": "daily", "reset_time": {"value": 9, "time_unit": "hour"}}]

    # A frame without violations after earlier ones.
    assert third["tracking_stats"]["human_text"].split("\n")[:2] == ["CURRENT FRAME @ 00:00:00.00:",
                                                                     "\t- No PPE violations detected"]
    assert third["tracking_stats"]["current_counts"] == []
    assert results[2].summary == "No PPE violation detected\nTotal PPE violations detected: 2"
    assert results[2].insights == [] and results[2].predictions == []
    incident = third["incidents"]
    assert incident["incident_id"] == "gearcheck_3" and incident["severity_level"] == "none"
    assert incident["human_text"] == "INCIDENTS DETECTED @ :\n\tSeverity Level: ('gearcheck', 'none')"
    assert second["incidents"]["severity_level"] == "info"
    assert third["human_text"] == {"Application Name": "gearcheck", "Application Version": "1.2",
                                   "Incidents:": incident["human_text"],
                                   "Tracking Statistics:": third["tracking_stats"]["human_text"]}
    assert third["business_analytics"] == {} and third["alerts"] == []


@pytest.mark.parametrize("threshold", [0.91, 0.5])
@pytest.mark.parametrize("through", ["use case", "front end"])
def test_no_hardhat_threshold_comes_back_on_the_context(threshold, through):
    c = cfg() if threshold == 0.91 else cfg(no_hardhat_threshold=threshold)
    if through == "use case":
        result = PPEComplianceUseCase().process([det(2, HEAD)], c)
    else:
        result = pp.PostProcessor().process([det(2, HEAD)], c, stream_key="cam-1")
    assert result.is_success(), result.error_message
    assert result.context.no_hardhat_threshold == threshold
    assert result.context.input_format == "detection"
    with pytest.raises(AttributeError, match="'ProcessingContext' object has no attribute 'no_hardhat_threshold'"):
        pp.ProcessingContext().no_hardhat_threshold


def test_first_empty_frame_and_counted_once_summary():
    uc = PPEComplianceUseCase()
    r = uc.process([], cfg())
    key, entry = only(r)
    assert key == "1"
    assert entry["tracking_stats"]["human_text"] == (
        "CURRENT FRAME @ 00:00:00.00:\n\t- No PPE violations detected\n\nTOTAL SINCE 00:00:00:\n"
        "\t- Total PPE Violations Detected: 0")
    assert [c["count"] for c in entry["tracking_stats"]["total_counts"]] == [0, 0, 0]
    assert r.summary == "No PPE violation detected\nTotal PPE violations detected: 0"
    assert uc.get_total_violation_counts() == {"NO-Hardhat": 0, "NO-Mask": 0, "NO-Safety Vest": 0}
    # Two of one kind write the count in the summary, with no blank after the colon.
    r = uc.process([det("NO-Mask", HEAD), det("NO-Mask", VEST)], cfg())
    assert r.summary.split("\n")[:3] == ["2 PPE violation(s) detected", "violations:", "\tNo mask:2"]
    assert r.insights == ["No Mask Violations:2"]


@pytest.mark.parametrize("thresholds, total, alerted", [
    ({"all": 2}, 2, True),
    ({"all": 3}, 2, False),
    ({"NO-Hardhat": 1}, 2, False),
    ({"all": 0}, 0, True),
])
def test_alerts(thresholds, total, alerted):
    c = cfg(alert_config=AlertConfig(count_thresholds=thresholds))
    dets = [det("NO-Hardhat", HEAD), det("NO-Mask", FACE)][:total]
    r = PPEComplianceUseCase().process(dets, c)
    _, entry = only(r)
    alerts = entry["alerts"]
    assert len(alerts) == (1 if alerted else 0)
    assert entry["tracking_stats"]["alerts"] == [] and entry["incidents"]["alerts"] == alerts
    if alerted:
        (a,) = alerts
        message = f"PPE violation count ({total}) exceeds threshold ({thresholds['all']})"
        assert list(a) == ["type", "severity", "message", "category", "current_count", "threshold", "human_text"]
        assert (a["type"], a["severity"], a["message"], a["category"], a["current_count"], a["threshold"]) == (
            "count_threshold", "warning", message, "all", total, thresholds["all"])
        assert a["human_text"].startswith("Time: ") and a["human_text"].endswith(" UTC\n" + message)
        assert r.summary.endswith("\n1 alert(s)")


@pytest.mark.parametrize("table", [{3: "NO-Mask"}, {"3": "NO-Mask"}])
def test_class_index_forms(table):
    r = PPEComplianceUseCase().process(
        [det(3, HEAD), det("3", FACE), det("03", VEST), det(42, HEAD), det("NO-Hardhat", FACE)],
        cfg(index_to_category=table))
    assert [x["category"] for x in r.predictions] == ["NO-Mask", "NO-Mask", "NO-Mask", "NO-Hardhat"]


def test_wrong_inputs():
    uc = PPEComplianceUseCase()
    bad = uc.process([], pp.PeopleCountingConfig())
    assert not bad.is_success() and bad.error_message == "Invalid config type" and bad.context is None
    with pytest.raises(TypeError, match="stream_info"):
        uc.process([], cfg(), None, [])
    # A refused call takes no frame number.
    assert only(uc.process([], cfg()))[0] == "1"
    # Frame-keyed input is not a detection list.
    r = pp.PostProcessor().process({"0": [det(2, HEAD)]}, cfg())
    assert not r.is_success()


@pytest.mark.parametrize("settings, current", [
    ({"start_frame": 150, "original_fps": 30}, "00:00:5.0"),
    ({"start_frame": 0}, "00:00:0.0"),
    ({"start_frame": 112}, "00:00:3.7"),
    ({"start_frame": 400000, "original_fps": 1}, "111:06:40.0"),
    # Seconds that round up to a full minute carry into the minutes.
    ({"start_frame": 1799, "original_fps": 30}, "00:01:0.0"),
    # A frame number given as decimal text is read as that number.
    ({"start_frame": "150", "original_fps": 30}, "00:00:5.0"),
    ({"start_frame": 150, "original_fps": 0}, "00:00:5.0"),
])
def test_video_clock(settings, current):
    _, entry = only(PPEComplianceUseCase().process([], cfg(), None, {"input_settings": settings}))
    text = entry["tracking_stats"]["human_text"]
    assert text.startswith(f"CURRENT FRAME @ {current}:\n") and "TOTAL SINCE 00:00:00:" in text


def test_live_stream_clock_and_camera(fixed_clock):
    uc = PPEComplianceUseCase()
    info = {"input_settings": {"start_frame": "na", "camera_name": "gate",
                               "stream_info": {"stream_time": "2024-01-15-10:30:45.123456 UTC"}}}
    _, entry = only(uc.process([], cfg(), None, info))
    lines = entry["tracking_stats"]["human_text"].split("\n")
    assert lines[0] == "CURRENT FRAME @ 2024:01:15 10:30:45:" and lines[3] == "TOTAL SINCE 2024:01:15 10:00:00:"
    camera = {"camera_name": "gate", "camera_group": None, "location": None}
    assert entry["tracking_stats"]["camera_info"] == camera and entry["incidents"]["camera_info"] == camera
    info["input_settings"]["stream_info"]["stream_time"] = "2024-01-15-11:05:00.000000"
    lines = only(uc.process([], cfg(), None, info))[1]["tracking_stats"]["human_text"].split("\n")
    assert lines[0] == "CURRENT FRAME @ 2024:01:15 11:05:00:" and lines[3] == "TOTAL SINCE 2024:01:15 10:00:00:"
    # Without a usable stream time both clocks come from the wall clock (2025-03-07 14:05:09 UTC).
    fresh = PPEComplianceUseCase()
    lines = only(fresh.process([], cfg(), None, {"input_settings": {"stream_info": {
        "stream_time": "2024-01-15-10:30:45 UTC"}}}))[1]["tracking_stats"]["human_text"].split("\n")
    assert lines[0] == "CURRENT FRAME @ 2025:03:07 14:05:09:" and lines[3] == "TOTAL SINCE 2025:03:07 14:00:00:"
    with pytest.raises(AttributeError):
        fresh.process([], cfg(), None, {"input_settings": None})


def test_resets(caplog):
    uc = PPEComplianceUseCase()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        uc.reset_tracker()
    assert caplog.records == []
    uc.process([det(2, HEAD)], cfg())
    uc.process([det(2, HEAD)], cfg())
    assert uc.get_total_violation_counts()["NO-Hardhat"] == 1
    caplog.clear()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        uc.reset_all_tracking()
    assert [r.getMessage() for r in caplog.records] == [
        "AdvancedTracker reset for new tracking session", "PPE violation tracking state reset",
        "All PPE tracking state reset"]
    assert uc.get_total_violation_counts() == {"NO-Hardhat": 0, "NO-Mask": 0, "NO-Safety Vest": 0}
    key, entry = only(uc.process([det(2, HEAD)], cfg()))
    assert key == "1" and entry["tracking_stats"]["detections"][0]["track_id"] == "ppe_0"


def test_smoothing_settings_fixed_by_the_first_smoothed_call():
    uc = PPEComplianceUseCase()
    uc.process([det(2, HEAD)], cfg())
    assert uc.smoothing_tracker is None
    uc.process([det(2, HEAD)], cfg(enable_smoothing=True))
    assert uc.smoothing_tracker is not None
    # Later settings have no effect, even ones the smoothing would refuse.
    assert uc.process([det(2, HEAD)], cfg(enable_smoothing=True, smoothing_window_size=0)).is_success()
    with pytest.raises(ValueError, match="window_size must be positive"):
        PPEComplianceUseCase().process([det(2, HEAD)], cfg(enable_smoothing=True, smoothing_window_size=0))
