"""What the host's own code raises inside a call: the plate reader, a text processor, a log handler
or the standard output a call writes to. An exception of the host's Exception kinds (a signal
handler's that ran there included) is the failure of the step that ran it: the error result of its
own kind and text, the trace in the log, unless the step catches its own failures. Any other kind
(Ctrl-C, an exit request) reaches the caller as itself and the call is not counted."""
import contextlib
import logging
import signal

import cv2
import numpy as np
import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorConfig
from registry_cases import id_readers, walker

CONFIG = {"usecase": "license_plate_monitor", "category": "license_plate_monitor"}
PLATE = {"xmin": 40, "ymin": 40, "xmax": 281, "ymax": 121}
FRAME = [{"category": 0, "confidence": 0.9, "bounding_box": PLATE}]
USE_CASE_LOG = "orvane_analytics.post_processing.usecases.tagreader"


def image():
    img = np.full((260, 560, 3), 80, np.uint8)
    cv2.rectangle(img, (PLATE["xmin"], PLATE["ymin"]), (PLATE["xmax"] - 1, PLATE["ymax"] - 1), (245, 245, 245), -1)
    return cv2.imencode(".png", img)[1].tobytes()


IMAGE = image()


class Stop(BaseException):
    """A host's own kind outside Exception."""


class Garbled(ValueError):
    """A ValueError whose text cannot be read: its __str__ raises `inner`."""

    def __init__(self, inner):
        super().__init__()
        self.inner = inner

    def __str__(self):
        raise self.inner


def time_is_up(signum, frame):
    raise TimeoutError("time is up")


def ctrl_c(signum, frame):
    raise KeyboardInterrupt


# What the host code does when it fails: (raise it, kind and text of the error result, or the
# exception the caller gets).
def raising(exc):
    def fail():
        raise exc
    return fail


def signalled(handler):
    """The system's signal comes while the host code runs: the handler runs there."""
    def fail():
        previous = signal.signal(signal.SIGALRM, handler)
        try:
            signal.raise_signal(signal.SIGALRM)
        finally:
            signal.signal(signal.SIGALRM, previous)
    return fail


FAILURES = {
    "ValueError": (raising(ValueError("camera gone")), ("ValueError", "camera gone")),
    "KeyError": (raising(KeyError("plate")), ("KeyError", "'plate'")),
    "own Exception kind": (raising(type("CameraGone", (Exception,), {})("unplugged")), ("CameraGone", "unplugged")),
    "signal handler's TimeoutError": (signalled(time_is_up), ("TimeoutError", "time is up")),
    "text that cannot be read": (raising(Garbled(RuntimeError("no text"))), ("Garbled", "<unprintable Garbled object>")),
    "text with a lone surrogate": (raising(ValueError("caf\udcff")), ("ValueError", "caf\\udcff")),
}
INTERRUPTS = {
    "KeyboardInterrupt": (raising(KeyboardInterrupt()), KeyboardInterrupt),
    "SystemExit": (raising(SystemExit(3)), SystemExit),
    "own BaseException kind": (raising(Stop()), Stop),
    "signal handler's KeyboardInterrupt": (signalled(ctrl_c), KeyboardInterrupt),
    "KeyboardInterrupt reading the error's text": (raising(Garbled(KeyboardInterrupt())), KeyboardInterrupt),
    "own BaseException kind reading the error's text": (raising(Garbled(Stop())), Stop),
}


class Reader:
    """A host reader: every crop reads 123456, unless told to fail."""

    def __init__(self):
        self.fail = None

    def readtext(self, image, **kw):
        if self.fail:
            self.fail()
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], "123456", 0.9)]


class FailingLog(logging.Handler):
    def __init__(self, fail, on):
        super().__init__()
        self.fail, self.on = fail, on

    def emit(self, record):
        if record.getMessage().startswith(self.on):
            self.fail()


class FailingOut:
    def __init__(self, fail):
        self.fail = fail

    def write(self, text):
        if text.startswith("STREAM INFO"):
            self.fail()
        return len(text)

    def flush(self):
        pass


@contextlib.contextmanager
def failing_in(where, fail, use_case):
    """`fail` called from the host code `where` during the calls of `use_case` inside the block."""
    log = logging.getLogger("orvane_analytics")
    level = log.level
    failing = [fail]
    handler = FailingLog(lambda: failing[0](), "Processing license plate monitoring with format")
    if where == "reader":
        use_case.ocr_extractor.reader.fail = fail
    elif where == "text processor":
        def plate(text):
            if failing[0]:
                failing[0]()
            return text
        country = LicensePlateMonitorConfig().country  # the plate format the call asks for
        use_case.text_postprocessor.add_task_processor("license_plate_" + country, plate)
    elif where == "log handler":
        log.setLevel(logging.INFO)
        log.addHandler(handler)
    try:
        with contextlib.redirect_stdout(FailingOut(fail) if where == "standard output" else None):
            yield
    finally:
        failing[0] = None
        use_case.ocr_extractor.reader.fail = None
        log.removeHandler(handler)
        log.setLevel(level)


SITES = ["reader", "text processor", "log handler", "standard output"]


@pytest.fixture
def front():
    """A front end whose plate use case reads with a host reader, its tracker made by a first call."""
    p = pp.PostProcessor()
    uc = p._get_use_case_instance(p._parse_config(CONFIG), None)
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = Reader()
    assert p.process(FRAME, CONFIG, IMAGE).is_success()
    return p, uc


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("where", SITES)
@pytest.mark.parametrize("fail, expected", FAILURES.values(), ids=FAILURES.keys())
def test_a_failure_in_host_code_is_an_error_result_of_its_own_kind(front, where, fail, expected, caplog):
    p, uc = front
    caplog.set_level(logging.ERROR)
    with failing_in(where, fail, uc):
        r = p.process(FRAME, CONFIG, IMAGE)
    assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, *expected)
    assert (r.usecase, r.category) == ("license_plate_monitor", "license_plate_monitor")
    record, = [rec for rec in caplog.records if rec.name == USE_CASE_LOG and rec.levelno == logging.ERROR]
    assert record.getMessage() == "License plate monitoring failed: " + expected[1]
    assert type(record.exc_info[1]).__name__ == expected[0] and record.exc_info[2] is not None
    assert p.get_statistics()["failed"] == 1
    assert p.process(FRAME, CONFIG, IMAGE).is_success()


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("where", SITES)
@pytest.mark.parametrize("fail, raised", INTERRUPTS.values(), ids=INTERRUPTS.keys())
def test_an_interrupt_in_host_code_reaches_the_caller_uncounted(front, where, fail, raised):
    p, uc = front
    for _ in range(20):  # every time, not mostly
        with failing_in(where, fail, uc), pytest.raises(raised):
            p.process(FRAME, CONFIG, IMAGE)
    stats = p.get_statistics()
    assert (stats["total_processed"], stats["failed"]) == (1, 0)
    assert p.process(FRAME, CONFIG, IMAGE).is_success()  # the stream goes on
    assert uc.get_total_counts() == {"License_Plate": 1}


TRACKER_STEP = {**{name: (fail, "AdvancedTracker failed: " + text) for name, (fail, (_, text)) in FAILURES.items()},
                **{name: (fail, raised) for name, (fail, raised) in INTERRUPTS.items()}}


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("fail, outcome", TRACKER_STEP.values(), ids=TRACKER_STEP.keys())
def test_host_code_failing_in_the_tracker_step_meets_the_step_s_own_handler(fail, outcome, caplog):
    """The tracker's first record fails: the step logs its warning and the call goes on; an
    interrupt there is no failure of the step."""
    p = pp.PostProcessor()
    uc = p._get_use_case_instance(p._parse_config(CONFIG), None)
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = Reader()
    caplog.set_level(logging.INFO, logger=USE_CASE_LOG)
    log, handler = logging.getLogger("orvane_analytics"), FailingLog(fail, "Initialized AdvancedTracker")
    log.addHandler(handler)
    try:
        if isinstance(outcome, str):
            r = p.process(FRAME, CONFIG, IMAGE)
            assert r.is_success(), r.error_message
            assert outcome in caplog.messages
            assert uc.get_total_counts() == {"License_Plate": 1}
        else:
            with pytest.raises(outcome):
                p.process(FRAME, CONFIG, IMAGE)
            assert p.get_statistics()["total_processed"] == 0
    finally:
        log.removeHandler(handler)


# ---------------------------------------------------------------- a host object's own methods

# A key's equality with another key whose hash is alike (7), asked where the result's data is made.
KEY_EQ = "__eq__ with another key"


class Category:
    """A category object of the host's whose own method `failing` fails as told when the library
    calls it; it notes that it ran. Its hash is 7's."""

    def __init__(self, failing, fail):
        self.failing, self.fail, self.ran = failing, fail, False

    def _run(self, method):
        if method == self.failing:
            self.ran = True
            self.fail()

    def __eq__(self, other):
        self._run("__eq__" if other is self else KEY_EQ)
        return self is other

    def __hash__(self):
        self._run("__hash__")
        return 7

    def __str__(self):
        self._run("__str__")
        return "crate"


def category_cases():
    from registry_cases import MEDIA, use_cases
    walls = {"hall": [[0, 0], [1000, 0], [1000, 1000], [0, 1000]]}
    for key, config, _ in use_cases(walls, tracking=True):
        yield pytest.param(config, IMAGE if key in MEDIA else None, id=key)


# The use cases that ask a host key's equality with another key of a hash alike (KEY_EQ: the
# category or id 7 of another detection beside the host's): those whose result's data holds the
# frame's categories as keys, and those that read the caller's ids (customer service's data holds
# them as keys).
ASK_CATEGORY_KEYS = {"basic_counting_tracking", "plotchart", "blightscan_detection", "leaf_det"}
ASK_ID_KEYS = {"headtally", "zonebreach", "nearwatch", "queuedesk", "advanced_queuedesk"}


def outcome_of(call, *fields):
    """(status, error_type, error_message) of the call's result, its data and the other `fields`
    read as the host reads them; or the kind of exception the call or a read raised."""
    try:
        with contextlib.redirect_stdout(None):
            r = call()
        for field in ("data", *fields):
            repr(getattr(r, field))
        return r.status, r.error_type, r.error_message
    except BaseException as e:  # noqa: B036  (the interrupts are what is asked)
        return type(e)


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("failing", ["__eq__", "__hash__", "__str__", KEY_EQ])
@pytest.mark.parametrize("config, image", category_cases())
def test_a_category_objects_own_method_fails_as_host_code_does(config, image, failing):
    """Where the library calls it, also as the result's data is made (the equality with another
    key of a hash alike): an exception is the call's error result of its own kind, counted; an
    interrupt reaches the caller as itself, uncounted (the equality and hash were asked without
    failing: an interrupt there was a "category that equals nothing", a hash's failure and an
    equality with another key a success whose data raised, a failing __str__ a RuntimeError)."""
    p = pp.PostProcessor()
    failed, asked = 0, False
    for fail, expected in [*FAILURES.values(), *INTERRUPTS.values()]:
        category = Category(failing, fail)
        frame = [{"category": category, "confidence": 0.9, "track_id": 1,
                  "bounding_box": {"xmin": 100, "ymin": 100, "xmax": 140, "ymax": 200}}]
        if failing == KEY_EQ:
            frame.insert(0, {"category": 7, "confidence": 0.9, "track_id": 2,
                             "bounding_box": {"xmin": 300, "ymin": 100, "xmax": 340, "ymax": 200}})
        outcome = outcome_of(lambda: p.process(frame, config, image), "metrics", "predictions")
        category.failing = None  # kept by the stream, it fails no later call
        if not category.ran:  # a use case that reads no category's text, or makes no key of it
            assert failing in ("__str__", KEY_EQ) or config["usecase"] == "fleetview", "never asked"
            assert outcome == (pp.ProcessingStatus.SUCCESS, None, None)
            continue
        asked = True
        failed += judged(outcome, expected)
    assert p.get_statistics()["failed"] == failed
    assert asked or failing != KEY_EQ or config["usecase"] not in ASK_CATEGORY_KEYS


def judged(outcome, expected):
    """Checks a call's outcome against a table's: 1 where the call failed (and is counted)."""
    if isinstance(expected, tuple):
        assert outcome == (pp.ProcessingStatus.ERROR, *expected)
        return 1
    assert outcome is expected
    return 0


@pytest.mark.usefixtures("logging_lock_given_back")
def test_a_use_case_called_directly_raises_what_a_key_of_its_result_raises():
    """Beside a key of a hash alike (7), where the result's data is made: `process` itself raises
    the host's exception (an interrupt as itself); the stream goes on. (Basic counting is the use
    case whose own `process` takes host objects in its input.)"""
    config, label, field = {"usecase": "basic_counting_tracking", "category": "general"}, "person", "category"
    p = pp.PostProcessor()
    record = p._parse_config(config)
    use_case = p._get_use_case_instance(record, None)
    for fail, expected in [*FAILURES.values(), *INTERRUPTS.values()]:
        host = Category(KEY_EQ, fail)
        frame = [{**walker(label, 2, 20), field: 7}, {**walker(label, 1, 0), field: host}]
        outcome = outcome_of(lambda: use_case.process(frame, record))
        assert host.ran
        assert (outcome.__name__ == expected[0]) if isinstance(expected, tuple) else (outcome is expected)
        host.failing = None
    assert use_case.process([walker(label, 1, 0)], record).is_success()


def id_reader_cases():
    for key, config, label in id_readers():
        yield pytest.param(config, label, id=key)


ID_FAILURES = [*FAILURES.values(), (raising(MemoryError()), ("MemoryError", "MemoryError")), *INTERRUPTS.values()]


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("failing", ["__eq__", "__hash__", KEY_EQ])
@pytest.mark.parametrize("config, label", id_reader_cases())
def test_a_track_id_objects_own_method_fails_as_host_code_does(config, label, failing):
    """Asked as the id is read, alone on a first frame and beside a known person: an exception is
    the call's error result of its own kind naming the id, counted; an interrupt reaches the caller
    as itself, uncounted (customer service hashed the id only when the result's data was made: a
    success whose data raised). Beside an id of a hash alike (7), where the result's data is made:
    the error result of the exception's own kind and text."""
    p = pp.PostProcessor()
    failed, asked = 0, False
    for fail, expected in ID_FAILURES if failing != KEY_EQ else [*FAILURES.values(), *INTERRUPTS.values()]:
        for others in ([walker(label, 7, 20)],) if failing == KEY_EQ else ([], [walker(label, 1, 20)]):
            track_id = Category(failing, fail)
            outcome = outcome_of(lambda: p.process([*others, walker(label, track_id, 0)], config), "metrics")
            track_id.failing = None  # kept by the stream, it fails no later call
            if failing == KEY_EQ:
                if track_id.ran:
                    asked = True
                    failed += judged(outcome, expected)
                else:
                    assert outcome == (pp.ProcessingStatus.SUCCESS, None, None)
                continue
            assert track_id.ran, "never asked"
            if isinstance(expected, tuple):
                failed += 1
                kind, text = expected
                assert outcome == (pp.ProcessingStatus.ERROR, kind, f"track_id crate cannot name an identity: {text}")
            else:
                assert outcome is expected
    assert p.get_statistics()["failed"] == failed
    assert asked or failing != KEY_EQ or config["usecase"] not in ASK_ID_KEYS


class Unnamed(Category):
    """An id whose hash raises, its own __str__ failing as told when the library names it."""

    def __init__(self, fail):
        super().__init__("__str__", fail)

    def __hash__(self):
        raise ValueError("no hash")


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("config, label", id_reader_cases())
def test_a_track_id_whose_text_fails_where_its_refusal_names_it_ends_the_call_there(config, label):
    """What the __str__ raises is the call's failure, as a category's __str__ is: an exception the
    error result of its own kind and text, counted; an interrupt reaches the caller as itself."""
    p = pp.PostProcessor()
    failed = 0
    for fail, expected in [*FAILURES.values(), *INTERRUPTS.values()]:
        track_id = Unnamed(fail)
        try:
            r = p.process([walker(label, 1, 20), walker(label, track_id, 0)], config)
            outcome = (r.status, r.error_type, r.error_message)
        except BaseException as e:  # noqa: B036  (the interrupts are what is asked)
            outcome = type(e)
        assert track_id.ran, "never named"
        failed += judged(outcome, expected)
    assert p.get_statistics()["failed"] == failed


@pytest.mark.usefixtures("logging_lock_given_back")
def test_a_log_handler_failing_again_on_the_calls_failure_record_leaves_the_calls_failure():
    """A detection-family call fails on a category's __hash__, and the handler of the front end's
    "Processing failed" record fails too, with another kind: the call's error result is its own
    failure, counted. The stream goes on."""
    from registry_cases import use_cases
    config = next(config for key, config, _ in use_cases({}) if key == "fumefind")
    p = pp.PostProcessor()
    log = logging.getLogger("orvane_analytics")
    handler = FailingLog(raising(RuntimeError("log gone")), "Processing failed")
    log.addHandler(handler)
    try:
        category = Category("__hash__", raising(ValueError("no hash")))
        r = p.process([{"category": category, "confidence": 0.9, "bounding_box": PLATE}], config)
    finally:
        log.removeHandler(handler)
    assert (r.status, r.error_type, r.error_message) == (pp.ProcessingStatus.ERROR, "ValueError", "no hash")
    assert p.get_statistics()["failed"] == 1
    assert p.process([{"category": "fire", "confidence": 0.9, "bounding_box": PLATE}], config).is_success()


class EveryRecordFails(logging.Handler):
    """Fails as told on each record of `level` and above; notes that it ran."""

    def __init__(self, fail, level):
        super().__init__(level)
        self.fail, self.ran = fail, False

    def emit(self, record):
        self.ran = True
        self.fail()


def use_case_cases():
    from registry_cases import HALL, MEDIA, use_cases
    for key, config, label in use_cases(HALL, tracking=True):
        yield pytest.param(config, IMAGE if key in MEDIA else None, label, id=key)


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("through", ["front end", "directly"])
@pytest.mark.parametrize("call", ["clean", "failing"])
@pytest.mark.parametrize("config, image, label", use_case_cases())
def test_a_log_handler_failing_in_a_call_fails_it_as_host_code_does(config, image, label, call, through):
    """A handler that fails on every record of a clean call (the front end's own included), or on
    the failure records of a call that fails of itself: an exception is the failure of the step
    that wrote the record, so the call ends as that step's failures end (through the front end an
    error result of its own kind, counted; a use case called directly as it ends its failures, its
    error result or its raise), and a handler failing again on a failure's record leaves that
    failure as it is; an interrupt reaches the caller as itself, uncounted."""
    p = pp.PostProcessor()
    record = p._parse_config(config)
    use_case = p._get_use_case_instance(record, None)
    frame = [{"category": label, "confidence": 0.9, "track_id": 1,
              "bounding_box": {"xmin": 100, "ymin": 100, "xmax": 140, "ymax": 200}}]
    data = frame if call == "clean" else 42

    def run():
        if through == "front end":
            return p.process(data, config, image)
        return use_case.process(data, record, image) if image else use_case.process(data, record)

    # A failing call as it ends without the handler; a use case called directly that raises its
    # failures is told by it.
    own = outcome_of(lambda: use_case.process(42, record, image) if image else use_case.process(42, record))
    makes_error_results = isinstance(own, tuple)
    reference = outcome_of(run) if call == "failing" else None
    log = logging.getLogger("orvane_analytics")
    level, failed = log.level, p.get_statistics()["failed"]
    errors = 0
    for fail, expected in [*FAILURES.values(), *INTERRUPTS.values()]:
        handler = EveryRecordFails(fail, logging.DEBUG if call == "clean" else logging.ERROR)
        log.setLevel(logging.DEBUG)
        log.addHandler(handler)
        try:
            outcome = outcome_of(run)
        finally:
            log.removeHandler(handler)
            log.setLevel(level)
        if not handler.ran:  # a call that writes no record of the level: one that fails of itself
            assert call == "failing" or through == "directly", "the front end writes records of its own"
            assert outcome == (reference or (pp.ProcessingStatus.SUCCESS, None, None))
        elif not isinstance(expected, tuple):
            assert outcome is expected
        elif call == "failing":
            assert outcome == reference
        elif through == "front end" or makes_error_results:
            assert outcome == (pp.ProcessingStatus.ERROR, *expected)
        else:
            assert outcome.__name__ == expected[0]
        errors += isinstance(outcome, tuple) and outcome[0] == pp.ProcessingStatus.ERROR
    if through == "front end":
        assert p.get_statistics()["failed"] - failed == errors >= len(FAILURES)
    with contextlib.redirect_stdout(None):
        assert p.process(frame, config, image).is_success()  # the stream goes on


def unreadable_hash_cases():
    """(configuration, image, field) of each use case that asks a category's hash, and of each that
    reads the caller's ids, licence-plate monitoring's included."""
    for param in category_cases():
        config, image = param.values
        if config["usecase"] != "fleetview":  # reads no category's text
            yield pytest.param(config, image, "category", id="category-" + param.id)
    for key, config, label in id_readers():
        yield pytest.param(config, label, "track_id", id="track_id-" + key)
    yield pytest.param(CONFIG, IMAGE, "plate track_id", id="track_id-license_plate_monitor")


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("config, extra, field", unreadable_hash_cases())
def test_an_interrupt_raised_reading_a_hash_error_s_text_is_that_interrupt(front, config, extra, field):
    """The very exception the text's __str__ raised reaches the caller, marked as an interrupt,
    uncounted; the stream goes on."""
    p, _ = front
    inner = KeyboardInterrupt()
    host_object = Category("__hash__", raising(Garbled(inner)))
    box = {"xmin": 100, "ymin": 100, "xmax": 140, "ymax": 200}
    if field == "category":
        frame, image = [{"category": host_object, "confidence": 0.9, "track_id": 1, "bounding_box": box}], extra
    elif field == "track_id":
        frame, image = [walker(extra, 1, 20), walker(extra, host_object, 0)], None
    else:
        frame, image = [{**FRAME[0], "track_id": 1}, {**FRAME[0], "track_id": host_object}], extra
    counted = p.get_statistics()["total_processed"]
    with contextlib.redirect_stdout(None), pytest.raises(KeyboardInterrupt) as caught:
        p.process(frame, config, image)
    assert caught.value is inner and caught.value.__orvane_interrupt__ is True
    assert p.get_statistics()["total_processed"] == counted
    assert p.process(FRAME, CONFIG, IMAGE).is_success()


@pytest.mark.parametrize("inner", [KeyboardInterrupt(), RuntimeError("no text")], ids=["interrupt", "exception"])
def test_basic_countings_own_process_reads_a_hash_error_s_text_as_the_front_end_does(inner):
    from orvane_analytics.post_processing.usecases.basic_counting_tracking import (
        BasicCountingTrackingConfig, BasicCountingTrackingUseCase)
    config = BasicCountingTrackingConfig(enable_tracking=True)
    error = Garbled(inner)
    frame = [walker("person", 1, 20), walker("person", Category("__hash__", raising(error)), 0)]
    if isinstance(inner, Exception):
        r = BasicCountingTrackingUseCase().process(frame, config)
        assert (r.status, r.error_type, r.error_message) == (
            pp.ProcessingStatus.ERROR, "Garbled", "track_id crate cannot name an identity: <unprintable Garbled object>")
    else:
        with pytest.raises(KeyboardInterrupt) as caught:
            BasicCountingTrackingUseCase().process(frame, config)
        assert caught.value is inner and caught.value.__orvane_interrupt__ is True
