"""The public state of every registered use case, and the utility index."""
import cv2
import numpy as np
import pytest

from orvane_analytics.post_processing import processor, utils
from orvane_analytics.post_processing._native import frontend
from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker
from orvane_analytics.post_processing.core.config import config_manager
from orvane_analytics.post_processing.utils import (calmkit, labelkit, pathkit, shapekit, tallykit, tintkit,
                                                    warnkit)
from orvane_analytics.post_processing.utils.calmkit import BBoxSmoothingTracker

TRACKERS = {"tracker", "smoothing_tracker", "current_incident_end_timestamp"}
EVENTS = {"tracker", "smoothing_tracker"}
ZONES = {"smoothing_tracker", "current_incident_end_timestamp"}
# Lazily made helpers and the incident end-time state, by use-case class (the rest hold all three).
STATE = {
    "PeopleCountingUseCase": ZONES,
    "IntrusionUseCase": ZONES,
    "ProximityUseCase": ZONES,
    "ColorDetectionUseCase": {"tracker", "current_incident_end_timestamp"},
    "PPEComplianceUseCase": EVENTS,
    "FieldMappingUseCase": EVENTS,
    "LeafUseCase": EVENTS,
    "LeafDiseaseDetectionUseCase": EVENTS,
    "CustomerServiceUseCase": set(),
    "AdvancedCustomerServiceUseCase": set(),
}
# Further public fields of the data models.
OTHER = {
    "ColorDetectionUseCase": {"color_det_dict", "target_categories", "CASE_TYPE", "CASE_VERSION"},
    "LicensePlateMonitorUseCase": {"ocr_extractor", "image_preprocessor", "text_postprocessor", "start_timer",
                                   "target_categories", "CASE_TYPE", "CASE_VERSION"},
    "PPEComplianceUseCase": {"violation_categories"},
    "PeopleCountingUseCase": {"CASE_TYPE", "CASE_VERSION"},
    "IntrusionUseCase": {"CASE_TYPE", "CASE_VERSION"},
    "ProximityUseCase": {"CASE_TYPE", "CASE_VERSION"},
}
MEDIA = {"huescan", "video_color_classification", "license_plate_monitor", "stackglow"}
FRAME_KEYED = {"headtally", "zonebreach", "nearwatch"}

ROWS = list({name: (cat, key, name) for cat, key, name in reversed(frontend.REGISTRY_ROWS)}.values())


def state_of(name):
    return STATE.get(name, TRACKERS)


def png_bytes():
    image = np.zeros((120, 160, 3), np.uint8)
    image[:] = (0, 0, 255)
    return cv2.imencode(".png", image)[1].tobytes()


def first_label(config):
    d = config.to_dict()
    for field in ("target_categories", "target_defect_categories", "violation_categories"):
        if d.get(field):
            return d[field][0]
    return "person"


def incident_end_times(value):
    if isinstance(value, dict):
        if "incident_id" in value:
            yield value.get("end_time")
        for v in value.values():
            yield from incident_end_times(v)
    elif isinstance(value, list):
        for v in value:
            yield from incident_end_times(v)


def test_every_registered_class_is_covered():
    assert len(ROWS) == 68 and set(STATE) | set(OTHER) <= {name for _, _, name in ROWS}


@pytest.mark.parametrize("cat,key,name", ROWS, ids=[r[2] for r in ROWS])
def test_fresh_state(cat, key, name):
    uc = getattr(processor, name)()
    fields = state_of(name)
    for field in fields | OTHER.get(name, set()) | {"name", "category", "logger"}:
        assert hasattr(uc, field), field
    for field in fields & {"tracker", "smoothing_tracker"}:
        assert getattr(uc, field) is None
        with pytest.raises(AttributeError):
            setattr(uc, field, None)
    if "current_incident_end_timestamp" in fields:
        assert uc.current_incident_end_timestamp == "N/A"
    for field in TRACKERS - fields:
        assert not hasattr(uc, field), field


@pytest.mark.parametrize("cat,key,name", ROWS, ids=[r[2] for r in ROWS])
def test_state_after_a_frame(cat, key, name):
    uc = getattr(processor, name)()
    config = config_manager.create_config(key, category=cat)
    if hasattr(config, "enable_smoothing"):
        config.enable_smoothing = True
    detections = [{"category": first_label(config), "confidence": 0.95, "track_id": 1,
                   "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 60, "ymax": 80}}]
    data = {"0": detections} if key in FRAME_KEYED else detections
    result = uc.process(data, config, png_bytes()) if key in MEDIA else uc.process(data, config)
    assert result.is_success(), result.error_message

    fields = state_of(name)
    if "tracker" in fields:
        assert isinstance(uc.tracker, AdvancedTracker) and uc.tracker is uc.tracker
    if "smoothing_tracker" in fields:
        assert isinstance(uc.smoothing_tracker, BBoxSmoothingTracker)
        assert uc.smoothing_tracker.config.window_size == config.smoothing_window_size
    if "current_incident_end_timestamp" in fields:
        state = uc.current_incident_end_timestamp
        assert isinstance(state, str)
        # The end time an incident of the frame shows is the state the instance keeps.
        assert all(end == state for end in incident_end_times(result.data))


def test_helpers_outlive_the_reference_to_the_use_case():
    uc = processor.LeakDetectionUseCase()
    config = config_manager.create_config("dripfind", category="oil_gas")
    uc.process([{"category": "leak", "confidence": 0.9, "bounding_box": [0, 0, 10, 10]}], config)
    tracker = uc.tracker
    del uc
    assert tracker.update([]) == []


# Public names of the geometry, track and smoothing kits, the counting, alerting and category
# mapping kits and the colour extraction kit, with the module that defines each.
INDEX = [
    (shapekit, ["get_bbox_center", "get_bbox_bottom25_center", "calculate_distance", "calculate_iou",
                "calculate_bbox_overlap", "get_bbox_area", "normalize_bbox", "denormalize_bbox",
                "point_in_polygon", "line_segments_intersect"]),
    (pathkit, ["track_objects_in_zone", "detect_line_crossings", "analyze_track_movements",
               "filter_tracks_by_duration"]),
    (calmkit, ["BBoxSmoothingConfig", "BBoxSmoothingTracker", "bbox_smoothing", "create_bbox_smoothing_tracker",
               "create_default_smoothing_config"]),
    (labelkit, ["CategoryMappingLibrary", "apply_category_mapping", "create_category_mapper"]),
    (tallykit, ["CountingLibrary", "calculate_bbox_overlap", "calculate_bbox_fingerprint", "clean_expired_tracks"]),
    (warnkit, ["AlertingLibrary", "SimpleAlerter", "trigger_alerts", "check_threshold_alert",
               "check_zone_occupancy_alert", "check_dwell_time_alert"]),
    (tintkit, ["extract_major_colors", "VideoColorClassifier", "process_video_with_huescan"]),
]


@pytest.mark.parametrize("module,names", INDEX, ids=[m.__name__.rsplit(".", 1)[1] for m, _ in INDEX])
def test_utility_index_hands_out_every_public_name(module, names):
    for name in names:
        assert callable(getattr(utils, name)), name
        # The index hands out the geometry kit's overlap; the counting kit has its own twin.
        if (module, name) != (tallykit, "calculate_bbox_overlap"):
            assert getattr(utils, name) is getattr(module, name), name


def test_alert_shortcuts_through_the_index():
    dets = [{"category": "person", "confidence": 0.9}] * 3
    assert utils.check_threshold_alert(dets, 2)["alert_triggered"] is True
    assert utils.check_zone_occupancy_alert({"a": 5}, {"a": 3})["alert_triggered"] is True
    assert utils.check_dwell_time_alert({1: 10.0}, 20.0)["alert_triggered"] is False
    assert utils.calculate_bbox_fingerprint({"xmin": 1.04, "ymin": 2, "xmax": 3, "ymax": 4}, "car") == \
        tallykit.calculate_bbox_fingerprint({"xmin": 1.0, "ymin": 2, "xmax": 3, "ymax": 4}, "car")
