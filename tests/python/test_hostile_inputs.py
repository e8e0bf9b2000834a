"""Inputs a hostile caller hands in: each ends in its named error, quickly, and the front end keeps
what it had."""
import contextlib
import decimal
import io
import json
import logging
import os
import random
import signal
import subprocess
import sys
import time

import pytest

import orvane_analytics.post_processing as pp
import orvane_analytics.post_processing.advanced_tracker  # noqa: F401  (pp.advanced_tracker)
from orvane_analytics.post_processing import _native
from orvane_analytics.post_processing.core.base import registry
from orvane_analytics.post_processing.usecases.basic_counting_tracking import BasicCountingTrackingUseCase
from registry_cases import HALL, ID_READERS, id_readers, use_cases, walker
from signal_reads import run_by_the_library, signal_once_read

ASAN = bool(os.environ.get("ORVANE_ASAN"))
CONFIG = {"usecase": "basic_counting_tracking", "category": "general"}
DEPTH = 10**5
DEEP = "maximum recursion depth exceeded while converting a Python object"
CYCLE = "Circular reference detected"
CORNER_ZONES = {"corner": [[0, 0], [100, 0], [100, 100], [0, 100]]}


def nest(depth, leaf, wrap):
    for _ in range(depth):
        leaf = wrap(leaf)
    return leaf


def deep_list(leaf=1, depth=DEPTH):
    return nest(depth, leaf, lambda x: [x])


def deep_dict(leaf=1, depth=DEPTH):
    return nest(depth, leaf, lambda x: {"k": x})


def deep_tuple(leaf=1, depth=DEPTH):
    return nest(depth, leaf, lambda x: (x,))


def self_list():
    y = []
    y.append(y)
    return y


def self_map():
    y = {"category": "person"}
    y["self"] = y
    return y


def self_record():
    cfg = pp.PostProcessor().create_config("basic_counting_tracking", "general")
    cfg.me = cfg
    return cfg


def record_chain(length=1200):
    """Records each holding the next: two levels each (the record, its attributes), past the limit."""
    cfg = first = pp.PostProcessor().create_config("basic_counting_tracking", "general")
    for _ in range(length):
        cfg.next = cfg = pp.PostProcessor().create_config("basic_counting_tracking", "general")
    return first


CHAIN = record_chain()  # made once, outside the calls


def longdouble():
    np = pytest.importorskip("numpy")
    return np.longdouble(1.5)  # tolist() gives a numpy.longdouble again


def self_array():
    np = pytest.importorskip("numpy")
    a = np.empty((), dtype=object)
    a[()] = a  # tolist() gives the array itself
    return a


BIG = 2**64
OVERFLOW = "int too large to convert to a 64-bit integer in '{}': 18446744073709551616"


def detection(extra):
    return [{"category": "person", "confidence": 0.9, "bbox": [1, 2, 30, 40], "extra": extra}]


def process(data=list, config=lambda: CONFIG, stream_info=lambda: None, context=lambda: None):
    """A call of process whose arguments are built when it runs."""
    return lambda p: p.process(data(), config(), context=context(), stream_info=stream_info())


# (name, call on a front end, error kind, error message)
HOSTILE = [
    ("list in data", process(lambda: detection(deep_list())), "RecursionError", DEEP),
    ("dict in data", process(deep_dict), "RecursionError", DEEP),
    ("tuple in data", process(lambda: detection(deep_tuple())), "RecursionError", DEEP),
    ("list in config", process(config=lambda: {**CONFIG, "zones": deep_list()}), "RecursionError", DEEP),
    ("dict in config", process(config=lambda: {**CONFIG, "alert_config": deep_dict()}), "RecursionError", DEEP),
    ("tuple in config", process(config=lambda: {**CONFIG, "zones": deep_tuple()}), "RecursionError", DEEP),
    ("list in stream_info", process(stream_info=lambda: {"input_settings": deep_list()}), "RecursionError", DEEP),
    ("dict in stream_info", process(stream_info=deep_dict), "RecursionError", DEEP),
    ("tuple in stream_info", process(stream_info=lambda: {"t": deep_tuple()}), "RecursionError", DEEP),
    ("list in context", process(context=deep_list), "RecursionError", DEEP),
    ("object at depth", process(lambda: deep_list(object(), 3000)), "RecursionError", DEEP),
    ("list holding itself", process(self_list), "ValueError", CYCLE),
    ("map holding itself", process(lambda: [self_map()]), "ValueError", CYCLE),
    ("cycle in config", process(config=lambda: {**CONFIG, "zones": {"a": self_list()}}), "ValueError", CYCLE),
    ("cycle in stream_info", process(stream_info=lambda: {"m": self_map()}), "ValueError", CYCLE),
    ("cycle under a tuple", process(lambda: detection((self_list(),))), "ValueError", CYCLE),
    ("process_simple settings", lambda p: p.process_simple([], "basic_counting_tracking", zones=deep_list()),
     "RecursionError", DEEP),
    ("process_simple data", lambda p: p.process_simple(self_list(), "basic_counting_tracking"), "ValueError", CYCLE),
    ("process_from_file data", lambda p: p.process_from_file(deep_dict(), "unused.json"), "RecursionError",
     "Failed to process with config file: " + DEEP),
    ("module process_simple", lambda p: pp.process_simple(deep_tuple(), "basic_counting_tracking"),
     "RecursionError", DEEP),
    ("record holding itself", process(config=self_record), "ValueError", CYCLE),
    ("record holding itself in data", process(lambda: detection(self_record())), "ValueError", CYCLE),
    ("chain of records", process(config=lambda: CHAIN), "RecursionError", DEEP),
    ("numpy.longdouble", process(lambda: detection(longdouble())), "RecursionError", DEEP),
    ("0-d array holding itself", process(lambda: detection(self_array())), "ValueError", CYCLE),
    ("int past 64 bits in data", process(lambda: [{"category": "person", "confidence": 0.9, "bbox": [1, 2, BIG, 4]}]),
     "OverflowError", OVERFLOW.format("bbox")),
    ("int past 64 bits in config", process(config=lambda: {**CONFIG, "confidence_threshold": BIG}), "OverflowError",
     OVERFLOW.format("confidence_threshold")),
    ("int past 64 bits in a zone", process(config=lambda: {**CONFIG, "zones": {"z": [[0, 0], [BIG, 0], [1, 1]]}}),
     "OverflowError", OVERFLOW.format("z")),
    ("int past 64 bits in stream_info", process(stream_info=lambda: {"input_settings": {"start_frame": BIG}}),
     "OverflowError", OVERFLOW.format("start_frame")),
    ("negative int past 64 bits", process(lambda: detection(-BIG)), "OverflowError",
     OVERFLOW.format("extra").replace(": ", ": -")),
    ("surrogate stream key", lambda p: p.process([], CONFIG, stream_key="\ud800"), "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("surrogate stream key, process_simple", lambda p: p.process_simple([], "basic_counting_tracking",
                                                                          stream_key="\ud800"),
     "UnicodeEncodeError", "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
]


@pytest.fixture
def processor():
    """A front end that has already served one good frame of the stream."""
    p = pp.PostProcessor()
    assert p.process(detection(1), CONFIG, stream_key="cam").is_success()
    return p


@pytest.mark.parametrize("call, kind, message", [case[1:] for case in HOSTILE], ids=[case[0] for case in HOSTILE])
def test_hostile_input_ends_in_its_error(processor, call, kind, message):
    keys = processor.get_cache_stats()["cache_keys"]
    result = call(processor)
    assert (result.status, result.error_type, result.error_message) == (pp.ProcessingStatus.ERROR, kind, message)
    # The front end goes on with what it had.
    assert processor.get_cache_stats()["cache_keys"][: len(keys)] == keys
    assert processor.process(detection(1), CONFIG, stream_key="cam").is_success()


def test_failed_conversion_is_logged_and_counted_like_any_failure(caplog):
    p = pp.PostProcessor()
    ctx = pp.ProcessingContext()
    result = p.process(self_list(), CONFIG, context=ctx)
    assert result.context is ctx and result.summary == "Processing failed: " + CYCLE
    assert caplog.records[-1].getMessage() == "Processing failed: " + CYCLE
    assert caplog.records[-1].exc_info[0] is ValueError
    stats = p.get_statistics()
    assert (stats["total_processed"], stats["failed"]) == (1, 1)
    # Entry checks still come first and still raise.
    with pytest.raises(TypeError, match="Argument 'stream_info' has incorrect type"):
        p.process(self_list(), CONFIG, stream_info=[])


def test_nesting_limit_follows_the_interpreter():
    p = pp.PostProcessor()
    limit = sys.getrecursionlimit()
    assert p.process(detection(deep_list(depth=limit - 10)), CONFIG).is_success()
    sys.setrecursionlimit(limit * 3)
    try:
        assert p.process(detection(deep_dict(depth=limit * 2)), CONFIG).is_success()
        # Past the fixed ceiling, however high the interpreter's limit.
        sys.setrecursionlimit(10**6)
        assert p.process(detection(deep_list(depth=20000)), CONFIG).error_type == "RecursionError"
    finally:
        sys.setrecursionlimit(limit)


class Keeper(pp.BaseProcessor):
    """A host use case that hands back what it was given."""

    def __init__(self):
        super().__init__("headtally")
        self.category = "hostile_testing"

    def process(self, data, config, context=None, stream_info=None):
        Keeper.data = data
        return self.create_result({}, self.name, self.category, context)


def test_unreadable_value_deep_down_reaches_a_host_use_case():
    pp.registry.register_use_case("hostile_testing", "headtally", Keeper)
    p = pp.PostProcessor()
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(10000)
    try:
        leaf = object()
        result = p.process([deep_list(leaf, 3000), {"k": leaf}], {"usecase": "headtally", "category": "hostile_testing"})
    finally:
        sys.setrecursionlimit(limit)
    assert result.is_success()
    inner = Keeper.data[0]
    for _ in range(3000):
        (inner,) = inner
    assert inner is leaf and Keeper.data[1]["k"] is leaf


def test_dict_key_outlives_host_code_run_while_its_value_is_read():
    """A set subclass whose __iter__ empties the dict that holds it: the key, no longer held by the
    dict, still names its entry (it was read from freed memory)."""
    pp.registry.register_use_case("hostile_testing", "headtally", Keeper)
    key = "".join(["detection key "] * 4)
    frame, garbage = {}, []

    class Emptying(set):
        def __iter__(self):
            frame.clear()
            garbage.extend(str(i).ljust(len(key), "#") for i in range(100))  # new texts where the key was
            return iter([1, 2])

    frame["".join(["detection key "] * 4)] = Emptying()  # a key held by the dict alone
    frame["second " + key] = 7
    result = pp.PostProcessor().process([frame], {"usecase": "headtally", "category": "hostile_testing"})
    assert result.is_success()
    assert list(Keeper.data[0]) == [key]
    assert Keeper.data[0][key] == {1, 2}


class Detections:
    """Another library's detections object."""


def frame_image():
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    return cv2.imencode(".jpg", np.zeros((32, 32, 3), np.uint8))[1].tobytes()


# These refuse any data that counts as false with their own error before reading it.
REFUSE_EMPTY_FIRST = {"huescan", "video_color_classification", "stackglow"}


@pytest.mark.parametrize("key, config", [pytest.param(key, config, id=key)
                                         for key, config, _ in use_cases(CORNER_ZONES)])
def test_data_that_is_not_a_list_or_map_is_an_error(key, config):
    p = pp.PostProcessor()
    image = frame_image()
    for data in (Detections(), "person", "", 5, 3.5, True, b"xx"):
        name = type(data).__name__
        r = p.process(data, config, input_bytes=image, stream_key="s")
        if data == "" and key in REFUSE_EMPTY_FIRST:
            assert r.error_type == "ProcessingError" and "Detection data is required" in r.error_message
            continue
        assert r.error_type == "TypeError" and name in r.error_message, (name, r.error_message)


def test_numpy_array_is_read_as_the_list_it_holds(fixed_clock):
    np = pytest.importorskip("numpy")
    frame = [{"category": "person", "confidence": 0.9, "track_id": i, "bbox": [10 * i, 0, 10 * i + 5, 20]}
             for i in range(3)]
    for category, key in (("general", "basic_counting_tracking"), ("general", "headtally")):
        cfg = {"usecase": key, "category": category}
        as_list = pp.PostProcessor().process(frame, cfg)
        as_array = pp.PostProcessor().process(np.array(frame, dtype=object), cfg)
        assert as_list.is_success() and as_array.is_success()
        assert as_array.data == as_list.data and "3" in str(as_list.data)


@pytest.mark.parametrize("config, message", [
    (lambda: {**CONFIG, "zones": deep_list()}, DEEP),
    (lambda: {**CONFIG, "zones": self_map()}, CYCLE),
], ids=["deep", "cycle"])
def test_validate_config_answers_unreadable_configurations_with_its_message(config, message):
    expected = ["Configuration validation failed: " + message]
    assert pp.PostProcessor().validate_config(config()) == expected
    assert pp.processor.validate_config(config()) == expected


def test_detection_that_is_not_a_map_is_named_with_the_accepted_forms_in_every_use_case():
    np = pytest.importorskip("numpy")
    rows = np.array([[10, 10, 50, 50, 0.9, 0], [60, 60, 90, 90, 0.8, 1]], dtype=float)  # a detector's output
    person = {"category": "person", "confidence": 0.9, "bounding_box": {"xmin": 1, "ymin": 1, "xmax": 9, "ymax": 9}}
    cases = [  # data, what the message starts with, whether a frame also holds detections
        (rows, "detection 0 is not a dict: got list [10.0, 10.0, 50.0, 50.0, 0.9, 0.0]; ", False),
        ([person, 7], "detection 1 is not a dict: got int 7; ", True),
        ({"12": [person], "13": [person, "car"]}, "detection 1 of frame '13' is not a dict: got str 'car'; ", True),
        ({"12": [person], "13": ["car"]}, "detection 0 of frame '13' is not a dict: got str 'car'; ", False),
    ]
    # These skip what is not a detection beside detections.
    skip_strays = {"queuedesk", "advanced_queuedesk", "basic_counting_tracking"}
    p = pp.PostProcessor()
    image = frame_image()
    for category, key, _ in _native.frontend.REGISTRY_ROWS:
        for data, start, mixed in cases:
            r = p.process(data, {"usecase": key, "category": category}, input_bytes=image, stream_key=key)
            if mixed and key in skip_strays:
                assert r.is_success(), (key, r.error_message)
                continue
            assert r.error_type == "TypeError" and r.error_message.startswith(start), (key, r.error_message)
            assert '"bounding_box": {"xmin"' in r.error_message and '"bbox": [x1, y1, x2, y2]' in r.error_message
    assert "x1, y1, x2, y2, confidence, class" in p.process(rows, CONFIG).error_message  # how a row becomes a map
    with pytest.raises(TypeError, match=r"^detection 0 is not a dict: got list \[10.0"):
        pp.advanced_tracker.AdvancedTracker(pp.advanced_tracker.TrackerConfig()).update(rows)


# ---------------------------------------------------------------- interrupts on a large frame

LARGE_FRAME = 5_000 if ASAN else 50_000
MEDIA = {"huescan", "video_color_classification", "stackglow", "license_plate_monitor"}
ZONES = {"left": [[0, 0], [960, 0], [960, 1080], [0, 1080]],
         "right": [[960, 0], [1920, 0], [1920, 1080], [960, 1080]]}


CALLING = []  # holds True while the call runs: a signal that comes after it raises nothing


def ctrl_c(signum, frame):
    if CALLING:
        raise KeyboardInterrupt  # as the host's own handler of SIGINT does


def every_use_case():
    """(key, configuration, a label it counts) of every registered use case, by label."""
    p, rows = pp.PostProcessor(), []
    for category, key, _ in _native.frontend.REGISTRY_ROWS:
        template = p.get_config_template(key) if key != "basic_counting_tracking" else {}
        label = next((template[f][0] for f in ("violation_categories", "target_weapon_categories",
                                                 "target_defect_categories", "target_categories")
                      if template.get(f)), "person")
        config = {"usecase": key, "category": category}
        if key in ("headtally", "zonebreach", "nearwatch"):
            config["zone_config"] = {"zones": ZONES}
        elif key == "basic_counting_tracking":
            config["zones"] = ZONES
        rows.append(pytest.param(key, config, label, id=key))
    return sorted(rows, key=lambda row: row.values[2])


@pytest.fixture(scope="module")
def large_frame():
    """A frame of LARGE_FRAME detections of one label, kept for the next use case of that label."""
    held = {}

    def frame(label):
        if label not in held:
            held.clear()
            rng = random.Random(3)
            held[label] = [{"category": label, "confidence": 0.9, "track_id": i + 1,
                            "bounding_box": {"xmin": x, "ymin": y, "xmax": x + rng.randint(10, 40),
                                             "ymax": y + rng.randint(10, 40)}}
                           for i, (x, y) in enumerate((rng.randrange(1880), rng.randrange(1040))
                                                      for _ in range(LARGE_FRAME))]
        return held[label]
    return frame


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("key, config, label", every_use_case())
def test_ctrl_c_during_a_call_on_a_large_frame_reaches_the_caller_from_the_call(large_frame, key, config, label):
    """Every use case looks for the host's interrupts while it works on a frame: the exception comes
    out of the call (the front end does not count it), not after it. The signal is pending from
    the moment the frame has been read (the last argument read sends it), on any machine: only the
    library's own look for signals in its work on the frame can run the handler inside the call."""
    data = large_frame(label)
    image = frame_image() if key in MEDIA else None
    processor = pp.PostProcessor()
    log = logging.getLogger("orvane_analytics")
    level = log.level
    log.setLevel(logging.CRITICAL)
    previous = signal.signal(signal.SIGALRM, ctrl_c)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            processor.process(data[:5], config, stream_key="large", input_bytes=image)
            CALLING.append(True)
            with pytest.raises(KeyboardInterrupt) as raised:
                processor.process(data, config, stream_key="large", input_bytes=image,
                                  stream_info={"signal": signal_once_read()})
    finally:
        CALLING.clear()
        signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
    assert run_by_the_library(raised.value)
    assert processor.get_statistics()["total_processed"] == 1



@pytest.mark.usefixtures("logging_lock_given_back")
def test_an_interrupted_call_lets_go_of_the_host_objects_in_its_frame():
    """A frame the call cut off is freed apart from the caller; the references it holds to host
    objects are the host's to drop, and go with a later call."""
    marker = object()
    data = [{"category": "person", "confidence": 0.9, "track_id": i + 1, "tag": marker,
             "bounding_box": {"xmin": i % 1800, "ymin": 10, "xmax": i % 1800 + 30, "ymax": 60}}
            for i in range(LARGE_FRAME)]
    held = sys.getrefcount(marker)
    processor = pp.PostProcessor()
    previous = signal.signal(signal.SIGALRM, ctrl_c)
    try:
        CALLING.append(True)
        with pytest.raises(KeyboardInterrupt):
            processor.process(data, {"usecase": "headtally", "zone_config": {"zones": ZONES}}, stream_key="s",
                              stream_info={"signal": signal_once_read()})
    finally:
        CALLING.clear()
        signal.signal(signal.SIGALRM, previous)
    del processor
    idle = pp.PostProcessor()
    for _ in range(1000):
        if sys.getrefcount(marker) == held:
            break
        time.sleep(0.01)
        idle.process([], {"usecase": "headtally"})
    assert sys.getrefcount(marker) == held

def nan_cases():
    """Every range-checked number of every record type, once out of range and once NaN."""
    p = pp.PostProcessor()
    seen = set()
    for category, key, _ in _native.frontend.REGISTRY_ROWS:
        template = p.create_config(key, category=category).to_dict()
        number = (int, float)
        fields = {f: v for f, v in template.items()
                  if (isinstance(v, number) and not isinstance(v, bool)) or f == "meters_per_pixel"}
        alert = {"count_thresholds": {"x": None}, "occupancy_thresholds": {"x": None},
                 "service_time_threshold": 1.0, "dwell_time_threshold": 1.0}
        for name, inner in (("alert_config", alert), ("tracking_config", None)):
            if name in template:
                for f, v in (inner or template[name] or {}).items():
                    if isinstance(v, dict):
                        fields[(name, f, "x")] = None
                    elif isinstance(v, number) and not isinstance(v, bool):
                        fields[(name, f)] = v
        for field in fields:
            record = type(p.create_config(key, category=category)).__name__
            if (record, field) not in seen:
                seen.add((record, field))
                yield key, category, field


def with_value(key, category, field, value):
    config = {"usecase": key, "category": category}
    if isinstance(field, tuple):
        inner = {}
        config[field[0]] = inner
        for part in field[1:-1]:
            inner = inner.setdefault(part, {})
        inner[field[-1]] = value
    else:
        config[field] = value
    return config


def test_nan_settings_are_refused_wherever_a_range_is_checked():
    p = pp.PostProcessor()
    checked = 0
    for key, category, field in nan_cases():
        out_of_range = p.validate_config(with_value(key, category, field, -5.0))
        if not out_of_range:
            continue  # no range on this field
        checked += 1
        assert p.validate_config(with_value(key, category, field, float("nan"))) == out_of_range, (key, field)
    assert checked >= 20


def test_unusable_frame_rate_is_treated_like_a_missing_one_by_every_use_case(fixed_clock):
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    image = cv2.imencode(".jpg", np.zeros((32, 32, 3), np.uint8))[1].tobytes()
    dets = [{"category": "person", "confidence": 0.9, "bbox": [1, 1, 10, 10], "track_id": 1}]
    settings = {"start_frame": 1000, "end_frame": 1000}
    for category, key, _ in _native.frontend.REGISTRY_ROWS:
        cfg = {"usecase": key, "category": category}
        outs = []
        for fps in (None, 1e-300, float("nan"), -1e-300):
            info = {"input_settings": dict(settings, **({} if fps is None else {"original_fps": fps}))}
            r = pp.PostProcessor().process(dets, cfg, input_bytes=image, stream_info=info)
            text = repr(r.data)  # the stream information comes back in some results
            outs.append((r.status, r.error_message, text.replace(f", 'original_fps': {fps!r}", "")))
        assert "9223372036854775808" not in repr(outs), key
        assert outs[1] == outs[0] and outs[2] == outs[0], key


# ---------------------------------------------------------------- NaN ids and confidences

NAN = float("nan")
INF = float("inf")
NAN_IDS = [pytest.param(NAN, id="nan"), pytest.param((NAN,), id="(nan,)"), pytest.param(("cam", 4, NAN), id="tuple")]


def at_frame(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 10}}


@pytest.mark.parametrize("raw_id", NAN_IDS)
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in use_cases(HALL, tracking=True, only=ID_READERS)])
def test_nan_track_id_is_refused_and_the_stream_keeps_what_it_had(fixed_clock, key, config, label, raw_id):
    """Someone walking ten frames beside a known person under a NaN id (or a tuple holding NaN: it
    equals nothing either) is refused on each frame, naming the id, as a list id is; between those
    frames the stream counts exactly what a stream that never saw them counts."""
    refused = f"track_id {raw_id!r} cannot name an identity: NaN equals nothing, not even itself"
    seen, clean = pp.PostProcessor(), pp.PostProcessor()
    for step in range(10):
        good = [walker(label, 1, step)]
        r = seen.process(good, config, stream_key="s", stream_info=at_frame(2 * step))
        assert r.data == clean.process(good, config, stream_key="s", stream_info=at_frame(2 * step)).data
        bad = [walker(label, 1, step), walker(label, raw_id, 20 + step)]
        r = seen.process(bad, config, stream_key="s", stream_info=at_frame(2 * step + 1))
        assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, "ValueError", refused)
    r = seen.process([walker(label, [1], 0)], config, stream_key="s")
    assert (r.error_type, r.error_message) == ("TypeError", "track_id [1] cannot name an identity: unhashable type: 'list'")


CUSTOMER_SERVICE_NAN_ID = """
from orvane_analytics.post_processing import PostProcessor
from orvane_analytics.post_processing.usecases import CustomerServiceUseCase
frame = [{"category": "person", "confidence": 0.9, "track_id": float("nan"),
          "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 60, "ymax": 90}}]
uc = CustomerServiceUseCase()
for r in (PostProcessor().process(frame, {"usecase": "queuedesk", "category": "sales"}),
          uc.process(frame, uc.create_default_config())):
    print(r.error_type, r.error_message)
"""


def test_nan_track_id_in_customer_service_is_an_error_result_not_a_crash():
    """A new id is filed and looked up again; NaN is never found there (the host died of it)."""
    proc = subprocess.run([sys.executable, "-c", CUSTOMER_SERVICE_NAN_ID], capture_output=True, text=True,
                          timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    line = "ValueError track_id nan cannot name an identity: NaN equals nothing, not even itself"
    assert proc.stdout.splitlines() == [line, line]


def basic_counting(data, config):
    """The basic counting use case called on its own, with the record the front end builds."""
    uc = BasicCountingTrackingUseCase()
    return uc.process(data, uc.create_default_config(**{k: v for k, v in config.items() if k != "usecase"}))


BASIC_ENTRIES = [pytest.param(lambda data, config: pp.PostProcessor().process(data, config), id="front end"),
                 pytest.param(basic_counting, id="process")]


@pytest.mark.parametrize("call", BASIC_ENTRIES)
@pytest.mark.parametrize("raw_id", NAN_IDS)
def test_basic_counting_refuses_a_nan_track_id_as_every_id_reader_does(call, raw_id):
    r = call([walker("person", raw_id, 0), walker("person", 2, 9)], {**CONFIG, "enable_tracking": True})
    assert (r.status, r.error_type, r.error_message) == (
        pp.ProcessingStatus.ERROR, "ValueError",
        f"track_id {raw_id!r} cannot name an identity: NaN equals nothing, not even itself")


@pytest.mark.parametrize("raw_id", [pytest.param([1], id="list"), pytest.param(bytearray(b"4"), id="bytearray")])
def test_basic_counting_skips_a_detection_whose_id_cannot_be_hashed(raw_id):
    config = {**CONFIG, "enable_tracking": True}
    r = pp.PostProcessor().process([walker("person", raw_id, 0), walker("person", 2, 9)], config)
    assert (r.data["total_count"], r.data["unique_tracks"]) == (1, 1)
    assert "Skipped 1 malformed record" in r.warnings


class ReadAnything:
    """A text reader that reads the plate 123456 in any crop, at the confidence it is given."""

    def __init__(self, confidence):
        self.confidence = confidence

    def readtext(self, image, **kw):
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], "123456", self.confidence)]


PLATE_BOX = {"xmin": 20, "ymin": 20, "xmax": 260, "ymax": 100}


def plate_reads(confidence, box=PLATE_BOX):
    """Cars the plate reader counts from one read of the given confidence in the given box."""
    from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
    from orvane_analytics.post_processing.usecases.tagreader import (LicensePlateMonitorConfig,
                                                                     LicensePlateMonitorUseCase)
    np = pytest.importorskip("numpy")
    cv2 = pytest.importorskip("cv2")
    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = ReadAnything(confidence)
    image = cv2.imencode(".png", np.full((120, 300, 3), 200, np.uint8))[1].tobytes()
    plate = {"category": 0, "confidence": 0.9, "bounding_box": box}
    with contextlib.redirect_stdout(io.StringIO()):
        r = uc.process([plate], LicensePlateMonitorConfig(), image)
    assert r.is_success(), r.error_message
    return uc.get_total_counts()


def detections_kept(key, config, label):
    """What a use case makes of one detection of the given confidence, at a threshold of 0.5."""
    config = {**config, "confidence_threshold": 0.5}
    image = None
    if key in MEDIA:  # a scene that holds the walker's box
        cv2 = pytest.importorskip("cv2")
        np = pytest.importorskip("numpy")
        image = cv2.imencode(".jpg", np.full((240, 320, 3), 128, np.uint8))[1].tobytes()

    def run(confidence):
        with contextlib.redirect_stdout(io.StringIO()):
            r = pp.PostProcessor().process([walker(label, 1, 0, confidence)], config, input_bytes=image)
        return r.status, r.error_message, r.data
    return run


def thresholding_cases():
    p = pp.PostProcessor()
    for key, config, label in use_cases(HALL, tracking=True):
        if key == "basic_counting_tracking" or "confidence_threshold" in p.get_config_template(key):
            yield pytest.param(detections_kept(key, config, label), id=key)
    yield pytest.param(plate_reads, id="plate read")


# Whose result from one frame does not show whether the detection was kept.
SHOWS_NO_DETECTION = {"leftbehind"}  # only objects left standing a while


@pytest.mark.parametrize("outcome", thresholding_cases())
def test_nan_confidence_meets_no_threshold(fixed_clock, request, outcome):
    """A NaN confidence is dropped as one below the threshold is, wherever a threshold is taken."""
    below = outcome(0.1)
    assert outcome(NAN) == below
    if request.node.callspec.id not in SHOWS_NO_DETECTION:
        assert outcome(0.9) != below


# ---------------------------------------------------------------- fields, ids and zones that cannot be read

CORNER = {"xmin": 100, "ymin": 100, "xmax": 140, "ymax": 200}
FORMS = '; a detection is a dict such as {"category": "person"'
# field, value, kind, what the message starts with
UNREADABLE_FIELDS = [
    pytest.param("category", ["zq"], "TypeError",
                 "'category' of detection 0 is not a category that can be counted: got list ['zq']" + FORMS, id="list category"),
    pytest.param("category", {"zq": 1}, "TypeError",
                 "'category' of detection 0 is not a category that can be counted: got dict {'zq': 1}" + FORMS, id="map category"),
    pytest.param("category", b"zq", "TypeError",
                 "'category' of detection 0 is not a category that can be counted: got bytes b'zq'" + FORMS, id="bytes category"),
    pytest.param("category", NAN, "ValueError",
                 "'category' of detection 0 is not a category that can be counted: got float nan, which equals nothing, "
                 "not even itself", id="nan category"),
    pytest.param("category", bytearray(b"zq"), "TypeError",
                 "'category' of detection 0 is not a category that can be counted: got bytearray bytearray(b'zq')" + FORMS,
                 id="bytearray category"),
    pytest.param("category", ("zq", bytearray(b"zq")), "TypeError",
                 "'category' of detection 0 is not a category that can be counted: got tuple ('zq', bytearray(b'zq'))"
                 + FORMS, id="tuple holding a bytearray category"),
    pytest.param("category", ("zq", NAN), "ValueError",
                 "'category' of detection 0 is not a category that can be counted: got tuple ('zq', nan), which equals "
                 "nothing, not even itself", id="tuple holding nan category"),
    pytest.param("confidence", (1, 2), "TypeError",
                 "'confidence' of detection 0 is not a number: got tuple (1, 2)" + FORMS, id="tuple confidence"),
    pytest.param("confidence", "0.9", "TypeError",
                 "'confidence' of detection 0 is not a number: got str '0.9'" + FORMS, id="text confidence"),
    # A text the host cannot give as UTF-8 (a lone surrogate) is still a text.
    pytest.param("confidence", "\ud800", "TypeError",
                 "'confidence' of detection 0 is not a number: got str '\\ud800'" + FORMS, id="unencodable text confidence"),
]


def read_otherwise(key, field):
    """Where a field of this kind has a meaning of its own."""
    # A raw detector's record: a category that is no text nor class index gives way to its "name"
    # (else "unknown").
    return key == "fleetview" and field == "category"


def built_in_cases(zones, only=(), **kw):
    """use_cases() without the host use cases that tests register."""
    rows = {(category, key) for category, key, _ in _native.frontend.REGISTRY_ROWS}
    keys = {key for _, key in rows} | {"basic_counting_tracking"}
    return [row for row in use_cases(zones, only=set(only or keys) & keys, **kw)
            if row[0] == "basic_counting_tracking" or (row[1]["category"], row[0]) in rows]


def one_detection(label, **fields):
    box = {} if "bbox" in fields else {"bounding_box": dict(CORNER)}
    return {"category": label, "confidence": 0.9, "track_id": 1, **box, **fields}


def small_image():
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    return cv2.imencode(".jpg", np.full((240, 320, 3), 128, np.uint8))[1].tobytes()


@pytest.mark.parametrize("field, value, kind, start", UNREADABLE_FIELDS)
def test_a_field_of_the_wrong_kind_is_an_error_naming_it_in_every_use_case(fixed_clock, field, value, kind, start):
    """Never a success (whose data may not even be readable) nor a comparison's own message: the
    field and the detection are named, in every use case alike; the stream keeps what it had."""
    image = small_image()
    p, clean = pp.PostProcessor(), pp.PostProcessor()
    wrong = []
    for key, config, label in built_in_cases(HALL, tracking=True):
        if read_otherwise(key, field):
            continue
        good = [one_detection(label)]
        with contextlib.redirect_stdout(io.StringIO()):
            p.process(good, config, input_bytes=image, stream_key=key)
            clean.process(good, config, input_bytes=image, stream_key=key)
            r = p.process([one_detection(label, **{field: value})], config, input_bytes=image, stream_key=key)
            if r.error_type != kind or not (r.error_message or "").startswith(start):
                wrong.append((key, r.status, r.error_message))
            again = p.process(good, config, input_bytes=image, stream_key=key)
            assert repr(again.data) == repr(clean.process(good, config, input_bytes=image, stream_key=key).data), key
    assert not wrong


def test_a_field_of_a_later_frame_is_named_with_its_frame(fixed_clock):
    batch = {"12": [one_detection("person")], "13": [one_detection("person"), one_detection("person", confidence=[1])]}
    r = pp.PostProcessor().process(batch, CONFIG)
    assert r.error_message.startswith("'confidence' of detection 1 of frame '13' is not a number: got list [1]")


def test_null_fields_and_boxes_that_are_no_box_stay_as_they_were(fixed_clock):
    """A null category counts under null; a null confidence is an absent one, and a null or empty
    box no box (skipped here as before, not an error)."""
    frame = [one_detection("person", category=None), one_detection("person", confidence=None),
             one_detection("person", bounding_box=None), one_detection("person", bounding_box={}),
             one_detection("person", category=("cam", 2)), one_detection("person", category=False),
             one_detection("person", category=7), one_detection("person", category=2.5)]
    r = pp.PostProcessor().process(frame, {**CONFIG, "confidence_threshold": None})
    assert r.is_success(), r.error_message
    assert r.data["category_counts"] == {None: 1, "person": 1, ("cam", 2): 1, False: 1, 7: 1, 2.5: 1}


# Boxes that no box form reads.
NO_FORM = {"no corner form": {"foo": 1}, "missing a corner": {"xmin": 100, "ymin": 100, "xmax": 140},
           "list of two": [100, 100]}


def counts_beside_boxes(data):
    """counts_of() without the numbers of the boxes the result shows."""
    return {path: n for path, n in counts_of(data).items() if not {"bounding_box", "bbox"} & set(path)}


@pytest.mark.parametrize("box", [pytest.param(box, id=name) for name, box in NO_FORM.items()])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in built_in_cases(HALL, tracking=True) if row[0] not in MEDIA])
def test_a_box_in_no_form_is_no_box(fixed_clock, key, config, label, box):
    """A detection whose box no form reads is a detection without a box: the calls succeed with the
    counts of a null box (in no zone, crossing nothing, founding no identity), and the person beside
    it walks on as before."""
    def walk(place):
        p, out = pp.PostProcessor(), []
        for step in range(3):
            frame = [walker(label, 1, step), {**walker(label, 2, step), "bounding_box": place}]
            with contextlib.redirect_stdout(io.StringIO()):
                r = p.process(frame, config, stream_key="s", stream_info=at_frame(step))
            out.append((r.status, r.error_type, r.error_message, counts_beside_boxes(r.data)))
        return out
    outcome = walk(box)
    assert outcome[0][:3] == (pp.ProcessingStatus.SUCCESS, None, None)
    assert outcome == walk(None)


OFF_IMAGE = {"xmin": 1000, "ymin": 1000, "xmax": 1100, "ymax": 1100}  # an empty crop
COLOUR_AND_PLATES = ("huescan", "video_color_classification", "license_plate_monitor")
EXPECTS_DICT = ("TypeError", "Argument 'bbox' has incorrect type (expected dict, got list)")
# key, box, the error (kind, message), or None: read as a box off the image is
MEDIA_BOXES = [
    *[(key, "no corner form", None) for key in COLOUR_AND_PLATES],
    ("stackglow", "no corner form", ("KeyError", "'x'")),
    *[(key, "missing a corner", ("KeyError", "'ymax'")) for key in sorted(MEDIA)],
    *[(key, "missing a side", ("KeyError", "'height'")) for key in sorted(MEDIA)],
    *[(key, "list of two", EXPECTS_DICT) for key in sorted(MEDIA)],
]
MEDIA_NO_FORM = {**NO_FORM, "missing a side": {"x": 1, "y": 2, "width": 30}}


@pytest.mark.parametrize("key, box, error", [pytest.param(key, MEDIA_NO_FORM[name], error, id=f"{key}-{name}")
                                             for key, name, error in MEDIA_BOXES])
def test_a_box_in_no_form_is_cropped_by_the_media_use_cases_own_reading(fixed_clock, key, box, error):
    """Where a box is cut out of the image, the crop reads it: a box that is not a dict is refused
    as no dict, a key that its layout needs is missing, and under "auto" a dict of no layout is the
    empty crop (flare reads it in the width-and-height layout)."""
    ((_, config, label),) = built_in_cases(HALL, only=[key])
    image = small_image()

    def outcome(place):
        detection = {"category": label, "confidence": 0.9, "track_id": 1, "bounding_box": place}
        with contextlib.redirect_stdout(io.StringIO()):
            r = pp.PostProcessor().process([detection], config, input_bytes=image)
        return r.status, r.error_type, r.error_message, counts_beside_boxes(r.data)
    if error:
        assert outcome(box)[:3] == (pp.ProcessingStatus.ERROR, *error)
    else:
        assert outcome(box) == outcome(OFF_IMAGE)


def test_a_plate_box_in_no_form_is_not_read(fixed_clock):
    assert plate_reads(0.9) != plate_reads(0.9, NO_FORM["no corner form"]) == plate_reads(0.9, OFF_IMAGE)


OBJECT_NAN_IDS = [pytest.param(lambda: complex(NAN), "(nan+0j)", id="complex"),
                  pytest.param(lambda: decimal.Decimal("NaN"), "NaN", id="decimal")]


@pytest.mark.parametrize("make, shown", OBJECT_NAN_IDS)
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in use_cases(HALL, tracking=True, only=ID_READERS)])
def test_an_id_unequal_to_itself_is_refused_whatever_its_type(fixed_clock, key, config, label, make, shown):
    """A NaN that is no float (a database's NUMERIC NaN arrives as a Decimal) is refused as a float
    NaN is, on each of the ten frames one person walks: never ten people."""
    p = pp.PostProcessor()
    for step in range(10):
        r = p.process([walker(label, make(), step)], config, stream_key="s", stream_info=at_frame(step))
        assert (r.error_type, r.error_message) == (
            "ValueError", f"track_id {shown} cannot name an identity: NaN equals nothing, not even itself")


@pytest.mark.parametrize("make", [pytest.param(lambda: decimal.Decimal(5), id="decimal"),
                                  pytest.param(lambda: complex(5), id="complex")])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in use_cases(HALL, tracking=True, only=ID_READERS)])
def test_equal_host_ids_name_one_identity(fixed_clock, key, config, label, make):
    """A new but equal id object at each frame is one person, as the host's own dict has it: the
    counts are those of the same walk under a plain int id."""
    def walk(p, make_id):
        for step in range(10):
            r = p.process([walker(label, make_id(), step)], config, stream_key="s", stream_info=at_frame(step))
            assert r.is_success(), r.error_message
        return counts_of(r.data)
    assert walk(pp.PostProcessor(), make) == walk(pp.PostProcessor(), lambda: 5)


def counts_of(data):
    """The integers of a result, by path; the id 5 (of any type) as a key is "<id>"."""
    out = {}

    def visit(v, path):
        if isinstance(v, dict):
            for k, x in v.items():
                if k != "track_id":
                    visit(x, path + ("<id>" if k == 5 else str(k),))
        elif isinstance(v, list):
            for i, x in enumerate(v):
                visit(x, path + (i,))
        elif isinstance(v, int) and not isinstance(v, bool):
            out[path] = v
    visit(data, ())
    return out


ZONE_READERS = ("basic_counting_tracking", "headtally", "zonebreach", "nearwatch")


@pytest.mark.parametrize("zone, message", [
    pytest.param([[0, 0], [1000, NAN], [1000, 1000], [0, 1000]], "Invalid configuration: zone 'hall' has an invalid point",
                 id="nan vertex"),
    pytest.param([[0, 0], [INF, 0], [1000, 1000], [0, 1000]], "Invalid configuration: zone 'hall' has an invalid point",
                 id="inf vertex"),
    pytest.param([[0, 0], [1000, 0], [1000, -INF]], "Invalid configuration: zone 'hall' has an invalid point",
                 id="-inf vertex"),
    pytest.param([[0, 0], [1000, 1000]], "Invalid configuration: zone 'hall' must have at least 3 points", id="two points"),
])
def test_a_zone_that_can_never_count_is_refused_naming_it(fixed_clock, zone, message):
    frame = [walker("person", 1, 0)]
    for key, config, label in built_in_cases({"hall": zone}, tracking=True, only=ZONE_READERS):
        r = pp.PostProcessor().process(frame, config)
        assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, "ValueError", message), key
        assert pp.PostProcessor().validate_config(config) == [message.replace("Invalid configuration: ", "")], key


def test_a_zone_of_no_area_holds_nobody_without_an_error(fixed_clock):
    frame = [walker("person", 1, 0)]
    for key, config, label in built_in_cases({"hall": [[0, 0], [500, 500], [1000, 1000]]}, tracking=True,
                                             only=ZONE_READERS):
        r = pp.PostProcessor().process(frame, config)
        assert r.is_success(), (key, r.error_message)
        assert pp.PostProcessor().validate_config(config) == [], key


CUSTOMER_SERVICES = ("queuedesk", "advanced_queuedesk")


@pytest.mark.parametrize("area, problem", [
    pytest.param([[0, 0], [1000, NAN], [1000, 1000], [0, 1000]], "has an invalid point", id="nan vertex"),
    pytest.param([[0, 0], [INF, 0], [1000, 1000], [0, 1000]], "has an invalid point", id="inf vertex"),
    pytest.param([[0, 0], [1000, 1000]], "must have at least 3 points", id="two points"),
    pytest.param([], "must have at least 3 points", id="no points"),
    pytest.param([[120, 150]] * 3, "must enclose an area", id="three equal points"),
    pytest.param([[0, 0], [120, 150], [240, 300]], "must enclose an area", id="three on a line"),
])
@pytest.mark.parametrize("field", ["customer_areas", "staff_areas", "service_areas"])
@pytest.mark.parametrize("key", CUSTOMER_SERVICES)
def test_a_customer_service_area_that_can_never_count_is_refused_naming_it(fixed_clock, key, field, area, problem):
    """Such an area counted the person standing at its points, or nobody, by accident of comparisons."""
    config = {"usecase": key, "category": "sales", field: {"desk": area}}
    r = pp.PostProcessor().process([walker("person", 1, 0)], config)
    message = f"{field} 'desk' {problem}"
    assert (r.status, r.error_type, r.error_message) == (
        pp.ProcessingStatus.ERROR, "ValueError", "Invalid configuration: " + message)
    assert pp.PostProcessor().validate_config(config) == [message]


ZONE_CASES = ("headtally", "zonebreach", "nearwatch")
POLYGON = HALL["hall"]
NOT_ZONE_SETTINGS = "zone_config must be a ZoneConfig, a dict or None"


@pytest.mark.parametrize("zone_config, message", [
    pytest.param({"zones": [POLYGON]}, "zones must be a dictionary", id="zones a list of polygons"),
    pytest.param({"zones": "hall"}, "zones must be a dictionary", id="zones a text"),
    pytest.param({"zones": POLYGON}, "zones must be a dictionary", id="zones one polygon"),
    pytest.param("hall", NOT_ZONE_SETTINGS, id="zone_config a text"),
    pytest.param([POLYGON], NOT_ZONE_SETTINGS, id="zone_config a list"),
])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in built_in_cases(HALL, tracking=True, only=ZONE_CASES)])
def test_zone_settings_of_the_wrong_kind_are_refused_naming_them(fixed_clock, key, config, label, zone_config, message):
    """Never a success that counts no zone: not through the front end, nor from a host record."""
    config = {**config, "zone_config": zone_config}
    frame = [walker(label, 1, 0)]
    refused = (pp.ProcessingStatus.ERROR, "ValueError", "Invalid configuration: " + message)
    r = pp.PostProcessor().process(frame, config)
    assert (r.status, r.error_type, r.error_message) == refused
    assert pp.PostProcessor().validate_config(config) == [message]
    record = type(pp.PostProcessor().create_config(key, config["category"]))(usecase=key, zone_config=zone_config)
    r = registry.get_use_case(config["category"], key)().process(frame, record)
    assert (r.status, r.error_type, r.error_message) == refused


@pytest.mark.parametrize("zone_config", [pytest.param(None, id="null"), pytest.param({"zones": {}}, id="empty zones"),
                                         pytest.param({"zones": None}, id="null zones"), pytest.param({}, id="empty")])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in built_in_cases(HALL, tracking=True, only=ZONE_CASES)])
def test_no_zone_settings_are_a_frame_without_zones(fixed_clock, key, config, label, zone_config):
    r = pp.PostProcessor().process([walker(label, 1, 0)], {**config, "zone_config": zone_config})
    assert r.is_success(), r.error_message


THRESHOLD_READERS = ZONE_CASES + CUSTOMER_SERVICES


@pytest.mark.parametrize("threshold", [pytest.param(NAN, id="nan"), pytest.param(INF, id="inf"),
                                       pytest.param(-INF, id="-inf")])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in built_in_cases(HALL, tracking=True, only=THRESHOLD_READERS)])
def test_a_confidence_threshold_that_is_not_finite_is_refused(fixed_clock, tmp_path, key, config, label, threshold):
    """Refused as basic counting and the detection family refuse it, from a dict or a file (where a
    NaN counted nobody without a word); the record itself is built and tells it in validate()."""
    refused = (pp.ProcessingStatus.ERROR, "ValueError",
               "Invalid configuration: confidence_threshold must be between 0.0 and 1.0")
    config = {**config, "confidence_threshold": threshold}
    frame = [walker(label, 1, 0)]
    r = pp.PostProcessor().process(frame, config)
    assert (r.status, r.error_type, r.error_message) == refused
    path = tmp_path / "config.json"
    path.write_text(json.dumps(config))
    r = pp.PostProcessor().process_from_file(frame, str(path))
    assert (r.status, r.error_type, r.error_message) == refused
    record = pp.PostProcessor().create_config(key, config["category"], confidence_threshold=threshold)
    assert record.validate() == ["confidence_threshold must be between 0.0 and 1.0"]


@pytest.mark.parametrize("threshold", [None, 1.5, -0.5])
@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in built_in_cases(HALL, tracking=True, only=THRESHOLD_READERS)])
def test_a_null_or_finite_confidence_threshold_is_taken(fixed_clock, key, config, label, threshold):
    r = pp.PostProcessor().process([walker(label, 1, 0)], {**config, "confidence_threshold": threshold})
    assert r.is_success(), r.error_message


def answer(call):
    """(status, error type, message) of a call's result, or of what it raised (the detection family
    raises its failures when called directly)."""
    try:
        r = call()
    except Exception as e:
        return pp.ProcessingStatus.ERROR, type(e).__name__, str(e)
    return r.status, r.error_type, r.error_message


def threshold_takers():
    """(key, configuration, label) of every use case with a confidence threshold, smoothing off
    where it has smoothing (smoothing checks its own threshold)."""
    p = pp.PostProcessor()
    for key, config, label in use_cases(HALL, tracking=True):
        template = p.get_config_template(key) if key != "basic_counting_tracking" else {"confidence_threshold": 0.5}
        if "confidence_threshold" in template:
            smoothing = {"enable_smoothing": False} if "enable_smoothing" in template else {}
            yield pytest.param(key, {**config, **smoothing}, label, id=key)


@pytest.mark.parametrize("threshold, refused", [
    pytest.param(NAN, True, id="nan"), pytest.param(INF, True, id="inf"), pytest.param(-INF, True, id="-inf"),
    pytest.param(None, False, id="null"), pytest.param(0.0, False, id="zero")])
@pytest.mark.parametrize("key, config, label", threshold_takers())
def test_every_use_case_refuses_a_threshold_that_is_not_finite(fixed_clock, tmp_path, key, config, label, threshold,
                                                               refused):
    """From a dict, a file and a record handed to the use case itself alike (with smoothing off, a
    NaN threshold was taken as a success that counted nobody); null and zero stay thresholds."""
    config = {**config, "confidence_threshold": threshold}
    frame, image = [walker(label, 1, 0)], frame_image() if key in MEDIA else None
    path = tmp_path / "config.json"
    path.write_text(json.dumps(config))
    record = pp.PostProcessor().create_config(key, config["category"], **{
        k: v for k, v in config.items() if k not in ("usecase", "category", "zone_config")})
    own = registry.get_use_case(config["category"], key)()
    with contextlib.redirect_stdout(io.StringIO()):
        outcomes = {answer(lambda: pp.PostProcessor().process(frame, config, input_bytes=image)),
                    answer(lambda: own.process(frame, record, *[image][:key in MEDIA]))}
        if key not in MEDIA:  # a file holds no image
            outcomes.add(answer(lambda: pp.PostProcessor().process_from_file(frame, str(path))))
    if refused:
        assert outcomes == {(pp.ProcessingStatus.ERROR, "ValueError",
                             "Invalid configuration: confidence_threshold must be between 0.0 and 1.0")}
        assert [m for m in record.validate() if m.startswith("confidence_threshold must be between 0")]
    else:
        assert outcomes == {(pp.ProcessingStatus.SUCCESS, None, None)}


@pytest.mark.parametrize("value", [pytest.param(decimal.Decimal("0.5"), id="decimal"),
                                   pytest.param(object(), id="object")])
@pytest.mark.parametrize("key, config, label", threshold_takers())
def test_a_record_holding_a_threshold_json_cannot_write_is_refused_in_its_words(fixed_clock, key, config, label,
                                                                                 value):
    """A record made with it or given it later is refused as a settings map holding it is, in the
    JSON writer's words (it was "... object has no attribute 'category'", of a record the caller
    never touched)."""
    p = pp.PostProcessor()
    settings = {k: v for k, v in config.items() if k not in ("usecase", "category")}
    made = p.create_config(key, config["category"], **settings, confidence_threshold=value)
    given = p.create_config(key, config["category"], **settings)
    given.confidence_threshold = value
    frame = [walker(label, 1, 0)]
    mapped = {**config, "confidence_threshold": value}
    outcomes = {answer(lambda c=c: p.process(frame, c)) for c in (made, given, mapped)}
    assert outcomes == {(pp.ProcessingStatus.ERROR, "TypeError",
                         f"Object of type {type(value).__name__} is not JSON serializable")}
    assert given.confidence_threshold is value


@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0])
                                                for row in use_cases(HALL, tracking=True, only=ID_READERS)])
@pytest.mark.parametrize("raw_id", [pytest.param(bytearray(b"4"), id="bytearray"), pytest.param([4], id="list"),
                                    pytest.param({"id": 4}, id="dict")])
def test_an_id_the_host_cannot_hash_is_refused_naming_the_field(fixed_clock, key, config, label, raw_id):
    """Beside a good detection too: the host's kind of error, naming the field as a NaN id's refusal
    does (a bytearray id was once taken, and the result's data could not be read)."""
    refused = (pp.ProcessingStatus.ERROR, "TypeError",
               f"track_id {raw_id!r} cannot name an identity: unhashable type: '{type(raw_id).__name__}'")
    for frame in ([walker(label, raw_id, 0)], [walker(label, 1, 0), walker(label, raw_id, 5)]):
        r = pp.PostProcessor().process(frame, config)
        assert (r.status, r.error_type, r.error_message) == refused


def writable_view():
    return memoryview(bytearray(b"4"))


@pytest.mark.parametrize("key, config, label", [pytest.param(*row, id=row[0]) for row in id_readers()])
@pytest.mark.parametrize("make", [pytest.param(writable_view, id="memoryview"),
                                  pytest.param(lambda: ("cam", writable_view()), id="tuple")])
def test_an_id_whose_hash_fails_is_refused_naming_the_field(fixed_clock, key, config, label, make):
    """A writable memoryview compares but cannot be hashed: the host's words, naming the id as every
    refusal does (customer service took it, and the result's data raised; others gave the host's
    words alone)."""
    for frame in ([walker(label, make(), 0)], [walker(label, 1, 0), walker(label, make(), 5)]):
        r = pp.PostProcessor().process(frame, config)
        refused = (f"track_id {frame[-1]['track_id']!r} cannot name an identity: "
                   "cannot hash writable memoryview object")
        assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, "ValueError", refused)


@pytest.mark.parametrize("value", [pytest.param(complex(1, 2), id="complex"), pytest.param(bytearray(b"zq"), id="bytearray"),
                                   pytest.param(object(), id="object")])
@pytest.mark.parametrize("field", ["category", "track_id", "confidence", "bbox", "frame"])
def test_basic_countings_own_process_answers_as_the_front_end_does(fixed_clock, field, value):
    """It never raises: a value the core cannot hold is read as the front end reads it."""
    frame = [one_detection("person", **{field: value}), one_detection("person")]
    config = {**CONFIG, "enable_tracking": True}
    own, front = basic_counting(frame, config), pp.PostProcessor().process(frame, config)
    assert (own.status, own.error_type, own.error_message, own.warnings, repr(own.data)) == (
        front.status, front.error_type, front.error_message, front.warnings, repr(front.data))


def test_basic_countings_own_process_answers_unreadable_output_with_an_error_result():
    for data, kind, message in ((self_list(), "ValueError", CYCLE), (deep_list(), "RecursionError", DEEP)):
        r = basic_counting(data, CONFIG)
        assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, kind, message)


def test_a_field_beside_items_that_are_skipped_is_named_by_its_place_in_the_callers_frame():
    frame = [7, one_detection("person"), "car", one_detection("person", confidence="high")]
    for config in (CONFIG, {"usecase": "queuedesk", "category": "sales"}):
        r = pp.PostProcessor().process(frame, config)
        assert r.error_message.startswith("'confidence' of detection 3 is not a number: got str 'high'"), r.error_message


FIELD_VALUES = [None, False, True, 0, 3, 0.0, 0.5, NAN, "", "x", b"", b"x", [], [1, 2, 3], [1, 2, 3, 4], (),
                (1, 2, 3, 4), ("cam", 2), ("cam", NAN), set(), {1, 2, 3, 4}, {}, {"xmin": 1}, dict(CORNER),
                decimal.Decimal("NaN"), decimal.Decimal(1), complex(1)]


@pytest.mark.parametrize("field", ["confidence", "category", "bounding_box", "bbox", "track_id", "xmin", "confidenc3"])
def test_fields_read_on_the_way_in_are_taken_as_the_full_check_takes_them(fixed_clock, field):
    """A frame as the host hands it in is checked on the way in; the same detections beside an item
    that is skipped are checked afresh: both give one outcome, for every kind of value."""
    p = pp.PostProcessor()
    differ = []
    for value in FIELD_VALUES:
        det = one_detection("person", **{field: value})
        for frame, beside in (([det], [det, 7]), ({"4": [det]}, {"4": [det, 7]})):
            with contextlib.redirect_stdout(io.StringIO()):
                a, b = p.process(frame, CONFIG), p.process(beside, CONFIG)
            if (a.status, a.error_type, a.error_message) != (b.status, b.error_type, b.error_message):
                differ.append((repr(value), a.error_message, b.error_message))
    assert not differ
