import logging

import pytest

from orvane_analytics.post_processing.core.config import AlertConfig, config_manager
from orvane_analytics.post_processing.usecases import (
    FireSmokeConfig,
    FireSmokeUseCase,
    GasLeakDetectionConfig,
    GasLeakDetectionUseCase,
    LeakDetectionConfig,
    LeakDetectionUseCase,
)
from orvane_analytics.post_processing.usecases.dripfind import LeakDetectionUseCase as LeakFromModule

PRECISE_NOW = "2025-03-07-14:05:09.000000 UTC"  # the fixed_clock instant


def leak(x, conf=0.9, category=0):
    return {"bounding_box": [x, 10, x + 40, 50], "category": category, "confidence": conf}


def live(time_text):
    return {"input_settings": {"start_frame": "na", "stream_info": {"stream_time": time_text}},
            "camera_info": {"id": "cam1"}}


def entry(result):
    (value,) = result.data["agg_summary"].values()
    return value


def test_config_defaults_are_fresh_per_record():
    a, b = LeakDetectionConfig(), LeakDetectionConfig()
    assert (a.confidence_threshold, a.enable_smoothing, a.smoothing_algorithm) == (0.3, True, "observability")
    assert (a.smoothing_window_size, a.smoothing_cooldown_frames, a.smoothing_confidence_range_factor) == (20, 5, 0.5)
    assert a.alert_config is None and a.index_to_category == {0: "leak"}
    a.target_categories.append("oil")
    assert b.target_categories == ["leak"] and b.usecase_categories == ["leak"]
    assert LeakDetectionUseCase().target_categories == ["leak"]
    assert isinstance(config_manager.create_config("fumefind", category="oil_gas"), GasLeakDetectionConfig)
    assert LeakFromModule is LeakDetectionUseCase


def test_instances_and_names():
    leak_uc, gas_uc = LeakDetectionUseCase(), GasLeakDetectionUseCase()
    assert (leak_uc.name, leak_uc.category, leak_uc.CASE_TYPE, leak_uc.CASE_VERSION) == ("dripfind", "oil_gas", "dripfind", "1.2")
    assert (gas_uc.name, gas_uc.category, gas_uc.CASE_TYPE, gas_uc.CASE_VERSION) == ("fumefind", "oil_gas", "fumefind", "1.2")
    assert LeakDetectionUseCase.CATEGORY_DISPLAY == {"leak": "leak"} == GasLeakDetectionUseCase.CATEGORY_DISPLAY
    assert LeakDetectionUseCase.__module__ == "orvane_analytics.post_processing.usecases.dripfind"
    assert leak_uc._get_tracking_start_time() == "N/A"


def test_input_errors():
    uc = GasLeakDetectionUseCase()
    r = uc.process([leak(0)], LeakDetectionConfig())
    assert not r.is_success() and r.error_message == "Invalid config type" and r.context is None
    assert (r.usecase, r.category) == ("fumefind", "oil_gas")
    with pytest.raises(TypeError, match=r"Argument 'stream_info' has incorrect type \(expected dict, got list\)"):
        uc.process([leak(0)], GasLeakDetectionConfig(), None, [])


def test_live_stream_payload_texts(fixed_clock):
    uc = LeakDetectionUseCase()
    cfg = LeakDetectionConfig(alert_config=AlertConfig(count_thresholds={"leak": 1}, alert_type=["email"],
                                                       alert_value=["ops@example.com"]))
    frames = [([leak(10), leak(100, 0.8), leak(200, 0.1)], "2025-06-01-10:15:30.5 UTC"),
              ([leak(12), leak(101, 0.8)], "2025-06-01-10:15:31.5 UTC"),
              ([], "2025-06-01-12:40:00.0 UTC")]
    entries = [entry(uc.process(d, cfg, stream_info=live(t))) for d, t in frames]
    assert [list(uc.process([], cfg).data["agg_summary"])] == [["None"]]

    first = entries[0]
    assert list(first) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
    alert = {"alert_type": ["email"], "alert_id": "alert_leak_current_frame", "incident_category": "dripfind",
             "threshold_level": 1, "ascending": True, "settings": {"email": "ops@example.com"}}
    assert first["alerts"] == [alert]
    inc = first["incidents"]
    assert inc["incident_id"] == "dripfind_None" and inc["severity_level"] == "low"
    assert inc["human_text"] == "INCIDENTS DETECTED @ 2025:06:01 10:15:30:\n\tSeverity Level: ('dripfind', 'low')"
    assert (inc["start_time"], inc["end_time"], inc["camera_info"]) == ("2025:06:01 10:00:00", "Incident still active", {"id": "cam1"})
    ts = first["tracking_stats"]
    assert ts["human_text"] == ("Tracking Statistics:\nCURRENT FRAME @ 2025:06:01 10:15:30\n\tfluid_leak: 2\n"
                                "TOTAL SINCE 2025:06:01 10:00:00\n\tfluid_leak: 2\n"
                                "Alerts: {'email': 'ops@example.com'} sent @ 2025:06:01 10:15:30")
    assert ts["current_counts"] == [{"category": "fluid_leak", "count": 2}]
    assert (ts["start_time"], ts["reset_time"]) == (PRECISE_NOW, PRECISE_NOW)
    assert ts["reset_settings"] == [{"interval_type": "daily", "reset_time": {"value": 9, "time_unit": "hour"}}]
    assert first["business_analytics"] == {}
    assert first["human_text"] == {
        "Application Name": "dripfind", "Application Version": "1.2",
        "Incidents:": "\n\tINCIDENTS DETECTED @ 2025:06:01 10:15:30:\n\tSeverity Level: ('dripfind', 'low')\n",
        "Tracking Statistics:": "\t" + ts["human_text"] + "\n"}

    # The same two leaks again: no new identities; the start stamp stays at its hour.
    assert entries[1]["tracking_stats"]["total_counts"] == [{"category": "fluid_leak", "count": 2}]
    assert entries[1]["incidents"]["start_time"] == "2025:06:01 10:00:00"

    last = entries[2]
    assert last["incidents"] == {} and last["alerts"] == []
    assert last["tracking_stats"]["human_text"] == ("Tracking Statistics:\nCURRENT FRAME @ 2025:06:01 12:40:00\n"
                                                    "TOTAL SINCE 2025:06:01 10:00:00\n\tfluid_leak: 2\nAlerts: None")
    assert last["human_text"]["Incidents:"] == "\n\tNo incidents detected\n"
    assert uc.get_total_counts() == {"leak": 2}
    assert uc._get_tracking_start_time() == "2025-06-01 10:15:30 UTC"  # to the second


def test_video_chunks_and_gas_leak_names(fixed_clock):
    uc = GasLeakDetectionUseCase()
    info = {"input_settings": {"start_frame": 450, "end_frame": 450, "original_fps": 30}}
    e = entry(uc.process([leak(10)], GasLeakDetectionConfig(), None, info))
    assert list(uc.process([leak(10)], GasLeakDetectionConfig(), None, info).data["agg_summary"]) == ["450"]
    assert e["incidents"]["incident_id"] == "fumefind_450"
    assert e["incidents"]["human_text"] == "INCIDENTS DETECTED @ 00:00:15.0:\n\tSeverity Level: ('fumefind', 'low')"
    assert e["tracking_stats"]["human_text"] == ("Tracking Statistics:\nCURRENT FRAME @ 00:00:15.0\n\tgas_leak: 1\n"
                                                 "TOTAL SINCE 00:00:00\n\tgas_leak: 1\nAlerts: None")
    assert (e["tracking_stats"]["start_time"], e["tracking_stats"]["reset_time"]) == ("00:00:15.0", "00:00:00")
    assert e["human_text"]["Application Name"] == "fumefind"


def test_pipeline_log_lines(caplog):
    caplog.set_level(logging.DEBUG)
    LeakDetectionUseCase().process([leak(10)], LeakDetectionConfig(confidence_threshold=0.08))
    msgs = [(r.name, r.levelname, r.getMessage()) for r in caplog.records]
    mod = "orvane_analytics.post_processing.usecases.dripfind"
    assert (mod, "DEBUG", "Applied confidence filtering with threshold 0.08") in msgs
    assert (mod, "DEBUG", "Applied category mapping") in msgs
    assert (mod, "DEBUG", "Applied  category filtering") in msgs
    assert (mod, "INFO", "Initialized AdvancedTracker for Monitoring and tracking with thresholds: "
                         "high=0.08, low=0.05, new=0.08") in msgs


def test_stand_in_counts_the_configured_labels():
    uc = FireSmokeUseCase()
    assert (uc.name, uc.category) == ("fire_smoke_detection", "hazard")
    cfg = FireSmokeConfig(index_to_category={0: "fire", 1: "smoke"})
    e = entry(uc.process([leak(0, category=1), leak(100, category=0), leak(200, category=1)], cfg))
    assert e["tracking_stats"]["current_counts"] == [{"category": "smoke", "count": 2}, {"category": "fire", "count": 1}]
    assert e["incidents"]["incident_id"] == "fire_smoke_detection_None"
    assert uc.get_total_counts() == {"fire": 1, "smoke": 2}
