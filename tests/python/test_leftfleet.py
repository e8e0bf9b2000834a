import logging

import pytest

from orvane_analytics.post_processing import PostProcessor
from orvane_analytics.post_processing.core.config import AlertConfig, config_manager
from orvane_analytics.post_processing.usecases import (
    AbandonedObjectConfig,
    AbandonedObjectDetectionUseCase,
    VehicleMonitoringConfig,
    VehicleMonitoringUseCase,
)

PRECISE_NOW = "2025-03-07-14:05:09.000000 UTC"  # the fixed_clock instant
ENTRY_KEYS = ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]


def box(x, y, w=50, h=60):
    return {"xmin": x, "ymin": y, "xmax": x + w, "ymax": y + h}


def live(time_text):
    return {"input_settings": {"start_frame": "na", "stream_info": {"stream_time": time_text}}}


def video(frame, fps=30):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": fps}}


def only_entry(result):
    assert result.is_success(), result.error_message
    ((key, value),) = result.data["agg_summary"].items()
    return key, value


# ---------------------------------------------------------------- abandoned objects


def test_abandoned_object_names_and_defaults():
    a, b = AbandonedObjectConfig(), AbandonedObjectConfig()
    assert (a.enable_smoothing, a.centroid_threshold, a.confidence_threshold) == (False, 10.0, 0.4)
    assert (a.stationary_threshold_frames, a.person_category, a.person_index) == (30, "person", 0)
    a.index_to_category[0] = "person"
    assert b.index_to_category == {24: "backpack", 26: "handbag", 28: "suitcase"}
    uc = AbandonedObjectDetectionUseCase()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("leftbehind", "security", "leftbehind", "1.0")
    assert uc.target_categories == ["backpack", "handbag", "suitcase"]
    assert AbandonedObjectDetectionUseCase.CATEGORY_DISPLAY == {"backpack": "backpack", "handbag": "handbag",
                                                                "suitcase": "suitcase"}
    assert AbandonedObjectDetectionUseCase.__module__ == "orvane_analytics.post_processing.usecases.leftbehind"
    assert isinstance(config_manager.create_config("leftbehind", category="security"), AbandonedObjectConfig)
    with pytest.raises(TypeError):
        AbandonedObjectDetectionUseCase(1)
    r = uc.process([], VehicleMonitoringConfig())
    assert not r.is_success() and r.error_message == "Invalid config type" and r.context is None


def test_abandoned_object_live_stream(fixed_clock):
    pp = PostProcessor()
    cfg = AbandonedObjectConfig(
        usecase="leftbehind", category="security", stationary_threshold_frames=3,
        alert_config=AlertConfig(count_thresholds={"abandoned_object": 0}, alert_type=["email"],
                                 alert_value=["sec@example.com"]))
    suitcase = {"category": 28, "confidence": 0.9, "bounding_box": box(100, 100)}
    walker = [box(160, 90), box(260, 90), box(360, 90), box(100, 100)]  # back over the bag in frame 4
    times = ["2025-06-01-10:15:30.5 UTC", "2025-06-01-10:15:31.5 UTC", "2025-06-01-10:15:32.5 UTC",
             "2025-06-01-11:20:00.0 UTC"]
    entries = []
    for person, t in zip(walker, times):
        data = [dict(suitcase), {"category": "person", "confidence": 0.9, "bounding_box": person},
                {"category": "car", "confidence": 0.9, "bounding_box": box(600, 100)}]
        key, entry = only_entry(pp.process(data, cfg, stream_key="hall", stream_info=live(t)))
        assert key == "None" and list(entry) == ENTRY_KEYS
        entries.append(entry)

    first = entries[0]
    assert first["incidents"] == {} and first["alerts"] == [] and first["business_analytics"] == {}
    assert first["tracking_stats"]["human_text"] == (
        "Tracking Statistics:\nCURRENT FRAME @ 2025:06:01 10:15:30\nTOTAL SINCE 2025:06:01 10:00:00\n"
        "Alerts: None sent @ 2025:06:01 10:15:30")
    assert first["human_text"]["Incidents:"] == "\n\tNo incidents detected\n"

    third = entries[2]
    alert = {"alert_type": ["email"], "alert_id": "alert_abandoned_object_current_frame",
             "incident_category": "leftbehind", "threshold_level": 0, "ascending": True,
             "settings": {"email": "sec@example.com"}}
    assert third["alerts"] == [alert]
    inc = third["incidents"]
    assert inc["incident_id"] == "leftbehind_None" and inc["severity_level"] == "low"
    assert inc["human_text"] == ("ABANDONED OBJECT DETECTED @ 2025:06:01 10:15:32:\n"
                                 "\tSeverity Level: ('leftbehind', 'low')")
    assert (inc["start_time"], inc["end_time"]) == ("2025:06:01 10:00:00", "Incident still active")
    assert inc["alert_settings"] == [{"alert_type": ["email"], "incident_category": "leftbehind",
                                      "threshold_level": {"abandoned_object": 0}, "ascending": True,
                                      "settings": {"email": "sec@example.com"}}]
    stats = third["tracking_stats"]
    text = ("Tracking Statistics:\nCURRENT FRAME @ 2025:06:01 10:15:32\n\tabandoned_object: 1\n"
            "TOTAL SINCE 2025:06:01 10:00:00\n\tabandoned_object: 1\n"
            "Alerts: {'email': 'sec@example.com'} sent @ 2025:06:01 10:15:32")
    assert stats["human_text"] == text
    assert stats["current_counts"] == stats["total_counts"] == [{"category": "abandoned_object", "count": 1}]
    assert [d["category"] for d in stats["detections"]] == ["abandoned_object"]
    assert (stats["start_time"], stats["reset_time"]) == (PRECISE_NOW, PRECISE_NOW)
    assert third["human_text"] == {
        "Application Name": "leftbehind", "Application Version": "1.0",
        "Incidents:": "\n\t" + inc["human_text"] + "\n", "Tracking Statistics:": "\t" + text + "\n"}

    # A person over the bag hides it for that frame; the start of the window stays put.
    fourth = entries[3]
    assert fourth["incidents"] == {} and fourth["alerts"] == []
    assert fourth["tracking_stats"]["human_text"] == (
        "Tracking Statistics:\nCURRENT FRAME @ 2025:06:01 11:20:00\nTOTAL SINCE 2025:06:01 10:00:00\n"
        "\tabandoned_object: 1\nAlerts: None sent @ 2025:06:01 11:20:00")


def test_abandoned_object_video_frames_and_errors(fixed_clock):
    uc = AbandonedObjectDetectionUseCase()
    cfg = AbandonedObjectConfig(stationary_threshold_frames=1)
    bag = {"category": "backpack", "confidence": 0.9, "bounding_box": box(0, 0)}
    key, entry = only_entry(uc.process([bag], cfg, stream_info=video(45)))
    assert key == "45"
    assert entry["incidents"]["human_text"].startswith("ABANDONED OBJECT DETECTED @ 00:00:1.5:\n")
    assert entry["tracking_stats"]["reset_time"] == "00:00:00"
    # An empty frame still completes, with the tracker made and the counts of an empty frame.
    key, entry = only_entry(uc.process([], cfg))
    assert key == "None" and entry["incidents"] == {}
    assert uc.get_total_counts() == {"backpack": 0, "handbag": 0, "suitcase": 0, "abandoned_object": 1}
    with pytest.raises(TypeError, match="stream_info"):
        uc.process([bag], cfg, None, [])
    # Front end: a frame-keyed batch is not a detection list; the failure is an error result.
    r = PostProcessor().process({"0": [bag]}, AbandonedObjectConfig(usecase="leftbehind", category="security"))
    assert not r.is_success()


# ---------------------------------------------------------------- vehicles


def test_vehicle_names_defaults_and_normaliser():
    cfg = VehicleMonitoringConfig()
    assert (cfg.enable_smoothing, cfg.confidence_threshold) == (True, 0.3)
    assert cfg.target_categories == ["car", "bicycle", "bus", "truck", "motorcycle", "train", "boat"]
    assert len(cfg.usecase_categories) == 80 and cfg.index_to_category[79] == "toothbrush"
    cfg.target_categories.append("person")
    assert VehicleMonitoringConfig().target_categories[-1] == "boat"
    uc = VehicleMonitoringUseCase()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("fleetview", "traffic", "fleetview", "1.0")
    assert list(VehicleMonitoringUseCase.CATEGORY_DISPLAY.values()) == [
        "Bicycle", "Car", "Motorcycle", "Bus", "Truck", "Train", "Boat"]
    raw = [{"cls": 2, "conf": 0.87, "xyxy": [10, 20, 110, 220], "track_id": 5, "name": "x"}, "x"]
    assert uc._normalize_yolo_results(raw, cfg.index_to_category) == [
        {"category": "car", "confidence": 0.87, "bounding_box": {"x1": 10, "y1": 20, "x2": 110, "y2": 220},
         "category_id": 2, "track_id": 5}, "x"]
    assert uc._normalize_yolo_results([{"cls": 2}])[0]["category"] == "2"
    assert uc._normalize_yolo_results(None) is None
    with pytest.raises(TypeError, match="index_to_category"):
        uc._normalize_yolo_results([], [])


def test_vehicle_video_stream_through_front_end(fixed_clock, caplog):
    pp = PostProcessor()
    cfg = VehicleMonitoringConfig(usecase="fleetview", category="traffic",
                                  alert_config=AlertConfig(count_thresholds={"car": 1, "all": 2}))

    def frame(i):
        return [{"cls": 2, "conf": 0.9, "xyxy": [10 + 2 * i, 20, 110 + 2 * i, 120]},
                {"class": 2, "score": 0.85, "xywh": [400 + 2 * i, 100, 80, 60]},
                {"cls": 7, "conf": 0.8, "bbox": [700, 50, 900, 200]},
                {"cls": 0, "conf": 0.9, "xyxy": [300, 0, 340, 100]},
                {"cls": 3, "conf": 0.05, "xyxy": [950, 0, 990, 40]}]

    with caplog.at_level(logging.DEBUG, logger="orvane_analytics.post_processing.usecases.fleetview"):
        results = [pp.process(frame(i), cfg, stream_key="gate", stream_info=video(30 + i)) for i in range(3)]
    keys_entries = [only_entry(r) for r in results]
    assert [k for k, _ in keys_entries] == ["30", "31", "32"]
    messages = [rec.getMessage() for rec in caplog.records]
    assert messages.count("Initialized AdvancedTracker for Vehicle Monitoring") == 1
    assert "Applied category filtering" in messages

    _, last = keys_entries[-1]
    assert [a["alert_id"] for a in last["alerts"]] == ["alert_car_32", "alert_all_32"]
    assert all(a["incident_category"] == "fleetview" and a["settings"] == {"Default": "JSON"}
               for a in last["alerts"])
    inc = last["incidents"]
    assert inc["incident_id"] == "fleetview_32" and inc["severity_level"] == "critical"  # 3 / 2 * 10
    assert inc["human_text"] == "VEHICLE INCIDENTS DETECTED @ 00:00:1.1:\n\tSeverity Level: ('fleetview', 'critical')"
    stats = last["tracking_stats"]
    assert stats["human_text"] == (
        "Tracking Statistics:\nCURRENT FRAME @ 00:00:1.1\n\tcar: 2\n\ttruck: 1\nTOTAL SINCE 00:00:00\n"
        "\tcar: 2\n\ttruck: 1\nAlerts: {'Default': 'JSON'} sent @ 00:00:1.1\n"
        "Alerts: {'Default': 'JSON'} sent @ 00:00:1.1")
    assert stats["current_counts"] == [{"category": "car", "count": 2}, {"category": "truck", "count": 1}]
    assert [d["category"] for d in stats["detections"]] == ["car", "car", "truck"]
    assert (stats["start_time"], stats["reset_time"]) == ("00:00:1.1", "00:00:00")
    assert last["business_analytics"] == {}
    assert list(last["human_text"]) == ["Application Name", "Application Version", "Incidents:",
                                        "Tracking Statistics:"]


def test_vehicle_empty_frame_and_map_config(fixed_clock):
    pp = PostProcessor()
    r = pp.process([], {"usecase": "fleetview", "category": "traffic"})
    key, entry = only_entry(r)
    assert key == "None" and entry["incidents"] == {} and entry["alerts"] == []
    assert entry["tracking_stats"]["human_text"] == (
        "Tracking Statistics:\nCURRENT FRAME @ 00:00:00.00\nTOTAL SINCE 00:00:00\nAlerts: None")
    assert entry["human_text"]["Incidents:"] == "\n\tNo incidents detected\n"


@pytest.mark.parametrize("labels, raw, kind, start", [
    pytest.param({2: "car", 5: ["bus"]}, {"cls": 5}, "TypeError",
                 "'category' of detection 1 is not a category that can be counted: got list ['bus']", id="list label"),
    pytest.param({2: "car", 5: float("nan")}, {"cls": 5}, "ValueError",
                 "'category' of detection 1 is not a category that can be counted: got float nan", id="nan label"),
    pytest.param(None, {"cls": 2, "conf": "high"}, "TypeError",
                 "'confidence' of detection 1 is not a number: got str 'high'", id="text score"),
])
def test_vehicle_detections_made_from_raw_records_are_checked_as_given_ones(fixed_clock, labels, raw, kind, start):
    """The detection a raw record becomes (its label from index_to_category, its score, its box) is
    refused naming the field, beside a record that is well formed."""
    cfg = {"usecase": "fleetview", "category": "traffic", **({"index_to_category": labels} if labels else {})}
    good = {"cls": 2, "conf": 0.9, "xyxy": [10, 20, 110, 220]}
    r = PostProcessor().process([good, {"conf": 0.9, "xyxy": [10, 20, 110, 220], **raw}], cfg)
    assert (r.error_type, r.error_message[:len(start)]) == (kind, start)


def test_vehicle_record_whose_box_misses_a_corner_is_a_vehicle_without_a_box(fixed_clock):
    cfg = {"usecase": "fleetview", "category": "traffic"}
    good = {"cls": 2, "conf": 0.9, "xyxy": [10, 20, 110, 220]}
    def stats(bbox):
        r = PostProcessor().process([good, {"cls": 2, "conf": 0.9, "bbox": bbox}], cfg)
        assert r.is_success(), r.error_message
        return {k: v for k, v in only_entry(r)[1]["tracking_stats"].items() if k != "detections"}
    assert stats({"x1": 10, "y1": 20, "x2": 110}) == stats({})
