"""Customer-service analytics from the host: a service counter with a lobby, two desks and a back
office, followed frame by frame through the front end, plus the steps' own edge cases."""
import copy
import logging

import pytest

from orvane_analytics.post_processing.core.base import ProcessingContext, ProcessingStatus
from orvane_analytics.post_processing.core.config import AlertConfig, CustomerServiceConfig, PeopleCountingConfig
from orvane_analytics.post_processing.processor import PostProcessor
from orvane_analytics.post_processing.usecases import CustomerServiceUseCase
from orvane_analytics.post_processing.usecases import queuedesk

LOBBY = [[0, 0], [300, 0], [300, 300], [0, 300]]
DESK_1 = [[300, 0], [450, 0], [450, 300], [300, 300]]
DESK_2 = [[450, 0], [600, 0], [600, 300], [450, 300]]
OFFICE = [[600, 0], [800, 0], [800, 300], [600, 300]]

DATA_KEYS = ["area_analysis", "service_interactions", "customer_analytics", "staff_analytics", "business_metrics",
             "alerts", "staff_count", "customer_count", "interaction_count"]
METRIC_KEYS = ["customer_to_staff_ratio", "service_coverage", "interaction_rate", "staff_utilization",
               "area_utilization", "service_quality_score", "attention_score", "peak_areas",
               "optimization_opportunities", "overall_performance"]


def det(track_id, cx, category="person", conf=0.9, **extra):
    """A 20 x 60 box centred on (cx, 150)."""
    d = {"category": category, "confidence": conf, "bbox": [cx - 10, 120, cx + 10, 180]}
    if track_id is not None:
        d["track_id"] = track_id
    d.update(extra)
    return d


def frame0():
    # Employee 10 at desk 1, customer 1 in the lobby (125 px away), customer 2 at desk 1 (35 px
    # away), person 20 in the back office (relabelled staff).
    return [det(10, 375, "employee"), det(1, 250), det(2, 340), det(20, 700)]


def frame1():
    # Staff 20 moved to desk 2; customer 1 came to desk 1 (45 px from 10); new customer 3 at
    # desk 2 (45 px from 20); a weak detection is filtered out.
    return [det(10, 375, "employee"), det(20, 525, "staff"), det(1, 420), det(2, 340), det(3, 480),
            det(99, 100, conf=0.2)]


@pytest.fixture
def use_case():
    return CustomerServiceUseCase()


@pytest.fixture
def config(use_case):
    return use_case.create_default_config(customer_areas={"lobby": LOBBY}, staff_areas={"back_office": OFFICE},
                                          service_areas={"desk_1": DESK_1, "desk_2": DESK_2},
                                          alert_config=AlertConfig())


def test_module_surface(use_case):
    assert queuedesk.CustomerServiceConfig is CustomerServiceConfig
    assert use_case.name == "queuedesk" and use_case.category == "sales"
    assert CustomerServiceUseCase.__doc__.startswith("Customer service analytics with comprehensive")
    assert use_case._global_customer_ids == set() and use_case._global_staff_ids == set()
    cfg = use_case.create_default_config()
    assert isinstance(cfg, CustomerServiceConfig)
    assert (cfg.category, cfg.usecase, cfg.confidence_threshold, cfg.enable_tracking, cfg.enable_analytics) == \
        ("sales", "queuedesk", 0.5, True, True)
    assert (cfg.staff_categories, cfg.customer_categories) == (["staff", "employee"], ["customer", "person"])
    assert (cfg.service_proximity_threshold, cfg.max_service_time, cfg.buffer_time) == (100.0, 1800.0, 2.0)
    other = use_case.create_default_config(confidence_threshold=0.8, customer_areas={"a": LOBBY})
    assert other.confidence_threshold == 0.8 and other.customer_areas == {"a": LOBBY}
    other.staff_categories.append("guard")
    assert use_case.create_default_config().staff_categories == ["staff", "employee"]
    with pytest.raises(TypeError):
        use_case.create_default_config({"confidence_threshold": 0.1})
    with pytest.raises(TypeError):
        use_case.create_default_config(no_such_field=1)


def test_schema_through_the_front_end(use_case):
    schema = PostProcessor().get_use_case_schema("queuedesk", "sales")
    assert schema == use_case.get_config_schema()
    assert list(schema) == ["type", "properties", "required", "additionalProperties"]
    assert schema["required"] == ["confidence_threshold"] and schema["additionalProperties"] is False
    props = schema["properties"]
    assert list(props) == ["confidence_threshold", "customer_areas", "staff_areas", "service_areas",
                           "staff_categories", "customer_categories", "service_proximity_threshold",
                           "max_service_time", "buffer_time", "enable_tracking"]
    assert list(props["confidence_threshold"]) == ["type", "minimum", "maximum", "default", "description"]
    polygon = props["staff_areas"]["additionalProperties"]
    assert polygon == {"type": "array", "items": {"type": "array", "items": {"type": "number"},
                                                  "minItems": 2, "maxItems": 2}, "minItems": 3}
    assert props["staff_areas"]["description"] == "Staff area definitions as polygons"
    assert props["service_proximity_threshold"] == {"type": "number", "minimum": 0.0, "default": 100.0,
                                                    "description": "Distance threshold for service interactions"}
    assert isinstance(props["buffer_time"]["default"], float)
    assert props["enable_tracking"] == {"type": "boolean", "default": True,
                                       "description": "Enable advanced tracking for analytics"}


def test_service_counter_stream(config):
    post = PostProcessor()
    first_input = frame0()
    before = copy.deepcopy(first_input)
    r0 = post.process(first_input, config, stream_key="counter")
    assert r0.status == ProcessingStatus.SUCCESS, r0.error_message
    assert first_input == before  # the caller's detections are never changed
    assert (r0.usecase, r0.category) == ("queuedesk", "sales")
    data = r0.data
    assert list(data) == DATA_KEYS
    assert data["area_analysis"] == {
        "customer_areas": {"lobby": {"count": 1, "utilization": 0.1, "occupancy_level": "low"}},
        "staff_areas": {"back_office": {"count": 1, "availability": True, "staffing_level": "minimal"}},
        "service_areas": {
            "desk_1": {"staff_count": 1, "customer_count": 1, "total_count": 2, "service_ratio": 1.0,
                       "service_quality": "good"},
            "desk_2": {"staff_count": 0, "customer_count": 0, "total_count": 0, "service_ratio": 0.0,
                       "service_quality": "needs_attention"}},
        "total_people": 4}
    [inter] = data["service_interactions"]
    assert list(inter) == ["staff_id", "staff_center", "customers", "customer_count", "min_distance",
                           "avg_distance", "service_quality", "timestamp"]
    assert inter["staff_id"] == 10 and inter["staff_center"] == (375.0, 150.0)
    assert [c["detection"]["track_id"] for c in inter["customers"]] == [2]
    assert inter["customers"][0]["distance"] == 35.0 and inter["customers"][0]["center"] == (340.0, 150.0)
    quality = inter["service_quality"]
    assert quality["level"] == "good" and quality["notes"] == "Reasonable service conditions"
    assert quality["score"] == pytest.approx(0.71)
    # Every count since the start in a result includes the call's own identities.
    ca = data["customer_analytics"]
    assert (ca["total_customers"], ca["tracked_customers"]) == (2, 2)
    assert ca["journey_patterns"] == {
        1: {"total_detections": 1, "areas_visited": ["lobby"], "time_in_areas": {"lobby": 1.0},
            "movement_pattern": "stationary"},
        2: {"total_detections": 1, "areas_visited": ["desk_1"], "time_in_areas": {"desk_1": 1.0},
            "movement_pattern": "stationary"}}
    assert data["staff_analytics"] == {"total_staff": 2, "active_staff": 1,
                                       "staff_efficiency": {10: {"customers_served": 1, "efficiency_score": 0.2}},
                                       "coverage_areas": ["desk_1"], "utilization_rate": 0.5}
    metrics = data["business_metrics"]
    assert list(metrics) == METRIC_KEYS and r0.metrics == metrics
    assert metrics["customer_to_staff_ratio"] == 1.0 and metrics["service_coverage"] == 0.5
    assert metrics["interaction_rate"] == 0.5 and metrics["attention_score"] == 0.5
    assert metrics["area_utilization"] == {"customer_areas": 0.1, "service_areas": 0.1}
    assert metrics["optimization_opportunities"] == ["Increase staffing in service area: desk_2",
                                                     "Service areas need coverage: desk_2"]
    assert metrics["overall_performance"] == pytest.approx(0.563)
    assert [(a["type"], a["message"]) for a in data["alerts"]] == [
        ("low_service_coverage", "Low service area coverage (50.0%)"),
        ("service_quality", "Service area 'desk_2' needs attention"),
        ("low_performance", "Overall service performance is low (56.3%)")]
    assert list(data["alerts"][1]) == ["type", "severity", "message", "area", "customer_count", "staff_count",
                                       "recommendation"]
    assert (data["staff_count"], data["customer_count"], data["interaction_count"]) == (2, 2, 1)
    assert r0.insights[:2] == ["Detected 2 customers and 2 staff members", "📊 Moderate staff utilization (50.0%)"]
    assert len(r0.insights) == 8
    assert r0.summary == "Customer service analysis: 2 customers, 2 staff, 1 active service interactions with 3 alert(s)"
    assert r0.human_text.split("\n") == [r0.summary, "Detected 2 customers and 2 staff members"] + r0.insights[1:]
    assert r0.warnings == []
    # Predictions carry the relabelled categories and the box under "bounding_box".
    assert [(p["category"], p["track_id"]) for p in r0.predictions] == [
        ("employee", 10), ("customer", 1), ("person", 2), ("staff", 20)]
    assert list(r0.predictions[0]) == ["category", "confidence", "bounding_box", "track_id"]
    assert r0.context.input_format == "detection" and r0.context.processing_time is not None

    r1 = post.process(frame1(), config, stream_key="counter")
    data = r1.data
    first, second = data["service_interactions"]
    assert [c["detection"]["track_id"] for c in first["customers"]] == [2, 1]
    assert (first["min_distance"], first["avg_distance"], first["customer_count"]) == (35.0, 40.0, 2)
    assert second["staff_id"] == 20 and [c["detection"]["track_id"] for c in second["customers"]] == [3]
    assert data["staff_analytics"]["total_staff"] == 2
    assert data["staff_analytics"]["coverage_areas"] == ["desk_1", "desk_2"]
    assert data["customer_analytics"]["total_customers"] == 3
    metrics = data["business_metrics"]
    assert metrics["service_quality_score"] == pytest.approx(0.64)
    assert metrics["overall_performance"] == pytest.approx(0.8587, abs=1e-4)
    assert metrics["optimization_opportunities"] == [] and data["alerts"] == []
    assert (data["staff_count"], data["customer_count"], data["interaction_count"]) == (2, 3, 2)
    assert r1.insights == ["Detected 3 customers and 2 staff members",
                           "✅ High staff utilization (100.0%) - staff are actively engaged",
                           "Service interactions: 2 active engagements",
                           "📊 Moderate customer engagement",
                           "📊 Good service quality overall",
                           "🌟 Outstanding overall service performance"]
    assert r1.summary == "Customer service analysis: 3 customers, 2 staff, 2 active service interactions"
    assert r1.human_text.split("\n") == [r1.summary, "Detected 3 customers and 2 staff members"] + r1.insights[1:]
    assert 99 not in [p["track_id"] for p in r1.predictions]

    # A chunk keyed by frame: customer 3 walks from desk 2 to the lobby, listed out of time order;
    # an untracked person and a detection without a usable box are analysed but not counted.
    chunk = {"4": [det(3, 100, timestamp=2.0), det(10, 375, "employee"), det(None, 340)],
             "5": [det(3, 520, timestamp=1.0), {"category": "person", "confidence": 0.9, "track_id": 7}]}
    r2 = post.process(chunk, config, stream_key="counter")
    data = r2.data
    assert r2.context.input_format == "object_tracking"
    journey = data["customer_analytics"]["journey_patterns"][3]
    assert journey == {"total_detections": 2, "areas_visited": ["desk_2", "lobby"],
                       "time_in_areas": {"desk_2": 1.0, "lobby": 1.0}, "movement_pattern": "limited_movement"}
    assert data["customer_analytics"]["tracked_customers"] == 3
    # The box-less detection stands nowhere: it is no customer of any area and near no one.
    assert list(data["customer_analytics"]["journey_patterns"][7].values()) == [1, [], {}, "stationary"]
    assert data["area_analysis"]["customer_areas"]["lobby"]["count"] == 1
    assert data["area_analysis"]["total_people"] == 5
    [inter] = data["service_interactions"]
    assert [c["detection"].get("track_id") for c in inter["customers"]] == [None]
    # Nor does its id 7, seen only there, found a customer.
    assert (data["staff_count"], data["customer_count"]) == (2, 3)
    assert [p["frame_id"] for p in r2.predictions] == ["4", "4", "4", "5", "5"]
    assert r2.predictions[0]["category"] == "customer" and r2.predictions[3]["category"] == "person"
    assert r2.human_text.split("\n")[1] == "Detected 2 customers and 1 staff members"


def test_wrong_configuration_and_failures(use_case, config, caplog):
    bad = use_case.process([det(1, 100)], PeopleCountingConfig())
    assert bad.status == ProcessingStatus.ERROR and bad.context is None
    assert bad.error_message == "Invalid configuration type for customer service"
    assert use_case.process([], {"confidence_threshold": 0.5}).status == ProcessingStatus.ERROR
    assert use_case._global_customer_ids == set()

    broken = use_case.create_default_config(service_areas={"desk": "not a polygon"})
    ctx = ProcessingContext()
    with caplog.at_level(logging.ERROR):
        failed = use_case.process([det(10, 375, "staff"), det(1, 340)], broken, ctx)
    assert failed.status == ProcessingStatus.ERROR and failed.error_type == "TypeError"
    assert failed.context is ctx and ctx.processing_time is not None
    assert any(r.getMessage().startswith("Customer service analysis failed: ") for r in caplog.records)
    broken = use_case.create_default_config(service_proximity_threshold=None)
    assert use_case.process([det(10, 375, "staff"), det(1, 340)], broken).error_type == "TypeError"
    with pytest.raises(TypeError, match="stream_info"):
        use_case.process([], config, None, [])


@pytest.mark.parametrize("areas, threshold, warnings", [
    ({}, 100.0, ["No customer or staff areas defined - using global analysis only"]),
    ({"service_areas": {"d": DESK_1}}, 200, ["No customer or staff areas defined - using global analysis only"]),
    ({"staff_areas": {"o": OFFICE}}, 200.5, ["High service proximity threshold (200.5) may miss interactions"]),
    ({"customer_areas": {"l": LOBBY}}, 250, ["High service proximity threshold (250) may miss interactions"]),
])
def test_warnings(use_case, areas, threshold, warnings):
    cfg = use_case.create_default_config(service_proximity_threshold=threshold, **areas)
    assert use_case.process([det(1, 100)], cfg).warnings == warnings


def test_identity_sets_and_count_line(use_case):
    # Without tracking, detections without ids are counted by nobody.
    cfg = use_case.create_default_config(confidence_threshold=None, enable_tracking=False)
    r = use_case.process([det(None, 100), det(None, 200, "staff")], cfg)
    assert (r.data["customer_count"], r.data["staff_count"]) == (0, 0)
    assert r.summary == "No people detected in service areas"
    assert r.human_text == "No people detected in service areas\nDetected 0 customers and 0 staff members"
    r = use_case.process([det(0, 100), det("s1", 200, "staff"), det(None, 250)], cfg)
    assert use_case._global_customer_ids == {0} and use_case._global_staff_ids == {"s1"}
    assert r.data["customer_analytics"]["tracked_customers"] == 0  # identity 0 is not followed
    use_case.process([det(0, 100), det("s1", 200, "staff")], cfg)
    assert use_case.process([det(5, 100)], cfg).data["customer_count"] == 2


@pytest.mark.parametrize("form", ["frames", "chunk"])
def test_tracked_frames_without_ids_get_identities(use_case, config, form):
    # Two customers and one staff member walk for three frames without caller ids.
    frames = [[det(None, 100 + 5 * f), det(None, 340 + 5 * f), det(None, 375, "staff")]
              for f in range(3)]
    before = copy.deepcopy(frames)
    calls = frames if form == "frames" else [{str(f): frame for f, frame in enumerate(frames)}]
    for data in calls:
        r = use_case.process(data, config)
        assert (r.data["customer_count"], r.data["staff_count"]) == (2, 1)
        assert r.data["customer_analytics"]["total_customers"] == 2
    assert frames == before
    assert {p["track_id"] for p in r.predictions} == {"auto-1", "auto-2", "auto-3"}  # apart from any caller id
    assert r.human_text.split("\n")[1] == "Detected 2 customers and 1 staff members"
    untracked = CustomerServiceUseCase()
    r = untracked.process(frames[0], untracked.create_default_config(enable_tracking=False))
    assert (r.data["customer_count"], r.data["staff_count"]) == (0, 0)


def test_split_and_relabelling(use_case):
    staff_areas = {"office": OFFICE}
    customer_areas = {"lobby": LOBBY, "office_overlap": OFFICE}
    dets = [det(1, 700), det(2, 100), det(3, 1000), det(4, 100, "Person"), det(5, 100, "employee"),
            {"category": "person", "bbox": None, "bounding_box": [90, 0, 110, 10]},
            {"category": "person", "bbox": {"xmin": 90, "ymin": 0, "xmax": 110, "ymax": 10, "score": 1}},
            {"category": "person", "bbox": {"xmin": 90, "ymin": 0, "xmax": 110, "ymax": 10}},
            {"category": "person", "bbox": {"x": 690, "y": 0, "width": 20, "height": 10}}]
    out = queuedesk.assign_person_by_area(dets, customer_areas, staff_areas)
    assert [d["category"] for d in out] == ["staff", "customer", "person", "Person", "employee", "person", "person",
                                            "customer", "staff"]
    assert dets[0]["category"] == "person"  # a new list comes back
    assert queuedesk.assign_person_by_area(dets, {}, {}) == dets

    mixed = [det(1, 0, "person"), det(2, 0, "customer"), det(3, 0, "staff"), det(4, 0, "employee"),
             det(5, 0, "car"), {"class": "staff"}, {}]
    staff, customers = use_case._categorize_detections(mixed, ["staff", "employee"], ["customer", "person"])
    assert [d.get("track_id") for d in staff] == [3, 4, None]
    assert [d.get("track_id") for d in customers] == [1, 2, 5, None]
    with pytest.raises(TypeError):
        use_case._categorize_detections([det(1, 0)], ["staff"], None)

    frames = {"0": [det(1, 0), "x", 3], "1": [det(2, 0)], "2": det(3, 0), "3": {"fps": 30}, "4": []}
    assert [d["track_id"] for d in use_case._extract_detections(frames)] == [1, 2, 3]
    assert use_case._extract_detections(None) == [] and use_case._extract_detections("x") == []


@pytest.mark.parametrize("distance, customers, distance_score, load_score, score, level", [
    (0, 1, 1.0, 0.8, 0.92, "excellent"),
    (0, 3, 1.0, 0.4, 0.76, "good"),
    (0, 5, 1.0, 0, 0.6, "good"),
    (50, 5, 0.5, 0, 0.3, "poor"),
    (60, 1, 0.4, 0.8, 0.56, "fair"),
    (100, 1, 0, 0.8, 0.32, "poor"),
])
def test_service_quality_grades(use_case, distance, customers, distance_score, load_score, score, level):
    group = [{"detection": {}, "distance": float(distance), "center": (0, 0)}] * customers
    q = use_case._calculate_service_quality(group)
    assert q["level"] == level and q["score"] == pytest.approx(score)
    assert q["distance_score"] == distance_score and type(q["distance_score"]) is type(distance_score)
    assert q["load_score"] == load_score and type(q["load_score"]) is type(load_score)
    assert use_case._calculate_service_quality([]) == {"score": 0.0, "level": "none", "notes": "No customers nearby"}


def test_interactions_edges(use_case, config):
    s = det(None, 300, "staff")
    near = use_case._analyze_service_interactions([s, dict(s)], [det(1, 400), det(2, 401)], config)
    assert [len(i["customers"]) for i in near] == [1, 1]  # exactly 100 px is near, 101 px is not
    assert near[0]["staff_id"].startswith("staff_") and near[0]["staff_id"] == near[1]["staff_id"]
    assert use_case._analyze_service_interactions([{**det(None, 300, "staff"), "track_id": None}], [det(1, 310)],
                                                  config)[0]["staff_id"] is None
    ordered = use_case._analyze_service_interactions([det(9, 0, "staff")], [det(1, 30), det(2, 10), det(3, 10)],
                                                     config)[0]
    assert [c["detection"]["track_id"] for c in ordered["customers"]] == [2, 3, 1]
    assert ordered["min_distance"] == 10.0 and ordered["customer_count"] == 3
    # "bbox" wins over "bounding_box" even when null: that box cannot be read and is near no one.
    nobox = {"category": "person", "bbox": None, "bounding_box": [0, 120, 20, 180], "track_id": 4}
    assert use_case._analyze_service_interactions([det(9, 10, "staff")], [nobox], config) == []


@pytest.mark.parametrize("threshold", [0, 1, 7.5, 100.0, 1e9])
def test_interactions_find_every_pair_within_reach(use_case, threshold):
    # A crowd on integer points, many pairs exactly at the threshold, some boxes unreadable.
    import math
    import random
    rng = random.Random(3)
    dets = [det(i, rng.randrange(0, 400) / (2 if i % 3 else 1), "staff" if i % 4 == 0 else "person")
            for i in range(300)]
    for i, d in enumerate(dets):
        y = rng.randrange(0, 40)
        d["bbox"] = [d["bbox"][0], y, d["bbox"][2], y + 10] if i % 17 else None
    staff = [d for d in dets if d["category"] == "staff"]
    customers = [d for d in dets if d["category"] != "staff"]
    cfg = use_case.create_default_config(service_proximity_threshold=threshold)
    found = use_case._analyze_service_interactions(staff, customers, cfg)

    def centre(d):
        b = d["bbox"]
        return None if b is None else ((b[0] + b[2]) / 2, (b[1] + b[3]) / 2)
    expected = []
    for s in staff:
        if centre(s) is None:
            continue
        near = [(math.dist(centre(s), centre(c)), c["track_id"]) for c in customers if centre(c) is not None]
        near = sorted([n for n in near if n[0] <= threshold], key=lambda n: n[0])
        if near:
            expected.append((s["track_id"], [t for _, t in near]))
    assert [(r["staff_id"], [c["detection"]["track_id"] for c in r["customers"]]) for r in found] == expected
    assert sum(len(e[1]) for e in expected) > (0 if threshold < 7 else 100)


def test_metrics_alerts_insights_summary(use_case, config):
    m = use_case._calculate_business_metrics({}, [], {}, {}, config)
    assert m["area_utilization"] == {} and m["attention_score"] == 1.0
    assert m["optimization_opportunities"] == ["Staff utilization is low - consider reassignment"]
    assert m["service_coverage"] == 0.0 and m["overall_performance"] == 0.25
    score = use_case._calculate_overall_performance_score
    assert score({"attention_score": 0.8}) == 0.8 and score({}) == 0.0
    assert score({"service_quality_score": 0.8, "attention_score": 1.0, "staff_utilization": 0.5,
                  "service_coverage": 0.5, "interaction_rate": 0.25}) == pytest.approx(0.69)
    assert use_case._calculate_attention_score([{"customer_count": 1}, {"customer_count": 1}], 4) == 0.5
    assert use_case._calculate_area_utilization(
        {"service_areas": {"a": {"total_count": 12}, "b": {"total_count": 4}}}, config) == {"service_areas": 0.8}
    assert use_case._identify_peak_areas({"service_areas": {"a": {"total_count": 5}, "b": {"total_count": 6}}}) == \
        ["service_area:b"]

    alerts = use_case._check_alerts({}, [], {"customer_to_staff_ratio": 6, "service_coverage": 0.7,
                                             "overall_performance": 0.35}, config)
    assert [(a["type"], a["severity"], a["message"]) for a in alerts] == [
        ("high_customer_ratio", "warning", "High customer-to-staff ratio (6.0:1)"),
        ("low_performance", "critical", "Overall service performance is low (35.0%)")]
    assert use_case._check_alerts({}, [], {"overall_performance": 0.4}, config)[-1]["severity"] == "warning"
    assert use_case._check_alerts({}, [], {}, use_case.create_default_config()) == []

    insights = use_case._generate_insights(
        {"service_areas": {"service_desk_1": {"total_count": 4}, "service_desk_2": {"total_count": 3},
                           "consultation": {"total_count": 9}}},
        [{}, {}], {"total_customers": 4}, {"total_staff": 2, "utilization_rate": 2 / 3, "coverage_areas": ["x"]},
        {"interaction_rate": 0.5, "service_coverage": 0.5, "optimization_opportunities": ["a", "b", "c"]})
    assert insights == ["Detected 4 customers and 2 staff members", "📊 Moderate staff utilization (66.7%)",
                        "Service interactions: 2 active engagements", "📊 Moderate customer engagement",
                        "High activity in service areas: service_desk_1, consultation",
                        "⚠️ Service quality could be improved", "🚨 2 service area(s) lack staff presence",
                        "📈 Service performance has room for improvement",
                        "💡 Optimization opportunities identified: 3 areas for improvement"]

    summary = use_case._generate_summary
    assert summary(2, 0, 0, []) == "Customer service analysis: 2 staff"
    warn = [{"severity": "warning"}] * 3
    assert summary(1, 4, 0, warn) == "Customer service analysis: 4 customers, 1 staff with 3 alert(s)"
    assert summary(1, 4, 0, warn[:2] + [{"severity": "critical"}]) == \
        "Customer service analysis: 4 customers, 1 staff with 1 critical alert(s)"
    with pytest.raises(TypeError):
        summary(1.0, 2, 0, [])


def test_extract_predictions(use_case):
    assert use_case._extract_predictions([{"class": "a", "score": 0.4, "bbox": [1, 2, 3, 4]}]) == [
        {"category": "a", "confidence": 0.4, "bounding_box": [1, 2, 3, 4], "track_id": None}]
    assert use_case._extract_predictions([{}]) == [
        {"category": "unknown", "confidence": 0.0, "bounding_box": {}, "track_id": None}]
    assert use_case._extract_predictions({"0": [{"category": None}, "x"], "1": "y"}) == [
        {"frame_id": "0", "category": None, "confidence": 0.0, "bounding_box": {}, "track_id": None}]
    assert use_case._extract_predictions("x") == []


def test_items_that_are_not_detections_are_skipped_with_a_warning(config, fixed_clock, caplog):
    clean = CustomerServiceUseCase().process(frame0(), config)
    with caplog.at_level(logging.WARNING, logger="orvane_analytics"):
        mixed = CustomerServiceUseCase().process(frame0()[:2] + ["x", None] + frame0()[2:], config)
    assert "Skipped 2 items that are not a detection" in caplog.text
    assert mixed.is_success() and mixed.data == clean.data and mixed.data["customer_count"] == 2
    batch = CustomerServiceUseCase().process({"0": frame0() + [3.5], "1": [det(5, 100)]}, config)
    assert batch.is_success() and batch.data["customer_count"] == 3
    for data in ([[10, 10, 50, 50, 0.9, 0]], {"0": frame0(), "1": ["car"]}):  # a frame without any detection
        result = CustomerServiceUseCase().process(data, config)
        assert result.error_type == "TypeError" and "is not a dict" in result.error_message


@pytest.mark.parametrize("key", ["queuedesk", "advanced_queuedesk"])
@pytest.mark.parametrize("ids", [True, False], ids=["caller ids", "no ids"])
def test_a_batch_frame_may_be_one_detection_map_and_other_frames_hold_none(fixed_clock, key, ids):
    config = {"usecase": key, "category": "sales", "enable_tracking": True, "customer_areas": {"lobby": LOBBY}}
    people = [[det(f"c{i}" if ids else None, 100 + 60 * i + 2 * f) for i in range(2)] for f in range(4)]
    # Frame 2 gives its one detection as a map; frames 3 to 5 hold no detection in any form.
    odd = {"0": people[0], "1": people[1], "2": people[2][0], "3": "no frame", "4": {"fps": 30}, "5": 7}
    listed = {"0": people[0], "1": people[1], "2": [people[2][0]], "3": [], "4": [], "5": []}
    got, want = (PostProcessor().process(batch, config, stream_key="s") for batch in (odd, listed))
    assert got.is_success(), (got.error_type, got.error_message)
    assert got.data == want.data
    customers = (got.data["customer_count"] if key == "queuedesk"
                 else got.data["customer_queue_analytics"]["total_customers"])
    assert customers == 2
