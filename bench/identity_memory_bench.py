"""Heap kept per identity on a long stream by PPE compliance, flare analysis and colour detection,
through the host's PostProcessor.process.

The scenario of bench/stream_memory_bench.py (four new objects a second, each in view five
seconds at 30 fps on the stream's own clock, every fifth one changing its track id halfway), with
a still image handed in for the use cases that read pixels. After a minute of stream, the set
minutes more are run; the figure is the growth of the C heap in use over those minutes divided by
the identities they brought:

    PYTHONPATH=build/python /usr/bin/python3 bench/identity_memory_bench.py [--only stackglow] [--minutes 5] [--ids none]
"""
import argparse
import contextlib
import logging
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cv2  # noqa: E402
import numpy as np  # noqa: E402

from orvane_analytics.post_processing import PostProcessor  # noqa: E402
from stream_memory_bench import LANES, measure, people  # noqa: E402

ROWS = [
    ("gearcheck_detection", "ppe", "NO-Hardhat", False),
    ("stackglow", "flare_detection", "BadFlare", True),
    ("huescan", "visual_appearance", "car", True),
]


def still():
    """A 1280 x 1088 image whose lanes have colours of their own."""
    img = np.zeros((1088, 1280, 3), np.uint8)
    for lane in range(LANES):
        img[lane * 44:(lane + 1) * 44] = ((lane * 53) % 256, (lane * 97) % 256, 255 - (lane * 31) % 256)
    return cv2.imencode(".jpg", img)[1].tobytes()


def run(key, category, detected, media, ids, minutes):
    config = {"usecase": key, "category": category}
    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink):  # use cases that print per frame
        return measure(PostProcessor(), config, lambda frame: people(frame, detected, ids), minutes,
                       still() if media else None)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default="")
    ap.add_argument("--minutes", type=int, default=5)
    ap.add_argument("--ids", choices=("both", "caller", "none"), default="both",
                    help="track ids given by the caller, by the library's tracker, or both rows")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    logging.disable(logging.CRITICAL)
    print(f"heap kept per identity after {args.minutes} minutes of 4 new objects a second")
    for key, category, detected, media in ROWS:
        if only and key not in only:
            continue
        for ids in {"both": (True, False), "caller": (True,), "none": (False,)}[args.ids]:
            per, n = run(key, category, detected, media, ids, args.minutes)
            print(f"  {key:22s} {'caller ids ' if ids else 'no ids     '} {per:9.1f} bytes per identity ({n:.0f} identities)",
                  flush=True)


if __name__ == "__main__":
    main()
