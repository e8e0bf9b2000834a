import json

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core import setupkit as sk


def test_zone_polygons():
    assert sk.create_zone_from_bbox(100, 50, 200, 150) == [[100.0, 50.0], [300.0, 50.0], [300.0, 200.0],
                                                           [100.0, 200.0]]
    assert sk.create_zone_from_bbox(True, False, 1, 1) == [[1.0, 0.0], [2.0, 0.0], [2.0, 1.0], [1.0, 1.0]]
    with pytest.raises(TypeError):
        sk.create_zone_from_bbox("100", 0, 1, 1)
    assert sk.create_polygon_zone([["100", " 50 "], (True, False), [1e3, "-2.5e1"], ["1_0", "inf"]]) == [
        [100.0, 50.0], [1.0, 0.0], [1000.0, -25.0], [10.0, float("inf")]]
    assert sk.create_polygon_zone([]) == []
    for bad, exc in [([[1, 2, 3]], ValueError), ([[1]], ValueError), ({}, TypeError), (None, TypeError),
                     ([["a", 1]], ValueError), ([[None, 1]], TypeError), ([["0x10", 1]], ValueError)]:
        with pytest.raises(exc):
            sk.create_polygon_zone(bad)


@pytest.mark.parametrize("polygon,expected", [
    ([], (False, "Polygon must have at least 3 points")),
    ([[0, 0], ["x"]], (False, "Polygon must have at least 3 points")),
    ([[0, 0], [1, 1], [2]], (False, "Point 2 must be a list of 2 coordinates")),
    ([[0, 0], [1, 1, 1], [2, 2]], (False, "Point 1 must be a list of 2 coordinates")),
    ([[0, 0], [1, "north"], [2, 2]], (False, "Point 1 coordinates must be numeric")),
    ([[0, 0], [1, None], [2, 2]], (False, "Point 1 coordinates must be numeric")),
    ([[0, 0], ["5", " 7 "], [2, 2]], (True, "")),
    ([[0, 0], [True, False], [2, 2]], (True, "")),
    ([[1, 1], [1, 1], [1, 1]], (True, "")),
    ([(0, 0), (1, 1), (2, 2)], (False, "Point 0 must be a list of 2 coordinates")),
    ({"a": 1}, (False, "Polygon must be a list")),
    ("abc", (False, "Polygon must be a list")),
    (None, (False, "Polygon must be a list")),
    ([[0, 0], [1, object()], [2, 2]], (False, "Point 0 must be a list of 2 coordinates")),
])
def test_validate_zone_polygon(polygon, expected):
    assert sk.validate_zone_polygon(polygon) == expected


def test_layouts():
    shop = sk.create_retail_store_zones()
    assert list(shop) == ["entrance", "shopping_area", "checkout"]
    assert shop["shopping_area"] == [[200.0, 0.0], [700.0, 0.0], [700.0, 600.0], [200.0, 600.0]]
    assert sk.create_retail_store_zones(400)["checkout"] == [[100.0, 0.0], [400.0, 0.0], [400.0, 600.0],
                                                             [100.0, 600.0]]
    office = sk.create_office_zones()
    assert list(office) == ["reception", "waiting_area", "work_area"]
    assert office["waiting_area"] == [[0.0, 150.0], [266.0, 150.0], [266.0, 600.0], [0.0, 600.0]]
    # the work area reaches the right wall: no strip of pixels is left without a zone
    assert office["work_area"] == [[266.0, 150.0], [800.0, 150.0], [800.0, 600.0], [266.0, 600.0]]
    assert sk.create_office_zones(1000, 500, 100)["work_area"] == [[333.0, 100.0], [1000.0, 100.0],
                                                                   [1000.0, 500.0], [333.0, 100.0 + 400.0]]


def test_examples_catalogue():
    ex = sk.get_use_case_examples()
    assert list(ex) == ["headtally", "zonebreach", "nearwatch", "queuedesk", "advanced_queuedesk",
                        "basic_counting_tracking"]
    assert all(v["usecase"] == k for k, v in ex.items())
    h = ex["headtally"]
    assert type(h["time_window_minutes"]) is int and type(h["alert_config"]["alert_cooldown"]) is float
    assert h["zone_config"]["zones"]["main_area"][2] == [800, 600]
    assert ex["nearwatch"]["zone_config"] == {"zones": {}}
    assert ex["nearwatch"]["alert_config"]["count_thresholds"] == {"Boarding Gate": 0}
    assert ex["basic_counting_tracking"]["zones"]["main_area"][2] == [800, 400]
    h["person_categories"].append("x")
    assert sk.get_use_case_examples()["headtally"]["person_categories"] == ["person", "people"]
    json.dumps(ex)


def test_zone_builders():
    rec = sk.create_headtally_config()
    assert isinstance(rec, pp.PeopleCountingConfig)
    assert (rec.category, rec.usecase, rec.confidence_threshold, rec.zone_config, rec.person_categories,
            rec.enable_tracking, rec.time_window_minutes, rec.alert_config) == (
        "general", "headtally", 0.5, None, ["person", "people"], False, 60, None)
    zb = sk.create_zonebreach_config()
    assert isinstance(zb, pp.IntrusionConfig) and (zb.category, zb.person_categories) == ("security", ["person"])
    nw = sk.create_nearwatch_config()
    assert isinstance(nw, pp.ProximityConfig) and (nw.category, nw.usecase) == ("general", "nearwatch")
    rec = sk.create_headtally_config(1, {"a": [[0, 0], [1, 0], [1, 1]]}, [], 1, 5, {"a": 2, "b": 3},
                                     enable_analytics=False)
    assert rec.confidence_threshold == 1.0 and type(rec.confidence_threshold) is float
    assert isinstance(rec.zone_config, pp.ZoneConfig) and rec.zone_config.zones == {"a": [[0, 0], [1, 0], [1, 1]]}
    assert rec.alert_config.count_thresholds == {"a": 2, "b": 3}
    assert rec.person_categories == ["person", "people"] and rec.enable_tracking == 1
    assert rec.enable_analytics is False
    assert sk.create_headtally_config(zones={}, alert_thresholds={}).zone_config is None


@pytest.mark.parametrize("kwargs,needle", [
    ({"time_window_minutes": True}, "time_window_minutes"),
    ({"time_window_minutes": 60.0}, "time_window_minutes"),
    ({"zones": []}, "zones"),
    ({"person_categories": ("person",)}, "person_categories"),
    ({"category": None}, "category"),
    ({"confidence_threshold": "0.5"}, "confidence_threshold"),
    ({"usecase": "x"}, "usecase"),
    ({"zone_config": None}, "zone_config"),
    ({"unknown_setting": 1}, "unknown_setting"),
])
def test_zone_builder_refusals(kwargs, needle):
    with pytest.raises(TypeError, match=needle):
        sk.create_headtally_config(**kwargs)


def test_builder_binding_rules():
    with pytest.raises(TypeError):
        sk.create_headtally_config(0.5, None, None, False, 60, None, "general", "extra")
    with pytest.raises(TypeError):
        sk.create_headtally_config(0.5, confidence_threshold=0.6)

    class MyDict(dict):
        pass
    with pytest.raises(TypeError, match="zones"):
        sk.create_headtally_config(zones=MyDict(a=[[0, 0], [1, 0], [1, 1]]))


def test_customer_service_builders():
    q = sk.create_queuedesk_config()
    assert isinstance(q, pp.CustomerServiceConfig)
    assert (q.category, q.usecase, q.customer_areas, q.staff_areas, q.service_areas, q.staff_categories,
            q.customer_categories, q.service_proximity_threshold, q.enable_tracking, q.alert_config) == (
        "sales", "queuedesk", {}, {}, {}, ["staff", "employee"], ["customer", "person"], 100.0, True, None)
    assert (q.tracking_config.tracking_method, q.tracking_config.max_age, q.tracking_config.min_hits) == (
        "kalman", 30, 3)
    q2 = sk.create_queuedesk_config(enable_tracking=False, enable_alerts=True, staff_categories=[])
    assert q2.tracking_config is None and isinstance(q2.alert_config, pp.AlertConfig)
    assert q2.staff_categories == ["staff", "employee"]
    with pytest.raises(TypeError, match="tracking_config"):
        sk.create_queuedesk_config(tracking_config=None)

    a = sk.create_advanced_queuedesk_config({}, {})
    assert (a.usecase, a.service_areas, a.confidence_threshold, a.max_service_time, a.enable_analytics,
            a.enable_tracking, a.alert_config) == ("advanced_queuedesk", {}, 0.6, 1800.0, True, True, None)
    assert a.tracking_config.target_classes == ["staff", "employee", "worker", "customer", "person", "visitor"]
    a2 = sk.create_advanced_queuedesk_config({}, {}, staff_categories=[], alert_thresholds={"all": 5},
                                             max_service_time=600)
    assert a2.tracking_config.target_classes == ["customer", "person", "visitor"]
    assert (a2.alert_config.count_thresholds, a2.alert_config.occupancy_thresholds,
            a2.alert_config.service_time_threshold, a2.alert_config.alert_cooldown) == ({"all": 5}, {}, 600.0, 30.0)
    with pytest.raises(TypeError, match="customer_areas"):
        sk.create_advanced_queuedesk_config(None, {})
    with pytest.raises(TypeError):
        sk.create_advanced_queuedesk_config({})
    with pytest.raises(TypeError, match="enable_tracking"):
        sk.create_advanced_queuedesk_config({}, {}, enable_tracking=False)


def test_basic_counting_builder_checks_before_import():
    with pytest.raises(TypeError, match="max_age"):
        sk.create_basic_counting_tracking_config(max_age=True)
    with pytest.raises(TypeError, match="tracking_method"):
        sk.create_basic_counting_tracking_config(tracking_method=None)


def test_config_from_template(tmp_path):
    assert sk.create_config_from_template("headtally") == sk.create_headtally_config()
    rec = sk.create_config_from_template("headtally", confidence_threshold=0.7, zones={"z": [[0, 0], [1, 0], [1, 1]]})
    assert rec.confidence_threshold == 0.7 and rec.zone_config.zones == {"z": [[0, 0], [1, 0], [1, 1]]}
    for key in ["HeadTally", "nope"]:
        with pytest.raises(ValueError, match=f"^Unsupported use case: {key}$"):
            sk.create_config_from_template(key)
    with pytest.raises(TypeError, match="usecase"):
        sk.create_config_from_template(None)
    path = tmp_path / "t.json"
    pp.config_manager.save_to_file(sk.create_headtally_config(0.5), path, "json")
    assert sk.create_config_from_template("whatever", path).confidence_threshold == 0.5
    assert sk.create_config_from_template("headtally", str(path), confidence_threshold=0.9).confidence_threshold == 0.9
    assert sk.create_config_from_template("headtally", "") == sk.create_headtally_config()
    with pytest.raises(TypeError, match="staff_areas|customer_areas"):
        sk.create_config_from_template("advanced_queuedesk")


def test_basic_counting_builder():
    from orvane_analytics.post_processing.usecases.basic_counting_tracking import BasicCountingTrackingConfig
    rec = sk.create_basic_counting_tracking_config()
    assert isinstance(rec, BasicCountingTrackingConfig)
    assert (rec.category, rec.usecase, rec.confidence_threshold, rec.target_categories, rec.zones,
            rec.enable_tracking, rec.tracking_method, rec.max_age, rec.min_hits, rec.count_thresholds,
            rec.zone_thresholds, rec.alert_cooldown, rec.enable_unique_counting) == (
        "general", "basic_counting_tracking", 0.5, ["person", "people", "object"], None, True, "kalman", 30, 3,
        None, None, 60.0, True)
    assert sk.create_basic_counting_tracking_config(alert_cooldown=5).alert_cooldown == 5.0
    with pytest.raises(TypeError, match="category"):
        sk.create_basic_counting_tracking_config(category="x")
    assert sk.create_config_from_template("basic_counting_tracking") == sk.create_basic_counting_tracking_config()
