"""Instructions of reading the host's detection maps in, and of warm calls at 100 detections, one
build against another, under callgrind.

Rows:
  intake  one call that reads a frame of 100 detection maps (each with its box map) in and answers
          a word (utils.match_results_structure), less the same call on an empty list: the intake
          of the maps and the release of their value, nothing else.
  KEY     a warm PostProcessor.process call of use case KEY on a frame of 100 detections (the same
          100 tracked objects every frame, moving a little), after --warm frames.

Each row of each build runs in a process of its own under `valgrind --tool=callgrind`, counting
only the measured calls (instrumentation is on only around them; their frames are made before).
The counts are exact and repeat from run to run; each package is a build's python folder, the first
the base of the ratios.

    /usr/bin/python3 bench/intake_calls_bench.py --packages old=OLD/build/python,new=build/python \
        [--only intake,k1,k2] [--warm 20] [--calls 40] [--jobs 6]

Needs valgrind (with its callgrind.h) and a C compiler.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import ctypes
import glob
import os
import re
import subprocess
import sys
import tempfile

from churn_calls_bench import build_shim

HERE = os.path.dirname(os.path.abspath(__file__))
# Basic counting, segmentation members (the common pipeline, and one with masks), customer services.
DEFAULT_ROWS = "intake,basic_counting_tracking,car_part_segmentation,roadpit,queuedesk,advanced_queuedesk"
DETECTIONS = 100
SHIM = r"""
#include <valgrind/callgrind.h>
void measure_start(void) { CALLGRIND_START_INSTRUMENTATION; CALLGRIND_ZERO_STATS; }
void measure_stop(const char* name) { CALLGRIND_DUMP_STATS_AT(name); CALLGRIND_STOP_INSTRUMENTATION; }
"""


def measured(marks, name, calls):
    """Runs each of `calls` between the shim's marks, the dump named `name`."""
    marks.measure_start()
    for c in calls:
        c()
    marks.measure_stop(name.encode())


def drive_intake(marks, calls):
    sys.path.insert(0, HERE)
    import growth_bench as gb
    from orvane_analytics.post_processing.utils import match_results_structure

    frames = [gb.crowd(DETECTIONS, ["person", "car"], jitter=f % 5) for f in range(calls)]
    for d in frames[:5]:
        match_results_structure(d)
    measured(marks, "full", [lambda d=d: match_results_structure(d) for d in frames])
    measured(marks, "empty", [lambda: match_results_structure([]) for _ in frames])


def drive_usecase(key, marks, warm, calls):
    sys.path.insert(0, HERE)
    import growth_bench as gb
    from orvane_analytics.post_processing import _native

    gb.quiet_library()
    _native.clock.set_fixed(1_741_356_309.0)
    run = gb.Runner()
    category = next(c for c, k in run.usecases({key}))
    _, cats, cfg = run.setup(category, key)
    frames = [gb.crowd(DETECTIONS, cats, jitter=f % 5) for f in range(warm + calls)]

    def call(f):
        run.call(key, cfg, frames[f], f"{key}-intake", f)
        _native.clock.advance(1.0 / 30)

    for f in range(warm):
        call(f)
    measured(marks, "full", [lambda f=f: call(f) for f in range(warm, warm + calls)])


def dumps(out):
    """Instructions of each named dump in the callgrind files out*."""
    found = {}
    for path in glob.glob(out + "*"):
        with open(path) as f:
            text = f.read()
        m = re.search(r"^desc: Trigger: Client Request: (\S+)", text, re.M)
        if m:
            found[m.group(1)] = int(re.search(r"^(?:summary|totals): (\d+)", text, re.M).group(1))
    return found


def run_one(pkg, row, args, shim, folder):
    name, path = pkg
    out = os.path.join(folder, f"{row}.{name}.out")
    env = dict(os.environ, PYTHONPATH=path, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
    cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}",
           sys.executable, os.path.abspath(__file__), "--drive", row, "--warm", str(args.warm),
           "--calls", str(args.calls), "--shim", shim]
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode:
        raise RuntimeError(f"{row} {name}: exit {p.returncode}\n{p.stderr[-2000:]}")
    d = dumps(out)
    if "full" not in d:
        raise RuntimeError(f"{row} {name}: no measured dump in {out}*")
    return (d["full"] - d.get("empty", 0)) / args.calls


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--packages", default=f"new={os.path.join(os.path.dirname(HERE), 'build', 'python')}",
                    help="NAME=PYTHONPATH,... (the first is the base of the ratios)")
    ap.add_argument("--only", default=DEFAULT_ROWS, help="intake and use case keys")
    ap.add_argument("--warm", type=int, default=20, help="frames before the measured ones")
    ap.add_argument("--calls", type=int, default=40, help="measured calls")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--drive", default="", help=argparse.SUPPRESS)
    ap.add_argument("--shim", default="", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.drive:
        marks = ctypes.CDLL(args.shim)
        marks.measure_stop.argtypes = [ctypes.c_char_p]
        if args.drive == "intake":
            drive_intake(marks, args.calls)
        else:
            drive_usecase(args.drive, marks, args.warm, args.calls)
        return
    pkgs = [tuple(p.split("=", 1)) for p in args.packages.split(",")]
    rows = [r for r in args.only.split(",") if r]
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        shim = build_shim(folder, SHIM)
        jobs = {r: [pool.submit(run_one, p, r, args, shim, folder) for p in pkgs] for r in rows}
        print(f"instructions a call, {DETECTIONS} detections: the intake alone, and warm process calls "
              f"(frames {args.warm}-{args.warm + args.calls})")
        names = [n for n, _ in pkgs]
        widths = [max(14, len(n) + 2) for n in names]
        ratios = [f"{n}/{names[0]}" for n in names[1:]]
        rwidths = [max(12, len(r) + 2) for r in ratios]
        print(f"  {'row':28s}" + "".join(f"{n:>{w}s}" for n, w in zip(names, widths))
              + "".join(f"{r:>{w}s}" for r, w in zip(ratios, rwidths)))
        for r in rows:
            per = [f.result() for f in jobs[r]]
            print(f"  {r:28s}" + "".join(f"{v:{w},.0f}" for v, w in zip(per, widths))
                  + "".join(f"{v / per[0]:{w - 1}.3f}x" for v, w in zip(per[1:], rwidths)), flush=True)


if __name__ == "__main__":
    main()
