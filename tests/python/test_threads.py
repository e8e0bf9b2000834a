"""Threads and interrupts as a real host brings them: calls from many threads while the host logs to
a file, and Ctrl-C during a call."""
import logging
import os
import signal
import sys
import threading

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import IntrusionConfig
from orvane_analytics.post_processing.usecases import IntrusionUseCase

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
        self.pressed = False

    def emit(self, record):
        if not self.pressed and not record.name.endswith(".processor"):
            self.pressed = True
            raise KeyboardInterrupt


@pytest.mark.parametrize("config", [
    {"usecase": "queuedesk", "category": "sales"},
    {"usecase": "headtally", "category": "general"},
    {"usecase": "dripfind", "category": "oil_gas"},
    {"usecase": "zonebreach", "category": "security"},
], ids=lambda c: c["usecase"])
def test_an_interrupt_in_a_log_call_reaches_the_caller(config):
    processor = pp.PostProcessor()
    log = logging.getLogger("orvane_analytics")
    handler, level = Interrupting(), log.level
    log.addHandler(handler)
    log.setLevel(logging.DEBUG)
    try:
        with pytest.raises(KeyboardInterrupt):
            processor.process(people(0), config, stream_key="a")
    finally:
        log.setLevel(level)
        log.removeHandler(handler)
    # Not an error result: the call did not end; the front end goes on.
    assert processor.get_statistics()["total_processed"] == 0
    assert processor.process(people(1), config, stream_key="a").is_success()


def ctrl_c(signum, frame):
    raise KeyboardInterrupt  # as the host's own handler of SIGINT does


def test_ctrl_c_ends_a_long_call():
    """Customer service on a long input with no log record on the way: the call itself sees the
    interrupt (had it ended first, the front end would have counted it). The signal comes from the
    system's timer: a thread of the host could not run while the call holds the interpreter."""
    n = 10**5 if ASAN else 10**6
    detections = [{"category": "person", "confidence": 0.9, "track_id": i,
                   "bounding_box": {"xmin": i % 500, "ymin": 10, "xmax": i % 500 + 40, "ymax": 90}}
                  for i in range(n)]
    processor, config = pp.PostProcessor(), {"usecase": "queuedesk", "category": "sales"}
    log = logging.getLogger("orvane_analytics")
    level = log.level
    log.setLevel(logging.ERROR)
    previous = signal.signal(signal.SIGALRM, ctrl_c)
    try:
        # The loggers' answers at this level are known before: no host code runs in the long call.
        assert processor.process(detections[:10], config, stream_key="a").is_success()
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            processor.process(detections, config, stream_key="a")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        log.setLevel(level)
    assert processor.get_statistics()["total_processed"] == 1
