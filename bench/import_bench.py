#!/usr/bin/python3
"""Time to import the package (and so to build its host surface: classes, docs, signatures),
for one or more staged builds, measured in one run as ratios to the first.

    /usr/bin/python3 bench/import_bench.py build/python [OTHER_BUILD/python ...]

Each import runs in a fresh interpreter; the median of the runs is reported.
"""
import os
import statistics
import subprocess
import sys

RUNS = 15
CODE = ("import time; t = time.perf_counter(); import orvane_analytics.post_processing; "
        "print(time.perf_counter() - t)")


def import_seconds(path):
    env = {**os.environ, "PYTHONPATH": path, "PYTHONDONTWRITEBYTECODE": "1"}
    out = subprocess.run([sys.executable, "-c", CODE], env=env, capture_output=True, text=True, check=True)
    return float(out.stdout.strip().splitlines()[-1])


def main():
    paths = sys.argv[1:] or ["build/python"]
    times = {p: [] for p in paths}
    for _ in range(RUNS):  # interleaved, so load on the machine falls on every build alike
        for p in paths:
            times[p].append(import_seconds(p))
    base = statistics.median(times[paths[0]])
    for p in paths:
        m = statistics.median(times[p])
        print(f"{p}: import {m * 1000:.1f} ms (median of {RUNS}), ratio {m / base:.3f}")


if __name__ == "__main__":
    main()
