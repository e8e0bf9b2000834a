"""Instructions a frame of use cases on a churning stream, one build against another, under callgrind.

Each use case runs in a process of its own under `valgrind --tool=callgrind`: --warm frames of
growth_bench's churning stream (ten new objects a frame, twenty detections, ~600 lost tracks kept
by the tracker), then --frames measured frames, counted alone (instrumentation is on only around
their calls). Streams with the detector's track ids (ids) and without them (noids: the library's
tracker gives them). The counts are exact and repeat from run to run, unlike wall-clock rows on a
shared machine; each package is a build's python folder, the first the base of the ratios.

    /usr/bin/python3 bench/churn_calls_bench.py --packages old=OLD/build/python,new=build/python \
        [--only k1,k2|all] [--modes ids,noids] [--warm 200] [--frames 420] [--before N] [--jobs 6] [--keep DIR]

The default 420 measured frames cover a whole sweep of the tracks kept (a build that drops old
tracks in bursts pays for one inside them); --warm 5 --frames 10 reads a stream's early frames.
--before N first runs every use case listed before the measured one for N frames on the same
processor, as growth_bench's identities row does. With --keep, the callgrind files stay in DIR
(KEY.MODE.NAME.out) for callgrind_annotate (a build with -g and without stripping names the
functions). --wall R gives wall-clock medians instead, the least of R rounds taken in turns (noisy).
Needs valgrind (with its callgrind.h) and a C compiler.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import ctypes
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Detection family members, and the use cases of their own that count highest against the old build.
DEFAULT_KEYS = ("dripfind,fumefind,theft_detection,fire_smoke_detection,pedestrian_detection,seadebris,"
                "leftbehind,nearwatch,zonebreach,queuedesk,advanced_queuedesk,basic_counting_tracking")
SHIM = r"""
#include <valgrind/callgrind.h>
void measure_start(void) { CALLGRIND_START_INSTRUMENTATION; CALLGRIND_ZERO_STATS; }
void measure_stop(void) { CALLGRIND_DUMP_STATS_AT("measured"); CALLGRIND_STOP_INSTRUMENTATION; }
"""


def build_shim(folder, shim=SHIM):
    """Compiles the callgrind marks `shim` into a library in `folder`; returns its path."""
    src, lib = os.path.join(folder, "measure.c"), os.path.join(folder, "measure.so")
    with open(src, "w") as f:
        f.write(shim)
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", lib, src], check=True)
    return lib


def drive(key, ids, warm, frames, shim, before):
    """One use case in this process: warm frames, then the measured ones between the shim's marks
    (none without a shim); prints the median seconds of a measured call. `before`: frames of every
    use case listed before it, each on a stream of its own, run first on the same processor (as
    growth_bench's identities row runs them)."""
    sys.path.insert(0, HERE)
    import growth_bench as gb
    from orvane_analytics.post_processing import _native

    gb.quiet_library()
    _native.clock.set_fixed(1_741_356_309.0)
    marks = ctypes.CDLL(shim) if shim else None
    run = gb.Runner()

    def stream(key, first, count):
        category = next(c for c, k in run.usecases({key}))
        _, cats, cfg = run.setup(category, key)
        for f in range(first, first + count):
            dets = gb.churn(f, cats)
            if not ids:
                for d in dets:
                    del d["track_id"]
            yield cfg, dets, f

    def call(key, cfg, dets, f):
        spent = run.call(key, cfg, dets, f"{key}-churn", f)
        _native.clock.advance(1.0 / 30)
        return spent

    if before:
        for _, k in run.usecases(None):
            if k == key:
                break
            for cfg, dets, f in stream(k, 0, before):
                call(k, cfg, dets, f)
    for cfg, dets, f in stream(key, 0, warm):
        call(key, cfg, dets, f)
    measured = list(stream(key, warm, frames))  # made before the marks: only the calls count
    if marks:
        marks.measure_start()
    times = [call(key, cfg, dets, f) for cfg, dets, f in measured]
    if marks:
        marks.measure_stop()
    gb.say(statistics.median(times))


def measured_instructions(out):
    for path in glob.glob(out + "*"):
        with open(path) as f:
            text = f.read()
        if "Client Request: measured" in text:
            m = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
            return int(m.group(1)), path
    raise RuntimeError(f"no measured dump in {out}*")


def run_one(pkg, key, mode, args, shim, folder):
    name, path = pkg
    out = os.path.join(folder, f"{key}.{mode}.{name}.out")
    env = dict(os.environ, PYTHONPATH=path, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
    cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}",
           sys.executable, os.path.abspath(__file__), "--drive", key, "--modes", mode,
           "--warm", str(args.warm), "--frames", str(args.frames), "--before", str(args.before), "--shim", shim]
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode:
        raise RuntimeError(f"{key} {mode} {name}: exit {p.returncode}\n{p.stderr[-2000:]}")
    total, dump = measured_instructions(out)
    if args.keep:
        shutil.copy(dump, os.path.join(args.keep, os.path.basename(out)))
    return total / args.frames


def wall_one(pkgs, key, mode, args):
    """Median seconds of a measured call, for each package: the least of --wall rounds, the packages
    taking turns within a round (so that both meet the same load)."""
    best = [float("inf")] * len(pkgs)
    for _ in range(args.wall):
        for i, (_, path) in enumerate(pkgs):
            env = dict(os.environ, PYTHONPATH=path, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
            cmd = [sys.executable, os.path.abspath(__file__), "--drive", key, "--modes", mode, "--warm", str(args.warm),
                   "--frames", str(args.frames), "--before", str(args.before)]
            p = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
            best[i] = min(best[i], float(p.stdout.split()[-1]))
    return best


def all_keys(path):
    code = ("from orvane_analytics.post_processing import PostProcessor\n"
            "print(','.join(k for ks in PostProcessor().list_available_usecases().values() for k in ks))")
    p = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=path),
                       capture_output=True, text=True, check=True)
    return p.stdout.split()[-1].split(",")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--packages", default=f"new={os.path.join(os.path.dirname(HERE), 'build', 'python')}",
                    help="NAME=PYTHONPATH,... (the first is the base of the ratios)")
    ap.add_argument("--only", default=DEFAULT_KEYS, help="use case keys, or all")
    ap.add_argument("--modes", default="ids,noids", help="ids: the detector's track ids; noids: the tracker's")
    ap.add_argument("--warm", type=int, default=200, help="frames before the measured ones")
    ap.add_argument("--frames", type=int, default=420, help="measured frames")
    ap.add_argument("--before", type=int, default=0,
                    help="frames of each use case listed before the measured one, run first on the same processor")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--wall", type=int, default=0,
                    help="wall clock instead: the median call of the least of this many rounds (noisy)")
    ap.add_argument("--keep", default="", help="folder for the callgrind files")
    ap.add_argument("--drive", default="", help=argparse.SUPPRESS)
    ap.add_argument("--shim", default="", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.drive:
        drive(args.drive, args.modes == "ids", args.warm, args.frames, args.shim, args.before)
        return
    pkgs = [tuple(p.split("=", 1)) for p in args.packages.split(",")]
    keys = [k for k in args.only.split(",") if k]
    if keys == ["all"]:
        keys = all_keys(pkgs[0][1])
    modes = [m for m in args.modes.split(",") if m]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        if args.wall:
            jobs = {(k, m): pool.submit(wall_one, pkgs, k, m, args) for k in keys for m in modes}
            results = lambda km: jobs[km].result()
            unit, scale, what = "us", 1e6, "median microseconds a call"
        else:
            shim = build_shim(folder)
            jobs = {(k, m): [pool.submit(run_one, p, k, m, args, shim, folder) for p in pkgs]
                    for k in keys for m in modes}
            results = lambda km: [f.result() for f in jobs[km]]
            unit, scale, what = "", 1, "instructions a frame"
        print(f"{what}, frames {args.warm}-{args.warm + args.frames} of a churning stream "
              f"(ten new ids a frame, 20 detections)")
        print(f"  {'use case':28s} {'ids':6s}" + "".join(f"{n + unit:>14s}" for n, _ in pkgs)
              + "".join(f"{n + '/' + pkgs[0][0]:>12s}" for n, _ in pkgs[1:]))
        for k in keys:
            for m in modes:
                per = [v * scale for v in results((k, m))]
                print(f"  {k:28s} {m:6s}" + "".join(f"{v:14,.{1 if args.wall else 0}f}" for v in per)
                      + "".join(f"{v / per[0]:11.3f}x" for v in per[1:]), flush=True)


if __name__ == "__main__":
    main()
