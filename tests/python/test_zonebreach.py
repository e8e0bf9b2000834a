"""Intrusion detection from the host: people crossing a protected gate, through the front end."""
import logging

import pytest

from orvane_analytics.post_processing import PostProcessor
from orvane_analytics.post_processing.core.base import ProcessingStatus
from orvane_analytics.post_processing.core.config import IntrusionConfig
from orvane_analytics.post_processing.usecases import IntrusionUseCase
from orvane_analytics.post_processing.usecases import zonebreach

GATE = [[200, 0], [400, 0], [400, 300], [200, 300]]


def person(track_id, x, conf=0.9, category="person"):
    """A 40 x 100 box whose zone point is (x + 20, 175)."""
    return {"category": category, "confidence": conf, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": 100, "xmax": x + 40, "ymax": 200}}


def walkers(frame):
    """Tracks 1 and 2 walk right 60 px a frame from x 100 and x 40; track 3 stands in the gate from
    frame 2; a car and a weak detection are always there."""
    dets = [person(1, 100 + 60 * frame), person(2, 40 + 60 * frame),
            person(9, 0, category="car"), person(8, 600, conf=0.2)]
    if frame >= 2:
        dets.append(person(3, 300))
    return dets


def video_info(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 10},
            "camera_info": {"camera_name": "gate cam"}}


@pytest.fixture
def config():
    return IntrusionConfig(category="security", usecase="zonebreach", person_categories=["person"],
                           zone_config={"zones": {"gate": GATE}},
                           alert_config={"count_thresholds": {"all": 3}, "occupancy_thresholds": {"gate": 2}})


def test_module_surface():
    uc = IntrusionUseCase()
    assert zonebreach.IntrusionUseCase is IntrusionUseCase and zonebreach.IntrusionConfig is IntrusionConfig
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("zonebreach", "security", "zonebreach", "1.3")
    assert IntrusionUseCase.__module__ == "orvane_analytics.post_processing.usecases.zonebreach"
    cfg = uc.create_default_config(confidence_threshold=0.8, person_categories=["person", "worker"])
    assert isinstance(cfg, IntrusionConfig)
    assert (cfg.confidence_threshold, cfg.person_categories, cfg.enable_tracking) == (0.8, ["person", "worker"], False)
    assert uc.create_default_config(category="retail").category == "retail"
    schema = uc.get_config_schema()
    assert schema == uc.get_config_schema() and schema is not uc.get_config_schema()
    assert schema["properties"]["person_categories"]["default"] == ["person"]
    assert uc.get_frame_info() == {"global_frame_offset": 0, "total_frames_processed": 0,
                                   "frames_in_current_chunk": 0, "next_global_frame": 0}
    assert uc._get_tracking_start_time() == "N/A"


def test_stream_through_the_front_end(config):
    processor = PostProcessor()
    entries = []
    for frame in range(5):
        result = processor.process(walkers(frame), config, stream_key="gate", stream_info=video_info(frame))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        assert (result.usecase, result.category) == ("zonebreach", "security")
        agg = result.data["agg_summary"]
        assert list(agg) == [str(frame)]
        entry = agg[str(frame)]
        assert list(entry) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
        assert entry["business_analytics"] == {}
        entries.append(entry)

    # Frame 0: nobody in the gate yet: no incident, no alert, the zone text with zero totals.
    first = entries[0]
    assert first["incidents"] == {} and first["alerts"] == []
    assert first["tracking_stats"]["human_text"].splitlines() == [
        "CURRENT FRAME @ 00:00:0.0:", "\t- People Detected in Prohibited Boarding Gate: 2", "",
        "TOTAL SINCE @ 00:00:00:", "\t- Zone name: gate", "\t\t- Total count in Prohibited Boarding Gate: 0",
        "\t- Total unique people in the scene: 2", "Alerts: None"]
    assert list(first["human_text"]) == ["Application Name", "Application Version", "Tracking Statistics:"]

    # Frame 2: track 1 (zone point x 240) and the standing track 3 are in the gate; three people.
    third = entries[2]
    assert [a["alert_id"] for a in third["alerts"]] == ["alert_all_2", "alert_zone_gate_2"]
    assert third["alerts"][1]["incident_category"] == "zonebreach_gate"
    inc = third["incidents"]
    assert inc["incident_id"] == "zonebreach_zone_gate2"
    assert inc["severity_level"] == "low"  # the zone's own level: 2 people
    assert inc["camera_info"] == {"camera_name": "gate cam"}
    assert inc["human_text"].splitlines() == [
        "INCIDENTS DETECTED @ 00:00:0.2:", "\tSeverity Level: ('zonebreach', 'critical')", "\t- ZONE EVENTS:",
        "\t\t- Zone name: gate", "\t\t\t- Current people in zone: 2", "\t\t\t- Total people who have been in zone: 2"]
    assert [c["count"] for c in third["tracking_stats"]["current_counts"]] == [3]  # the frame's people, in the gate or not
    assert third["tracking_stats"]["human_text"].endswith(
        "Alerts: {'Default': 'JSON'} sent @ 00:00:0.2\nAlerts: {'Default': 'JSON'} sent @ 00:00:0.2")
    assert list(third["human_text"]) == ["Application Name", "Application Version", "Incidents:",
                                         "Tracking Statistics:"]
    assert third["human_text"]["Incidents:"] == "\n\t" + inc["human_text"] + "\n"

    # Frame 4: tracks 1 (x 340) and 2 (x 280) and 3 are in the gate; every one of them was there once.
    last = entries[4]
    assert last["incidents"]["human_text"].splitlines()[-2:] == [
        "\t\t\t- Current people in zone: 3", "\t\t\t- Total people who have been in zone: 3"]
    assert "\t- Total unique people in the scene: 3" in last["tracking_stats"]["human_text"]


def test_chunks_and_state(config, caplog):
    caplog.set_level(logging.INFO, logger="orvane_analytics.post_processing.usecases.zonebreach")
    uc = IntrusionUseCase()
    r1 = uc.process({str(i): walkers(i) for i in range(3)}, config)
    r2 = uc.process({"7": walkers(3), "008": walkers(4)}, config)
    # Frames come in first-seen order across the frame-wise maps: frame 2's incident comes first.
    assert list(r1.data["agg_summary"]) == ["2", "0", "1"]
    assert r1.data["agg_summary"]["0"]["incidents"] == {}
    assert list(r2.data["agg_summary"]) == ["7", "8"]
    assert uc.get_frame_info()["global_frame_offset"] == 5
    assert uc.get_total_count() == 3
    assert uc.get_global_unique_person_count() == 3
    assert uc.get_all_zone_counts() == {"gate": {"current": 3, "total": 3}}
    info = uc.get_zone_tracking_info()["gate"]
    assert sorted(info["total_track_ids"]) == [1, 2, 3] and info["global_unique_count"] == 3
    messages = [r.getMessage() for r in caplog.records]
    assert any(m.startswith("New unique person(s) detected in zone gate: ") for m in messages)
    assert "Global frame offset updated: 3 -> 5 (added 2 frames)" in messages

    assert uc.clear_current_frame_tracking() == 3
    assert uc.get_zone_current_count("gate") == 0 and uc.get_global_unique_person_count() == 3
    uc.reset_tracking_state()
    assert uc.get_global_unique_person_count() == 0 and uc.get_all_zone_counts() == {}
    assert uc.get_global_tracking_debug_info()["global_unique_person_track_ids"] == []


def test_failures_and_argument_checks(config, caplog):
    uc = IntrusionUseCase()
    bad = uc.process([], IntrusionConfig.__mro__[1](category="x", usecase="y"))
    assert bad.status == ProcessingStatus.ERROR
    assert bad.error_message == "Invalid configuration type for intrusion detection"
    broken = uc.process([{"category": "person", "confidence": "high"}], config)
    assert broken.status == ProcessingStatus.ERROR and broken.error_type == "TypeError"
    assert any(r.getMessage().startswith("intrusion detection failed: ") for r in caplog.records)
    with pytest.raises(TypeError, match="stream_info"):
        uc.process([], config, None, [])
    with pytest.raises(TypeError):
        uc.get_zone_current_count(5)
    preds = uc._extract_predictions({"0": [{"class": "person", "score": 0.5}], "1": "text"})
    assert preds == [{"category": "person", "confidence": 0.5, "bounding_box": {}, "track_id": None,
                      "frame_id": "0"}]
    with pytest.raises(TypeError):
        uc._normalize_prediction([1])
