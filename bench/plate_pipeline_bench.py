"""Plates counted through the whole pipeline on seeded roads (tests/python/plate_roads.py), with
bigger roads than the test: each family's share of cars counted wrongly by the use case and by the
per-track longest-text rule on the same frames, whether a total fell, and a frame's cost through
`process` (measured apart, without the debug lines the per-track rule is read from).

    PYTHONPATH=build/python /usr/bin/python3 bench/plate_pipeline_bench.py [--roads N] [--cars X]
        [--family NAME ...] [--cost-only] [--instructions]
"""
import argparse
import fnmatch
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import plate_roads as roads  # noqa: E402


def cost(name, factors, repeats=3):
    """Per-call time of `process` on a family's first road (its frames with plates), the best of
    `repeats` runs; the same frames' images without their plates; the plates a frame."""
    road = roads.make_road(name, factors, 0)
    busy = sum(1 for f in road.frames if f)
    plates = sum(len(f) for f in road.frames) / max(1, busy)
    best = min(roads.run(road, track_rule=False).seconds for _ in range(repeats))
    bare = min(roads.run(road, track_rule=False, boxes=False).seconds for _ in range(repeats))
    return 1e6 * best / max(1, busy), 1e6 * bare / max(1, busy), plates


def child(mode, cars, frames):
    """A road's first frames through `process` (mode "plates"), their images alone ("image"), or
    only made ("none"): what --instructions counts."""
    factors = roads.replace(roads.families()["traffic"], cars=cars)
    road = roads.make_road("traffic", factors, 0)
    road.frames, road.clock = road.frames[:frames], road.clock[:frames]
    if mode != "none":
        roads.run(road, track_rule=False, boxes=mode == "plates", tail=0)


def instructions(cars=6, frames=60):
    """Instructions (callgrind) a call and a plate: children running the same frames with their
    plates, with their images alone, and not at all."""
    road = roads.make_road("traffic", roads.replace(roads.families()["traffic"], cars=cars), 0)
    calls = len(road.frames[:frames])
    plates = sum(len(f) for f in road.frames[:frames])
    counts = {}
    for mode in ("none", "image", "plates"):
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
                              os.path.abspath(__file__), "--child", mode, str(cars), str(frames)],
                             capture_output=True, text=True, check=True).stderr
        counts[mode] = int(re.search(r"Collected : (\d+)", out).group(1))
    print(f"Instructions (callgrind), {calls} calls with {plates} plates: "
          f"{(counts['plates'] - counts['none']) / calls / 1e3:.0f}k a call, "
          f"{(counts['image'] - counts['none']) / calls / 1e3:.0f}k of them without its plates (the image made, "
          f"encoded and decoded, the frame's report), "
          f"{(counts['plates'] - counts['image']) / plates / 1e3:.0f}k a plate")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        return child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--roads", type=int, default=4, help="roads a family (default 4)")
    ap.add_argument("--cars", type=float, default=2.0, help="cars a road, times each family's own (default 2)")
    ap.add_argument("--family", action="append", help="family name or pattern (repeatable)")
    ap.add_argument("--cost-only", action="store_true", help="only a frame's cost")
    ap.add_argument("--instructions", action="store_true", help="also instructions a call and a plate (valgrind)")
    args = ap.parse_args()
    fams = roads.families()
    names = [n for n in fams if not args.family or any(fnmatch.fnmatch(n, p) for p in args.family)]

    print("A frame's cost through process, us a call: with its plates, its image alone, the plates' "
          "share a plate (best of 3):")
    rows = [(scene, fams[scene]) for scene in ("traffic", "driveby", "queue", "photos")]
    rows.append(("traffic x2", roads.replace(fams["traffic"], double=1.0)))  # every plate boxed twice
    for label, factors in rows:
        us, bare, plates = cost(label.split()[0], factors)
        print(f"  {label:10} {us:8.0f} us  image alone {bare:6.0f} us  {plates:4.1f} plates  "
              f"{(us - bare) / plates:6.0f} us a plate")
    if args.instructions:
        instructions()
    if args.cost_only:
        return

    t0 = time.perf_counter()
    results = []
    for n in names:
        factors = fams[n]
        results.append(roads.score_family(n, factors, roads=args.roads, cars=max(2, round(factors.cars * args.cars))))
    print()
    roads.table(results)
    misses = [r for r in results if roads.missed(r)]
    print(f"\n{len(results)} families, {sum(r.cars for r in results)} cars; {len(misses)} miss a goal; "
          f"median ours {statistics.median(r.share('ours') for r in results):.2f} %, "
          f"per-track rule {statistics.median(r.share('track_rule') for r in results):.2f} %; "
          f"{time.perf_counter() - t0:.0f} s")


if __name__ == "__main__":
    main()
