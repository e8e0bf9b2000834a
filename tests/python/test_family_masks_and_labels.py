"""Water body, pothole, warehouse object, human activity, fashion, drowsy driver and smoker detection
run through the front end: each member's names, labels, texts and keys over a short stream."""
import logging

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing import usecases
from orvane_analytics.post_processing.core.config import AlertConfig, config_manager


def det(x, index, mask=None):
    d = {"bounding_box": [x, 10, x + 40, 50], "category": index, "confidence": 0.95}
    if mask is not None:
        d["masks"] = mask
    return d


def video(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 30}}


ALERTS = AlertConfig(count_thresholds={"all": 1}, alert_type=["email"], alert_value=["ops@example.com"])
ALERT_LINE = "Alerts: {'email': 'ops@example.com'} sent @ "

# key, registry category, class, config, version, default threshold, the two class indexes of the
# stream, the labels they map to (in frame order), and the layout of the tracking text.
MEMBERS = [
    ("lakemask", "agriculture", "WaterBodyUseCase", "WaterBodyConfig", "1.3", 0.9, (0, 0), "phrase"),
    ("roadpit", "infrastructure", "PotholeSegmentationUseCase", "PotholeConfig", "1.3", 0.6, (0, 0), "phrase"),
    ("depotitem", "retail", "WarehouseObjectUseCase", "WarehouseObjectConfig", "1.3", 0.9, (0, 0), "block"),
    ("movesense", "general", "HumanActivityUseCase", "HumanActivityConfig", "1.2", 0.3, (3, 5), "block"),
    ("garbspot", "retail", "FashionDetectionUseCase", "FashionDetectionConfig", "1.3", 0.6, (5, 0), "block"),
    ("eyelidalert", "automobile", "DrowsyDriverUseCase", "DrowsyDriverConfig", "1.2", 0.5, (1, 0), "block"),
    ("puffspot", "general", "SmokerDetectionUseCase", "SmokerDetectionConfig", "1.2", 0.6, (2, 3), "block"),
]

LABELS = {
    "lakemask": ["Point d-eau"],
    "roadpit": ["pothole"],
    "depotitem": ["pallet"],
    "movesense": ["Drinking", "Fall-Detected", "Fall_down", "Lying_down", "Nearly_fall", "Sit Down", "Sitting",
                  "Standing", "Walking", "Walking_on_Stairs", "crawling", "falling", "sitting", "standing", "walking"],
    "garbspot": ["skirt", "sweater", "dress", "shirt", "pants", "Tshirt", "jacket", "short"],
    "eyelidalert": ["Awake", "Drowsy"],
    "puffspot": ["Cigarette", "Person", "Smoke", "Vape"],
}
SHOWN = {"Point d-eau": "Water Body"}  # how the tracking statistics show a label
SEGMENTATION = {"lakemask", "roadpit", "depotitem"}


def only_entry(result):
    assert result.is_success(), result.error_message
    ((key, entry),) = result.data["agg_summary"].items()
    return key, entry


@pytest.mark.parametrize("key,category,cls_name,cfg_name,version,threshold,indexes,layout", MEMBERS,
                         ids=[m[0] for m in MEMBERS])
def test_member_stream(fixed_clock, capsys, key, category, cls_name, cfg_name, version, threshold, indexes, layout):
    cls, cfg_cls = getattr(usecases, cls_name), getattr(usecases, cfg_name)
    labels = LABELS[key]
    # Class and record.
    assert cls.__module__ == f"orvane_analytics.post_processing.usecases.{key}"
    rec = config_manager.create_config(key, category=category)
    assert isinstance(rec, cfg_cls) and rec.confidence_threshold == threshold
    assert rec.index_to_category == dict(enumerate(labels))
    assert rec.usecase_categories == labels == rec.target_categories and rec.alert_config is None
    uc = cls()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == (key, category, key, version)
    assert uc.target_categories == labels

    p = pp.PostProcessor()  # registers the front end's rows
    assert pp.registry.get_use_case(category, key) is cls
    cfg = {"usecase": key, "category": category, "alert_config": ALERTS}
    mask = [[1, 2, 3, 4]] if key in SEGMENTATION else None
    a, b = (labels[i] for i in indexes)
    weak = dict(det(400, indexes[0], mask), confidence=0.1)
    frames = [(450, [det(10, indexes[0], mask), det(200, indexes[1], mask)]),
              (480, [det(12, indexes[0], mask), det(201, indexes[1], mask), weak]),
              (510, [])]
    entries = [only_entry(p.process(d, cfg, stream_key="s", stream_info=video(f))) for f, d in frames]
    printed = capsys.readouterr().out

    (k1, first), (k2, second), (k3, last) = entries
    assert (k1, k2, k3) == ("450", "480", "510")
    assert list(first) == ["incidents", "tracking_stats", "business_analytics", "alerts", "human_text"]
    assert [x["alert_id"] for x in first["alerts"]] == ["alert_all_450"]
    assert first["alerts"][0]["incident_category"] == key
    inc = first["incidents"]
    assert inc["incident_id"] == f"{key}_450" and inc["severity_level"] == "critical"
    assert inc["human_text"] == f"INCIDENTS DETECTED @ 00:00:15.0:\n\tSeverity Level: ('{key}', 'critical')"
    assert first["business_analytics"] == {} and last["incidents"] == {}

    ts, shown = first["tracking_stats"], [SHOWN.get(x, x) for x in (a, b)]
    per_frame = {}
    for x in shown:
        per_frame[x] = per_frame.get(x, 0) + 1
    totals = {x: 0 for x in labels}  # every target label is a totals key from the first frame on
    for x in (a, b):
        totals[x] += 1
    totals = {x: n for x, n in totals.items() if n}
    assert ts["current_counts"] == [{"category": c, "count": n} for c, n in per_frame.items()]
    assert [d["category"] for d in ts["detections"]] == shown
    assert all(("segmentation" in d) == (key in SEGMENTATION) for d in ts["detections"])
    assert (ts["start_time"], ts["reset_time"]) == ("00:00:15.0", "00:00:00")
    assert uc.get_total_counts() == {}  # a fresh instance counted nothing
    if layout == "phrase":
        (label,) = labels
        assert ts["total_counts"] == {label: 2}
        assert ts["human_text"] == (f"CURRENT FRAME @ 00:00:15.0:\n\t- 2 {shown[0]} detected\n\n"
                                    f"TOTAL SINCE 00:00:00:\n\t- Total Detected: 2\n\t- {shown[0]}: 2\n"
                                    f"{ALERT_LINE}00:00:15.0")
        assert last["tracking_stats"]["human_text"] == (
            f"CURRENT FRAME @ 00:00:17.0:\n\t- No detections\n\nTOTAL SINCE 00:00:00:\n"
            f"\t- Total Detected: 2\n\t- {shown[0]}: 2\nAlerts: None")
        assert printed.splitlines() == [repr({label: 2})] * 3
    else:
        order = [x for x in labels if x in totals]
        assert ts["total_counts"] == [{"category": x, "count": totals[x]} for x in order]
        frame_lines = "".join(f"\n\t{c}: {n}" for c, n in per_frame.items())
        total_lines = "".join(f"\n\t{x}: {totals[x]}" for x in order)
        assert ts["human_text"] == (f"Tracking Statistics:\nCURRENT FRAME @ 00:00:15.0{frame_lines}\n"
                                    f"TOTAL SINCE 00:00:00{total_lines}\n{ALERT_LINE}00:00:15.0")
        assert last["tracking_stats"]["human_text"] == (
            f"Tracking Statistics:\nCURRENT FRAME @ 00:00:17.0\nTOTAL SINCE 00:00:00{total_lines}\nAlerts: None")
        if key == "depotitem":
            # Six items per frame: totals, frame counts, detection objects, alert settings, text, record list.
            lines = printed.split("\n")
            assert lines[0] == repr(ts["total_counts"]) and lines[1] == repr(ts["current_counts"])
            assert lines[2] == repr(ts["detections"]) and lines[3] == repr(ts["alert_settings"])
            assert "\n".join(lines[4:4 + ts["human_text"].count("\n") + 1]) == ts["human_text"]
            assert printed.count("Tracking Statistics:") == 3 * 2  # the text and the printed record
        else:
            assert printed == ""
    # The second frame sees the same objects again (plus a weak one that the filter drops).
    assert second["tracking_stats"]["total_counts"] == ts["total_counts"]
    assert second["tracking_stats"]["current_counts"] == ts["current_counts"]

    summary = first["human_text"]
    assert list(summary) == ["Application Name", "Application Version", "Incidents:", "Tracking Statistics:"]
    assert (summary["Application Name"], summary["Application Version"]) == (key, version)
    assert summary["Tracking Statistics:"] == "\t" + ts["human_text"] + "\n"

    # No frame number: the payload key is "None"; the incident id follows the member.
    _, none_entry = only_entry(p.process([det(10, indexes[0], mask)], cfg, stream_key="s"))
    suffix = "current_frame" if key in ("roadpit", "depotitem") else "None"
    assert none_entry["incidents"]["incident_id"] == f"{key}_{suffix}"
    assert none_entry["alerts"] == []


def test_class_display_tables():
    assert usecases.WaterBodyUseCase.CATEGORY_DISPLAY == {"Point d-eau": "Point d-eau"}
    assert usecases.FashionDetectionUseCase.CATEGORY_DISPLAY == {
        "Skirt": "skirt", "Sweater": "sweater", "Dress": "dress", "Shirt": "shirt", "Pants": "pants",
        "T-Shirt": "Tshirt", "Jacket": "jacket", "short": "short"}
    assert list(usecases.HumanActivityUseCase.CATEGORY_DISPLAY) == LABELS["movesense"]
    assert usecases.SmokerDetectionUseCase.CATEGORY_DISPLAY == {x: x for x in LABELS["puffspot"]}
    with pytest.raises(TypeError):
        usecases.SmokerDetectionUseCase("extra")


def test_pipeline_log_lines(caplog):
    caplog.set_level(logging.DEBUG)
    cases = [
        (usecases.WaterBodyUseCase(), usecases.WaterBodyConfig(),
         "Initialized AdvancedTracker for Monitoring and tracking with thresholds: high=0.9, low=0.45, new=0.9"),
        (usecases.WarehouseObjectUseCase(), usecases.WarehouseObjectConfig(),
         "Initialized AdvancedTracker for Monitoring and tracking"),
        (usecases.DrowsyDriverUseCase(), usecases.DrowsyDriverConfig(),
         "Initialized AdvancedTracker for Monitoring and tracking with thresholds: high=0.5, low=0.25, new=0.5"),
    ]
    for uc, cfg, tracker_line in cases:
        caplog.clear()
        uc.process([det(10, 0, [[1]])], cfg)
        msgs = [r.getMessage() for r in caplog.records if r.name == type(uc).__module__]
        assert tracker_line in msgs
        applied = [m for m in msgs if m.startswith("Applied")]
        if isinstance(uc, usecases.DrowsyDriverUseCase):
            assert applied == ["Applied confidence filtering with threshold 0.5", "Applied category mapping",
                               "Applied  category filtering"]
        else:
            assert applied == [] and "Valid detections after filtering: 1" in msgs


def test_segmentation_counting_skips_incomplete_detections(caplog):
    caplog.set_level(logging.WARNING)
    uc = usecases.PotholeSegmentationUseCase()
    cfg = usecases.PotholeConfig(confidence_threshold=None, enable_smoothing=False)
    no_conf = {"bounding_box": [10, 10, 50, 50], "category": 0, "mask": [[9]]}
    _, e = only_entry(uc.process([no_conf, det(200, 0)], cfg))
    # The incomplete detection is still tracked (the totals count it) but not counted in the frame.
    assert e["tracking_stats"]["current_counts"] == [{"category": "pothole", "count": 1}]
    assert e["tracking_stats"]["total_counts"] == {"pothole": 2}
    warnings = [r.getMessage() for r in caplog.records if r.levelname == "WARNING"]
    assert len(warnings) == 1 and warnings[0].startswith("Skipping invalid detection: {'bounding_box': [10, 10, 50, 50]")
