"""Advanced customer-service analytics: a lobby, a queue, a service desk and a staff counter, with
customers followed across frames and calls."""
import json
import logging
import subprocess
import sys

import pytest

from orvane_analytics.post_processing.core.base import ProcessingContext, ProcessingStatus
from orvane_analytics.post_processing.core.config import AlertConfig, CustomerServiceConfig, PeopleCountingConfig
from orvane_analytics.post_processing.core.config import config_manager
from orvane_analytics.post_processing.processor import PostProcessor
from orvane_analytics.post_processing.usecases import AdvancedCustomerServiceUseCase, CustomerServiceUseCase

LOBBY = [[0, 0], [200, 0], [200, 200], [0, 200]]
QUEUE = [[200, 0], [400, 0], [400, 200], [200, 200]]
DESK = [[400, 0], [500, 0], [500, 200], [400, 200]]
COUNTER = [[500, 0], [700, 0], [700, 200], [500, 200]]

GROUPS = ["customer_queue_analytics", "staff_management", "service_area_analytics", "customer_journey_analytics",
          "business_intelligence", "alerts"]


def det(cx, category="customer", track_id=None, frame=None, ts=None, conf=0.9):
    """A 20 x 20 box centred on (cx, 100)."""
    d = {"bbox": [cx - 10, 90, cx + 10, 110], "confidence": conf, "category": category}
    if track_id is not None:
        d["track_id"] = track_id
    if frame is not None:
        d["frame_id"] = frame
    if ts is not None:
        d["timestamp"] = ts
    return d


def config(**fields):
    settings = dict(customer_areas={"lobby": LOBBY, "queue": QUEUE}, service_areas={"desk": DESK},
                    staff_areas={"counter": COUNTER}, staff_categories=["staff"],
                    customer_categories=["customer", "person"], service_proximity_threshold=60.0)
    settings.update(fields)
    return CustomerServiceConfig(**settings)


@pytest.fixture
def uc():
    return AdvancedCustomerServiceUseCase()


def test_class_defaults_schema_and_registration(uc):
    assert isinstance(uc, CustomerServiceUseCase)
    assert (uc.name, uc.category) == ("advanced_queuedesk", "sales")
    assert uc.JOURNEY_STATES == ["entering", "waiting", "being_served", "completed"]
    assert uc.customer_journey == {} and uc.staff_availability == {}
    rec = uc.create_default_config(category="retail", max_service_time=60.0)
    assert isinstance(rec, CustomerServiceConfig)
    assert (rec.category, rec.usecase, rec.confidence_threshold, rec.enable_tracking) == (
        "retail", "advanced_queuedesk", 0.5, True)
    assert (rec.staff_categories, rec.customer_categories, rec.max_service_time) == (
        ["staff", "employee"], ["customer", "person"], 60.0)
    props = uc.get_config_schema()["properties"]
    assert list(props)[:10] == list(CustomerServiceUseCase().get_config_schema()["properties"])
    assert props["enable_journey_analysis"]["default"] is True and props["enable_queue_analytics"]["type"] == "boolean"
    made = config_manager.create_config("advanced_queuedesk", category="sales")
    assert type(made) is CustomerServiceConfig and made.usecase == "advanced_queuedesk"
    result = PostProcessor().process([det(100), det(550, "staff")], {"usecase": "advanced_queuedesk",
                                                                      "category": "sales"})
    assert result.status == ProcessingStatus.SUCCESS and result.usecase == "advanced_queuedesk"
    assert result.data["customer_queue_analytics"]["total_customers"] == 1


def test_one_frame_groups(uc):
    # Staff 1 at the counter (550) is 100 px or more from every customer (too far at 60) and serves
    # no one; staff 2 at the desk (480) serves customers at 450 and 430. Untracked customers in the
    # lobby and the queue wait.
    data = [det(550, "staff", 1), det(480, "staff", 2), det(450, track_id=7), det(430), det(100), det(300),
            det(310, "person"), det(120, conf=0.2)]
    result = uc.process(data, config(category="bank"))
    assert result.status == ProcessingStatus.SUCCESS and result.category == "bank"
    assert list(result.data) == GROUPS
    queue = result.data["customer_queue_analytics"]
    assert queue["total_customers"] == 5  # the low-confidence one is filtered
    assert queue["customers_by_area"] == {"lobby": 1, "queue": 2}
    assert queue["queue_length_by_area"] == {"lobby": 1, "queue": 2}
    staff = result.data["staff_management"]
    assert (staff["total_staff_present"], staff["staff_by_area"]) == (2, {"counter": 1})
    assert staff["staff_availability"] == {1: "available", 2: "serving"}
    assert staff["staff_efficiency"] == {2: {"customers_served": 2, "efficiency_score": 0.4}}
    assert staff["active_services"] == 1
    service = result.data["service_area_analytics"]
    assert service["total_service_interactions"] == 2
    assert service["service_areas_occupancy"] == {"desk": {"customers": 2, "staff": 1}}
    bi = result.data["business_intelligence"]
    assert bi["customer_to_staff_ratio"] == 2.5 and bi["service_capacity_utilization"] == 0.5
    assert bi["service_bottlenecks"] == [] and set(bi["peak_occupancy_times"]) == {"lobby", "queue", "desk"}
    assert result.metrics["customer_count"] == 5 and result.metrics["total_objects_processed"] == 7
    assert result.metrics["processing_time"] == result.processing_time > 0
    assert result.summary.startswith("Customer service analysis: 5 customers, 2 staff")
    assert result.insights[0] == "Detected 5 customers and 2 staff members" and len(result.insights) > 1
    assert uc.customer_occupancy == {"lobby": 1, "queue": 2} and uc.staff_occupancy == {"counter": 1}


def staff_and_customers(use_case, data):
    if isinstance(use_case, AdvancedCustomerServiceUseCase):
        return (data["staff_management"]["total_staff_present"], data["customer_queue_analytics"]["total_customers"],
                data["customer_journey_analytics"]["active_journeys"])
    return data["staff_count"], data["customer_count"], len(data["customer_analytics"]["journey_patterns"])


@pytest.mark.parametrize("form", ["frame", "batch"])
@pytest.mark.parametrize("kind,counts", [(CustomerServiceUseCase, (1, 1, 1)), (AdvancedCustomerServiceUseCase, (0, 2, 2))])
def test_a_person_in_a_staff_area_is_staff_in_customer_service_only(kind, counts, form):
    # One person at the staff counter, one in the lobby: customer service sorts people by area;
    # the advanced one takes the labels as they come, a "person" being a customer anywhere.
    people = [det(600, "person", 1, frame=1), det(100, "person", 2, frame=1)]
    use_case = kind()
    result = use_case.process(people if form == "frame" else {"1": people}, config())
    assert result.status == ProcessingStatus.SUCCESS, result.error_message
    assert staff_and_customers(use_case, result.data) == counts

def test_journeys_across_frames_and_calls(uc):
    first = [det(50, track_id=1, frame=1, ts=100.0), det(250, track_id=1, frame=2, ts=105.0),
             det(60, track_id=2, frame=1, ts=100.0), det(350, track_id=3, frame=2, ts=105.0)]
    result = uc.process(first, config())
    journeys = result.data["customer_journey_analytics"]
    # Track 2 stopped at frame 1 of 2: it has left.
    assert journeys == {"active_journeys": 2, "completed_journeys": 1,
                        "journey_states": {"entering": 1, "waiting": 1, "being_served": 0, "completed": 1}}
    assert result.data["business_intelligence"]["customer_flow_patterns"] == {"lobby -> queue": 1}
    assert result.data["customer_queue_analytics"]["average_wait_time"] == 2.5  # (5 + 0) / 2
    # Track 1 reaches the desk where staff stand; track 3 is gone.
    second = [det(450, track_id=1, frame=3, ts=120.0), det(480, "staff", 9, frame=3)]
    result = uc.process(second, config())
    journeys = result.data["customer_journey_analytics"]
    assert (journeys["active_journeys"], journeys["completed_journeys"]) == (1, 2)
    assert journeys["journey_states"]["being_served"] == 1
    assert uc.customer_journey[1]["areas"] == ["lobby", "queue", "desk"]
    assert uc.customer_journey[1]["service_start"] == 120.0
    assert result.data["business_intelligence"]["customer_flow_patterns"] == {"queue -> desk": 1}
    off = uc.process(second, config(enable_journey_analysis=False, enable_queue_analytics=False))
    assert off.data["customer_journey_analytics"]["active_journeys"] == 1  # kept, not advanced
    assert off.data["customer_queue_analytics"]["queue_length_by_area"] == {}


def test_alerts_and_cooldown(uc, fixed_clock):
    alerts = AlertConfig(occupancy_thresholds={"customer_area": 1, "desk": 5}, dwell_time_threshold=10.0,
                         service_time_threshold=30.0, alert_cooldown=60.0)
    data = [det(50), det(60), det(300, track_id=4, frame=1, ts=0.0), det(310, track_id=4, frame=2, ts=20.0)]
    result = uc.process(data, config(alert_config=alerts))
    assert [(a["type"], a.get("area", a.get("track_id"))) for a in result.data["alerts"]] == [
        ("occupancy_threshold", "customer_area"), ("dwell_time", 4)]
    assert result.data["alerts"][0]["message"] == "Occupancy in customer_area (3) exceeds threshold (1)"
    assert all(a["timestamp"] == 1741356309.0 for a in result.data["alerts"])
    assert "with 2 alert(s)" in result.summary
    assert uc.process(data, config(alert_config=alerts)).data["alerts"] == []  # within the cooldown
    fixed_clock.advance(61.0)
    assert len(uc.process(data, config(alert_config=alerts)).data["alerts"]) == 2
    assert uc.process(data, config()).data["alerts"] == []


@pytest.mark.parametrize("data, cfg, message", [
    ("frames", config(), "Invalid data format: expected a list or a dict, got str"),
    ([det(10)], PeopleCountingConfig(), "Invalid configuration type for customer service"),
    ([det(10)], CustomerServiceConfig(customer_areas={"bad": [[0, 0], [100], [0, 100]]}),
     "need more than 1 value to unpack"),
    ([det(10)], config(customer_areas=[1, 2]), "expected a map of areas, got list"),
])
def test_bad_input_gives_an_error_result(uc, data, cfg, message):
    context = ProcessingContext()
    result = uc.process(data, cfg, context)
    assert result.status == ProcessingStatus.ERROR
    assert message in result.error_message
    assert result.context is context


def test_empty_input_and_caller_context(uc):
    context = ProcessingContext(metadata={"camera_id": "cam_01"})
    result = uc.process([], config(), context)
    assert result.status == ProcessingStatus.SUCCESS and result.context is context
    assert context.processing_time is not None and context.input_format == "detection"
    assert result.summary == "No activity detected"
    assert result.insights == ["No customers detected in service areas"]
    assert result.data["customer_queue_analytics"]["total_customers"] == 0
    assert result.data["business_intelligence"]["customer_to_staff_ratio"] == 0.0
    bare = uc.process([det(10)], CustomerServiceConfig())
    assert bare.warnings == ["No customer or staff areas defined - using global analysis only"]


def video(frame, fps=3):
    return {"input_settings": {"start_frame": frame, "original_fps": fps}}


@pytest.mark.parametrize("carry", ["frame_id", "stream_info"])
def test_wait_is_measured_on_the_stream_clock(fixed_clock, carry):
    # One customer waits in the queue for 10 frames at 3 fps (3 s), processed at two paces.
    waits = []
    for pace in (0.0, 5.0):
        uc = AdvancedCustomerServiceUseCase()
        for frame in range(10):
            d = det(300, track_id=1, frame=frame if carry == "frame_id" else None)
            result = uc.process([d], config(), None, video(frame) if carry == "stream_info" else {
                "input_settings": {"original_fps": 3}})
            fixed_clock.advance(pace)
        waits.append(result.data["customer_queue_analytics"]["average_wait_time"])
    assert waits == [3.0, 3.0]


def test_missed_detections_do_not_end_journeys():
    import random
    rng = random.Random(7)
    uc = AdvancedCustomerServiceUseCase()
    frames = [[det(20 * t + 10, track_id=t + 1, frame=f) for t in range(10) if rng.random() >= 0.05]
              for f in range(100)]
    for frame in frames:
        journeys = uc.process(frame, config()).data["customer_journey_analytics"]
    assert sum(len(f) for f in frames) < 1000  # some were missed
    assert (journeys["active_journeys"], journeys["completed_journeys"]) == (10, 0)
    # Out of sight for longer than a lost track is kept (60 frames at 30 fps): the journeys end.
    assert uc.process([], config(), None, video(150, 30)).data["customer_journey_analytics"]["active_journeys"] == 10
    ended = uc.process([], config(), None, video(170, 30)).data["customer_journey_analytics"]
    assert (ended["active_journeys"], ended["completed_journeys"]) == (0, 10)


def test_order_within_a_frame_changes_nothing(fixed_clock):
    frames = [[det(550, "staff"), det(480, "staff"), det(450, track_id=1, frame=f), det(455, track_id=1, frame=f),
               det(300, track_id=2, frame=f), det(100)] for f in range(3)]
    results = []
    for order in (lambda f: f, lambda f: f[::-1]):
        uc = AdvancedCustomerServiceUseCase()
        results.append([uc.process(order(f), config()).data for f in frames])
    assert results[0] == results[1]
    availability = results[0][-1]["staff_management"]["staff_availability"]
    assert sorted(availability.values()) == ["available", "serving"]



def walk(frames=300, fps=30):
    """A desk scene over `frames` frames at `fps`: customer 1 waits in the lobby for the first 40
    frames and leaves; customer 2 queues from frame 10, reaches the desk at frame 120 where staff 9
    serves it, and leaves at frame 200; customer 3 arrives at frame 150 and stays to the end. Every
    twentieth frame the detector misses customer 2."""
    out = []
    for f in range(frames):
        frame = [det(480, "staff", 9)]
        if f < 40:
            frame.append(det(60 + f, track_id=1))
        if 10 <= f < 200 and f % 20 != 7:
            frame.append(det(250 + f if f < 120 else 450, track_id=2))
        if f >= 150:
            frame.append(det(100 + (f - 150) // 2, track_id=3))
        out.append(frame)
    return out


def untracked(frame):
    return [{k: v for k, v in d.items() if k != "track_id"} for d in frame]


def journey_view(uc, result):
    """What a stream's journeys say after a call, durations included."""
    data = result.data
    return (data["customer_journey_analytics"]["active_journeys"], data["customer_journey_analytics"]["completed_journeys"],
            data["customer_queue_analytics"]["average_wait_time"], data["service_area_analytics"]["average_service_time"],
            {a: p["peak_count"] for a, p in data["business_intelligence"]["peak_occupancy_times"].items()},
            uc.customer_journey)


@pytest.mark.parametrize("ids", [True, False], ids=["caller ids", "no ids"])
def test_a_batch_is_the_same_frames_one_by_one(fixed_clock, ids):
    frames = walk() if ids else [untracked(f) for f in walk()]
    one_by_one = AdvancedCustomerServiceUseCase()
    for f, frame in enumerate(frames):
        result = one_by_one.process(frame, config(), None, video(f, 30))
        fixed_clock.advance(0.001)  # processed faster than the video runs: the wall clock says nothing
    expected = journey_view(one_by_one, result)
    assert expected[0] == 1  # customer 3
    if ids:  # the library's tracker confirms a newcomer on its second sighting
        assert expected[1:3] == (2, pytest.approx(149 / 30))  # customer 3 has waited from frame 150 to 299
    for cuts in ([0, 300], [0, 100, 213, 300]):
        batched = AdvancedCustomerServiceUseCase()
        for a, b in zip(cuts, cuts[1:]):
            keys = sorted(map(str, range(a, b)))  # text order: "10" before "9"
            result = batched.process({k: frames[int(k)] for k in keys}, config(), None,
                                     {"input_settings": {"original_fps": 30}})
        assert result.is_success()
        assert journey_view(batched, result) == expected, cuts


def test_customers_without_ids_are_tracked_into_journeys(fixed_clock):
    uc = AdvancedCustomerServiceUseCase()
    for f in range(5):
        result = uc.process([det(60 + 2 * f), det(300 - 2 * f)], config(), None, video(f, 30))
    assert result.data["customer_queue_analytics"]["total_customers"] == 2
    journeys = result.data["customer_journey_analytics"]
    assert journeys["active_journeys"] == 2 and journeys["journey_states"]["waiting"] == 2
    assert result.data["customer_queue_analytics"]["average_wait_time"] > 0
    assert sorted(j["areas"][0] for j in uc.customer_journey.values()) == ["lobby", "queue"]


def test_items_that_are_not_detections_are_skipped_with_a_warning(uc, caplog):
    with caplog.at_level(logging.WARNING, logger="orvane_analytics"):
        result = uc.process([det(100, track_id=1), "x", det(300, track_id=2), 7], config())
    assert result.is_success() and result.data["customer_queue_analytics"]["total_customers"] == 2
    assert "Skipped 2 items that are not a detection" in caplog.text
    batch = uc.process({"0": [det(100, track_id=1), None], "1": [det(300, track_id=2)]}, config())
    assert batch.is_success() and batch.data["customer_queue_analytics"]["total_customers"] == 2
    rows = uc.process([[10, 10, 50, 50, 0.9, 0]], config())  # no detection at all: a detector's rows
    assert rows.error_type == "TypeError" and rows.error_message.startswith("detection 0 is not a dict")


CTRL_C_CHILD = """
import json, logging, signal, sys
from orvane_analytics.post_processing.core.base import ProcessingContext
from orvane_analytics.post_processing.core.config import CustomerServiceConfig
from orvane_analytics.post_processing.usecases import AdvancedCustomerServiceUseCase

def ctrl_c(signum, frame):
    raise KeyboardInterrupt  # as the host's own handler of SIGINT does

n = int(sys.argv[1])
# A crowd at a counter: one in ten is staff, everyone within service distance of many others.
frame = [{"category": "staff" if i % 10 == 0 else "customer", "confidence": 0.9, "track_id": i,
          "bbox": [i % 500, 10 + i % 300, i % 500 + 40, 90 + i % 300]} for i in range(n)]
config = CustomerServiceConfig(customer_areas={"lobby": [[0, 0], [300, 0], [300, 400], [0, 400]]},
                               service_areas={"desk": [[300, 0], [600, 0], [600, 400], [300, 400]]})
uc, context = AdvancedCustomerServiceUseCase(), ProcessingContext()
logging.getLogger("orvane_analytics").setLevel(logging.ERROR)
signal.signal(signal.SIGALRM, ctrl_c)
signal.setitimer(signal.ITIMER_REAL, 1.0)
try:
    uc.process(frame, config, context)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "interrupted"
print(json.dumps({"outcome": outcome, "completed": context.processing_time is not None,
                  "stored": bool(uc.customer_journey or uc.peak_occupancy or uc.staff_availability)}))
"""


def test_ctrl_c_ends_a_long_call_on_one_frame():
    """A frame of a crowd keeps the call busy for minutes; the interrupt from the system's timer
    ends it at once, before it completes and with nothing stored. A loop that does not look for
    interrupts runs on past the child's time limit."""
    proc = subprocess.run([sys.executable, "-c", CTRL_C_CHILD, str(2 * 10**5)], capture_output=True,
                          text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert json.loads(proc.stdout.strip().splitlines()[-1]) == {"outcome": "interrupted", "completed": False,
                                                                 "stored": False}
