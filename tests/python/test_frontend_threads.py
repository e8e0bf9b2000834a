"""The front end's instance cache shared by threads while the host logs to a file."""
import logging
import sys
import threading

import pytest

import orvane_analytics.post_processing as pp

LOGGER = "orvane_analytics.post_processing.processor"


@pytest.fixture
def file_log(tmp_path):
    """DEBUG records of the front end to a file, and the interpreter switching threads often (a
    handler's write lets other threads run in the middle of a call)."""
    path = tmp_path / "front_end.log"
    handler = logging.FileHandler(path)
    lg = logging.getLogger(LOGGER)
    level = lg.level
    lg.addHandler(handler)
    lg.setLevel(logging.DEBUG)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield path
    sys.setswitchinterval(interval)
    lg.setLevel(level)
    lg.removeHandler(handler)
    handler.close()


def camera(i):
    return {"usecase": "headtally", "category": "general", "confidence_threshold": 0.5,
            "zone_config": {"zones": {"door": [[i, 0], [i + 100, 0], [i + 100, 50], [i, 50]]}}}


def frame(n):
    return [{"category": "person", "confidence": 0.9, "track_id": t, "bbox": [40 * t, 10, 40 * t + 30, 90]}
            for t in range(1 + n % 4)]


def test_cache_cleared_while_threads_process(file_log):
    p = pp.PostProcessor()
    workers, calls = 6, 60
    failures, done = [], threading.Event()

    def work(w):
        try:
            config = camera(w)  # its own map, and one shared by every thread
            for n in range(calls):
                for given, key in ((config, f"cam{w}"), (camera(0), "shared")):
                    result = p.process(frame(n), given, stream_key=key)
                    if not result.is_success():
                        failures.append(result.error_message)
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    def clear():
        while not done.is_set():
            p.clear_use_case_cache()
            p.get_statistics()

    threads = [threading.Thread(target=work, args=(w,)) for w in range(workers)]
    clearer = threading.Thread(target=clear)
    clearer.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    clearer.join()

    assert failures == []
    stats = p.get_statistics()
    assert stats["total_processed"] == stats["successful"] == workers * calls * 2
    cache = stats["cache_stats"]
    assert cache["cached_instances"] == len(set(cache["cache_keys"])) <= workers + 1
    # Every call and every clearing left its line.
    text = file_log.read_text()
    assert text.count("use case instance for key: ") >= workers * calls * 2
    assert "Cleared use case instance cache" in text

    # The cache still serves: one instance per configuration and stream.
    p.clear_use_case_cache()
    for w in range(workers):
        assert p.process(frame(0), camera(w), stream_key=f"cam{w}").is_success()
        assert p.process(frame(1), camera(w), stream_key=f"cam{w}").is_success()
    assert p.get_cache_stats()["cached_instances"] == workers
