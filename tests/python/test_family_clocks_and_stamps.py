"""Face emotion, solar panel, pipeline, histopathology, traffic sign, weld defect and shelf
inventory: the detection family's pipeline under each member's names, texts and stamps."""
import logging

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig, config_manager
from orvane_analytics.post_processing.usecases import (
    FaceEmotionConfig,
    FaceEmotionUseCase,
    HistopathologicalCancerDetectionConfig,
    HistopathologicalCancerDetectionUseCase,
    PipelineDetectionConfig,
    PipelineDetectionUseCase,
    ShelfInventoryConfig,
    ShelfInventoryUseCase,
    SolarPanelConfig,
    SolarPanelUseCase,
    TrafficSignMonitoringConfig,
    TrafficSignMonitoringUseCase,
    WeldDefectConfig,
    WeldDefectUseCase,
)

PRECISE_NOW = "2025-03-07-14:05:09.000000 UTC"  # the fixed_clock instant
USECASES = "orvane_analytics.post_processing.usecases."


def det(x, category, conf=0.9):
    return {"bounding_box": [x, 10, x + 40, 50], "category": category, "confidence": conf}


def entry(result):
    (value,) = result.data["agg_summary"].values()
    return value


# key, registry category, version, class index, its label, incident header, summary keys with
# colons, trend of an undecided history, one alert line only, video stamps from "video_timestamp",
# precise start stamp of a video, detection entry keys
MEMBERS = [
    ("moodread", "general", "1.3", 1, "happy", "INCIDENTS DETECTED @ ", True, None, False, False,
     "00:00:00", ["category", "bounding_box"]),
    ("lumenarray", "energy", "1.3", 1, "cracked", "INCIDENTS DETECTED @ ", True, None, False, False,
     "00:00:00", ["category", "bounding_box"]),
    ("ductscan", "ductscan", "1.0", 0, "pipe", "INCIDENTS DETECTED @ ", True, None, False, False,
     "00:00:00", ["category", "bounding_box"]),
    ("histopathological_cancer_detection", "healthcare", "1.0", 1, "Cancer Cell", "INCIDENTS DETECTED @ ", True,
     False, True, True, "00:00:00", ["category", "bounding_box", "segmentation"]),
    ("wayboard", "traffic", "1.0", -1, "Green Light", "TRAFFIC SIGN INCIDENTS DETECTED @ ", True, False, True,
     False, "00:00:00", ["category", "bounding_box"]),
    ("seamflaw", "weld", "1.0", 5, "Crack", "INCIDENTS DETECTED @ ", False, False, False, False,
     "00:00:00", ["category", "bounding_box"]),
    ("shelf_inventory", "retail", "1.0", 1, "Reduced", "SHELF INVENTORY INCIDENTS DETECTED @ ", True, False, True,
     False, "00:00:00.00", ["category", "bounding_box"]),
]


@pytest.mark.parametrize("key,cat,version,index,label,header,colons,undecided,first_only,slide_clock,"
                         "precise_start,entry_keys", MEMBERS, ids=[m[0] for m in MEMBERS])
def test_video_stream_through_the_front_end(key, cat, version, index, label, header, colons, undecided,
                                            first_only, slide_clock, precise_start, entry_keys):
    p = pp.PostProcessor()
    config = {"usecase": key, "category": cat, "alert_config": {"count_thresholds": {"all": 1, label: 0}}}
    # Two objects seen twice, a frame without detections, then the two again (a label outside the
    # member's list is dropped by the category filter).
    frames = [[det(10, index), det(200, index), det(400, "stranger")], [det(11, index), det(200, index)], [],
              [det(12, index), det(201, index)]]
    entries = []
    for i, frame in enumerate(frames):
        info = {"input_settings": {"start_frame": 30 * i, "end_frame": 30 * i, "original_fps": 30},
                "video_timestamp": f"00:00:0{i}.250"}
        result = p.process(frame, config, stream_key="cam", stream_info=info)
        assert result.is_success() and (result.usecase, result.category) == (key, cat)
        entries.append((list(result.data["agg_summary"])[0], entry(result)))

    frame_key, last = entries[3]
    assert frame_key == "90"
    current = "00:00:03" if slide_clock else "00:00:3.0"
    assert [a["alert_id"] for a in last["alerts"]] == ["alert_all_90", f"alert_{label}_90"]
    assert [a["incident_category"] for a in last["alerts"]] == [key, key]
    # History before the last frame: critical, critical, none: undecided between rising and falling.
    assert [a["ascending"] for a in last["alerts"]] == [undecided, undecided]
    assert [a["ascending"] for a in entries[1][1]["alerts"]] == [True, True]

    inc = last["incidents"]
    assert inc["incident_id"] == f"{key}_90" and inc["severity_level"] == "critical"
    assert inc["human_text"] == f"{header}{current}:\n\tSeverity Level: ('{key}', 'critical')"
    assert entries[2][1]["incidents"] == {}

    ts = last["tracking_stats"]
    alert_line = f"Alerts: {{'Default': 'JSON'}} sent @ {current}"
    assert ts["human_text"] == "\n".join(
        ["Tracking Statistics:", f"CURRENT FRAME @ {current}", f"\t{label}: 2", "TOTAL SINCE 00:00:00",
         f"\t{label}: 2"] + [alert_line] * (1 if first_only else 2))
    assert len(ts["alerts"]) == 2
    assert ts["total_counts"] == ts["current_counts"] == [{"category": label, "count": 2}]
    assert [list(d) for d in ts["detections"]] == [entry_keys, entry_keys]
    assert all(d["category"] == label for d in ts["detections"])
    assert (ts["start_time"], ts["reset_time"]) == (current, precise_start)
    assert entries[2][1]["tracking_stats"]["human_text"] == "\n".join(
        ["Tracking Statistics:", "CURRENT FRAME @ " + ("00:00:02" if slide_clock else "00:00:2.0"),
         "TOTAL SINCE 00:00:00", f"\t{label}: 2", "Alerts: None"])

    colon = ":" if colons else ""
    assert last["human_text"] == {
        "Application Name": key, "Application Version": version,
        "Incidents" + colon: "\n\t" + inc["human_text"] + "\n",
        "Tracking Statistics" + colon: "\t" + ts["human_text"] + "\n"}
    assert last["business_analytics"] == {}


CLASSES = [
    (FaceEmotionUseCase, FaceEmotionConfig, "moodread", 0.6, {0: "angry", 1: "happy", 2: "sad", 3: "surprised"},
     {"angry": "Angry", "happy": "Happy", "sad": "Sad", "surprised": "Surprised"}),
    (SolarPanelUseCase, SolarPanelConfig, "lumenarray", 0.3, {0: "panel", 1: "cracked"},
     {"panel": "Panel", "cracked": "Cracked"}),
    (PipelineDetectionUseCase, PipelineDetectionConfig, "ductscan", 0.4, {0: "pipe"}, {"pipe": "pipe"}),
    (HistopathologicalCancerDetectionUseCase, HistopathologicalCancerDetectionConfig, "tissuescope", 0.6,
     {0: "Benign Cell", 1: "Cancer Cell", 2: "Correct Lumen", 3: "Incorrect Lumen"},
     {c: c for c in ["Benign Cell", "Cancer Cell", "Correct Lumen", "Incorrect Lumen"]}),
    (WeldDefectUseCase, WeldDefectConfig, "seamflaw", 0.45,
     {0: "Good Welding", 1: "Reinforcement", 2: "Spatters", 3: "Porosity", 4: "Bad Welding", 5: "Crack"},
     {c: c for c in ["Bad Welding", "Crack", "Porosity", "Spatters", "Good Welding", "Reinforcement"]}),
    (ShelfInventoryUseCase, ShelfInventoryConfig, "binstock", 0.6, {0: "Empty-Space", 1: "Reduced"},
     {"Empty-Space": "Empty Space", "Reduced": "Reduced Stock"}),
]


@pytest.mark.parametrize("cls,config_cls,module,threshold,index,display", CLASSES, ids=[c[2] for c in CLASSES])
def test_records_and_classes(cls, config_cls, module, threshold, index, display):
    a, b = config_cls(), config_cls()
    assert a.confidence_threshold == threshold and a.index_to_category == index
    a.index_to_category[99] = "x"
    assert b.index_to_category == index
    assert cls.CATEGORY_DISPLAY == display
    assert cls.__module__ == config_cls.__module__ == USECASES + module
    uc = cls()
    assert isinstance(config_manager.create_config(uc.name), config_cls)
    assert uc.get_total_counts() == {} and uc._get_tracking_start_time() == "N/A"


def test_member_label_lists():
    weld = WeldDefectConfig()
    fields = list(weld.to_dict())
    assert fields[fields.index("confidence_threshold") + 1:] == [
        "defect_categories", "target_defect_categories", "alert_config", "index_to_category"]
    assert weld.target_defect_categories == ["Bad Welding", "Crack", "Porosity", "Spatters"] == \
        WeldDefectUseCase().target_categories
    assert weld.defect_categories[4:] == ["Good Welding", "Reinforcement"]
    signs = TrafficSignMonitoringConfig().index_to_category
    assert list(signs) == list(range(-1, 14)) and (signs[-1], signs[0], signs[13]) == ("Green Light", "Red Light", "Stop")
    assert TrafficSignMonitoringUseCase().target_categories[2:6] == [
        "Speed Limit 10", "Speed Limit 100", "Speed Limit 110", "Speed Limit 120"]
    assert [c.__doc__ for c in (FaceEmotionConfig, SolarPanelConfig, PipelineDetectionConfig,
                                HistopathologicalCancerDetectionConfig, TrafficSignMonitoringConfig,
                                WeldDefectConfig, ShelfInventoryConfig)] == [
        "Configuration for Face Emotion detection use case in Face Emotion monitoring.",
        "Configuration for solar panel detection use case in solar panel monitoring.",
        "Configuration for pipeline detection use case in pipeline monitoring.",
        "Configuration for Histopathological Cancer Detection.",
        "Configuration for traffic sign monitoring use case.",
        "Configuration for weld defect detection use case.",
        "Configuration for shelf inventory detection use case."]
    assert TrafficSignMonitoringUseCase.process.__doc__.splitlines()[-2:] == [
        "Main entry point for traffic sign post-processing.",
        "Applies category mapping, smoothing, counting, alerting, and summary generation."]
    # The instance's own list decides: a configuration narrowed to "happy" keeps "sad".
    e = entry(FaceEmotionUseCase().process([det(0, 2)], FaceEmotionConfig(target_categories=["happy"])))
    assert e["tracking_stats"]["current_counts"] == [{"category": "sad", "count": 1}]


LOGS = [
    (FaceEmotionUseCase, FaceEmotionConfig, "Did not apply confidence filtering with threshold since nothing was provided",
     "Applied  category filtering", "Initialized AdvancedTracker for  Monitoring and tracking"),
    (SolarPanelUseCase, SolarPanelConfig, "Did not apply confidence filtering with threshold since nothing was provided",
     "Applied  category filtering", "Initialized AdvancedTracker for  Monitoring and tracking"),
    (PipelineDetectionUseCase, PipelineDetectionConfig,
     "Did not apply confidence filtering with threshold since nothing was provided", "Applied  category filtering",
     "Initialized AdvancedTracker for Pipeline Monitoring and tracking"),
    (HistopathologicalCancerDetectionUseCase, HistopathologicalCancerDetectionConfig, "No confidence filtering applied",
     "Applied category filtering", "Initialized AdvancedTracker for Histopathological Cancer Detection"),
    (TrafficSignMonitoringUseCase, TrafficSignMonitoringConfig, "Did not apply confidence filtering",
     "Applied category filtering", "Initialized AdvancedTracker for Traffic Sign Monitoring"),
    (WeldDefectUseCase, WeldDefectConfig, "No confidence filtering applied", "Applied category filtering",
     "Initialized AdvancedTracker for Weld Defect Detection"),
    (ShelfInventoryUseCase, ShelfInventoryConfig, "No confidence filtering applied", "Applied category filtering",
     "Initialized AdvancedTracker for Shelf Inventory"),
]


@pytest.mark.parametrize("cls,config_cls,skipped,filtered,tracker", LOGS, ids=[c[0].__name__ for c in LOGS])
def test_pipeline_log_lines(caplog, cls, config_cls, skipped, filtered, tracker):
    caplog.set_level(logging.DEBUG)
    uc = cls()
    uc.process([det(0, 0)], config_cls(confidence_threshold=None, enable_smoothing=False))
    uc.process([det(0, 0)], config_cls(confidence_threshold=0.25))
    msgs = [(r.name, r.levelname, r.getMessage()) for r in caplog.records if r.name == uc.__module__]
    assert msgs == [
        (uc.__module__, "DEBUG", skipped), (uc.__module__, "DEBUG", "Applied category mapping"),
        (uc.__module__, "DEBUG", filtered), (uc.__module__, "INFO", tracker),
        (uc.__module__, "DEBUG", "Applied confidence filtering with threshold 0.25"),
        (uc.__module__, "DEBUG", "Applied category mapping"), (uc.__module__, "DEBUG", filtered)]


def test_shelf_stamps_without_stream_information():
    uc = ShelfInventoryUseCase()
    cfg = ShelfInventoryConfig(alert_config=AlertConfig(count_thresholds={"all": 3, "Reduced": 0}))
    e = entry(uc.process([det(0, 1), det(100, 1)], cfg))
    assert e["incidents"]["human_text"] == "SHELF INVENTORY INCIDENTS DETECTED @ 00:00:00:\n\tSeverity Level: " \
                                           "('shelf_inventory', 'medium')"
    ts = e["tracking_stats"]
    assert ts["human_text"].splitlines()[:2] == ["Tracking Statistics:", "CURRENT FRAME @ 00:00:00"]
    assert ts["human_text"].splitlines()[-1] == "Alerts: {'Default': 'JSON'} sent @ 00:00:00"
    assert (ts["start_time"], ts["reset_time"]) == ("00:00:00.00", "00:00:00.00")


def test_cancer_clock_reads_the_top_level_stamps(fixed_clock):
    uc = HistopathologicalCancerDetectionUseCase()
    cfg = HistopathologicalCancerDetectionConfig()
    live = {"input_settings": {"stream_type": "rtsp", "start_frame": 5, "end_frame": 5},
            "stream_time": "2025-08-19-04:22:47.187574 UTC"}
    e = entry(uc.process([det(0, 1)], cfg, stream_info=live))
    assert e["incidents"]["human_text"].startswith("INCIDENTS DETECTED @ 2025:08:19 04:22:47:")
    assert e["incidents"]["start_time"] == "2025:08:19 04:00:00"
    ts = e["tracking_stats"]
    assert ts["human_text"].splitlines()[1:4:2] == ["CURRENT FRAME @ 2025:08:19 04:22:47", "TOTAL SINCE 2025:08:19 04:00:00"]
    assert (ts["start_time"], ts["reset_time"]) == (PRECISE_NOW, PRECISE_NOW)
    assert uc._get_tracking_start_time() == "2025-08-19 04:22:47 UTC"

    # Without "input_settings" the input is a video file; without "video_timestamp" its stamp is empty.
    e = entry(HistopathologicalCancerDetectionUseCase().process([det(0, 1)], cfg, stream_info={"camera_info": {}}))
    assert e["incidents"]["human_text"].startswith("INCIDENTS DETECTED @ :\n")
    assert (e["tracking_stats"]["start_time"], e["tracking_stats"]["reset_time"]) == ("", "00:00:00")


def test_cancer_insights():
    uc = HistopathologicalCancerDetectionUseCase()
    with_all = HistopathologicalCancerDetectionConfig(alert_config=AlertConfig(count_thresholds={"all": 20}))
    summary = {"total_count": 3, "per_category_count": {"Cancer Cell": 2, "Benign Cell": 1, "Odd": 0}}
    assert uc._generate_insights(summary, with_all) == [
        "EVENT: Detected 3 in the scene", "INTENSITY: Low detection rate (15.0% of capacity)", "Cancer Cell: 2",
        "Benign Cell: 1", "Odd: 0"]
    for total, band in [(4, "Moderate detection rate (20.0"), (10, "Moderate detection rate (50.0"),
                        (14, "High detection rate (70.0"), (30, "Severe detection rate (150.0")]:
        assert uc._generate_insights({"total_count": total}, with_all)[1] == f"INTENSITY: {band}% of capacity)"
    assert uc._generate_insights({"total_count": 0, "per_category_count": {"x": 1}}, with_all) == [
        "No detections in the scene"]
    zero = HistopathologicalCancerDetectionConfig(alert_config=AlertConfig(count_thresholds={"all": 0}))
    assert uc._generate_insights({"total_count": 2}, zero) == ["EVENT: Detected 2 in the scene"]
    with pytest.raises(TypeError, match="summary"):
        uc._generate_insights(None, with_all)


def test_face_refuses_derived_stream_information():
    class Info(dict):
        pass

    with pytest.raises(TypeError, match=r"Argument 'stream_info' has incorrect type \(expected dict, got Info\)"):
        FaceEmotionUseCase().process([], FaceEmotionConfig(), None, Info())
    assert PipelineDetectionUseCase().process([], PipelineDetectionConfig(), None, Info()).is_success()
    r = SolarPanelUseCase().process([], FaceEmotionConfig())
    assert (r.error_message, r.usecase, r.category) == ("Invalid config type", "lumenarray", "energy")
