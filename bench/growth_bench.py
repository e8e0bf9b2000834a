"""How per-call time grows with the size of what a call meets, as ratios measured in one run.

Rows (pick with --rows, comma separated; all by default):
  detections  every registered use case, a first frame of 16,000 detections vs 4,000 (each with a
              new track id, on a fresh stream); linear is 4x. A use case too slow for the --budget
              (seconds) at 4,000 or 16,000 shows its exponent from the sizes it ran.
  dripfind    dripfind's per-detection cost in one frame of 4,000 new ids vs 1,000 (flat is 1x).
  identities  every registered use case, per-frame time of 20-detection frames (ten new objects a
              frame) once a stream has seen ~5,000 identities vs ~100 (flat is 1x).
  lines       utils detect_line_crossings, per call on a frame of 10 tracks, with the caller's
              history holding 1,000 identities vs 10 (flat is 1x).

    PYTHONPATH=build/python /usr/bin/python3 bench/growth_bench.py [--rows ...] [--only k1,k2]
"""
from __future__ import annotations

import argparse
import io
import logging
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dump_results import MEDIA_KEYS, categories_of, config_of, image_bytes  # noqa: E402
from orvane_analytics.post_processing import PostProcessor, _native  # noqa: E402
from orvane_analytics.post_processing.utils import detect_line_crossings  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
OUT = sys.stdout


def say(*args):
    print(*args, file=OUT, flush=True)


def crowd(n, cats, first_id=1, jitter=0.0):
    """n detections with new track ids on a grid over the view, no two boxes overlapping."""
    cols = max(1, math.ceil(math.sqrt(n * WIDTH / HEIGHT)))
    rows = math.ceil(n / cols)
    cw, ch = WIDTH / cols, HEIGHT / rows
    out = []
    for i in range(n):
        x, y = (i % cols) * cw + jitter, (i // cols) * ch
        out.append({"category": cats[i % len(cats)], "confidence": 0.5 + (i % 50) / 100.0, "track_id": first_id + i,
                    "bounding_box": {"xmin": round(x, 2), "ymin": round(y, 2), "xmax": round(x + 0.8 * cw, 2),
                                     "ymax": round(y + 0.8 * ch, 2)}})
    return out


def churn(frame, cats):
    """20 detections: ten objects born this frame and ten born the frame before, each living two
    frames on its own spot of a 64 x 36 grid (spots come back after ~230 frames), so the tracker
    opens ten identities a frame."""
    out = []
    for k in range(10 * (frame - 1), 10 * (frame + 1)):
        if k < 0:
            continue
        spot = (k * 7919) % 2304
        x, y = (spot % 64) * 30.0, (spot // 64) * 30.0
        out.append({"category": cats[k % len(cats)], "confidence": 0.9, "track_id": k + 1,
                    "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 24.0, "ymax": y + 24.0}})
    return out


def info(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 30,
                               "stream_info": {"stream_time": "2025-03-07-14:05:09.000000 UTC"}}}


class Runner:
    def __init__(self):
        self.pp = PostProcessor()
        self.templates = {}
        self.media = image_bytes()
        self.streams = 0

    def usecases(self, only):
        for category, keys in self.pp.list_available_usecases().items():
            for key in keys:
                if not only or key in only:
                    yield category, key

    def setup(self, category, key):
        if key not in self.templates:
            t = self.pp.get_config_template(key)
            self.templates[key] = (t, categories_of(t), config_of(key, category, t, True))
        return self.templates[key]

    def call(self, key, cfg, dets, stream, frame=0):
        kwargs = {"input_bytes": self.media} if key in MEDIA_KEYS and self.media else {}
        start = time.perf_counter()
        r = self.pp.process(dets, cfg, stream_key=stream, stream_info=info(frame), **kwargs)
        spent = time.perf_counter() - start
        if not r.is_success():
            raise RuntimeError(f"{key}: {r.error_type}: {r.error_message}")
        return spent

    def one_frame(self, category, key, n, cats=None):
        """Seconds of the first call of a new stream, with n new detections (the tracker takes them all)."""
        _, default_cats, cfg = self.setup(category, key)
        cats = cats or default_cats
        self.streams += 1
        stream = f"{key}-{self.streams}"
        return self.call(key, cfg, crowd(n, cats), stream, 0)


def row_detections(run, only, budget):
    say("detections per frame: a first frame of 16,000 vs 4,000 new detections (linear = 4x, goal <= 5x)")
    worst, over = [], 0

    def skipped(key, t1, label, t, times, rest):
        # Too slow for the next size within the budget: the exponent from the sizes run.
        say(f"  {key:36s} 1k {t1:8.3f}s  {label} {t:8.3f}s  {rest} skipped"
            f"{' ' * (12 - len(rest))}exponent(1k->{label}) {math.log(t / t1, times):4.2f}")
        worst.append((99.0, key))

    for category, key in run.usecases(only):
        t1 = run.one_frame(category, key, 1000)
        if t1 > budget / 16:
            skipped(key, t1, "2k", run.one_frame(category, key, 2000), 2, "4k/16k")
            over += 1
            continue
        t4 = run.one_frame(category, key, 4000)
        if t4 < budget / 8:
            t4 = min(t4, run.one_frame(category, key, 4000))
        if t4 > budget:
            skipped(key, t1, "4k", t4, 4, "16k")
            over += 1
            continue
        t16 = run.one_frame(category, key, 16000)
        if t16 < budget / 2:
            t16 = min(t16, run.one_frame(category, key, 16000))
        ratio = t16 / t4
        over += ratio > 5
        worst.append((ratio, key))
        say(f"  {key:36s} 1k {t1:8.3f}s  4k {t4:8.3f}s  16k {t16:8.3f}s  16k/4k {ratio:6.2f}x"
              f"  exponent {math.log(ratio, 4):4.2f}")
    worst.sort(reverse=True)
    say(f"  over 5x (or skipped): {over} of {len(worst)}; worst: "
          + ", ".join(f"{k} {r:.1f}x" for r, k in worst[:5]))


def row_dripfind(run, budget):
    say("dripfind per-detection cost, a first frame of 4,000 new ids vs 1,000 (goal <= 1.5x)")
    per = {}
    for n in (1000, 4000):
        best = float("inf")
        for _ in range(3 if n == 1000 else 2):
            best = min(best, run.one_frame("oil_gas", "dripfind", n, ["leak"]))
            if best > budget:
                break
        per[n] = best / n
        say(f"  {n:5d} ids: {best:8.3f}s  {per[n] * 1e6:8.2f} us per detection")
    say(f"  ratio 4,000 vs 1,000: {per[4000] / per[1000]:.2f}x")


def row_identities(run, only, frames):
    say(f"identities per stream: per-frame time at ~{frames * 10:,} identities seen vs ~100 (flat = 1x)")
    worst = []
    for category, key in run.usecases(only):
        _, cats, cfg = run.setup(category, key)
        run.streams += 1
        stream = f"{key}-{run.streams}"
        early = late = 0.0
        for f in range(frames):
            t = run.call(key, cfg, churn(f, cats), stream, f)
            _native.clock.advance(1.0 / 30)
            if 5 <= f < 15:
                early += t
            elif f >= frames - 10:
                late += t
        ratio = late / early
        worst.append((ratio, key))
        say(f"  {key:36s} early {early / 10 * 1e3:8.3f} ms  late {late / 10 * 1e3:8.3f} ms  {ratio:6.2f}x")
    worst.sort(reverse=True)
    say("  worst: " + ", ".join(f"{k} {r:.1f}x" for r, k in worst[:5]))


def row_lines(rounds):
    say("line crossing per call, caller's history of 1,000 identities vs 10 (goal <= 2x)")
    line = [[960, 0], [960, 1080]]
    frame = {"7": [{"track_id": i, "category": "person",
                    "bounding_box": {"xmin": 940 + i, "ymin": 100 * i, "xmax": 990 + i, "ymax": 100 * i + 80}}
                   for i in range(10)]}

    def history(n):
        return {i: [(900.0 + (i % 10), 100.0 * (i % 10) + 40.0)] * 5 for i in range(n)}

    times = {}
    for n in (10, 1000):
        times[n] = float("inf")
    for _ in range(rounds):
        for n in (10, 1000):
            h = history(n)
            start = time.perf_counter()
            for _ in range(50):
                detect_line_crossings(frame, line, h)
            times[n] = min(times[n], (time.perf_counter() - start) / 50)
    for n in (10, 1000):
        say(f"  {n:5d} identities: {times[n] * 1e6:9.1f} us per call")
    say(f"  ratio 1,000 vs 10: {times[1000] / times[10]:.2f}x")


def quiet_library():
    """The library's own prints (alert lines) go to fd 1: send them away, keep Python's print."""
    sys.stdout.flush()
    kept = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
    global OUT
    OUT = io.TextIOWrapper(os.fdopen(kept, "wb", buffering=0), write_through=True)
    sys.stdout = open(os.devnull, "w")
    # Alert lines the library writes to fd 2 too; Python's own errors still reach the terminal.
    err = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    os.close(null)
    sys.stderr = io.TextIOWrapper(os.fdopen(err, "wb", buffering=0), write_through=True)


def main():
    quiet_library()
    logging.getLogger().addHandler(logging.NullHandler())  # no last-resort printing of warnings
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", default="dripfind,lines,detections,identities")
    ap.add_argument("--only", default="")
    ap.add_argument("--budget", type=float, default=5.0, help="seconds at 4,000 above which 16,000 is not run")
    ap.add_argument("--frames", type=int, default=500, help="frames of the identities row")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    say(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}; "
          f"package: {os.path.dirname(_native.__file__)}")
    _native.clock.set_fixed(1_741_356_309.0)
    run = Runner()
    for row in args.rows.split(","):
        if row == "detections":
            row_detections(run, only, args.budget)
        elif row == "dripfind":
            row_dripfind(run, args.budget)
        elif row == "identities":
            row_identities(run, only, args.frames)
        elif row == "lines":
            row_lines(5)
        else:
            raise SystemExit(f"unknown row {row!r}")
        sys.stdout.flush()
    say(f"load after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
