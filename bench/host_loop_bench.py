"""PostProcessor.process and AdvancedTracker.update as a real host calls them: going round its
cameras, running a detector between calls, and with another tracker called in between.

- cameras: 16 cameras in turn, each with its own configuration dict and stream key, against one
  camera called again and again (per call, both back to back);
- cold: a call after ~5 ms of other work (a 32 MB array read, as a detector leaves the caches)
  against back-to-back calls; and that cold call against a json round trip of the same frame,
  made cold the same way;
- tracker: AdvancedTracker.update and supervision's ByteTrack.update_with_detections, each called
  right after the other on the same frames (both cold).

Every figure is a ratio of two times measured in the same run; the machine's load is printed with
them. Runs against any build on PYTHONPATH; "host" or "tracker" as argument runs one part.
supervision is looked for as tracker_speed_bench looks for it (never a dependency of the
package); without it the tracker row is left out.
"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import synthetic_scenes  # noqa: E402
from boundary_bench import stream  # noqa: E402
from orvane_analytics.post_processing import PostProcessor  # noqa: E402
from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig  # noqa: E402
from tracker_speed_bench import peer_detections, sv  # noqa: E402  (puts the peers on the path)

FRAMES = 64
CAMERAS = 16
DETECTIONS = 20
clock = time.perf_counter


def camera_config(usecase, cam):
    """One camera's configuration dict: the same use case, the camera's own zone."""
    if usecase == "dripfind":
        return {"usecase": "dripfind", "category": "oil_gas", "enable_smoothing": False,
                "confidence_threshold": 0.3 + 0.01 * cam}
    x0 = 10 * cam
    return {"usecase": "headtally", "category": "general", "confidence_threshold": 0.5,
            "zone_config": {"zones": {"entrance": [[x0, 0], [x0 + 640, 0], [x0 + 640, 480], [x0, 480]]}}}


class Detector:
    """Stands in for a detector between calls: reads a 32 MB array (~5 ms), leaving the caches
    full of its own data."""

    def __init__(self):
        self.image = np.random.default_rng(5).random(4 * 1024 * 1024)  # 32 MB of float64

    def run(self):
        return float(self.image.sum())


class Camera:
    def __init__(self, processor, usecase, cam):
        self.processor = processor
        self.config = camera_config(usecase, cam)
        self.key = f"cam{cam}"
        self.frames = stream(DETECTIONS, usecase, seed=100 + cam)
        self.n = 0

    def call(self):
        """One call as a host makes it; returns its seconds (reading result.data included)."""
        self.n += 1
        frame = self.frames[self.n % FRAMES]
        info = {"input_settings": {"start_frame": self.n, "end_frame": self.n, "original_fps": 30}}
        start = clock()
        data = self.processor.process(frame, self.config, stream_key=self.key, stream_info=info).data
        spent = clock() - start
        assert isinstance(data, dict)
        return spent

    def json_call(self):
        frame = self.frames[self.n % FRAMES]
        start = clock()
        json.loads(json.dumps(frame))
        return clock() - start


def median_of_rounds(ways, rounds, calls):
    """Median seconds per call of each way; the ways take turns round by round, so a busy moment of
    the shared machine falls on all of them alike."""
    samples = {name: [] for name in ways}
    for _ in range(rounds):
        for name, way in ways.items():
            samples[name].extend(way(calls))
    return {name: statistics.median(s) for name, s in samples.items()}


def host_rows(usecase):
    processor = PostProcessor()
    cameras = [Camera(processor, usecase, c) for c in range(CAMERAS)]
    detector = Detector()
    for cam in cameras:  # every instance made, every frame seen once
        for _ in range(FRAMES):
            cam.call()
    one = cameras[0]

    def round_robin(calls):
        return [cameras[i % CAMERAS].call() for i in range(calls)]

    def single(calls):
        return [one.call() for _ in range(calls)]

    def cold(calls):
        out = []
        for _ in range(calls):
            detector.run()
            out.append(one.call())
        return out

    def cold_json(calls):
        out = []
        for _ in range(calls):
            detector.run()
            out.append(one.json_call())
        return out

    t = median_of_rounds({"cameras": round_robin, "one camera": single, "cold": cold, "cold json": cold_json},
                         rounds=7, calls=160)
    stats = processor.get_cache_stats()
    assert stats["cached_instances"] == CAMERAS, stats["cached_instances"]
    return t


def tracker_row():
    """Per-frame seconds of each tracker over whole streams, each run on new trackers, the two called
    in turn on every frame; best of the runs (a busy moment of the shared machine only adds time)."""
    rows = []
    for scene in synthetic_scenes.standard_scenes(frames=150):
        ours_runs, peer_runs = [], []
        for _ in range(5):
            ours, peer = AdvancedTracker(TrackerConfig()).update, sv.ByteTrack().update_with_detections
            t_ours = t_peer = 0.0
            for i, frame in enumerate(scene.frames):
                mine, theirs = scene.as_dicts(i), peer_detections(frame)
                start = clock()
                ours(mine)
                middle = clock()
                peer(theirs)
                t_ours += middle - start
                t_peer += clock() - middle
            ours_runs.append(t_ours / len(scene.frames))
            peer_runs.append(t_peer / len(scene.frames))
        rows.append((scene.name, min(ours_runs), min(peer_runs)))
    return rows


def load():
    one, five, _ = os.getloadavg()
    return f"load {one:.2f} (1 min) {five:.2f} (5 min) on {os.cpu_count()} cpus"


def main(parts):
    print(f"host_loop_bench: {DETECTIONS} detections per frame, medians, ratios measured in one run; {load()}")
    if "host" in parts:
        host_part()
    if "tracker" in parts:
        tracker_part()
    print(f"  {load()}")
    return 0


def host_part():
    worst = {"cameras": 0.0, "cold": 0.0, "cold json": 0.0}
    for usecase in ("headtally", "dripfind"):
        t = host_rows(usecase)
        r_cam = t["cameras"] / t["one camera"]
        r_cold = t["cold"] / t["one camera"]
        r_json = t["cold"] / t["cold json"]
        worst = {"cameras": max(worst["cameras"], r_cam), "cold": max(worst["cold"], r_cold),
                 "cold json": max(worst["cold json"], r_json)}
        print(f"  {usecase:9s}: {CAMERAS} cameras in turn {r_cam:4.2f}x one camera"
              f" | after a detector {r_cold:5.2f}x back to back | that {r_json:4.2f}x a cold json round trip"
              f" | one camera {t['one camera'] * 1e6:.1f} us, cold {t['cold'] * 1e6:.1f} us,"
              f" cold json {t['cold json'] * 1e6:.1f} us")
    print(f"  worst: cameras {worst['cameras']:.2f}x (goal <= 1.3) | cold {worst['cold']:.2f}x (goal <= 3)"
          f" | cold vs cold json {worst['cold json']:.2f}x (goal <= 0.8)")


def tracker_part():
    if sv is None:
        print("  supervision not found (see tracker_speed_bench): ByteTrack left out")
    else:
        slowest = None
        for name, ours, peer in tracker_row():
            ratio = peer / ours
            slowest = ratio if slowest is None else min(slowest, ratio)
            print(f"  {name:>10s}: AdvancedTracker {ours * 1e6:8.1f} us | ByteTrack {peer * 1e6:9.1f} us"
                  f" | ours {ratio:5.1f}x faster, each called right after the other")
        print(f"  slowest tracker advantage {slowest:.1f}x (goal >= 50)")


if __name__ == "__main__":
    # Parts to run: host (cameras, cold calls), tracker; both by default.
    sys.exit(main(sys.argv[1:] or ["host", "tracker"]))
