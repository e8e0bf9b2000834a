"""Host surface of the category mapping, counting and alerting kits."""
from collections import OrderedDict, defaultdict

import pytest

from orvane_analytics.post_processing import utils
from orvane_analytics.post_processing.utils import labelkit, tallykit, warnkit

TABLE = {0: "person", 1: "car"}


def box(x1, y1, x2, y2):
    return {"xmin": x1, "ymin": y1, "xmax": x2, "ymax": y2}


# ------------------------------------------------------------------ labelkit


def test_index_hands_out_the_kits():
    assert utils.apply_category_mapping is labelkit.apply_category_mapping
    assert utils.CountingLibrary is tallykit.CountingLibrary
    assert utils.SimpleAlerter is warnkit.SimpleAlerter


def test_mapping_detections_leaves_input_alone():
    dets = [{"category": c, "bounding_box": box(0, 0, 1, 1)} for c in (0, 1, "0", 7, "person", 2.0, True)]
    dets.append({"confidence": 0.5})
    before = repr(dets)
    out = labelkit.apply_category_mapping(dets, TABLE)
    assert [d.get("category", "-") for d in out] == ["person", "car", "0", 7, "person", 2.0, "car", "-"]
    assert type(out[5]["category"]) is float
    assert repr(dets) == before
    assert labelkit.apply_category_mapping([{"category": 0}], {"0": "person"}) == [{"category": 0}]


@pytest.mark.parametrize("results", [[{"category": 0}], {"category": 0, "confidence": 0.5}, {"0": [{"category": 0}]}, "x", None])
def test_empty_mapping_returns_the_very_input(results):
    assert labelkit.apply_category_mapping(results, {}) is results
    assert labelkit.CategoryMappingLibrary().map_results(results) is results
    assert labelkit.CategoryMappingLibrary(index_to_category={}).map_results(results) is results


def test_mapper_holds_the_callers_table():
    table = {0: "person"}
    mapper = labelkit.create_category_mapper(table)
    assert mapper.index_to_category is table
    assert mapper.map_results({"f": [{"category": 1}]}) == {"f": [{"category": 1}]}
    table[1] = "car"  # seen by later mappings
    assert mapper.map_results({"f": [{"category": 1}], "g": None}) == {"f": [{"category": "car"}], "g": None}
    assert mapper.map_results({"category": 1, "confidence": 0.9, "frame_id": 0}) == {
        "category": "car", "confidence": 0.9, "frame_id": "person"}


@pytest.mark.parametrize("call", [
    lambda: labelkit.apply_category_mapping([], None),
    lambda: labelkit.apply_category_mapping([], OrderedDict(TABLE)),
    lambda: labelkit.create_category_mapper([(0, "person")]),
    lambda: labelkit.CategoryMappingLibrary([0]),
])
def test_mapping_table_kind_is_checked(call):
    with pytest.raises(TypeError):
        call()


def test_non_map_detection_fails_with_attribute_error():
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'copy'"):
        labelkit.apply_category_mapping([{"category": 0}, None], TABLE)


# ------------------------------------------------------------------ tallykit

TWO = {"0": [{"track_id": 1, "category": "person", "bounding_box": box(0, 0, 10, 10)},
             {"track_id": 2, "category": "person", "bounding_box": box(50, 50, 60, 60)}]}


def test_count_objects_returns_the_input_and_ordered_metadata():
    lib = tallykit.CountingLibrary()
    results, meta = lib.count_objects(TWO, current_timestamp=1000.0)
    assert results is TWO
    assert list(meta) == ["total", "by_category", "current_frame_unique", "new_tracks_this_frame",
                          "total_tracks_in_time_window", "time_based_counting"]
    assert meta["time_based_counting"] == {"enabled": True, "time_window_seconds": 3600, "track_expiry_seconds": 300,
                                           "current_timestamp": 1000.0, "active_tracks": 2}
    assert lib.unique_tracks_seen == {1, 2}
    assert lib.track_timestamps == {1: 1000.0, 2: 1000.0}


def test_count_objects_uses_the_core_clock(fixed_clock):
    _, meta = tallykit.CountingLibrary().count_objects([])
    assert meta["time_based_counting"]["current_timestamp"] == 1741356309.0


@pytest.mark.parametrize("kwargs, exc", [
    ({"time_window_seconds": 60.0}, TypeError),
    ({"track_expiry_seconds": True}, TypeError),
    ({"bbox_similarity_threshold": "0.8"}, TypeError),
])
def test_constructor_kinds(kwargs, exc):
    with pytest.raises(exc):
        tallykit.CountingLibrary(**kwargs)


def test_constructor_and_settings():
    lib = tallykit.CountingLibrary(bbox_similarity_threshold=1, enable_time_based_counting=0)
    assert lib.bbox_similarity_threshold == 1.0 and type(lib.bbox_similarity_threshold) is float
    assert lib.enable_time_based_counting == 0
    assert lib.get_counting_statistics(1.0)["configuration"]["time_based_counting_enabled"] == 0
    lib.time_window = 10
    lib.set_time_window(1800)
    assert lib.time_window == 1800
    for bad in (1800.0, True):
        with pytest.raises(TypeError):
            lib.set_time_window(bad)


@pytest.mark.parametrize("call", [
    lambda lib: lib.count_objects(TWO, ("track_id",)),
    lambda lib: lib.count_objects(TWO, None, 1000),
    lambda lib: lib.count_in_zones([], None),
    lambda lib: lib.count_in_zones(None),
    lambda lib: lib.count_in_zones(TWO, {}, 1000),
    lambda lib: lib.count_in_zones(defaultdict(list)),
    lambda lib: lib.get_counting_statistics(5),
    lambda lib: lib.get_unique_count_by_keys(TWO, ("track_id",)),
])
def test_counting_argument_kinds(call):
    lib = tallykit.CountingLibrary()
    with pytest.raises(TypeError):
        call(lib)
    assert lib.unique_tracks_seen == set()


def test_zone_counting_and_state_views():
    lib = tallykit.CountingLibrary()
    zones = {"door": [[0, 0], [100, 0], [100, 100], [0, 100]]}
    out = lib.count_in_zones(TWO, zones, 1000.0)
    assert out == {"door": {"current_frame": 2, "new_this_frame": 2, "total_unique": 2, "in_time_window": 2,
                            "time_window_seconds": 3600}}
    assert list(out["door"]) == ["current_frame", "new_this_frame", "total_unique", "in_time_window",
                                 "time_window_seconds"]
    assert isinstance(lib.zone_unique_tracks, defaultdict) and lib.zone_unique_tracks == {"door": {1, 2}}
    assert lib.zone_counters == {"door": 0} and lib.zone_counters["other"] == 0
    assert lib.zone_track_timestamps == {"door": {1: 1000.0, 2: 1000.0}}
    assert lib.count_in_zones(TWO, zones, 1000.0)["door"]["new_this_frame"] == 0
    lib.reset_counters(reset_zones=True, reset_time_tracking=False)
    assert lib.zone_unique_tracks == {} and lib.dwell_times == {} and lib.category_bbox_fingerprints == {}


def test_unique_count_returns_the_callers_key_list():
    keys = ["track_id", "plate"]
    out = tallykit.CountingLibrary().get_unique_count_by_keys({"0": [{"track_id": 1}, {"plate": "X"}]}, keys)
    assert out == {"unique_count": 2, "keys_used": keys} and out["keys_used"] is keys


def test_box_functions():
    assert tallykit.calculate_bbox_overlap({"x1": 0, "y1": 0, "x2": 10, "y2": 10},
                                           {"x1": 5, "y1": 0, "x2": 15, "y2": 10}) == 50 / 150
    assert tallykit.calculate_bbox_fingerprint({"x1": 10, "y1": 20.04, "x2": 30.55, "y2": 40}, "car") == "car_10_20.0_30.6_40"
    assert tallykit.calculate_bbox_fingerprint({}) == "_empty"
    with pytest.raises(KeyError):
        tallykit.calculate_bbox_overlap({"xmin": 0, "ymin": 0, "xmax": 1}, {})
    with pytest.raises(TypeError):
        tallykit.calculate_bbox_overlap([0, 0, 1, 1], {})
    with pytest.raises(TypeError):
        tallykit.calculate_bbox_fingerprint({}, None)


def test_clean_expired_tracks_returns_new_maps():
    first = {1: 600.0, 2: 650.0, 3: 1.0}
    last = {1: 699.9, 2: 700.0}
    new_first, new_last = tallykit.clean_expired_tracks(first, last, 1000.0, 300)
    assert new_first == {2: 650.0, 3: 1.0} and new_last == {2: 700.0}
    assert first == {1: 600.0, 2: 650.0, 3: 1.0} and last == {1: 699.9, 2: 700.0}
    with pytest.raises(TypeError):
        tallykit.clean_expired_tracks(first, last, 1000.0, 300.0)


# ------------------------------------------------------------------ warnkit


def test_threshold_checks_and_history(fixed_clock):
    alerter = warnkit.SimpleAlerter()
    three = [{"category": "a"}, {"category": "b"}, {"category": "c"}]
    out = alerter.check_threshold_alert(three, 3)
    assert out == {"alert_triggered": True, "threshold": 3, "category": "all", "alerts": [
        {"event_type": "count_threshold_exceeded", "threshold": 3, "actual_count": 3, "timestamp": 1741356309.0}]}
    assert list(out) == ["alert_triggered", "alerts", "threshold", "category"]
    alerter.check_threshold_alert(three, 0, category="car")
    lib = alerter.alerting_lib
    assert lib is alerter.alerting_lib
    assert [e["event_type"] for e in lib.get_alert_history()] == ["count_threshold_exceeded",
                                                                  "category_count_threshold_exceeded"]
    kept = lib.get_alert_history()
    lib.clear_alert_history()
    assert lib.alert_history == [] and len(kept) == 2

    assert warnkit.check_threshold_alert(three, 4) == {"alert_triggered": False, "alerts": [], "threshold": 4,
                                                      "category": "all"}
    for bad in (True, 3.0):
        with pytest.raises(TypeError):
            alerter.check_threshold_alert(three, bad)
    with pytest.raises(TypeError):
        alerter.check_threshold_alert(three, 3, None)


def test_trigger_events_and_shortcut(fixed_clock):
    lib = warnkit.AlertingLibrary()
    events = lib.trigger_events({"0": [{"category": "person"}] * 2, "1": [{"category": "car"}], "meta": "x"},
                                {"person": 2, "all": 3}, ["car", "car", "bus"])
    assert [(e["event_type"], e.get("category")) for e in events] == [
        ("count_threshold_exceeded", None), ("category_count_threshold_exceeded", "person"),
        ("category_detected", "car"), ("category_detected", "car")]
    assert lib.alert_history == events
    assert warnkit.trigger_alerts([], None, None) == []
    with pytest.raises(TypeError):
        warnkit.trigger_alerts([], [("all", 1)])
    with pytest.raises(TypeError):
        lib.trigger_events([], None, ("car",))
    with pytest.raises(AttributeError):
        lib.trigger_events([None], {"all": 0})
    assert lib.filter_by_confidence([{"confidence": 0.9}, {"confidence": 0.3}, {"confidence": 0.7}], 0.5) == [
        {"confidence": 0.9}, {"confidence": 0.7}]


def test_zone_and_dwell_checks(fixed_clock):
    thresholds = {"A": 5, "B": 3, "D": 1}
    out = warnkit.check_zone_occupancy_alert({"A": 5, "B": 2, "C": 9}, thresholds)
    assert out["zone_thresholds"] is thresholds
    assert out["alerts"] == [{"event_type": "zone_occupancy_exceeded", "zone": "A", "count": 5, "threshold": 5,
                              "timestamp": 1741356309.0}]
    dwell = warnkit.SimpleAlerter().check_dwell_time_alert(track_dwell_times={1: 30.0, 2: 29.9}, max_dwell_time=30)
    assert dwell["max_dwell_time"] == 30.0 and type(dwell["max_dwell_time"]) is float
    assert [(e["track_id"], e["threshold"]) for e in dwell["alerts"]] == [(1, 30.0)]
    for bad in ("30", None):
        with pytest.raises(TypeError):
            warnkit.check_dwell_time_alert({}, bad)
    with pytest.raises(TypeError):
        warnkit.check_zone_occupancy_alert(None, {})
    with pytest.raises(TypeError):
        warnkit.check_zone_occupancy_alert({"A": "x"}, {"A": 1})
