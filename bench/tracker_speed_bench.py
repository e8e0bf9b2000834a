"""AdvancedTracker.update from Python next to supervision's ByteTrack.update_with_detections, on the
same synthetic streams of 10, 50 and 200 people and on a churning stream (ten objects appear a frame
and each is gone two frames later, so some 600 lost tracks are kept), in one run; and beside it the same call on dicts
converted whole into the core's values (a list subclass goes that way; exact lists of plain dicts
are read in place), and a frame's conversion into the core and back alone.

supervision is looked for on PYTHONPATH and in the peers directory: $ORVANE_PEERS, or else the first
shared/peers beside the repository or beside one of its parents (a worktree's too). It is never a
dependency of the package; without it only our own figures are printed.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def find_peers():
    """The peers directory: $ORVANE_PEERS, or the nearest shared/peers above the repository."""
    if os.environ.get("ORVANE_PEERS"):
        return os.path.abspath(os.environ["ORVANE_PEERS"])
    d = os.path.dirname(HERE)
    while True:
        parent = os.path.dirname(d)
        candidate = os.path.join(parent, "shared", "peers")
        if os.path.isdir(candidate) or parent == d:
            return candidate
        d = parent


PEERS = find_peers()
if os.path.isdir(PEERS):
    sys.path.append(PEERS)

import numpy as np  # noqa: E402

import synthetic_scenes  # noqa: E402
from orvane_analytics.post_processing import _native  # noqa: E402
from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig  # noqa: E402

try:
    import supervision as sv
except ImportError:
    sv = None

FRAMES = 150


class Converted(list):
    """A list subclass: the tracker converts its dicts whole instead of reading them in place."""


def churn_scene(frames):
    """20 detections a frame: ten objects appear and ten seen the frame before, each living two frames
    on its own spot of a 64 x 36 grid."""
    out = []
    for f in range(frames):
        frame = synthetic_scenes.Frame()
        for k in range(max(0, 10 * (f - 1)), 10 * (f + 1)):
            spot = (k * 7919) % 2304
            x, y = (spot % 64) * 30.0, (spot // 64) * 30.0
            frame.detections.append(synthetic_scenes.Detection((x, y, x + 24.0, y + 24.0), 0.9, k))
        out.append(frame)
    return synthetic_scenes.Scene("churn", 20, out)


def peer_detections(frame):
    """A scene frame as ByteTrack takes it."""
    boxes = [d.box for d in frame.detections]
    if not boxes:
        return sv.Detections.empty()
    return sv.Detections(xyxy=np.asarray(boxes, dtype=np.float32),
                         confidence=np.asarray([d.confidence for d in frame.detections], dtype=np.float32),
                         class_id=np.zeros(len(boxes), dtype=int))


def stream_time(update, frames):
    """Seconds per frame spent in update calls. Each frame's input is made just before its call, as
    a detector hands it over (fresh in the cache), and that making is not timed."""
    spent = 0.0
    for make in frames:
        frame = make()
        start = time.perf_counter()
        update(frame)
        spent += time.perf_counter() - start
    return spent / len(frames)


def best(contenders, rounds):
    """Best per-frame time of each contender over whole runs of its stream, each run on a new
    tracker; the contenders take turns, so a busy moment of the shared machine falls on all alike."""
    times = {name: float("inf") for name in contenders}
    for _ in range(rounds):
        for name, (make_update, frames, runs) in contenders.items():
            for _ in range(runs):
                times[name] = min(times[name], stream_time(make_update(), frames))
    return times


def main():
    print(f"tracker_speed_bench: per frame over {FRAMES} frames, best of several runs, same run for both")
    if sv is None:
        where = PEERS if os.path.isdir(PEERS) else f"{PEERS}, which does not exist"
        print(f"  supervision not found (PYTHONPATH, {where}; set ORVANE_PEERS): ByteTrack left out")
    worst = None
    for scene in synthetic_scenes.standard_scenes(frames=FRAMES) + [churn_scene(FRAMES)]:
        ours_in = [lambda i=i: scene.as_dicts(i) for i in range(len(scene.frames))]
        contenders = {
            "ours": (lambda: AdvancedTracker(TrackerConfig()).update, ours_in, 3),
            "converted": (lambda: AdvancedTracker(TrackerConfig()).update,
                          [lambda i=i: Converted(scene.as_dicts(i)) for i in range(len(scene.frames))], 3),
            "in and back": (lambda: _native.hostfmt.roundtrip, ours_in, 3),
        }
        if sv is not None:
            peer_in = [lambda f=f: peer_detections(f) for f in scene.frames]
            contenders["ByteTrack"] = (lambda: sv.ByteTrack().update_with_detections, peer_in, 1)
        t = best(contenders, rounds=3)
        line = (f"  {scene.name:>10s}: AdvancedTracker.update {t['ours'] * 1e6:8.1f} us"
                f" (dicts converted whole {t['converted'] * 1e6:8.1f} us, {t['converted'] / t['ours']:.2f}x;"
                f" frame into the core and back alone {t['in and back'] * 1e6:6.1f} us)")
        if sv is not None:
            ratio = t["ByteTrack"] / t["ours"]
            worst = ratio if worst is None else min(worst, ratio)
            line += f" | ByteTrack {t['ByteTrack'] * 1e6:9.1f} us | ours {ratio:5.1f}x faster"
        print(line)
    if worst is not None:
        print(f"  slowest advantage {worst:.1f}x (goal >= 50x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
