"""How soon Ctrl-C ends a call on one large frame, for every registered use case.

For each use case, one frame of N detections (10^6 by default; the first argument sets it, further
arguments name use cases to run) goes through PostProcessor.process again and again, with the
signal (SIGALRM, whose handler raises KeyboardInterrupt as the host's SIGINT handler does) sent
a set delay after the input has been read: 0.01 s, then 0.03, 0.1, 0.3, ... up to the time the
uninterrupted call takes (or 60 s). The answer is the time from the signal to the exception at
the caller; the table gives the longest over the delays, the delay it was met at, and the time
the call takes without a signal (measured once, to at most 60 s: "> 60" when longer).

Every figure is measured in the same run; the machine's load is printed with them.
"""
import logging
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import cv2  # noqa: E402
import numpy as np  # noqa: E402

from orvane_analytics.post_processing import PostProcessor  # noqa: E402
from registry_cases import MEDIA, use_cases  # noqa: E402

clock = time.perf_counter
ZONES = {"left": [[0, 0], [960, 0], [960, 1080], [0, 1080]],
         "right": [[960, 0], [1920, 0], [1920, 1080], [960, 1080]]}
LONGEST = 60.0


class Arm(set):
    """Converted last of a call's arguments (it travels in stream_info): starts the timer once the
    input has been read, and notes when the signal is due."""

    def __init__(self, delay):
        super().__init__()
        self.delay, self.due = delay, None

    def __iter__(self):
        if self.delay is not None:
            signal.setitimer(signal.ITIMER_REAL, self.delay)
            self.due = clock() + self.delay
        return iter(())


LIVE = []  # holds True while a call runs: a signal that comes after the call raises nothing


def ctrl_c(signum, frame):
    if LIVE:
        raise KeyboardInterrupt


def frame(label, n, seed=3):
    rng = np.random.default_rng(seed)
    xs, ys = rng.integers(0, 1880, n).tolist(), rng.integers(0, 1040, n).tolist()
    ws, hs = rng.integers(10, 40, n).tolist(), rng.integers(10, 40, n).tolist()
    return [{"category": label, "confidence": 0.9, "track_id": i + 1,
             "bounding_box": {"xmin": x, "ymin": y, "xmax": x + w, "ymax": y + h}}
            for i, (x, y, w, h) in enumerate(zip(xs, ys, ws, hs))]


def image():
    rng = np.random.default_rng(1)
    return cv2.imencode(".jpg", rng.integers(0, 255, (1080, 1920, 3), np.uint8))[1].tobytes()


def call(config, data, bytes_, delay):
    """One call on a new stream: (seconds from the signal to the exception, or None when the call
    ended first; seconds the call took after the input was read)."""
    processor = PostProcessor()
    processor.process(data[:5], config, stream_key="s", input_bytes=bytes_)  # the instance is made
    arm = Arm(delay)
    answered = None
    start = clock()
    try:
        LIVE.append(True)
        processor.process(data, config, stream_key="s", input_bytes=bytes_, stream_info={"arm": arm})
        LIVE.clear()
    except KeyboardInterrupt:  # from the call, or as it returned: either way it came as the call ended
        answered = clock() - arm.due
    finally:
        LIVE.clear()
        signal.setitimer(signal.ITIMER_REAL, 0)
    return answered, clock() - start


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    only = set(sys.argv[2:])
    logging.getLogger("orvane_analytics").setLevel(logging.CRITICAL)
    logging.getLogger("TextPostprocessor").setLevel(logging.CRITICAL)
    signal.signal(signal.SIGALRM, ctrl_c)
    current, data, still = None, None, image()
    print(f"{n} detections in one frame; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'use case':36} {'longest answer':>15} {'at delay':>9} {'whole call':>11}")
    sink = open(os.devnull, "w")
    for key, config, label in sorted(use_cases(ZONES, only=only), key=lambda row: row[2]):
        if label != current:  # one frame held at a time
            current, data = label, None
            data = frame(label, n)
        bytes_ = still if key in MEDIA else None
        stdout, sys.stdout = sys.stdout, sink  # use cases that print per frame
        try:
            # The whole call, stopped by the signal at LONGEST when it runs longer.
            whole_answer, whole = call(config, data, bytes_, LONGEST)
            whole_text = f"> {LONGEST:.0f}" if whole_answer is not None else f"{whole:.2f}"
            worst, worst_at, delay = 0.0, None, 0.01
            while delay < min(whole, LONGEST):
                answered, _ = call(config, data, bytes_, delay)
                if answered is not None and answered >= worst:
                    worst, worst_at = answered, delay
                delay *= 3
        finally:
            sys.stdout = stdout
        at = f"{worst_at:.2f}" if worst_at is not None else "-"
        print(f"{key:36} {worst:14.3f}s {at:>8}s {whole_text:>10}s", flush=True)


if __name__ == "__main__":
    main()
