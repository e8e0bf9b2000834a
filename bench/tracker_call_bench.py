"""AdvancedTracker.update from Python on small frames (0, 1 and 10 detections a frame, each object
moving a little every frame): where the binding's own work (the call, the lock, reading the dicts
and answering) is most of a call. Prints microseconds a call.

Instructions a call, counted by callgrind (the extension is stripped): one size at a time, a run
with the calls and one that makes the same frames without them (--dry), the difference divided by
--calls:

    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      /usr/bin/python3 bench/tracker_call_bench.py --size 10 --calls 2000 [--dry]
"""
import argparse
import sys
import time

from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig

SIZES = (0, 1, 10)
WARM = 100  # frames before the measured calls: the tracks are made and confirmed


def frame(size, f):
    return [{"category": "person", "confidence": 0.9,
             "bounding_box": {"xmin": 60.0 * k + f % 7, "ymin": 100.0, "xmax": 60.0 * k + 40 + f % 7, "ymax": 200.0}}
            for k in range(size)]


def run(size, calls, dry=False):
    """Seconds a call over `calls` warm calls, each frame made just before its call; `dry`: the
    frames made, the calls left out."""
    tracker = AdvancedTracker(TrackerConfig())
    for f in range(WARM):
        tracker.update(frame(size, f))
    spent = 0.0
    for f in range(WARM, WARM + calls):
        detections = frame(size, f)
        start = time.perf_counter()
        if not dry:
            tracker.update(detections)
        spent += time.perf_counter() - start
    return spent / calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, help="one frame size only (for callgrind)")
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--dry", action="store_true", help="with --size: the frames alone, no calls")
    args = parser.parse_args()
    if args.size is not None:
        run(args.size, args.calls, args.dry)
        return 0
    print(f"tracker_call_bench: AdvancedTracker.update, best of 5 runs of {args.calls} warm calls")
    for size in SIZES:
        best = min(run(size, args.calls) for _ in range(5))
        print(f"  {size:3d} detections: {best * 1e6:7.2f} us a call")
    return 0


if __name__ == "__main__":
    sys.exit(main())
