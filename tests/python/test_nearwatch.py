"""Proximity detection from the host: people meeting in a lobby, through the front end."""
import logging

import pytest

from orvane_analytics.post_processing import PostProcessor
from orvane_analytics.post_processing.core.base import ProcessingStatus
from orvane_analytics.post_processing.core.config import ProximityConfig
from orvane_analytics.post_processing.usecases import ProximityUseCase
from orvane_analytics.post_processing.usecases import nearwatch

LOBBY = [[0, 0], [400, 0], [400, 400], [0, 400]]


def person(track_id, x, conf=0.9, category="person"):
    """A 100 x 200 box standing at x."""
    return {"category": category, "confidence": conf, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": 100, "xmax": x + 100, "ymax": 300}}


def meeting(frame):
    """Tracks 1 and 2 walk towards each other (1 from x 0, 2 from x 360, 60 px a frame each);
    track 3 stands far away at x 900; a car and a weak detection are always there."""
    return [person(1, min(60 * frame, 130)), person(2, max(360 - 60 * frame, 220), conf=0.8),
            person(3, 900, conf=0.7), person(9, 600, category="car"), person(8, 500, conf=0.1)]


def video_info(frame):
    return {"input_settings": {"start_frame": frame, "original_fps": 10}}


def test_module_surface():
    uc = ProximityUseCase()
    assert nearwatch.ProximityUseCase is ProximityUseCase and nearwatch.ProximityConfig is ProximityConfig
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("nearwatch", "security", "nearwatch", "1.3")
    cfg = uc.create_default_config(confidence_threshold=0.7, enable_tracking=True)
    assert isinstance(cfg, ProximityConfig)
    assert (cfg.confidence_threshold, cfg.enable_tracking, cfg.person_categories) == (0.7, True, ["person"])
    assert cfg.proximity_iou_threshold == 0.1
    schema = uc.get_config_schema()
    assert len(schema["properties"]) == 13 and schema["required"] == ["confidence_threshold"]
    assert schema is not uc.get_config_schema()
    with pytest.raises(AttributeError):
        uc._proximity_iou_duplicate_threshold
    uc._proximity_iou_duplicate_threshold = 0.3
    assert uc._proximity_iou_duplicate_threshold == 0.3


def test_stream_through_the_front_end():
    config = ProximityUseCase().create_default_config()
    processor = PostProcessor()
    entries = []
    for frame in range(4):
        result = processor.process(meeting(frame), config, stream_key="lobby", stream_info=video_info(frame))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        assert (result.usecase, result.category) == ("nearwatch", "security")
        agg = result.data["agg_summary"]
        assert list(agg) == [str(frame)]
        entry = agg[str(frame)]
        assert list(entry) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
        assert entry["business_analytics"] == {} and entry["alerts"] == []
        entries.append(entry)

    # Every frame has three people: a low frame incident, no zones.
    for frame, entry in enumerate(entries):
        assert entry["incidents"]["incident_id"] == f"nearwatch_{frame}"
        assert entry["incidents"]["human_text"] == (
            f"INCIDENTS DETECTED @ 00:00:0.{frame}:\n\tSeverity Level: ('nearwatch', 'low')")
        assert [c["count"] for c in entry["tracking_stats"]["current_counts"]] == [3]
        assert list(entry["human_text"]) == ["Application Name", "Application Version", "Incidents:",
                                             "Tracking Statistics:"]
    # Frames 0 to 2: apart (frame 2: widened boxes only touch). Frame 3 (x 130 and 220): the
    # widened boxes overlap; the text states the one event and the one distinct pair.
    assert entries[0]["tracking_stats"]["human_text"].splitlines() == [
        "CURRENT FRAME @ 00:00:0.0:", "\t- No Proximity Events Detected", "", "TOTAL SINCE @ 00:00:00:",
        "\t- Total Proximity Count: 0", "Alerts: None"]
    assert entries[2]["tracking_stats"]["human_text"].splitlines()[1] == "\t- No Proximity Events Detected"
    assert entries[3]["tracking_stats"]["human_text"].splitlines()[1] == "\t- Current Frame Proximity: 1"
    assert entries[3]["tracking_stats"]["human_text"].splitlines()[4] == "\t- Total Proximity Count: 1"


def standing(track_id, x, conf=0.9):
    """A 100 x 200 box standing at x, its corners as a list."""
    return {"category": "person", "confidence": conf, "track_id": track_id, "bounding_box": [x, 0, x + 100, 200]}


# Each frame: the people, then the frame's close pairs and the stream's distinct pairs the text states.
TEXT_COUNTS = [
    ("one close pair", [[standing(1, 0), standing(2, 90)]], (1, 1)),
    ("three in a row", [[standing(1, 0), standing(2, 90), standing(3, 180)]], (2, 2)),
    ("a pair again, then a new one", [[standing(1, 0), standing(2, 90)], [standing(1, 0), standing(2, 90)],
                                      [standing(2, 90), standing(3, 180)]], (1, 2)),
    # 2 stands on 1 (a duplicate: the surer 1 is kept); 3 is close to 1 and not to 2.
    ("duplicate kept by confidence", [[standing(2, 180, conf=0.7), standing(1, 200), standing(3, 290)]], (1, 1)),
]


@pytest.mark.parametrize("frames,counts", [c[1:] for c in TEXT_COUNTS], ids=[c[0] for c in TEXT_COUNTS])
def test_text_states_the_counts(frames, counts):
    uc = ProximityUseCase()
    config = uc.create_default_config(enable_tracking=True)
    for detections in frames:
        result = uc.process(detections, config)
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
    lines = next(iter(result.data["agg_summary"].values()))["tracking_stats"]["human_text"].splitlines()
    assert (lines[1], lines[4]) == (f"\t- Current Frame Proximity: {counts[0]}", f"\t- Total Proximity Count: {counts[1]}")
    assert uc._total_proximity_count == counts[1]


def tall(x, track_id=None):
    """A 64 x 128 person at x; with the caller's identity when given."""
    d = {"category": "person", "confidence": 0.9, "bounding_box": [x, 0, x + 64, 128]}
    if track_id is not None:
        d["track_id"] = track_id
    return d


@pytest.mark.parametrize("ids", [False, True], ids=["library ids", "caller ids"])
def test_a_second_pair_beside_one_already_there_counts_on_its_arrival(ids):
    # A and B close for two frames; then C and D, close to each other, arrive far from them.
    uc = ProximityUseCase()
    config = uc.create_default_config(enable_tracking=True)
    ab = [tall(100, 1 if ids else None), tall(140, 2 if ids else None)]
    cd = [tall(400, 3 if ids else None), tall(440, 4 if ids else None)]
    for detections in (ab, ab, ab + cd):
        result = uc.process(detections, config)
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
    lines = next(iter(result.data["agg_summary"].values()))["tracking_stats"]["human_text"].splitlines()
    assert lines[1] == "\t- Current Frame Proximity: 2"
    assert len(uc._last_frame_proximity_pairs) == 2


def test_zones_chunks_and_pairs(caplog):
    caplog.set_level(logging.INFO, logger="orvane_analytics.post_processing.usecases.nearwatch")
    uc = ProximityUseCase()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": {"lobby": LOBBY}},
                                      alert_config={"count_thresholds": {"all": 3},
                                                    "occupancy_thresholds": {"lobby": 4}})
    r = uc.process({str(i): meeting(i) for i in range(4)}, config)
    assert r.status == ProcessingStatus.SUCCESS, r.error_message
    agg = r.data["agg_summary"]
    assert list(agg) == ["0", "1", "2", "3"]
    third = agg["2"]
    assert [a["alert_id"] for a in third["alerts"]] == ["alert_all_2", "alert_zone_lobby_2"]
    # 3 people of 3 reach the "all" threshold: intensity 10, a critical frame, code 3 for the zone.
    assert third["incidents"]["severity_level"] == "critical"
    zone_lines = third["tracking_stats"]["human_text"].splitlines()
    assert zone_lines[1] == "\t- People Detected: 3"
    assert zone_lines[4:6] == ["\t- Zone name: lobby", "\t\t- Total count in zone: 2"]
    assert uc._total_proximity_count == 1
    assert uc._observed_proximity_pairs == {(1, 2)}
    assert uc.get_all_zone_counts() == {"lobby": {"current": 2, "total": 2}}
    assert uc.get_frame_info()["global_frame_offset"] == 4
    assert "Global frame offset updated: 0 -> 4 (added 4 frames)" in [m.getMessage() for m in caplog.records]
    uc.reset_tracking_state()
    assert uc._total_proximity_count == 1 and uc.get_all_zone_counts() == {}


def test_failures_and_direct_counts(caplog):
    uc = ProximityUseCase()
    config = uc.create_default_config()
    bad = uc.process([], {"usecase": "nearwatch"})
    assert bad.status == ProcessingStatus.ERROR
    assert bad.error_message == "Invalid configuration type for proximity detection"
    broken = uc.process([{"category": "person", "confidence": 0.9, "bounding_box": [0, 0, "x", 1]}], config)
    assert broken.status == ProcessingStatus.ERROR and broken.error_type == "ValueError"
    assert any(r.getMessage().startswith("Proximity detection failed: ") for r in caplog.records)
    a = {"track_id": 7, "bbox": [0, 0, 100, 200]}
    b = {"track_id": 3, "bbox": [240, 180, 340, 380]}
    assert uc._count_proximity_events([a, b], {}) == 1
    assert uc._last_frame_proximity_pairs == {(3, 7)}
    scaled = uc.create_default_config(meters_per_pixel=0.005)
    assert uc._count_proximity_events([a, b], scaled) == 0
    assert uc._get_meters_per_pixel(uc.create_default_config(scene_width_meters=19.2),
                                    {"input_settings": {"resolution": {"width": 3840}}}) == 0.005
    with pytest.raises(TypeError):
        uc._count_proximity_events_by_expanded_bbox({}, config)
    assert uc._nms_by_iou([{"bbox": [0, 0, 1, 1], "confidence": 0.5}, {"bbox": [0, 0, 1, 1]}], 0.5) == [
        {"bbox": [0, 0, 1, 1]}]
    assert uc._extract_predictions([{"class": "person"}, 5]) == [
        {"category": "person", "confidence": 0.0, "bounding_box": {}, "track_id": None}]


class Opaque:
    """A host object that is no map."""


@pytest.mark.parametrize("stream_info", [[], "frame 3", 7, Opaque()], ids=["list", "text", "int", "object"])
@pytest.mark.parametrize("data", [meeting(0), {"0": meeting(0), "1": meeting(1)}], ids=["one frame", "frames"])
def test_stream_info_of_a_wrong_kind_is_an_error_result(caplog, stream_info, data):
    uc = ProximityUseCase()
    config = uc.create_default_config()
    uc.process(meeting(0), config, stream_info=video_info(0))
    before = (uc.get_total_frames_processed(), uc.get_global_frame_offset(), uc.get_total_count())
    result = uc.process(data, config, None, stream_info)
    assert result.status == ProcessingStatus.ERROR
    assert result.error_type == "TypeError" and "stream_info" in result.error_message
    assert (result.usecase, result.category) == ("nearwatch", "security")
    assert (uc.get_total_frames_processed(), uc.get_global_frame_offset(), uc.get_total_count()) == before
    assert any(r.getMessage().startswith("Proximity detection failed: ") for r in caplog.records)
    # The front end keeps its own entry check.
    with pytest.raises(TypeError):
        PostProcessor().process(data, config, stream_key="lobby", stream_info=stream_info)
