"""Heap kept per identity on a long stream, through the host's PostProcessor.process.

Four new people a second, each in view for five seconds (30 fps, the stream's own clock), every
fifth one changing its track id halfway. After a minute of stream, ten minutes more are run; the
figure is the growth of the C heap in use (glibc's mallinfo2) over those minutes divided by the
identities they brought (the "nearwatch pairs" row: every other person walks right behind the one
before, a proximity pair each). The same scenario as bench/stream_age_bench.cpp's BM_BytesPerIdentity,
for comparing two builds of the package:

    PYTHONPATH=build/python /usr/bin/python3 bench/stream_memory_bench.py [--only headtally,dripfind] [--minutes 10]
"""
import argparse
import logging
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from heap import heap_in_use  # noqa: E402
from orvane_analytics.post_processing import PostProcessor  # noqa: E402

FPS = 30
ARRIVAL = 7.5  # frames between two people
LIFE = 150     # frames in view
LANES = 24


def people(frame, category, ids, pairs=False):
    """The people in view; with `pairs`, every other one walks right behind the one before (the
    two close enough to be a proximity pair)."""
    out = []
    last = math.floor(frame / ARRIVAL)
    for k in range(max(0, last - LIFE // 7 - 2), last + 1):
        age = frame - math.ceil(k * ARRIVAL)
        if pairs and k % 2:
            age = frame - math.ceil((k - 1) * ARRIVAL)
        if age < 0 or age >= LIFE:
            continue
        x, y = 20 + 8 * age, 10 + (k % LANES) * 44
        if pairs and k % 2:
            x, y = x - 25, 10 + ((k - 1) % LANES) * 44
        d = {"category": category, "confidence": 0.9,
             "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 30, "ymax": y + 40}}
        if ids:
            d["track_id"] = k + 1000000 if k % 5 == 0 and age >= LIFE // 2 else k + 1
        out.append(d)
    return out


ZONES = {"left": [[0, 0], [600, 0], [600, 1080], [0, 1080]], "right": [[500, 0], [1300, 0], [1300, 1080], [500, 1080]]}
ROWS = [
    ("headtally", "general", "person", {"enable_tracking": True}),
    ("zonebreach", "security", "person", {"enable_tracking": True, "zone_config": {"zones": ZONES}}),
    ("nearwatch", "security", "person", {"enable_tracking": True, "zone_config": {"zones": ZONES}}),
    ("nearwatch pairs", "security", "person", {"enable_tracking": True, "zone_config": {"zones": ZONES}}),
    ("dripfind", "oil_gas", "leak", {}),
    ("gearcheck_detection", "ppe", "NO-Hardhat", {}),
]


def measure(pp, config, frame_of, minutes, input_bytes=None):
    """Heap kept per identity over `minutes` of stream after its first minute, and the identities
    those minutes brought; frame_of(n) gives frame n's detections."""
    frame = 0

    def go(frames):
        nonlocal frame
        for _ in range(frames):
            info = {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": FPS}}
            r = pp.process(frame_of(frame), config, stream_key="cam", stream_info=info, input_bytes=input_bytes)
            if not r.is_success():
                raise RuntimeError(f"{config['usecase']}: {r.error_message}")
            frame += 1

    go(60 * FPS)
    before, first = heap_in_use(), frame / ARRIVAL
    go(minutes * 60 * FPS)
    identities = frame / ARRIVAL - first
    return (heap_in_use() - before) / identities, identities


def run(row, category, detected, extra, ids, minutes):
    key, pairs = row.split()[0], row.endswith(" pairs")
    config = {"usecase": key, "category": category, **extra}
    return measure(PostProcessor(), config, lambda frame: people(frame, detected, ids, pairs), minutes)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default="")
    ap.add_argument("--minutes", type=int, default=10)
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    logging.disable(logging.CRITICAL)
    print(f"heap kept per identity after {args.minutes} minutes of 4 new people a second")
    for key, category, detected, extra in ROWS:
        if only and key.split()[0] not in only:
            continue
        for ids in (True, False):
            per, n = run(key, category, detected, extra, ids, args.minutes)
            print(f"  {key:22s} {'caller ids ' if ids else 'tracker ids'} {per:9.1f} bytes per identity ({n:.0f} identities)")


if __name__ == "__main__":
    main()
