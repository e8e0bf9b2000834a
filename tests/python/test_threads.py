"""Threads and interrupts as a real host brings them: calls from many threads while the host logs to
a file, other methods of an instance beside its calls, Ctrl-C and other signals during a call, the
interpreter exiting with daemon threads in calls, and a fork while another thread is in a call."""
import contextlib
import functools
import gc
import logging
import os
import signal
import subprocess
import sys
import textwrap
import threading
import weakref

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import IntrusionConfig
from orvane_analytics.post_processing.usecases import (IntrusionUseCase, LeakDetectionUseCase, PeopleCountingUseCase,
                                                       ProximityUseCase)
from signal_reads import run_by_the_library, signal_once_read

GATE = [[200, 0], [400, 0], [400, 300], [200, 300]]
ASAN = bool(os.environ.get("ORVANE_ASAN"))
THREADS, FRAMES = 16, (25 if ASAN else 60)


def people(frame, shift=0):
    return [{"category": "person", "confidence": 0.9, "track_id": t,
             "bounding_box": {"xmin": (37 * t + 11 * frame + shift) % 600, "ymin": 100,
                              "xmax": (37 * t + 11 * frame + shift) % 600 + 40, "ymax": 200}}
            for t in range(1, 12)]


def clip(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 10}}


CONFIGS = {
    "intrusion": lambda: IntrusionConfig(category="security", usecase="zonebreach", person_categories=["person"],
                                         zone_config={"zones": {"gate": GATE}},
                                         alert_config={"count_thresholds": {"all": 3},
                                                       "occupancy_thresholds": {"gate": 2}}),
    "people counting": lambda: pp.PeopleCountingConfig(usecase="headtally", zone_config={"zones": {"gate": GATE}}),
    "proximity": lambda: {"usecase": "nearwatch", "category": "security"},
}


@pytest.fixture(params=[logging.INFO, logging.DEBUG], ids=["info", "debug"])
def file_log(request, tmp_path):
    """The package logs to a file: every record is host code doing I/O, where the host switches
    threads (made to switch as often as it can)."""
    log = logging.getLogger("orvane_analytics")
    handler = logging.FileHandler(tmp_path / "run.log")
    level, interval = log.level, sys.getswitchinterval()
    log.addHandler(handler)
    log.setLevel(request.param)
    sys.setswitchinterval(1e-6)
    yield tmp_path / "run.log"
    sys.setswitchinterval(interval)
    log.setLevel(level)
    log.removeHandler(handler)
    handler.close()


def run_threads(target, n=THREADS):
    failures = []

    def guarded(k):
        try:
            target(k)
        except BaseException as e:  # noqa: B036 - reported by the test
            failures.append(repr(e))

    threads = [threading.Thread(target=guarded, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.parametrize("name", list(CONFIGS))
def test_threads_on_one_stream_while_the_host_logs_to_a_file(file_log, name):
    processor, config = pp.PostProcessor(), CONFIGS[name]()
    results = []

    def stream(k):
        for frame in range(FRAMES):
            results.append(processor.process(people(frame, k), config, stream_key="one", stream_info=clip(frame)))

    run_threads(stream)
    assert len(results) == THREADS * FRAMES
    assert [r.error_message for r in results if not r.is_success()] == []
    assert processor.get_statistics()["successful"] == THREADS * FRAMES


class HostGate(IntrusionUseCase):
    """A host use case built on a native one: its process calls the base's."""

    def process(self, data, config, context=None, stream_info=None):
        return super().process(data, config, context, stream_info)


@pytest.mark.parametrize("use_case", [IntrusionUseCase, HostGate])
def test_threads_calling_one_use_case_directly(file_log, use_case):
    uc, config = use_case(), CONFIGS["intrusion"]()
    through_front_end = pp.PostProcessor()
    pp.registry.register_use_case("host_testing", "host_gate", use_case)
    host_config = IntrusionConfig(category="host_testing", usecase="host_gate", person_categories=["person"],
                                  zone_config={"zones": {"gate": GATE}})
    results = []

    def stream(k):
        for frame in range(FRAMES // 2):
            results.append(uc.process(people(frame, k), config, stream_info=clip(frame)))
            results.append(through_front_end.process(people(frame, k), host_config, stream_key="s",
                                                     stream_info=clip(frame)))

    run_threads(stream)
    assert [r.error_message for r in results if not r.is_success()] == []
    assert len(results) == THREADS * (FRAMES // 2) * 2


class Holding(logging.Handler):
    """Holds the first record of the use case (inside its call) in thread `holder` until `go` is
    set (or a few seconds pass), and notes whether it was let go."""

    def __init__(self):
        super().__init__()
        self.holding, self.go, self.let_go = threading.Event(), threading.Event(), []
        self.holder = None

    def handle(self, record):  # outside the handler's own lock, which would hold every thread's records
        if (threading.current_thread() is self.holder and record.name.endswith(".zonebreach")
                and not self.holding.is_set()):
            self.holding.set()
            self.let_go.append(self.go.wait(3))
        return True

    def emit(self, record):
        pass


@pytest.mark.parametrize("other_key, runs_meanwhile", [("b", True), ("a", False)],
                         ids=["another stream runs meanwhile", "the same stream waits"])
def test_a_call_held_in_host_code(other_key, runs_meanwhile):
    processor, config = pp.PostProcessor(), CONFIGS["intrusion"]()
    log = logging.getLogger("orvane_analytics")
    handler, level = Holding(), log.level
    log.addHandler(handler)
    log.setLevel(logging.DEBUG)
    try:
        def first():
            processor.process(people(0), config, stream_key="a", stream_info=clip(0))

        holder = threading.Thread(target=first)
        handler.holder = holder
        holder.start()
        assert handler.holding.wait(10)

        def other():
            processor.process(people(0), config, stream_key=other_key, stream_info=clip(0))
            handler.go.set()

        second = threading.Thread(target=other)
        second.start()
        holder.join()
        second.join()
    finally:
        log.setLevel(level)
        log.removeHandler(handler)
    # Another stream's call ends while the first is held; one on the same stream waits for it.
    assert handler.let_go == [runs_meanwhile]
    assert processor.get_statistics()["successful"] == 2


class Interrupting(logging.Handler):
    """Ctrl-C pressed once, while the host writes the first record of the use case (inside its call)."""

    def __init__(self):
        super().__init__()
        self.fired = False

    def emit(self, record):
        if not self.fired and not record.name.endswith(".processor"):
            self.fired = True
            raise KeyboardInterrupt


def ctrl_c(signum, frame):
    raise KeyboardInterrupt  # as the host's own handler of SIGINT does


def time_is_up(signum, frame):
    raise TimeoutError("time is up")  # the usual way to bound a call


def raise_after(kind, signum, frame):
    raise kind("time is up")


class TimeIsUp:
    def __call__(self, signum, frame):
        raise TimeoutError("time is up")


def time_is_up_once(signum, frame):
    signal.signal(signum, signal.SIG_DFL)  # a one-shot timer's handler
    raise TimeoutError("time is up")


def time_is_up_later(*args):
    raise_after(TimeoutError, *args)


def rebinds_its_number(signum, frame):
    signum = signal.Signals(signum)  # noqa: F841 - a handler naming its signal before it raises
    raise TimeoutError("time is up")


def lets_its_frame_go(signum, frame):
    frame = None  # noqa: F841
    raise TimeoutError("time is up")


def deletes_its_frame(signum, frame):
    del frame
    raise TimeoutError("time is up")


# Handlers that rebind their own parameters before they raise.
REBINDING = {"rebinds its number": rebinds_its_number, "lets its frame go": lets_its_frame_go,
             "deletes its frame": deletes_its_frame}

# Handlers of every kind a host installs, and what each raises.
HANDLERS = {
    "ctrl-c": (ctrl_c, KeyboardInterrupt),
    "timeout": (time_is_up, TimeoutError),
    "partial": (functools.partial(raise_after, TimeoutError), TimeoutError),
    "callable object": (TimeIsUp(), TimeoutError),
    "bound method": (TimeIsUp().__call__, TimeoutError),
    "puts the default back": (time_is_up_once, TimeoutError),
    "raises in what it calls": (time_is_up_later, TimeoutError),
    **{name: (handler, TimeoutError) for name, handler in REBINDING.items()},
}


class FileLog(logging.FileHandler):
    """A log file whose write lets what a signal handler raised there go on to the caller. The
    standard handler reports an error of its own write on stderr and goes on (and the test
    runner's own log file drops it), so a signal that lands inside either would end nothing,
    whatever the library does: the package's records go to this file alone (`attach`)."""

    def handleError(self, record):
        raise  # noqa: PLE0704 - called inside the handler's own except clause

    def attach(self, log):
        self.was_propagating = log.propagate
        log.propagate = False
        log.addHandler(self)

    def detach(self, log):
        log.removeHandler(self)
        log.propagate = self.was_propagating
        self.close()


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("handler, raised", [HANDLERS["ctrl-c"], HANDLERS["timeout"], HANDLERS["partial"]],
                         ids=["ctrl-c", "timeout", "partial"])
@pytest.mark.parametrize("logging_level", [logging.ERROR, logging.DEBUG], ids=["quiet", "debug log to a file"])
def test_a_signal_ends_a_long_call_with_what_its_handler_raised(handler, raised, logging_level, tmp_path):
    """Customer service on a long input with no log record on the way: the call itself sees the
    signal (had it ended first, the front end would have counted it), and its handler's exception,
    of whatever kind, reaches the caller. The signal is pending from the moment the input has been
    read (the last argument read sends it), on any machine: a thread of the host could not run
    while the call holds the interpreter."""
    n = 10**5 if ASAN else 10**6
    detections = [{"category": "person", "confidence": 0.9, "track_id": i,
                   "bounding_box": {"xmin": i % 500, "ymin": 10, "xmax": i % 500 + 40, "ymax": 90}}
                  for i in range(n)]
    processor, config = pp.PostProcessor(), {"usecase": "queuedesk", "category": "sales"}
    log = logging.getLogger("orvane_analytics")
    level, to_file = log.level, FileLog(tmp_path / "run.log")
    log.setLevel(logging_level)
    to_file.attach(log)
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        # Quiet, the loggers' answers are known before: no host code runs in the long call. At
        # debug level the signal is handled at the library's next look, or as the next record begins.
        assert processor.process(detections[:10], config, stream_key="a").is_success()
        for _ in range(3 if logging_level == logging.DEBUG else 1):
            with pytest.raises(raised) as caught:
                processor.process(detections, config, stream_key="a", stream_info={"signal": signal_once_read()})
            assert run_by_the_library(caught.value)
    finally:
        signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
        to_file.detach(log)
    assert processor.get_statistics()["total_processed"] == 1


def long_batch():
    n = 2 * 10**4 if ASAN else 10**5
    frame = [{"category": "person", "confidence": 0.9, "track_id": i,
              "bounding_box": {"xmin": i % 500, "ymin": 10, "xmax": i % 500 + 40, "ymax": 90}} for i in range(n)]
    return dict(data={str(k): frame for k in range(10)}, config={"usecase": "queuedesk", "category": "sales"})


def long_media_call():
    import cv2
    import numpy as np
    n = 2000 if ASAN else 10**4
    img = np.zeros((240, 320, 3), np.uint8)
    img[:, 160:] = (255, 0, 0)
    cars = [{"category": "car", "confidence": 0.9,
             "bounding_box": {"xmin": i % 280, "ymin": (i // 280) % 200, "xmax": i % 280 + 40,
                              "ymax": (i // 280) % 200 + 40}} for i in range(n)]
    return dict(data=cars, config={"usecase": "huescan", "category": "visual_appearance"},
                input_bytes=cv2.imencode(".png", img)[1].tobytes())


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("call", [long_batch, long_media_call], ids=["batch", "media"])
@pytest.mark.parametrize("handler", REBINDING.values(), ids=REBINDING.keys())
def test_a_handler_that_rebinds_its_parameters_ends_batch_and_media_calls(handler, call, tmp_path):
    """Run by the library's own look for signals, the handler's TimeoutError is an interrupt
    whatever the handler does with its variables: it reaches the caller in every call, never as an
    error result, through the frame loops of batch and media calls. Once the caller lets the
    exception go, nothing keeps it: its traceback's frames and their locals go. (The package logs
    nothing meanwhile: a handler run inside a log record is that record's failure.)"""
    class Local:
        pass

    def calling(locals_seen):
        local = Local()  # in a frame the exception's traceback holds
        locals_seen.append(weakref.ref(local))
        with contextlib.redirect_stdout(None):  # nothing printed: no host code runs in the call
            processor.process(stream_key="a", stream_info={"signal": signal_once_read()}, **kwargs)

    processor, kwargs = pp.PostProcessor(), call()
    log = logging.getLogger("orvane_analytics")
    level, to_file = log.level, FileLog(tmp_path / "run.log")
    log.setLevel(logging.ERROR)
    to_file.attach(log)
    previous, locals_seen = signal.signal(signal.SIGALRM, handler), []
    # A short call first: the loggers' answers are known then.
    data = kwargs["data"]
    short = data[:10] if isinstance(data, list) else {key: frame[:10] for key, frame in list(data.items())[:2]}
    assert processor.process(stream_key="b", **{**kwargs, "data": short}).is_success()
    try:
        for _ in range(4):
            with pytest.raises(TimeoutError, match="time is up") as caught:
                calling(locals_seen)
            assert run_by_the_library(caught.value)
            del caught
    finally:
        signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
        to_file.detach(log)
    assert processor.get_statistics()["total_processed"] == 1
    gc.collect()
    assert [seen() for seen in locals_seen] == [None] * 4


class SignalledWhileLogging(logging.Handler):
    """The timer's signal arrives while the host writes the first record of the use case: its
    handler runs there, in host code the call made."""

    def __init__(self):
        super().__init__()
        self.fired = False

    def emit(self, record):
        if not self.fired and not record.name.endswith(".processor"):
            self.fired = True
            signal.raise_signal(signal.SIGALRM)


# A log call inside the use case's call raises: Ctrl-C pressed there, or a signal whose handler
# (of any kind) raises there. (log handler, SIGALRM handler, configuration, whether the frames
# come with stream info, what the handler raises)
IN_LOG_CALLS = {
    **{f"ctrl-c, {c['usecase']}": (Interrupting, None, c, False, KeyboardInterrupt) for c in [
        {"usecase": "queuedesk", "category": "sales"},
        {"usecase": "headtally", "category": "general"},
        {"usecase": "dripfind", "category": "oil_gas"},
        {"usecase": "zonebreach", "category": "security"},
    ]},
    **{f"signal, {name}": (SignalledWhileLogging, handler, "intrusion", True, raised)
       for name, (handler, raised) in HANDLERS.items()},
}


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("log_handler, handler, config, timed, raised", IN_LOG_CALLS.values(), ids=IN_LOG_CALLS.keys())
def test_what_a_log_call_raises_is_told_by_its_kind(log_handler, handler, config, timed, raised):
    """Raised in host code of the call (there the signal's handler runs): an interrupt reaches the
    caller, the call uncounted; an exception of the Exception kinds (a handler's TimeoutError) is
    the call's failure, an error result of its kind."""
    processor = pp.PostProcessor()
    config = CONFIGS[config]() if isinstance(config, str) else config
    log = logging.getLogger("orvane_analytics")
    in_log, level = log_handler(), log.level
    log.addHandler(in_log)
    log.setLevel(logging.DEBUG)
    previous = signal.signal(signal.SIGALRM, handler) if handler else None
    try:
        if issubclass(raised, Exception):
            result = processor.process(people(0), config, stream_key="a", stream_info=clip(0) if timed else None)
        else:
            with pytest.raises(raised):
                processor.process(people(0), config, stream_key="a", stream_info=clip(0) if timed else None)
    finally:
        if handler:
            signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
        log.removeHandler(in_log)
    assert in_log.fired
    if issubclass(raised, Exception):
        assert (result.error_type, result.error_message) == (raised.__name__, "time is up")
        assert processor.get_statistics()["failed"] == 1
    else:  # not an error result: the call did not end
        assert processor.get_statistics()["total_processed"] == 0
    # The front end goes on.
    assert processor.process(people(1), config, stream_key="a", stream_info=clip(1) if timed else None).is_success()


def not_answered(*args):
    raise TimeoutError("the log server did not answer")


class Failing(logging.Handler):
    """A handler that fails on its own (no signal): the call's failure, an error result."""

    def __init__(self, fail):
        super().__init__()
        self.fail = fail

    def emit(self, record):
        if not record.name.endswith(".processor"):
            self.fail(sys._getframe())


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("fail", [
    lambda frame: not_answered(),
    lambda frame: not_answered(frame, 2),  # its caller's frame and a number, as inspect's helpers take
], ids=["itself", "given its frame"])
def test_a_log_handler_failing_on_its_own_is_an_error_result(fail):
    processor, config = pp.PostProcessor(), CONFIGS["intrusion"]()
    log = logging.getLogger("orvane_analytics")
    failing, level = Failing(fail), log.level
    log.addHandler(failing)
    log.setLevel(logging.DEBUG)
    previous = signal.signal(signal.SIGALRM, time_is_up)  # installed, and not the one raising
    try:
        result = processor.process(people(0), config, stream_key="a", stream_info=clip(0))
    finally:
        signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
        log.removeHandler(failing)
    assert (result.error_type, result.error_message) == ("TimeoutError", "the log server did not answer")


ERROR_RESULT_CHILD = """
    import logging, os
    import orvane_analytics.post_processing as pp

    def threads():
        return len(os.listdir("/proc/self/task"))

    def people(track_id):
        return [{"category": "person", "confidence": 0.9, "track_id": track_id,
                 "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 50, "ymax": 90}}] * 2000

    processor, config = pp.PostProcessor(), {"usecase": "headtally", "category": "general"}
    assert processor.process(people(1), config, stream_key="a").is_success()
    before = threads()
    for _ in range(3):
        result = processor.process(people([1, 2]), config, stream_key="a")  # a track id given as a list
        assert not result.is_success()
    failed = threads()

    class CtrlC(logging.Handler):
        def emit(self, record):
            raise KeyboardInterrupt

    logging.getLogger("orvane_analytics").addHandler(CtrlC())
    logging.getLogger("orvane_analytics").setLevel(logging.DEBUG)
    try:
        processor.process(people(1), config, stream_key="a")
    except KeyboardInterrupt:
        pass
    print(before, failed, threads())
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="threads counted in /proc")
def test_an_error_result_hands_nothing_to_another_thread():
    """Only what an interrupt cuts off is freed apart: failing calls start no thread."""
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(ERROR_RESULT_CHILD)], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    before, failed, interrupted = map(int, out.stdout.split())
    assert (failed, interrupted) == (before, before + 1)  # the interrupted call's frame is freed apart


# ---------------------------------------------------------------- other methods beside a call

USE_CASES = {
    "people counting": (PeopleCountingUseCase, lambda: pp.PeopleCountingConfig(
        usecase="headtally", zone_config={"zones": {"gate": GATE}})),
    "intrusion": (IntrusionUseCase, CONFIGS["intrusion"]),
    "proximity": (ProximityUseCase, lambda: pp.PostProcessor().create_config("nearwatch", "security")),
}


def reset(uc):
    uc.reset_tracking_state()


def total(uc):
    return uc.get_total_count()


def merge_window(uc):
    uc._track_merge_time_window = 0.0


class HoldingCall(logging.Handler):
    """Holds the first record of a use case (inside its call) in thread `holder` until `go` is set,
    and runs `inside(use_case)` there first when given (the same thread entering again)."""

    def __init__(self, inside=None, use_case=None):
        super().__init__()
        self.holding, self.go = threading.Event(), threading.Event()
        self.holder, self.inside, self.use_case, self.answers = None, inside, use_case, []

    def handle(self, record):
        if (threading.current_thread() is self.holder and not record.name.endswith(".processor")
                and not self.holding.is_set()):
            if self.inside:
                self.answers.append(self.inside(self.use_case))
            self.holding.set()
            self.go.wait(10)
        return True

    def emit(self, record):
        pass


@pytest.fixture
def debug_log():
    log = logging.getLogger("orvane_analytics")
    level, handlers = log.level, []

    def add(handler):
        handlers.append(handler)
        log.addHandler(handler)
        return handler

    log.setLevel(logging.DEBUG)
    yield add
    for handler in handlers:
        handler.go.set()
        log.removeHandler(handler)
    log.setLevel(level)


@pytest.mark.parametrize("method, waits", [(reset, True), (merge_window, True), (total, False)],
                         ids=lambda m: getattr(m, "__name__", ""))
@pytest.mark.parametrize("name", list(USE_CASES))
def test_another_method_beside_a_call_held_in_host_code(debug_log, name, method, waits):
    """A change or setting from another thread waits for the call; a read goes in while the call
    runs host code of its own (a log handler), and the call goes on once it has ended."""
    use_case, config = USE_CASES[name]
    uc, config = use_case(), config()
    for frame in range(3):
        assert uc.process(people(frame), config, stream_info=clip(frame)).is_success()
    held = debug_log(HoldingCall())
    results = []
    held.holder = threading.Thread(target=lambda: results.append(
        uc.process(people(3, shift=5), config, stream_info=clip(3))))
    held.holder.start()
    assert held.holding.wait(10)
    other_done = threading.Event()
    other = threading.Thread(target=lambda: (method(uc), other_done.set()))
    other.start()
    # The other thread waits for the call, with the interpreter free: this thread runs meanwhile.
    assert other_done.wait(0.3 if waits else 5) is not waits  # the handler holds the call for 10 s
    held.go.set()
    held.holder.join()
    other.join()
    assert other_done.is_set() and results[0].is_success()
    assert uc.process(people(4), config, stream_info=clip(4)).is_success()


@pytest.mark.parametrize("name", list(USE_CASES))
def test_the_thread_making_a_call_may_enter_again(debug_log, name):
    use_case, config = USE_CASES[name]
    uc, config = use_case(), config()
    assert uc.process(people(0), config, stream_info=clip(0)).is_success()
    held = debug_log(HoldingCall(inside=total, use_case=uc))
    held.go.set()
    held.holder = threading.current_thread()
    assert uc.process(people(1), config, stream_info=clip(1)).is_success()
    assert held.answers == [uc.get_total_count()]


def test_a_host_subclass_may_change_the_state_before_calling_the_base():
    class ResetsEachFrame(PeopleCountingUseCase):
        def process(self, data, config, context=None, stream_info=None):
            self.reset_tracking_state()
            self._track_merge_time_window = 0.0
            return super().process(data, config, context, stream_info)

    uc, config = ResetsEachFrame(), USE_CASES["people counting"][1]()
    for frame, ids in enumerate([[1, 2, 3], [4, 5], [6]]):
        frame_people = [p for p in people(frame) if p["track_id"] in ids]
        assert uc.process(frame_people, config, stream_info=clip(frame)).is_success()
        assert uc.get_total_count() == len(ids)


def refusal(change):
    """What a log handler inside a call meets when it makes `change` on the calling instance: the
    RuntimeError's text, or None when the change went in."""
    def inside(uc):
        try:
            change(uc)
        except RuntimeError as e:
            return str(e)
        return None
    return inside


def set_merge_window(uc):
    uc._track_merge_time_window = 1.0


def set_targets(uc):
    uc.target_categories = ["gas"]


def process_again(uc):
    uc.process(people(9), USE_CASES["people counting"][1]())


CHANGING = {**USE_CASES, "leak detection": (LeakDetectionUseCase, lambda: pp.PostProcessor().create_config(
    "dripfind", "oil_gas"))}
CHANGES = [
    ("people counting", lambda uc: uc.reset_tracking_state(), "reset_tracking_state()"),
    ("people counting", lambda uc: uc.set_global_frame_offset(5), "set_global_frame_offset()"),
    ("people counting", lambda uc: uc.clear_expired_tracks(0.0), "clear_expired_tracks()"),
    ("people counting", set_merge_window, "_track_merge_time_window = value"),
    ("people counting", process_again, "process()"),
    ("intrusion", lambda uc: uc.reset_tracking_state(), "reset_tracking_state()"),
    ("proximity", lambda uc: uc.reset_frame_counter(), "reset_frame_counter()"),
    ("leak detection", set_targets, "target_categories = value"),
    ("leak detection", lambda uc: uc._set_tracking_start_time(), "_set_tracking_start_time()"),
]


@pytest.mark.parametrize("name, change, method", CHANGES, ids=[f"{n}: {m}" for n, _, m in CHANGES])
def test_a_change_from_host_code_inside_a_call_on_the_same_instance_is_refused(debug_log, name, change, method):
    use_case, config = CHANGING[name]
    uc, config = use_case(), config()
    for frame in range(3):
        assert uc.process(people(frame), config, stream_info=clip(frame)).is_success()
    held = debug_log(HoldingCall(inside=refusal(change), use_case=uc))
    held.go.set()
    held.holder = threading.current_thread()
    assert uc.process(people(3, shift=5), config, stream_info=clip(3)).is_success()
    assert held.answers == [f"{type(uc).__name__}.{method} cannot run inside a call on the same instance (from a "
                            "log handler or other host code of that call); call it once that call has returned"]
    # Refused, not half-done: the instance goes on, and the change goes in after the call.
    assert uc.process(people(4), config, stream_info=clip(4)).is_success()
    assert refusal(change)(uc) is None


# Const helpers read: from host code inside a call on the same instance they answer.
READS_INSIDE = [
    ("intrusion", lambda uc: uc._extract_predictions(people(0))),
    ("proximity", lambda uc: uc._nms_by_iou([{**p, "bbox": p["bounding_box"]} for p in people(0)], 0.5)),
    ("people counting", lambda uc: uc.get_frame_info()),
]


@pytest.mark.parametrize("name, read", READS_INSIDE, ids=[n for n, _ in READS_INSIDE])
def test_a_const_helper_runs_from_host_code_inside_a_call(debug_log, name, read):
    use_case, config = USE_CASES[name]
    uc, config = use_case(), config()
    expected = read(uc)
    held = debug_log(HoldingCall(inside=refusal(read), use_case=uc))
    held.go.set()
    held.holder = threading.current_thread()
    assert uc.process(people(0), config, stream_info=clip(0)).is_success()
    assert held.answers == [None] and expected is not None


def native_members(cls):
    """(name, bound function) of what the library binds on cls and its bases; a property gives its
    getter and setter, a static method its function."""
    for klass in cls.__mro__:
        for name, v in vars(klass).items():
            if isinstance(v, property):
                yield name, v.fget
                if v.fset is not None:
                    yield f"{name} = value", v.fset
            elif type(v).__name__ == "instancemethod" and name != "__init__":
                yield name, v
            elif isinstance(v, staticmethod) and type(v.__func__).__name__ == "builtin_function_or_method":
                yield name, v.__func__


STATIC_BUILDERS = ("create_incident", "create_tracking_stats", "create_business_analytics", "create_detection_object",
                   "get_camera_info_from_stream", "create_agg_summary", "create_count_object",
                   "create_frame_wise_agg_summary", "detect_frame_structure", "generate_analytics_human_text")


def test_every_method_and_property_of_every_use_case_declares_its_access():
    from orvane_analytics.post_processing import _native
    classes = {c for c in vars(_native.usecases).values() if isinstance(c, type) and issubclass(c, pp.BaseProcessor)}
    assert len(classes) == 69  # and the base they derive from
    classes.add(pp.BaseProcessor)
    undeclared = sorted({f"{cls.__name__}.{name}" for cls in classes for name, fn in native_members(cls)
                         if _native._declared_access(fn) is None})
    assert undeclared == []
    def declared(cls, *names):
        access = dict((name, _native._declared_access(fn)) for name, fn in native_members(cls))
        return [access[name] for name in names]

    # Builders and helpers of their arguments take no lock, const members read, settings set, and
    # the rest changes (a settable property that holds stream state among them).
    assert declared(PeopleCountingUseCase, "create_result", "get_config_schema", "get_total_count",
                    "_track_merge_time_window", "_track_merge_time_window = value", "reset_tracking_state") == [
        "free", "free", "read", "read", "setting", "change"]
    assert declared(IntrusionUseCase, "_extract_predictions", "_calculate_metrics") == ["read", "change"]
    assert declared(pp.usecases.ColorDetectionUseCase, "_compute_iou", "_calculate_metrics", "_extract_predictions",
                    "_total_frame_counter = value", "color_det_dict = value") == [
        "free", "read", "read", "change", "change"]
    # The static builders of every use case.
    for cls in sorted(classes, key=lambda c: c.__name__):
        assert [_native._declared_access(getattr(cls, name)) for name in STATIC_BUILDERS] == [
            "free"] * len(STATIC_BUILDERS), cls.__name__


# ---------------------------------------------------------------- helpers with state

def refused(name, method):
    return (f"{name}.{method} cannot run inside a call on the same instance (from a log handler or other host "
            "code of that call); call it once that call has returned")


def signalled_during(call, inside, every=0.002):
    """call() with SIGALRM coming every `every` seconds while it runs; each handler runs inside()
    and notes the RuntimeError's text it met, or None."""
    answers = []

    def handler(signum, frame):
        try:
            inside()
            answers.append(None)
        except RuntimeError as e:
            answers.append(str(e))

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, every, every)
        result = call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    return result, answers


def spread_boxes(n, frame=0):
    return [{"category": "leak", "confidence": 0.9,
             "bounding_box": {"xmin": (i % 400) * 50 + frame, "ymin": (i // 400) * 50,
                              "xmax": (i % 400) * 50 + 30 + frame, "ymax": (i // 400) * 50 + 30}}
            for i in range(n)]


def standalone_tracker():
    from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
    t = AdvancedTracker(TrackerConfig())
    return t, lambda boxes: t.update(boxes)


def standalone_smoother():
    from orvane_analytics.post_processing.utils.calmkit import (BBoxSmoothingConfig, BBoxSmoothingTracker,
                                                                bbox_smoothing)
    config = BBoxSmoothingConfig(smoothing_algorithm="window", window_size=5)
    t = BBoxSmoothingTracker(config)
    return t, lambda boxes: bbox_smoothing(boxes, config, t)


def leak_detection(helper):
    def make():
        uc = LeakDetectionUseCase()
        config = pp.PostProcessor().create_config("dripfind", "oil_gas", enable_smoothing=True)
        assert uc.process(spread_boxes(3), config).is_success()
        return getattr(uc, helper), lambda boxes: uc.process(boxes, config)
    return make


# (helper and the call using it, the change a signal handler makes inside that call, its name)
HELPER_CHANGES = {
    "AdvancedTracker: update": (standalone_tracker, lambda t: t.update(spread_boxes(2)), "AdvancedTracker",
                                "update()"),
    "AdvancedTracker: reset": (standalone_tracker, lambda t: t.reset(), "AdvancedTracker", "reset()"),
    "BBoxSmoothingTracker: reset": (standalone_smoother, lambda t: t.reset(), "BBoxSmoothingTracker", "reset()"),
    "BBoxSmoothingTracker: config": (standalone_smoother, lambda t: setattr(t, "config", None),
                                     "BBoxSmoothingTracker", "config = value"),
    "leak detection's smoothing_tracker: reset": (leak_detection("smoothing_tracker"), lambda t: t.reset(),
                                                  "BBoxSmoothingTracker", "reset()"),
    "leak detection's tracker: update": (leak_detection("tracker"), lambda t: t.update(spread_boxes(2)),
                                         "AdvancedTracker", "update()"),
}


@pytest.mark.usefixtures("logging_lock_given_back")
@pytest.mark.parametrize("make, change, owner, method", HELPER_CHANGES.values(), ids=HELPER_CHANGES.keys())
def test_a_signal_handler_changing_a_helper_inside_its_call_is_refused(make, change, owner, method):
    """The helpers an instance hands out, and the same made by the host: a handler that changes one
    while its own call runs is refused, and reads go on; the call ends as it would have."""
    helper, use = make()
    n = 20000 if ASAN else 100000
    result, answers = signalled_during(lambda: use(spread_boxes(n, 1)), lambda: change(helper))
    assert refused(owner, method) in answers
    assert set(answers) <= {refused(owner, method), None}
    _, reads = signalled_during(lambda: use(spread_boxes(n, 2)),
                                lambda: helper.get_stats() if hasattr(helper, "get_stats") else repr(helper))
    assert set(reads) <= {None}
    assert result is not None and (not hasattr(result, "is_success") or result.is_success())
    change(helper)  # after the call: it goes in


def test_a_host_callback_of_a_helper_may_not_change_that_helper():
    from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
    from orvane_analytics.post_processing.ocr.textpolish import TextPostprocessor
    import numpy as np
    answers = []

    def attempt(change):
        try:
            change()
            answers.append(None)
        except RuntimeError as e:
            answers.append(str(e))

    tp = TextPostprocessor()

    def shout(text):
        attempt(lambda: tp.add_task_processor("license_plate_venus", str.upper))
        attempt(lambda: setattr(tp, "char_substitutions", {}))
        return text.upper()

    tp.add_task_processor("license_plate_mars", shout)
    assert tp.postprocess(["ab"], [0.9], task="license_plate_mars")[0].text == "AB"

    extractor = EasyOCRExtractor(lang="en")

    class Reader:
        def readtext(self, image, **kw):
            attempt(lambda: setattr(extractor, "reader", None))
            return [([[0, 0], [4, 0], [4, 2], [0, 2]], "AB", 0.9)]

    extractor.reader = Reader()
    assert extractor.extract(np.zeros((10, 10, 3), np.uint8))[0]["text"] == "AB"
    assert answers == [refused("TextPostprocessor", "add_task_processor()"),
                       refused("TextPostprocessor", "char_substitutions = value"),
                       refused("EasyOCRExtractor", "reader = value")]
    extractor.reader = None  # outside the calls both go in
    tp.char_substitutions = {}


FREE_HELPERS = {
    "create_result": lambda uc: uc.create_result({"people": 1}, "headtally", "general"),
    "create_error_result": lambda uc: uc.create_error_result("no camera", "ValueError"),
    "get_config_schema": lambda uc: uc.get_config_schema(),
    "create_default_config": lambda uc: uc.create_default_config(),
    "get_camera_info_from_stream": lambda uc: uc.get_camera_info_from_stream({"input_settings": {"location": "a"}}),
}


HANDED = [(base, helper) for base in (PeopleCountingUseCase, pp.BaseProcessor) for helper in FREE_HELPERS
          if hasattr(base, helper)] + [(pp.usecases.PPEComplianceUseCase, "get_camera_info_from_stream")]


@pytest.mark.parametrize("base, helper", HANDED, ids=[f"{b.__name__}.{h}" for b, h in HANDED])
def test_a_host_use_case_hands_a_builder_to_another_thread_inside_its_call(base, helper):
    """Through the front end, which holds the instance's lock for the call (called directly, a host
    process is the host's own function: nothing holds it)."""
    answers = []

    class Handing(base):
        def __init__(self):
            super().__init__(*(("handing",) if base is pp.BaseProcessor else ()))

        def process(self, data, config, context=None, stream_info=None):
            worker = threading.Thread(target=lambda: answers.append(FREE_HELPERS[helper](self)), daemon=True)
            worker.start()
            worker.join(10)  # long past any answer: only a worker waiting for this call is still there
            return self.create_result({"answered": bool(answers)})

    category = f"handing_{base.__name__}_{helper}".lower()  # a registry row of its own, under a known key
    pp.registry.register_use_case(category, "headtally", Handing)
    result = pp.PostProcessor().process(people(0), {"usecase": "headtally", "category": category}, stream_key="s")
    assert result.data == {"answered": True}, result.error_message
    assert answers[0] is not None


HELPER_HOST_CALL_CHILDREN = {
    # The main thread updates leak detection's tracker under a 1 ms timer whose handler reads the
    # use case, while a worker's calls use that tracker.
    "leak detection's tracker, a signal handler reading the use case": """
        import signal, threading
        import orvane_analytics.post_processing as pp
        from orvane_analytics.post_processing.usecases import LeakDetectionUseCase

        def leaks(n, frame):
            return [{"category": "leak", "confidence": 0.9,
                     "bounding_box": {"xmin": (i % 100) * 50 + frame, "ymin": (i // 100) * 50,
                                      "xmax": (i % 100) * 50 + 30 + frame, "ymax": (i // 100) * 50 + 30}}
                    for i in range(n)]

        uc = LeakDetectionUseCase()
        config = pp.PostProcessor().create_config("dripfind", "oil_gas")
        assert uc.process(leaks(3, 0), config).is_success()
        tracker, stop, failures, reads = uc.tracker, threading.Event(), [], []

        def work():
            frame = 0
            while not stop.is_set():
                frame += 1
                result = uc.process(leaks(400, frame), config)
                if not result.is_success():
                    failures.append(result.error_message)

        worker = threading.Thread(target=work)
        worker.start()
        signal.signal(signal.SIGALRM, lambda signum, frame: reads.append(uc.get_total_counts()))
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        try:
            for frame in range(40):
                tracker.update(leaks(2000, frame))
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            stop.set()
            worker.join()
        assert failures == [] and reads, (failures, len(reads))
        print("ok")
    """,
    # The main thread cleans texts with the plate reader's text processor while a log handler
    # reads the use case, and a worker's calls read plates through that processor.
    "the plate reader's text processor, a log handler reading the use case": """
        import logging, threading
        import cv2
        import numpy as np
        from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
        from orvane_analytics.post_processing.usecases.tagreader import (LicensePlateMonitorConfig,
                                                                         LicensePlateMonitorUseCase)

        class Reader:
            def readtext(self, image, **kw):
                return [([[0, 0], [1, 0], [1, 1], [0, 1]], "ABC 123", 0.9)]

        image = np.full((120, 320, 3), 80, np.uint8)
        ok, png = cv2.imencode(".png", image)
        plates = [{"category": 0, "confidence": 0.9,
                   "bounding_box": {"xmin": 10 + 60 * k, "ymin": 20, "xmax": 60 + 60 * k, "ymax": 60}}
                  for k in range(5)]
        uc = LicensePlateMonitorUseCase()
        uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
        uc.ocr_extractor.reader = Reader()
        config = LicensePlateMonitorConfig(country="qatar")
        stop, failures, reads = threading.Event(), [], []

        class Reading(logging.Handler):
            def emit(self, record):
                reads.append(uc._total_frame_counter)

        log = logging.getLogger("TextPostprocessor")
        log.addHandler(Reading())
        log.setLevel(logging.DEBUG)

        def work():
            while not stop.is_set():
                result = uc.process(plates, config, png.tobytes())
                if not result.is_success():
                    failures.append(result.error_message)

        worker = threading.Thread(target=work)
        worker.start()
        try:
            for _ in range(300):
                uc.text_postprocessor.postprocess(["ABC 123"] * 20, [0.9] * 20, task="license_plate")
        finally:
            stop.set()
            worker.join()
        assert failures == [] and reads, (failures, len(reads))
        print("ok")
    """,
}


@pytest.mark.parametrize("script", HELPER_HOST_CALL_CHILDREN.values(), ids=HELPER_HOST_CALL_CHILDREN.keys())
def test_host_code_inside_a_helper_call_reads_the_use_case_using_that_helper(script):
    """A host call on a helper a use case holds, from one thread, whose host code reads that use
    case, while another thread's calls on the use case use the helper: both go on (in a child
    interpreter, so a hang fails at the time limit)."""
    (status, err), = run_children([script], timeout=120)
    assert status == 0, err[-3000:]


PLATES_CHILD = """
    import logging, os, sys, threading
    import cv2
    import numpy as np
    from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
    from orvane_analytics.post_processing.usecases.tagreader import (LicensePlateMonitorConfig,
                                                                     LicensePlateMonitorUseCase)

    class Reader:
        def __init__(self, inside=lambda: None):
            self.inside = inside

        def readtext(self, image, **kw):
            self.inside()
            return [([[0, 0], [1, 0], [1, 1], [0, 1]], "ABC 123", 0.9)]

    ok, png = cv2.imencode(".png", np.full((120, 320, 3), 80, np.uint8))
    png = png.tobytes()
    plates = [{"category": 0, "confidence": 0.9,
               "bounding_box": {"xmin": 10 + 60 * k, "ymin": 20, "xmax": 60 + 60 * k, "ymax": 60}}
              for k in range(5)]
    config = LicensePlateMonitorConfig(country="qatar")
    stop, failures = threading.Event(), []
    # The host logs (its handlers are host code inside the calls, where it switches threads).
    sys.stdout = open(os.devnull, "w")
    logging.basicConfig(stream=sys.stdout, level=logging.DEBUG)
    sys.setswitchinterval(1e-5)

    def calls(uc, rounds=None):
        n = 0
        while not stop.is_set() and (rounds is None or n < rounds):
            n += 1
            result = uc.process(plates, config, png)
            if not result.is_success():
                failures.append(result.error_message)
"""

# Waits among the library's locks that would close a cycle, each in a child interpreter (a hang
# fails at the time limit).
WAIT_CYCLE_CHILDREN = {
    # The host's extractor, given to the plate reader: the main thread's extractor calls read the use
    # case from inside (its reader), while a worker's calls on the use case use the extractor.
    "an extractor the host gave, its reader reading the use case": textwrap.dedent(PLATES_CHILD) + textwrap.dedent("""
        uc = LicensePlateMonitorUseCase()
        extractor, reads = EasyOCRExtractor(lang=["en"]), []
        extractor.reader = Reader(lambda: reads.append(uc._total_frame_counter))
        uc.ocr_extractor = extractor
        worker = threading.Thread(target=calls, args=(uc,))
        worker.start()
        try:
            for _ in range(500):
                assert extractor.extract(np.full((20, 60, 3), 80, np.uint8))[0]["text"] == "ABC 123"
        finally:
            stop.set()
            worker.join()
        assert failures == [] and reads and uc._total_frame_counter > 0, (failures, len(reads))
        print("ok")
    """),
    # Each plate reader holds the extractor the other made, and both are called at once.
    "two plate readers given each other's extractors": textwrap.dedent(PLATES_CHILD) + textwrap.dedent("""
        a, b = LicensePlateMonitorUseCase(), LicensePlateMonitorUseCase()
        for uc in (a, b):
            assert uc.process([], config, png).is_success()  # makes its extractor
            uc.ocr_extractor.reader = Reader()
        a.ocr_extractor, b.ocr_extractor = b.ocr_extractor, a.ocr_extractor
        threads = [threading.Thread(target=calls, args=(uc, 2000)) for uc in (a, b)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == [] and a._total_frame_counter == b._total_frame_counter == 2001, failures
        print("ok")
    """),
}

# Cameras on threads of their own, one log handler for the process: each thread's records reach
# the next camera (a ring: the last camera's reach the first; one way: only the first camera's reach
# the second). `meet`: the first record of each thread waits until every thread is inside its call,
# so that each reaches the next while that one's call runs (a handler whose handle() runs outside
# the handler's own lock); with a plain handler, whose emit runs under its lock, the first camera's
# first record waits there until the second camera's thread has a record at that lock.
CAMERAS_CHILD = """
    import logging, sys, threading, time
    from orvane_analytics.post_processing.core.config import IntrusionConfig
    from orvane_analytics.post_processing.usecases import IntrusionUseCase

    ring, one_way, plain, change, meet, frames = {ring}, {one_way}, {plain}, {change}, {meet}, {frames}
    sys.setswitchinterval(1e-5)
    config = IntrusionConfig(category="security", usecase="zonebreach", person_categories=["person"],
                             zone_config={{"zones": {{"gate": [[200, 0], [400, 0], [400, 300], [200, 300]]}}}})

    def people(frame):
        return [{{"category": "person", "confidence": 0.9, "track_id": t,
                 "bounding_box": {{"xmin": (37 * t + 11 * frame) % 600, "ymin": 100,
                                  "xmax": (37 * t + 11 * frame) % 600 + 40, "ymax": 200}}}} for t in range(1, 6)]

    alone = IntrusionUseCase()  # what each camera counts, called with no other thread about
    for frame in range(frames):
        alone.process(people(frame), config)
    cameras = [IntrusionUseCase() for _ in range(ring)]
    camera_of, all_inside, at_lock = {{}}, threading.Barrier(ring), threading.Event()
    reads, refusals, failures = [], [], []

    reaching = threading.local()

    def reach(record):
        k = camera_of.get(threading.current_thread())
        if k is None or (one_way and k != 0) or getattr(reaching, "now", False):
            return  # not the records the reach itself logs
        reaching.now = True
        try:
            reach_next(k)
        finally:
            reaching.now = False

    def reach_next(k):
        if meet and plain and k == 0 and not at_lock.is_set():
            at_lock.wait(20)
            time.sleep(0.05)  # that thread waits for the handler's lock, held by this one
        elif meet and not plain and not reads and not refusals:
            try:
                all_inside.wait(20)
            except threading.BrokenBarrierError:
                pass
        other = cameras[(k + 1) % ring]
        try:
            if change:
                other.reset_tracking_state()
            reads.append(other.get_total_count())
        except RuntimeError as e:
            refusals.append((k, str(e)))

    class Plain(logging.Handler):
        def emit(self, record):
            reach(record)

    def at_the_lock(record):  # a plain handler's filter runs before its lock is taken
        if camera_of.get(threading.current_thread()) == 1:
            at_lock.set()
        return True

    class Unlocked(logging.Handler):
        def handle(self, record):  # outside the handler's own lock
            reach(record)
            return True

    log = logging.getLogger("orvane_analytics")
    handler = Plain() if plain else Unlocked()
    handler.addFilter(at_the_lock)
    log.addHandler(handler)
    log.setLevel(logging.DEBUG)

    def work(k):
        camera_of[threading.current_thread()] = k
        for frame in range(frames):
            result = cameras[k].process(people(frame), config)
            if not result.is_success():
                failures.append(result.error_message)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(ring)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == [] and reads, (failures, refusals[:3])
    if not change:
        # Reads go in while the call they reach runs host code of its own, and every one is answered.
        assert refusals == [], refusals[:3]
        assert [uc.get_total_count() for uc in cameras] == [alone.get_total_count()] * ring
    else:
        # A change waits for the call; the one that would close the ring is refused, naming both cameras.
        assert refusals, "no change refused"
        for k, text in refusals:
            other, own = (hex(id(cameras[j])) for j in ((k + 1) % ring, k))
            expected = (f"IntrusionUseCase.reset_tracking_state() cannot wait inside a call on IntrusionUseCase at "
                        f"{{own}} (from a log handler or other host code of that call): the IntrusionUseCase at "
                        f"{{other}} it waits for is held by another thread that waits for that call, so neither "
                        f"would end; call it once that call has returned (a log handler can hand the record to a "
                        f"thread of its own, as logging.handlers.QueueHandler does, and call it there)")
            assert text == expected, (text, expected)
    print("ok")
"""

CAMERAS = {
    "a plain handler, one camera's records reading another's": dict(ring=2, one_way=True, plain=True, change=False,
                                                                    meet=True, frames=100),
    "a plain handler, two cameras' records reading each other's": dict(ring=2, one_way=False, plain=True,
                                                                       change=False, meet=True, frames=100),
    "two cameras' records reading each other's": dict(ring=2, one_way=False, plain=False, change=False, meet=True,
                                                      frames=100),
    "66 cameras, each one's records reading the next's": dict(ring=66, one_way=False, plain=False, change=False,
                                                              meet=True, frames=3),
    "two cameras' records resetting each other": dict(ring=2, one_way=False, plain=False, change=True, meet=True,
                                                      frames=20),
    "66 cameras, each one's records resetting the next": dict(ring=66, one_way=False, plain=False, change=True,
                                                              meet=True, frames=3),
}
WAIT_CYCLE_CHILDREN.update({name: CAMERAS_CHILD.format(**row) for name, row in CAMERAS.items()})


# The host drops a helper it gave while a call holds or waits for the helper's lock (under the
# sanitizers, a lock used after it was freed ends the child).
HELPER_DROPPED_CHILDREN = {
    # The plate reader's call waits for its extractor, held by another thread's extractor call,
    # whose reader gives the use case another extractor meanwhile; the old one goes with the end of
    # that thread's call. The interpreter does not switch threads until that thread has ended.
    "the use case's extractor replaced while its call waits for it": textwrap.dedent(PLATES_CHILD) + textwrap.dedent("""
        import time
        sys.setswitchinterval(30)
        logging.disable(logging.CRITICAL)  # no host I/O, where the interpreter would switch threads
        inside, started = threading.Event(), threading.Event()
        uc, box = LicensePlateMonitorUseCase(), []
        replacement = EasyOCRExtractor(lang=["en"])
        replacement.reader = Reader()

        def replacing():
            inside.set()
            started.wait(30)
            time.sleep(0.5)  # the call waits for this extractor, its own lock given back
            uc.ocr_extractor = replacement

        def given():
            extractor = EasyOCRExtractor(lang=["en"])
            extractor.reader = Reader(replacing)
            return extractor

        uc.ocr_extractor = given()
        box.append(uc.ocr_extractor)

        def hold(box):
            extractor = box.pop()
            extractor.extract(np.full((20, 60, 3), 80, np.uint8))

        worker = threading.Thread(target=hold, args=(box,))
        worker.start()
        assert inside.wait(30)
        caller = threading.Thread(target=calls, args=(uc, 1))
        caller.start()
        started.set()
        caller.join()
        worker.join()
        assert failures == [] and uc._total_frame_counter == 1 and uc.ocr_extractor is replacement, failures
        print("ok")
    """),
    # A log handler inside the plate reader's call gives its extractor another reader; the reader
    # the call holds (one another extractor made, with that extractor's lock) goes with it.
    "the extractor's reader replaced from a log handler inside the call": textwrap.dedent(PLATES_CHILD) + textwrap.dedent("""
        def made_reader():
            maker = EasyOCRExtractor(lang=["en"])
            maker.setup()
            return maker.reader

        uc, extractor, replaced = LicensePlateMonitorUseCase(), EasyOCRExtractor(lang=["en"]), []
        extractor.reader = made_reader()
        uc.ocr_extractor = extractor

        class Replacing(logging.Handler):
            def handle(self, record):
                if not replaced and threading.current_thread() is threading.main_thread():
                    replaced.append(True)
                    extractor.reader = Reader()
                return True

        for name in ("orvane_analytics", "TextPostprocessor"):
            logging.getLogger(name).addHandler(Replacing())
        calls(uc, 2)
        assert replaced and failures == [] and uc._total_frame_counter == 2, (replaced, failures)
        print("ok")
    """),
}


@pytest.mark.parametrize("script", HELPER_DROPPED_CHILDREN.values(), ids=HELPER_DROPPED_CHILDREN.keys())
def test_a_helper_the_host_drops_lives_while_a_call_holds_or_waits_for_it(script):
    """Whatever the host drops meanwhile, the locks a call holds or waits for live until the call
    gives them back (in a child interpreter: the sanitizers end it at a freed lock's use)."""
    (status, err), = run_children([script], timeout=120)
    assert status == 0, err[-3000:]


@pytest.mark.parametrize("script", WAIT_CYCLE_CHILDREN.values(), ids=WAIT_CYCLE_CHILDREN.keys())
def test_no_wait_among_the_locks_closes_a_cycle(script):
    """Whoever made the helper and whatever host code runs inside a call: every thread ends, a call
    waiting for a helper held elsewhere gives its own lock back meanwhile, a read from host code
    goes in while the call it reaches runs host code of its own, and a change that would wait for
    ever is refused, naming the cameras."""
    (status, err), = run_children([script], timeout=120)
    assert status == 0, err[-3000:]


LOCK_WAIT_INTERRUPT_CHILD = """
    import logging, signal, threading, time
    from orvane_analytics.post_processing.core.config import IntrusionConfig
    from orvane_analytics.post_processing.usecases import IntrusionUseCase

    signal.signal(signal.SIGINT, signal.default_int_handler)
    uc, inside, go = IntrusionUseCase(), threading.Event(), threading.Event()

    class Holding(logging.Handler):
        def handle(self, record):
            if threading.current_thread() is worker:
                inside.set()
                go.wait(60)
            return True

    log = logging.getLogger("orvane_analytics")
    log.addHandler(Holding())
    log.setLevel(logging.DEBUG)
    config = IntrusionConfig(category="security", usecase="zonebreach", person_categories=["person"],
                             zone_config={"zones": {"gate": [[0, 0], [100, 0], [100, 100], [0, 100]]}})
    frame = [{"category": "person", "confidence": 0.9, "track_id": 1,
              "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 40, "ymax": 60}}]
    worker = threading.Thread(target=lambda: uc.process(frame, config))
    worker.start()
    assert inside.wait(30)
    threading.Timer(0.3, signal.raise_signal, (signal.SIGINT,)).start()
    start = time.monotonic()
    try:
        uc.reset_tracking_state()  # waits for the worker's call
        raise AssertionError("the wait ended without the signal")
    except KeyboardInterrupt:
        waited = time.monotonic() - start
    go.set()
    worker.join()
    assert 0.25 < waited < 5, waited
    assert uc.get_total_count() == 1
    print("ok")
"""


def test_ctrl_c_ends_a_wait_for_an_instance():
    (status, err), = run_children([LOCK_WAIT_INTERRUPT_CHILD], timeout=60)
    assert status == 0, err[-3000:]


# ---------------------------------------------------------------- exit and fork

def run_children(scripts, timeout=60):
    """Runs each script in a child interpreter, side by side; returns their exit statuses and
    standard errors."""
    children = [subprocess.Popen([sys.executable, "-c", textwrap.dedent(s)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for s in scripts]
    try:
        return [(child.returncode, err) for child in children for _, err in [child.communicate(timeout=timeout)]]
    finally:
        for child in children:
            child.kill()
            child.wait()


EXIT_CHILD = """
    import logging, sys, threading, time
    import orvane_analytics.post_processing as pp

    mode, log_path = {mode!r}, {log_path!r}
    config = {{"usecase": "headtally", "category": "general"}}
    if mode == "debug file logging":
        logging.basicConfig(filename=log_path, level=logging.DEBUG)
    elif mode == "info logging, customer service":
        logging.basicConfig(level=logging.INFO, stream=open(log_path, "w"))
        config = {{"usecase": "queuedesk", "category": "sales"}}
    else:  # failing calls, no logging configured: each failure logs through the host's last resort
        config = {{"usecase": "nope", "category": "general"}}
    processor = pp.PostProcessor()
    started = threading.Barrier(9)

    def work(k):
        started.wait()
        for n in range(10**9):
            people = [{{"category": "person", "confidence": 0.9, "track_id": t,
                       "bounding_box": [(37 * t + 11 * n) % 600, 100, (37 * t + 11 * n) % 600 + 40, 200]}}
                      for t in range(1, 12)]
            processor.process(people, config, stream_key=str(k % 3))

    for k in range(8):
        threading.Thread(target=work, args=(k,), daemon=True).start()
    started.wait()
    time.sleep(0.05)
"""


@pytest.mark.parametrize("mode", ["debug file logging", "info logging, customer service", "failing calls"])
def test_the_interpreter_exits_cleanly_with_daemon_threads_in_calls(tmp_path, mode):
    runs = run_children([EXIT_CHILD.format(mode=mode, log_path=str(tmp_path / f"run{run}.log")) for run in range(6)])
    for status, err in runs:
        assert status == 0, err[-2000:]
        assert not [line for line in err.splitlines() if "FATAL" in line or "terminate" in line or "Fatal" in line]


# The parent's end of a child script that forks: exits with the child's status, or as hung when the
# child has not ended within `seconds`.
EXIT_WITH_CHILD = """
def exit_with_child(pid, seconds):
    import os, signal, sys, time
    for _ in range(int(seconds * 10)):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            sys.exit(os.waitstatus_to_exitcode(status))
        time.sleep(0.1)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sys.exit("the child hung")
"""


FORK_CHILD = """
    import logging, os, signal, sys, threading, time
    import orvane_analytics.post_processing as pp
    from orvane_analytics.post_processing.usecases import PeopleCountingUseCase

    def people(ids):
        return [{{"category": "person", "confidence": 0.9, "track_id": t,
                 "bounding_box": [60 * t, 100, 60 * t + 40, 200]}} for t in ids]

    class Holding(logging.Handler):
        # Holds the worker inside its call (at its first record of the use case) until the fork is done.
        def __init__(self):
            super().__init__()
            self.holding, self.go = threading.Event(), threading.Event()

        def handle(self, record):
            if (threading.current_thread().name == "worker" and not record.name.endswith(".processor")
                    and not self.holding.is_set()):
                self.holding.set()
                self.go.wait(10)
            return True

    class Tuned(PeopleCountingUseCase):
        # A host subclass with settings of its own.
        def __init__(self):
            super().__init__()
            self._track_merge_time_window = 99.0
            self.category = "retail"
            self.site = "north gate"

    def over(setting):
        # A property of the host's own over the library's.
        base = getattr(PeopleCountingUseCase, setting)
        return property(base.__get__, base.__set__)

    class Overriding(Tuned):
        _track_merge_time_window = over("_track_merge_time_window")

    logging.basicConfig(level=logging.INFO, stream=sys.stderr)  # the host's logging, with its locks
    config = {{"usecase": "headtally", "category": "general"}}
    made = {{"host subclass": Tuned, "property subclass": Overriding}}.get({through!r}, PeopleCountingUseCase)
    processor, uc = pp.PostProcessor(), made()
    record = processor.create_config("headtally", "general")
    for frame in range(3):
        processor.process(people([1, 2, 3]), config, stream_key="a")
        uc.process(people([1, 2, 3]), record)
    held = Holding()
    logging.getLogger("orvane_analytics").addHandler(held)
    logging.getLogger("orvane_analytics").setLevel(logging.DEBUG)

    def work():
        # Through the front end ({through!r}) or on the use case itself: new people, held midway.
        if {through!r} == "front end":
            processor.process(people([4, 5, 6]), config, stream_key="a")
        else:
            uc.process(people([4, 5, 6]), record)

    worker = threading.Thread(target=work, name="worker")
    worker.start()
    assert held.holding.wait(10)
    pid = os.fork()
    if pid == 0:
        held.go.set()
        # In the child: the cut-off stream starts afresh, every call returns.
        result = processor.process(people([7]), config, stream_key="a")
        fresh = uc.process(people([7]), record)
        other = processor.process(people([8]), config, stream_key="b")
        ok = result.is_success() and fresh.is_success() and other.is_success()
        kept = [uc._track_merge_time_window, uc.category, getattr(uc, "site", None)]
        print(ok, uc.get_total_count(), *kept, sep="|", flush=True)
        os._exit(0 if ok else 3)
    held.go.set()
    worker.join()
    exit_with_child(pid, seconds=20)
"""


@pytest.mark.parametrize("through, total, kept", [
    ("front end", "4", ["10.0", "general", "None"]),
    ("use case", "1", ["10.0", "general", "None"]),
    ("host subclass", "1", ["99.0", "retail", "north gate"]),
    ("property subclass", "1", ["99.0", "retail", "north gate"]),
])
def test_a_fork_while_another_thread_is_in_a_call(through, total, kept):
    script = EXIT_WITH_CHILD + textwrap.dedent(FORK_CHILD.format(through=through))
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30)
    assert child.returncode == 0, child.stderr[-2000:]
    ok, total_count, *settings = child.stdout.strip().split("|")
    # The instance the fork cut off in its call starts afresh in the child (only the newcomer), and
    # keeps what the host set on it.
    assert (ok, total_count, settings) == ("True", total, kept)


TRACKER_FORK_CHILD = """
    import logging, os, sys, threading
    from orvane_analytics.post_processing.usecases import LeakDetectionConfig, LeakDetectionUseCase

    leaks = [{"category": "leak", "confidence": 0.9, "bounding_box": [20 + 60 * k, 100, 60 + 60 * k, 200]}
             for k in range(3)]

    class Holding(logging.Handler):
        # Holds the worker inside its call until the fork is done.
        def __init__(self):
            super().__init__()
            self.holding, self.go = threading.Event(), threading.Event()

        def handle(self, record):
            if threading.current_thread().name == "worker" and not self.holding.is_set():
                self.holding.set()
                self.go.wait(10)
            return True

    uc, config = LeakDetectionUseCase(), LeakDetectionConfig()
    uc.process(leaks, config)
    held_tracker = uc.tracker  # the host keeps the use case's tracker
    held = Holding()
    logging.getLogger("orvane_analytics").addHandler(held)
    logging.getLogger("orvane_analytics").setLevel(logging.DEBUG)
    worker = threading.Thread(target=lambda: uc.process(leaks, config), name="worker")
    worker.start()
    assert held.holding.wait(10)
    pid = os.fork()
    if pid == 0:
        # The child makes the cut-off instance again; the tracker the host holds stays usable.
        ok = uc.process(leaks, config).is_success()
        ids = [d["track_id"] for d in held_tracker.update(leaks)]
        held_tracker.reset()
        print(ok, uc.tracker is not held_tracker, len(ids), sep="|", flush=True)
        os._exit(0)
    held.go.set()
    worker.join()
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))
"""


def test_a_tracker_the_host_holds_outlives_a_fork_remaking_its_use_case():
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(TRACKER_FORK_CHILD)],
                           capture_output=True, text=True, timeout=30)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.strip() == "True|True|3"


RESET_CHILD = """
    import os, re, signal, sys, threading, time
    import cv2, numpy as np
    from orvane_analytics.post_processing import PostProcessor, registry
    from orvane_analytics.post_processing.core.config import config_manager

    MEDIA = {"huescan", "video_color_classification", "license_plate_monitor", "stackglow"}
    FRAME_KEYED = {"headtally", "zonebreach", "nearwatch"}
    ZONES = {"entrance": [[0, 0], [400, 0], [400, 300], [0, 300]]}
    GETTERS = ["get_total_counts", "get_total_count", "get_current_frame_count", "get_total_frames_processed",
               "get_frame_info", "get_zone_tracking_info", "get_all_zone_counts", "get_global_unique_person_count",
               "get_total_color_counts", "get_total_category_counts", "get_total_violation_counts"]
    FIELDS = ["current_incident_end_timestamp", "start_timer", "color_det_dict", "category", "tracker",
              "smoothing_tracker"]
    image = np.zeros((300, 500, 3), np.uint8)
    image[:] = (0, 0, 255)
    # A plate's text across the frames: the plate reader reads text before the fork and after it.
    cv2.rectangle(image, (0, 90), (499, 160), (245, 245, 245), -1)
    cv2.putText(image, "AB12 CD34 EF56", (12, 145), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
    png = cv2.imencode(".png", image)[1].tobytes()
    holding, go = {}, threading.Event()

    def subclass(cls):
        # A host use case whose setting is a property over the library's, and whose process, called
        # by the front end in a worker thread, waits there (the instance's lock held) until the fork is done.
        base = cls.category

        def process(self, *args, **kwargs):
            me = threading.current_thread().name
            if me in holding:
                holding[me].set()
                go.wait(20)
            return super(host, self).process(*args, **kwargs)

        def init(self):
            super(host, self).__init__()
            self.category = "kept"
            made.append(self)

        host = type("Host" + cls.__name__, (cls,), {"category": property(base.__get__, base.__set__),
                                                    "process": process, "__init__": init})
        return host

    def label_of(config):
        d = config.to_dict()
        for field in ("violation_categories", "target_weapon_categories", "target_defect_categories",
                      "target_categories"):
            if d.get(field):
                return d[field][0]
        return "person"

    def frame(key, label, n, ids):
        # Three objects walk on. With the caller's ids, the third one's id turns from 3 to 5 on
        # frame 2, and on frames 3 and 4 id 3 is seen again apart from them: two objects of one
        # frame come to one identity, and one is split off. Frames 8 to 10: id 11 stands alone, id
        # 12 takes its place, then both are seen: a split again.
        if n < 8:
            places = [(k + 1 if k < 2 or n < 2 else 5, 20 + 100 * k + 4 * n) for k in range(3)]
            places += [(3, 330)] if 3 <= n < 5 else []
        else:
            places = {8: [(11, 330)], 9: [(12, 330)]}.get(n, [(12, 330), (11, 230)])
        people = [{"category": label, "confidence": 0.9, **({"track_id": t} if ids else {}),
                   "bounding_box": {"xmin": x, "ymin": 40, "xmax": x + 60, "ymax": 200}}
                  for t, x in places]
        return {str(n): people} if key in FRAME_KEYED else people

    def call(case, uc, n, ids):
        key, config, label, _ = case
        info = {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 30}}
        data = frame(key, label, n, ids)
        if key in MEDIA:
            return uc.process(data, config, png, stream_info=info)
        return uc.process(data, config, stream_info=info)

    def shown(value):
        # The text of a value, wall-clock stamps and times blanked.
        text = re.sub(r"\\d{4}-\\d{2}-\\d{2}[-T ]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?( UTC)?", "<now>", repr(value))
        return re.sub(r"'last_update_time': [0-9.e+]+", "'last_update_time': <now>", text)

    def state(uc):
        seen = [(name, shown(getattr(uc, name)())) for name in GETTERS if hasattr(uc, name)]
        for name in FIELDS:
            if hasattr(uc, name):
                v = getattr(uc, name)
                seen.append((name, v if isinstance(v, (str, type(None))) else shown(v) if name == "color_det_dict" else
                             type(v).__name__))
        return seen

    front, made, cases, workers = PostProcessor(), [], [], []
    rows = [(cat, key) for cat, keys in front.list_available_usecases().items() for key in keys]
    for k, (cat, key) in enumerate(rows):
        host = subclass(registry.get_use_case(cat, key))
        registry.register_use_case(cat, key, host)
        config = config_manager.create_config(key, category=cat)
        for field, value in (("enable_smoothing", True), ("enable_tracking", True), ("zone_config", {"zones": ZONES}),
                             ("zones", ZONES)):
            if hasattr(config, field):
                setattr(config, field, value)
        label = label_of(config)

        def through_front_end(n, key=key, cat=cat, label=label):
            front.process(frame(key, label, n, True), {"usecase": key, "category": cat},
                          input_bytes=png if key in MEDIA else None, stream_key="s")

        through_front_end(0)  # the front end makes its instance
        case = (key, config, label, made[-1])
        cases.append(case)
        for n in range(1, 4):  # frames with the caller's ids
            call(case, case[3], n, ids=True)
        holding[f"worker {k}"] = threading.Event()
        workers.append(threading.Thread(target=through_front_end, args=(4,), name=f"worker {k}"))
    for w in workers:
        w.start()
    assert all(e.wait(20) for e in holding.values())
    pid = os.fork()
    if pid == 0:
        holding.clear()
        differ = []
        for case in cases:
            fresh = type(case[3])()
            # New frames without ids (the library's tracker gives them on a new stream), then the
            # caller's ids with a split, named as a new stream names it.
            for n in range(5, 11):
                a, b = call(case, case[3], n, ids=n >= 8), call(case, fresh, n, ids=n >= 8)
                if (a.status, shown(a.data)) != (b.status, shown(b.data)):
                    differ.append((case[0], n, shown(a.data)[:400], shown(b.data)[:400]))
            if state(case[3]) != state(fresh):
                differ.append((case[0], "state", state(case[3]), state(fresh)))
        for d in differ:
            print(*d, sep="\\n  ", file=sys.stderr)
        print("\\n", len(cases), len(differ), flush=True)
        os._exit(0)
    go.set()
    for w in workers:
        w.join()
    exit_with_child(pid, seconds=60)
"""


def test_every_use_case_a_fork_cut_off_equals_a_fresh_one():
    # Each registered use case, a host subclass with a setting of its own, cut off in a call by a
    # fork: in the child its next frames and its state are those of a fresh instance with that setting.
    child = subprocess.run([sys.executable, "-c", EXIT_WITH_CHILD + textwrap.dedent(RESET_CHILD)],
                           capture_output=True, text=True, timeout=240)
    assert child.returncode == 0, child.stderr[-3000:]
    assert child.stdout.split()[-2:] == ["70", "0"], child.stderr[-6000:]


SUBINTERPRETER_CHILD = """
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        import _interpreters as interpreters
    if {main_first!r}:
        import orvane_analytics.post_processing
    sub = interpreters.create()
    try:
        interpreters.run_string(sub, {code!r})
        print("imported")
    except interpreters.RunFailedError as e:
        print(e)
    import orvane_analytics.post_processing as pp
    print(pp.PostProcessor().process([], {{"usecase": "headtally", "category": "general"}}).is_success())
"""

# The extension file loaded by its own path, under its own name, and called.
BY_PATH = """
import importlib.util
found = importlib.util.spec_from_file_location("orvane_analytics.post_processing._native", {path!r})
native = importlib.util.module_from_spec(found)
found.loader.exec_module(native)
native.PostProcessor().process([], {{"usecase": "headtally", "category": "general"}})
"""


@pytest.mark.parametrize("how, main_first", [("package", False), ("package", True), ("by path", True),
                                             ("by path", False)],
                         ids=["first import", "after the main interpreter's", "by path after the main interpreter's",
                              "by path first"])
def test_an_import_in_a_subinterpreter_is_refused_at_once(how, main_first):
    import orvane_analytics.post_processing as pp
    code = "import orvane_analytics.post_processing" if how == "package" else BY_PATH.format(path=pp._native.__file__)
    child = subprocess.run([sys.executable, "-c",
                            textwrap.dedent(SUBINTERPRETER_CHILD.format(main_first=main_first, code=code))],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr[-2000:]
    # The main interpreter goes on using the package.
    assert child.stdout.splitlines() == [
        "<class 'ImportError'>: orvane_analytics.post_processing runs in the main interpreter only and cannot be "
        "imported in a subinterpreter (under mod_wsgi: WSGIApplicationGroup %{GLOBAL})", "True"]
