"""People counting from the host: a walking crowd over two zones, frame by frame and in chunks."""
import logging

import pytest

from orvane_analytics.post_processing.core.base import ProcessingContext, ProcessingStatus
from orvane_analytics.post_processing.core.config import IntrusionConfig, PeopleCountingConfig
from orvane_analytics.post_processing.usecases import PeopleCountingUseCase
from orvane_analytics.post_processing.usecases import headtally

LEFT = [[0, 0], [200, 0], [200, 300], [0, 300]]
RIGHT = [[200, 0], [400, 0], [400, 300], [200, 300]]


def person(track_id, x, conf=0.9, category="person"):
    """A 40 x 100 box whose zone point is (x + 20, 175)."""
    return {"category": category, "confidence": conf, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": 100, "xmax": x + 40, "ymax": 200}}


def crowd(frame):
    """Tracks 1 and 2 walk right 40 px a frame from x 60; track 3 stands at x 300; a car and a weak
    detection are always there; track 4 joins at frame 3."""
    dets = [person(1, 60 + 40 * frame), person(2, 20 + 40 * frame), person(3, 300),
            person(9, 10, category="car"), person(8, 250, conf=0.2)]
    if frame >= 3:
        dets.append(person(4, 120))
    return dets


def video_info(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 10},
            "camera_info": {"camera_name": "gate"}}


@pytest.fixture
def use_case():
    return PeopleCountingUseCase()


@pytest.fixture
def config(use_case):
    return use_case.create_default_config(
        enable_tracking=True,
        zone_config={"zones": {"left": LEFT, "right": RIGHT}},
        alert_config={"count_thresholds": {"all": 4}, "occupancy_thresholds": {"right": 3}},
    )


def test_module_surface(use_case):
    assert headtally.PeopleCountingUseCase is PeopleCountingUseCase
    assert headtally.PeopleCountingConfig is PeopleCountingConfig
    assert use_case.name == "headtally" and use_case.category == "general"
    assert use_case.CASE_TYPE == "Headtally" and use_case.CASE_VERSION == "1.3"
    cfg = use_case.create_default_config()
    assert isinstance(cfg, PeopleCountingConfig)
    assert (cfg.confidence_threshold, cfg.enable_tracking, cfg.person_categories) == (0.5, False, ["person", "people"])
    cfg.person_categories.append("x")
    assert use_case.create_default_config().person_categories == ["person", "people"]
    assert use_case.create_default_config(usecase="other").usecase == "other"
    with pytest.raises(TypeError):
        use_case.create_default_config({"confidence_threshold": 0.1})
    with pytest.raises(TypeError):
        use_case.create_default_config(no_such_field=1)
    schema = use_case.get_config_schema()
    assert schema == use_case.get_config_schema() and schema is not use_case.get_config_schema()
    assert list(schema) == ["type", "properties", "required", "additionalProperties"]
    assert schema["properties"]["zone_config"]["properties"]["zones"]["additionalProperties"]["minItems"] == 3


def test_stream_frame_by_frame(use_case, config, capsys):
    entries = []
    for frame in range(6):
        result = use_case.process(crowd(frame), config, stream_info=video_info(frame))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        assert result.usecase == "headtally" and result.category == "general"
        assert isinstance(result.context, ProcessingContext) and result.context.processing_time is not None
        agg = result.data["agg_summary"]
        assert list(agg) == [str(frame)]
        entry = agg[str(frame)]
        assert list(entry) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
        entries.append(entry)

    # Frame 0: tracks 1, 2 in the left zone, 3 in the right; the car and the weak detection are dropped.
    first = entries[0]
    assert first["alerts"] == []
    assert first["business_analytics"] == {}
    inc = first["incidents"]
    assert inc["incident_id"] == "Headtally_0"
    assert inc["severity_level"] == "significant"  # 3 of 4 people: intensity 7.5
    assert inc["human_text"] == "INCIDENTS DETECTED @ 00:00:0.0:\n\tSeverity Level: ('Headtally', 'significant')"
    assert inc["camera_info"] == {"camera_name": "gate"}
    assert inc["end_time"] == "Incident still active"
    stats = first["tracking_stats"]
    # "people" has no detection, and is listed while the frame has people.
    assert [(c["category"], c["count"]) for c in stats["current_counts"]] == [("person", 3), ("people", 0)]
    assert [d["category"] for d in stats["detections"]] == ["person"] * 3
    assert stats["human_text"].splitlines() == [
        "CURRENT FRAME @ 00:00:0.0:", "\t- People Detected: 3", "", "TOTAL SINCE @ 00:00:00:",
        "\t- Zone name: left", "\t\t- Total count in zone: 2",
        "\t- Zone name: right", "\t\t- Total count in zone: 1",
        "\t- Total unique people in the scene: 3", "Alerts: None"]
    assert list(first["human_text"]) == ["Application Name", "Application Version", "Incidents:", "Tracking Statistics:"]
    assert first["human_text"]["Incidents:"] == "\n\t" + inc["human_text"] + "\n"

    # Frame 3: track 4 joins; four people raise the count alert; track 1 has walked into the right zone.
    third = entries[3]
    assert [a["alert_id"] for a in third["alerts"]] == ["alert_all_3"]
    assert third["alerts"][0]["settings"] == {"Default": "JSON"}
    assert third["incidents"]["severity_level"] == "critical"
    assert third["tracking_stats"]["human_text"].endswith("Alerts: {'Default': 'JSON'} sent @ 00:00:0.3")
    # Frame 5: tracks 1, 2 and 3 stand in the right zone: the occupancy alert follows the count alert.
    assert [a["alert_id"] for a in entries[5]["alerts"]] == ["alert_all_5", "alert_zone_right_5"]
    assert entries[5]["alerts"][1]["incident_category"] == "Headtally_right"

    assert use_case.get_total_count() == 4
    assert use_case.get_current_frame_count() == 4
    assert use_case.get_all_zone_counts() == {"left": {"current": 1, "total": 3}, "right": {"current": 3, "total": 3}}
    assert use_case.get_zone_current_count("right") == 3 and use_case.get_zone_total_count("nowhere") == 0
    assert sorted(use_case.get_zone_tracking_info()["right"]["current_track_ids"]) == [1, 2, 3]
    info = use_case.get_track_ids_info()
    assert list(info) == ["total_count", "current_frame_count", "total_unique_track_ids", "current_frame_track_ids",
                          "last_update_time", "total_frames_processed"]
    assert info["total_frames_processed"] == 0  # single frames are not counted

    printed = capsys.readouterr().out.splitlines()
    assert printed[0].startswith("ZONEEE right {'current_count': 1, 'total_count': 1,")
    assert len(printed) == 6


def test_stream_in_chunks(use_case, config, caplog):
    caplog.set_level(logging.INFO, logger="orvane_analytics.post_processing.usecases.headtally")
    chunk1 = {str(i): crowd(i) for i in range(3)}
    chunk2 = {str(i): crowd(i + 3) for i in range(3)}
    chunk2["0"] = [dict(d, frame=3) for d in crowd(3)]
    r1 = use_case.process(chunk1, config)
    r2 = use_case.process(chunk2, config)
    assert list(r1.data["agg_summary"]) == ["0", "1", "2"]
    # Frame ids come from the frames' own data, never shifted by the offset.
    assert list(r2.data["agg_summary"]) == ["3", "1", "2"]
    assert r2.data["agg_summary"]["3"]["alerts"][0]["alert_id"] == "alert_all_3"
    assert use_case.get_frame_info() == {"global_frame_offset": 6, "total_frames_processed": 6,
                                         "frames_in_current_chunk": 0, "next_global_frame": 6}
    assert use_case.get_global_frame_id("0042") == "42"
    messages = [r.getMessage() for r in caplog.records]
    assert "Global frame offset updated: 0 -> 3 (added 3 frames)" in messages
    assert "Global frame offset updated: 3 -> 6 (added 3 frames)" in messages
    assert use_case.get_total_count() == 4

    use_case.reset_tracking_state()
    assert use_case.get_total_count() == 0 and use_case.get_global_frame_offset() == 0
    assert use_case.get_all_zone_counts() == {}
    assert any(r.levelno == logging.WARNING and r.getMessage().startswith(" FULL tracking state reset")
               for r in caplog.records)


def test_failures_become_error_results(use_case, config, caplog):
    other = IntrusionConfig(usecase="zonebreach")
    bad = use_case.process([], other)
    assert bad.status == ProcessingStatus.ERROR
    assert bad.error_message == "Invalid configuration type for people counting"
    assert bad.context is None

    ctx = ProcessingContext()
    broken = use_case.process([{"category": "person", "confidence": "high"}], config, ctx)
    assert broken.status == ProcessingStatus.ERROR and broken.error_type == "TypeError"
    assert ctx.completed
    assert any(r.levelno == logging.ERROR and r.getMessage().startswith("People counting failed: ")
               for r in caplog.records)

    bad_zone = use_case.create_default_config(enable_tracking=True, zone_config={"zones": {"z": [[0, "a"], [1, 1], [2, 0]]}})
    assert use_case.process([person(1, 0)], bad_zone).error_type == "TypeError"


def test_argument_checks(use_case, config):
    with pytest.raises(TypeError, match="stream_info"):
        use_case.process([], config, None, [])
    with pytest.raises(TypeError):
        use_case.get_zone_current_count(5)
    with pytest.raises(TypeError):
        use_case.set_global_frame_offset(True)
    with pytest.raises(TypeError):
        use_case.get_global_frame_id(12)
    with pytest.raises(TypeError):
        use_case.clear_expired_tracks(None)
    with pytest.raises(TypeError):
        PeopleCountingUseCase(1)
    use_case.set_global_frame_offset(-5)
    assert use_case.get_frame_info()["next_global_frame"] == -5


def test_expiry_on_a_fixed_clock(use_case, config, fixed_clock, caplog):
    caplog.set_level(logging.INFO, logger="orvane_analytics.post_processing.usecases.headtally")
    use_case.process(crowd(0), config)
    assert use_case.clear_expired_tracks() == 0
    fixed_clock.advance(121)
    # Frames with nobody do not refresh the last update: the people of the last busy frame expire.
    use_case.process([], config)
    assert use_case.clear_expired_tracks(max_age_seconds=120) == 3
    assert "Manual cleanup: cleared 3 expired current frame tracks (age > 120.0s)" in [r.getMessage() for r in caplog.records]
    assert use_case.get_total_count() == 3
    assert use_case.clear_current_frame_tracking() == 0


def test_through_the_front_end(config):
    processor = pytest.importorskip("orvane_analytics.post_processing.processor")
    post = processor.PostProcessor()
    for frame in range(4):
        result = post.process(crowd(frame), config, stream_key="gate", stream_info=video_info(frame))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        entry = result.data["agg_summary"][str(frame)]
        assert entry["incidents"]["incident_id"] == f"Headtally_{frame}"
    assert [a["alert_id"] for a in entry["alerts"]] == ["alert_all_3"]
    assert "Total unique people in the scene: 4" in entry["tracking_stats"]["human_text"]
