import logging

import pytest

from orvane_analytics.post_processing import utils
from orvane_analytics.post_processing.utils import calmkit, format_utils, filter_utils, pathkit, shapekit

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]


class MyDict(dict):
    pass


class MyList(list):
    pass


def test_modules_hand_out_their_names():
    for name in ("point_in_polygon", "get_bbox_center", "get_bbox_bottom25_center", "calculate_distance",
                 "calculate_bbox_overlap", "calculate_iou", "get_bbox_area", "normalize_bbox",
                 "denormalize_bbox", "line_segments_intersect", "bbox_smoothing", "BBoxSmoothingConfig",
                 "BBoxSmoothingTracker", "create_bbox_smoothing_tracker", "create_default_smoothing_config",
                 "match_results_structure", "filter_by_confidence", "filter_by_categories",
                 "count_objects_in_zones", "calculate_counting_summary", "count_objects_by_category",
                 "convert_to_coco_format", "convert_to_yolo_format", "track_objects_in_zone"):
        assert callable(getattr(utils, name)), name
    assert pathkit.__doc__ == "Tracking utilities for post-processing operations."
    assert pathkit.point_in_polygon is shapekit.point_in_polygon
    assert pathkit.get_bbox_center is shapekit.get_bbox_center
    assert pathkit.line_segments_intersect is shapekit.line_segments_intersect
    assert calmkit.logger.name == "orvane_analytics.post_processing.utils.calmkit"
    assert format_utils.match_results_structure is utils.match_results_structure
    assert filter_utils.filter_by_confidence is utils.filter_by_confidence


@pytest.mark.parametrize("call, message", [
    (lambda: shapekit.point_in_polygon((5, 5), tuple(SQUARE)),
     "Argument 'polygon' has incorrect type (expected list, got tuple)"),
    (lambda: shapekit.point_in_polygon((5, 5), MyList(SQUARE)),
     "Argument 'polygon' has incorrect type (expected list, got MyList)"),
    (lambda: shapekit.point_in_polygon((5, 5, 5), None), "Expected a sequence of size 2, got size 3"),
    (lambda: shapekit.calculate_distance(5, (0, 0)), "Expected a sequence of size 2, got int"),
    (lambda: shapekit.calculate_iou([0, 0, 1, 1], {}),
     "Argument 'bbox1' has incorrect type (expected dict, got list)"),
    (lambda: shapekit.calculate_bbox_overlap({}, MyDict()),
     "Argument 'bbox2' has incorrect type (expected dict, got MyDict)"),
    (lambda: pathkit.track_objects_in_zone([], tuple(SQUARE)),
     "Argument 'zone_polygon' has incorrect type (expected list, got tuple)"),
    (lambda: pathkit.track_objects_in_zone([MyDict(bbox=[1, 1, 2, 2])], SQUARE),
     "Argument 'detection' has incorrect type (expected dict, got MyDict)"),
    (lambda: pathkit._is_detection_in_zone([], SQUARE),
     "Argument 'detection' has incorrect type (expected dict, got list)"),
    (lambda: pathkit.detect_line_crossings(MyDict(), [[0, 0], [1, 1]]),
     "Argument 'results' has incorrect type (expected dict, got MyDict)"),
    (lambda: pathkit.detect_line_crossings({}, ((0, 0), (1, 1))),
     "Argument 'line_points' has incorrect type (expected list, got tuple)"),
    (lambda: pathkit.detect_line_crossings({}, [], []),
     "Argument 'track_history' has incorrect type (expected dict, got list)"),
    (lambda: pathkit.analyze_track_movements([]),
     "Argument 'results' has incorrect type (expected dict, got list)"),
    (lambda: pathkit.filter_tracks_by_duration({}, True),
     "Argument 'min_duration' has incorrect type (expected int, got bool)"),
    (lambda: pathkit.filter_tracks_by_duration({}, 5.0),
     "Argument 'min_duration' has incorrect type (expected int, got float)"),
])
def test_argument_kinds(call, message):
    with pytest.raises(TypeError) as err:
        call()
    assert str(err.value) == message


def test_keywords_and_arity():
    assert shapekit.point_in_polygon(point=[5, 5], polygon=SQUARE) is True
    assert shapekit.line_segments_intersect(p1=(0, 0), p2=(10, 10), p3=(0, 10), p4=(10, 0)) is True
    assert shapekit.normalize_bbox(bbox={"x1": 10, "y1": 10, "x2": 20, "y2": 20}, image_width=100,
                                   image_height=100) == {"x1": 0.1, "y1": 0.1, "x2": 0.2, "y2": 0.2}
    for bad in (lambda: shapekit.get_bbox_center(), lambda: shapekit.get_bbox_center([], []),
                lambda: shapekit.get_bbox_center(box=[]), lambda: calmkit.create_default_smoothing_config(1),
                lambda: calmkit.create_default_smoothing_config(window=3)):
        with pytest.raises(TypeError):
            bad()
    assert type(shapekit.get_bbox_center(None)[0]) is int
    assert shapekit.get_bbox_area({"xmin": 0, "ymin": 0, "xmax": 100, "ymax": 50}) == 5000


def test_line_history_is_the_callers_map():
    history = {}
    line = [[5, -10], [5, 10]]
    out = pathkit.detect_line_crossings({"1": [{"track_id": 1, "bbox": [0, 0, 2, 2]}]}, line, history)
    assert out["track_history"] is history and history == {1: [(1.0, 1.0)]}
    out = pathkit.detect_line_crossings({"2": [{"track_id": 1, "bbox": [10, 0, 12, 2]}]}, line, history)
    assert out["total_crossings"] == 1 and out["track_history"] is history
    assert history[1] == [(1.0, 1.0), (11.0, 1.0)]
    # Only the frame's tracks are read and written back: other entries stay the caller's objects,
    # an equal key (1.0 for 1) updates the entry in place and a new track comes last.
    others = {k: [(0.0, 0.0)] for k in range(2, 6)}
    history.update(others)
    out = pathkit.detect_line_crossings({"3": [{"track_id": 1.0, "bbox": [0, 0, 2, 2]}, {"track_id": 9, "bbox": [0, 0, 2, 2]}]},
                                        line, history)
    assert out["total_crossings"] == 1 and out["track_history"] is history
    assert list(history) == [1, 2, 3, 4, 5, 9] and all(history[k] is v for k, v in others.items())
    assert history[1] == [(1.0, 1.0), (11.0, 1.0), (1.0, 1.0)] and history[9] == [(1.0, 1.0)]


def test_smoothing_records_and_tracker(caplog):
    cfg = calmkit.BBoxSmoothingConfig("window", 5, 0, 0.4, 1.0, False, 5, True)
    assert (cfg.window_size, cfg.track_by_centroid) == (5, False)
    assert calmkit.create_default_smoothing_config(window_size=5) == calmkit.BBoxSmoothingConfig(window_size=5)
    with pytest.raises(ValueError, match=r"^window_size must be positive, got 0$"):
        calmkit.BBoxSmoothingConfig(window_size=0)
    cfg.window_size = 0  # no checks after building
    tracker = calmkit.create_bbox_smoothing_tracker(cfg)
    assert tracker.config is cfg
    assert tracker.logger.name == "orvane_analytics.post_processing.utils.calmkit.BBoxSmoothingTracker"
    with caplog.at_level(logging.DEBUG, logger=tracker.logger.name):
        tracker.reset()
    assert "BBox smoothing tracker reset" in caplog.text
    assert tracker.object_cooldowns == {}


def test_smoothing_hands_back_what_it_does_not_smooth():
    cfg = calmkit.BBoxSmoothingConfig()
    off = calmkit.BBoxSmoothingConfig(enable_smoothing=False)
    dets = [{"bbox": [0, 0, 10, 10], "confidence": 0.1}]
    frames = {"0": dets}
    assert calmkit.bbox_smoothing(dets, off) is dets
    assert calmkit.bbox_smoothing(frames, off) is frames
    for same in ([], {}, "text", (1, 2)):
        assert calmkit.bbox_smoothing(same, cfg) is same
    tracker = calmkit.BBoxSmoothingTracker(cfg)
    kept = calmkit.bbox_smoothing(detections=[{"bbox": [0, 0, 10, 10], "confidence": 0.9}], config=cfg,
                                  tracker=tracker)
    assert kept == [{"bbox": [0, 0, 10, 10], "confidence": 0.9}]
    assert list(tracker.object_windows)[0].startswith("detection_")
    assert calmkit._get_object_id(kept[0], cfg) == list(tracker.object_windows)[0]
    with pytest.raises(TypeError):
        calmkit._apply_window_smoothing({"0": []}, cfg, tracker)


def test_shared_functions_self_checks():
    fmt = utils.match_results_structure({"0": [{"category": "a", "confidence": 0.5}]})
    assert fmt == "object_tracking" and fmt.value == "object_tracking"
    assert fmt == format_utils.ResultFormat.OBJECT_TRACKING
    dets = [{"category": "person", "confidence": 0.9}, {"category": "car", "confidence": 0.3},
            {"category": "bike", "confidence": 0.7}]
    assert [d["confidence"] for d in utils.filter_by_confidence(dets, 0.5)] == [0.9, 0.7]
    assert len(utils.filter_by_categories(dets, ["person", "car"])) == 2
    zones = {"zone": [[0, 0], [100, 0], [100, 100], [0, 100]]}
    assert utils.count_objects_in_zones([{"category": "person", "bbox": [25, 25, 75, 75]}], zones) == {
        "zone": {"person": 1}}
    summary = utils.calculate_counting_summary(
        [{"category": "person"}, {"category": "person"}, {"category": "car"}], zones=zones)
    assert summary["total_objects"] == 3 and summary["by_category"] == {"person": 2, "car": 1}
    coco = utils.convert_to_coco_format([{"category": "car", "confidence": 0.7, "bbox": [1, 2, 3, 4]}])
    assert coco[0]["score"] == 0.7 and coco[0]["category"] == "car" and "bbox" in coco[0]
    assert len(utils.convert_to_yolo_format(dets[:1] and [dict(dets[0], bbox=[0, 0, 2, 2])])[0]) == 6
