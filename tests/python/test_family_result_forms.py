"""Field mapping, leaf, leaf disease, price tag, concrete crack and flower through the front end."""
import logging

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig
from orvane_analytics.post_processing.usecases import (
    ConcreteCrackConfig,
    ConcreteCrackUseCase,
    FieldMappingConfig,
    FieldMappingUseCase,
    FlowerConfig,
    FlowerUseCase,
    LeafConfig,
    LeafDiseaseDetectionConfig,
    LeafDiseaseDetectionUseCase,
    LeafUseCase,
    PriceTagConfig,
    PriceTagUseCase,
)
from orvane_analytics.post_processing.usecases.bloomcut import FlowerUseCase as FlowerFromModule

NOW = "2025-03-07-14:05:09 UTC"  # the fixed_clock instant in the events form
VIDEO_EVENTS = {"input_settings": {"start_frame": 7, "end_frame": 7, "stream_type": "video_file"},
                "video_timestamp": "00:00:12.500000"}
VIDEO_AGG = {"input_settings": {"start_frame": 45, "end_frame": 45, "original_fps": 30}}


def det(x, category, conf=0.9, **extra):
    return {"bounding_box": [x, 10, x + 40, 50], "category": category, "confidence": conf, **extra}


# (config class, use-case class, registry category, result category, two class indexes and their labels)
EVENTS = [
    (FieldMappingConfig, FieldMappingUseCase, "plotchart", "infrastructure", (0, 6), ("Trees", "Road"),
     dict(app="field mapping System", shown=("Trees", "Road"), total_line="\t- Total Detected: ", masks=True)),
    (LeafConfig, LeafUseCase, "leaf_det", "agriculture", (0, 9), ("Apple Black Rod", "Apple Scab"),
     dict(app="leaf detection System", shown=("Apple Black Rod", "Apple Scab"), total_line="\t- Total  Detected: ",
          masks=False)),
    (LeafDiseaseDetectionConfig, LeafDiseaseDetectionUseCase, "blightscan_detection", "agriculture", (0, 9),
     ("Apple Black Rod", "Apple Scab"),
     dict(app="leaf disease detection System", shown=("apple_black_rod", "apple_scab"),
          total_line="\t- Total  Detected: ", masks=False)),
]


@pytest.mark.parametrize("config_cls, uc_cls, key, category, indexes, labels, own", EVENTS,
                         ids=[row[2] for row in EVENTS])
def test_events_members_stream(fixed_clock, config_cls, uc_cls, key, category, indexes, labels, own):
    p = pp.PostProcessor()
    cfg = config_cls(usecase=key, category=category, alert_config=AlertConfig(count_thresholds={"all": 2}))
    a, b = labels
    first = p.process([det(0, indexes[0], masks=[[1, 2]]), det(100, indexes[1]), det(200, indexes[1], 0.3)], cfg,
                      stream_info=VIDEO_EVENTS, stream_key="s")
    second = p.process([det(2, indexes[0])], cfg, stream_info=VIDEO_EVENTS, stream_key="s")
    last = p.process([], cfg, stream_key="s")
    assert first.is_success() and (first.usecase, first.category) == (key, category)
    assert not hasattr(uc_cls, "CASE_TYPE")

    data = first.data
    assert list(data) == ["counting_summary", "general_counting_summary", "alerts", "total_detections", "events",
                          "tracking_stats"]
    assert data["alerts"] == [{"type": "count_threshold", "severity": "warning",
                               "message": "Total detections count (2) exceeds threshold (2)", "category": "all",
                               "current_count": 2, "threshold": 2}]
    detection_event, alert_event = data["events"]["7"]
    assert (detection_event["type"], detection_event["application_name"]) == (key, own["app"])
    assert (detection_event["level"], detection_event["intensity"]) == ("critical", 10.0)
    assert detection_event["human_text"] == "EVENTS DETECTED:\n    - 2  detected [INFO]"
    assert alert_event["human_text"] == NOW + " : ALERT: Severe congestion in the scene"
    assert first.insights == ["EVENT: Detected 2  in the scene",
                              "INTENSITY: Severe congestion in the scene (100.0% of capacity)",
                              f"{own['shown'][0]}:1", f"{own['shown'][1]}:1"]
    assert first.summary == f"2 detections\ndetections:\n\t{a}:1\n\t{b}:1\nTotal detections: 2\n1 alert(s)"
    (stats,) = data["tracking_stats"]["7"]
    assert (stats["type"], stats["category"], stats["count"], stats["local_frame_id"]) == (key, category, 2, "7")
    assert (stats["summary"], stats["insights"], stats["timestamp"]) == (first.summary, first.insights, NOW)
    assert stats["human_text"] == (f"CURRENT FRAME @ 00:00:12:\n\t- 1 {a} and 1 {b} detected\n\n"
                                   f"TOTAL SINCE 00:00:00:\n{own['total_line']}2\n\t- {a}: 1\n\t- {b}: 1")
    kept = data["counting_summary"]["detections"]
    if own["masks"]:
        assert [d["masks"] for d in kept] == [[[1, 2]], []]
        assert [pr["mask"] for pr in first.predictions] == [[[1, 2]], None]
    else:
        assert all("masks" not in d for d in kept) and all(len(pr) == 3 for pr in first.predictions)
    if key == "leaf_det":
        assert [d["track_id"] for d in kept] == ["leaf_0", "leaf_1"]
        assert second.data["counting_summary"]["detections"][0]["track_id"] == "leaf_0"

    assert second.data["alerts"] == [] and second.data["total_detections"] == 1
    assert second.data["tracking_stats"]["7"][0]["human_text"].endswith(f"{own['total_line']}2\n\t- {a}: 1\n\t- {b}: 1")
    assert list(last.data["events"]) == ["current_frame"] and last.data["events"]["current_frame"] == []
    assert last.summary == "No  detections\nTotal detections: 2" and last.insights == ["No detections in the scene"]
    assert last.data["tracking_stats"]["current_frame"][0]["human_text"].startswith(
        "CURRENT FRAME @ 00:00:00.00:\n\t- No detections\n")


AGGREGATE = [
    (PriceTagConfig, "price_tag", "costmark", "retail", "1.3", 0, "pricetag"),
    (ConcreteCrackConfig, "general", "slabsplit", "general", "1.2", 0, "Cracks"),
    (FlowerConfig, "agriculture", "bloomcut", "agriculture", "1.3", 7, "rose"),
]


@pytest.mark.parametrize("config_cls, registry_category, key, category, version, index, label", AGGREGATE,
                         ids=[row[2] for row in AGGREGATE])
def test_aggregate_members_stream(fixed_clock, config_cls, registry_category, key, category, version, index, label):
    p = pp.PostProcessor()
    cfg = config_cls(usecase=key, category=registry_category,
                     alert_config=AlertConfig(count_thresholds={label: 1}, alert_type=["email"],
                                              alert_value=["ops@example.com"]))
    frames = [[det(0, index, masks=[[1, 2]]), det(100, index), det(200, index, 0.3)], [det(2, index)], []]
    results = [p.process(f, cfg, stream_info=VIDEO_AGG, stream_key="s") for f in frames]
    assert all(r.is_success() and (r.usecase, r.category) == (key, category) for r in results)
    first, second, last = (r.data["agg_summary"]["45"] for r in results)
    assert list(p.process([], cfg, stream_key="s").data["agg_summary"]) == ["None"]

    assert first["alerts"][0]["alert_id"] == f"alert_{label}_45"
    assert first["alerts"][0]["incident_category"] == key
    assert first["incidents"]["incident_id"] == f"{key}_45"
    assert first["incidents"]["human_text"] == f"INCIDENTS DETECTED @ 00:00:1.5:\n\tSeverity Level: ('{key}', 'low')"
    assert (first["human_text"]["Application Name"], first["human_text"]["Application Version"]) == (key, version)
    assert first["business_analytics"] == {}
    ts = first["tracking_stats"]
    assert ts["current_counts"] == [{"category": label, "count": 2}]
    settings_line = "Alerts: {'email': 'ops@example.com'} sent @ 00:00:1.5"
    if key == "bloomcut":
        assert ts["human_text"] == ("CURRENT FRAME @ 00:00:1.5:\n\t- 2 rose detected\n\nTOTAL SINCE 00:00:00:\n"
                                    "\t- Total Detected: 2\n\t- rose: 2\n" + settings_line)
        assert len(ts["total_counts"]) == 65 and ts["total_counts"]["rose"] == 2
        assert [d.get("segmentation") for d in ts["detections"]] == [[[1, 2]], None]
        assert second["tracking_stats"]["total_counts"]["rose"] == 2
    else:
        assert ts["human_text"] == (f"Tracking Statistics:\nCURRENT FRAME @ 00:00:1.5\n\t{label}: 2\n"
                                    f"TOTAL SINCE 00:00:00\n\t{label}: 2\n" + settings_line)
        assert ts["total_counts"] == [{"category": label, "count": 2}]
        assert ts["detections"] == [{"category": label, "bounding_box": [0, 10, 40, 50]},
                                    {"category": label, "bounding_box": [100, 10, 140, 50]}]
        assert second["tracking_stats"]["total_counts"] == [{"category": label, "count": 2}]
    assert second["alerts"] == [] and second["incidents"]["severity_level"] == "low"
    assert last["incidents"] == {} and last["alerts"] == []


def test_member_classes_and_records():
    assert FlowerFromModule is FlowerUseCase
    assert FlowerUseCase.__module__ == "orvane_analytics.post_processing.usecases.bloomcut"
    assert (PriceTagUseCase().CASE_TYPE, PriceTagUseCase().CASE_VERSION) == ("costmark", "1.3")
    assert (ConcreteCrackUseCase().CASE_TYPE, ConcreteCrackUseCase().category) == ("slabsplit", "general")
    assert FlowerUseCase.CATEGORY_DISPLAY["prince_of_wales_feathers"] == "Prince of Wales Feathers"
    assert LeafDiseaseDetectionUseCase.CATEGORY_DISPLAY["Apple Scab"] == "apple_scab"
    assert FieldMappingUseCase.CATEGORY_DISPLAY["other land"] == "other land"
    a, b = FieldMappingConfig(), FieldMappingConfig()
    a.target_categories.append("x")
    assert b.target_categories[-1] == "grown agricultural land" and a.confidence_threshold == 0.6
    assert LeafConfig().index_to_category[9] == "Apple Scab" and PriceTagConfig().index_to_category == {0: "pricetag"}
    r = LeafUseCase().process([], LeafDiseaseDetectionConfig())
    assert not r.is_success() and r.error_message == "Invalid config type"


def test_member_log_profiles(caplog):
    caplog.set_level(logging.DEBUG)
    LeafDiseaseDetectionUseCase().process([det(0, 0)], LeafDiseaseDetectionConfig())
    FlowerUseCase().process([det(0, 0)], FlowerConfig(confidence_threshold=None))
    msgs = [(r.name.rsplit(".", 1)[1], r.levelname, r.getMessage()) for r in caplog.records]
    assert ("blightscan", "DEBUG", "Applied  category filtering") in msgs
    assert ("blightscan", "INFO", "Initialized AdvancedTracker for  Monitoring and tracking") in msgs
    assert ("bloomcut", "DEBUG", "Did not apply confidence filtering with threshold since nothing was provided") in msgs
    assert ("bloomcut", "INFO", "Initialized AdvancedTracker for Monitoring and tracking") in msgs
    assert not [m for m in msgs if m[0] == "bloomcut" and m[2].startswith("Applied")]
