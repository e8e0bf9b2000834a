"""Tracking quality of the multi-object tracker, side by side with supervision's ByteTrack.

Synthetic pedestrian scenes with ground truth (bench/synthetic_scenes.py; 10, 50 and 200 people)
are scored with CLEAR-MOT (MOTA, identity switches, false positives, misses) and IDF1, both
computed here: a tracker's output is every detection it gave an identity, matched to the truth at
IoU >= 0.5 by optimal assignment. Also reported: false tracks (identities mostly matched to no
person, e.g. made from a recurring false detection), how many frames a person who walks in waits
for an identity, and the time spent in the trackers' update calls.

The street video (OpenCV's vtest.avi, HOG people detections, cached in the user's cache directory) has no
ground truth: there the script reports how many identities each tracker makes and how long they
hold.

    PYTHONPATH=build/python:../shared/peers /usr/bin/python3 bench/tracker_quality.py
        [--frames 500] [--seed N] [--no-video] [--grid]

supervision is looked up on PYTHONPATH; without it the ByteTrack columns are left out.
"""
from __future__ import annotations

import argparse
import glob
import gzip
import itertools
import json
import os
import statistics
import sys
import tempfile
import time
from collections import Counter, defaultdict

import numpy as np
from scipy.optimize import linear_sum_assignment

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic_scenes  # noqa: E402

from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig  # noqa: E402

try:
    import supervision as sv
except ImportError:
    sv = None

IOU_MATCH = 0.5

# The best setting of the tracker as it was before its defaults were tuned for crowds (found with
# --grid on these scenes): confidence thresholds 0.3 / 0.15 / 0.3, the other settings at their
# values of then (confirmation on the second sighting, no founding from partly hidden weak
# detections, lost tracks matched on their predicted boxes, kept for 30 frames).
PREVIOUS_BEST = dict(track_high_thresh=0.3, track_low_thresh=0.15, new_track_thresh=0.3, track_buffer=30,
                     new_match_thresh=0.7, confirm_score=0.0, occluded_track_thresh=1.0, lost_margin=0.0)
PREVIOUS_DEFAULTS = dict(PREVIOUS_BEST, track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.6)


# ---------------------------------------------------------------------------------- trackers

class OurTracker:
    def __init__(self, **settings):
        self.tracker = AdvancedTracker(TrackerConfig(**settings))

    def update(self, dicts, boxes, scores):
        out = self.tracker.update(dicts)
        return [(d["track_id"], b) for d, b in zip(out, boxes) if d["track_id"] is not None]


class ByteTrackPeer:
    def __init__(self):
        self.tracker = sv.ByteTrack()

    def update(self, dicts, boxes, scores):
        if boxes:
            dets = sv.Detections(xyxy=np.asarray(boxes, dtype=np.float32),
                                 confidence=np.asarray(scores, dtype=np.float32),
                                 class_id=np.zeros(len(boxes), dtype=int))
        else:
            dets = sv.Detections.empty()
        out = self.tracker.update_with_detections(dets)
        return [(int(t), tuple(b)) for t, b in zip(out.tracker_id, out.xyxy)]


def contenders(include_peer=True):
    """(name, factory) of the trackers compared."""
    rows = [("ours, defaults", lambda: OurTracker()),
            ("ours, previous best", lambda: OurTracker(**PREVIOUS_BEST)),
            ("ours, previous defaults", lambda: OurTracker(**PREVIOUS_DEFAULTS))]
    if sv is not None and include_peer:
        rows.append(("ByteTrack, defaults", ByteTrackPeer))
    return rows


def run(factory, frames):
    """Per-frame outputs [(id, box)] and the seconds spent in update calls."""
    tracker = factory()
    outputs, spent = [], 0.0
    for dicts, boxes, scores in frames:
        t0 = time.perf_counter()
        out = tracker.update(dicts, boxes, scores)
        spent += time.perf_counter() - t0
        outputs.append(out)
    return outputs, spent


def scene_inputs(scene):
    return [(scene.as_dicts(i), [d.box for d in f.detections], [d.confidence for d in f.detections])
            for i, f in enumerate(scene.frames)]


# ---------------------------------------------------------------------------------- scoring

def iou_matrix(a, b):
    if len(a) == 0 or len(b) == 0:
        return np.zeros((len(a), len(b)))
    a = np.asarray(a, dtype=float)[:, None, :]
    b = np.asarray(b, dtype=float)[None, :, :]
    iw = np.clip(np.minimum(a[..., 2], b[..., 2]) - np.maximum(a[..., 0], b[..., 0]), 0, None)
    ih = np.clip(np.minimum(a[..., 3], b[..., 3]) - np.maximum(a[..., 1], b[..., 1]), 0, None)
    inter = iw * ih
    area_a = (a[..., 2] - a[..., 0]) * (a[..., 3] - a[..., 1])
    area_b = (b[..., 2] - b[..., 0]) * (b[..., 3] - b[..., 1])
    return inter / np.maximum(area_a + area_b - inter, 1e-12)


def score(scene, outputs):
    """CLEAR-MOT, IDF1, false tracks and the wait for an identity of one tracker on one scene."""
    gt_total = hyp_total = fp = fn = idsw = 0
    last_match = {}  # person -> identity it was last matched with
    current = {}  # person -> identity matched in the previous frame
    pair_frames = Counter()  # (person, identity) -> frames at IoU >= 0.5, for IDF1
    hyp_out, hyp_hit = Counter(), Counter()
    first_seen, first_matched = {}, {}
    for f, (frame, hyp) in enumerate(zip(scene.frames, outputs)):
        gids = [g for g, _ in frame.truth]
        hids = [h for h, _ in hyp]
        gt_total += len(gids)
        hyp_total += len(hids)
        for g in gids:
            first_seen.setdefault(g, f)
        for h in hids:
            hyp_out[h] += 1
        iou = iou_matrix([b for _, b in frame.truth], [b for _, b in hyp])
        ok = iou >= IOU_MATCH
        for gi, hi in zip(*np.nonzero(ok)):
            pair_frames[(gids[gi], hids[hi])] += 1
        # Correspondences of the previous frame stand while they still overlap enough.
        matched = {}
        hpos = {h: k for k, h in enumerate(hids)}
        for gi, g in enumerate(gids):
            h = current.get(g)
            if h is not None and h in hpos and ok[gi, hpos[h]]:
                matched[gi] = hpos[h]
        free_g = [gi for gi in range(len(gids)) if gi not in matched]
        taken = set(matched.values())
        free_h = [hi for hi in range(len(hids)) if hi not in taken]
        if free_g and free_h:
            sub = iou[np.ix_(free_g, free_h)]
            cost = np.where(sub >= IOU_MATCH, 1.0 - sub, 10.0)
            rows, cols = linear_sum_assignment(cost)
            for r, c in zip(rows, cols):
                if cost[r, c] < 10.0:
                    matched[free_g[r]] = free_h[c]
        current = {}
        for gi, hi in matched.items():
            g, h = gids[gi], hids[hi]
            if g in last_match and last_match[g] != h:
                idsw += 1
            last_match[g] = h
            current[g] = h
            hyp_hit[h] += 1
            first_matched.setdefault(g, f)
        fn += len(gids) - len(matched)
        fp += len(hids) - len(matched)

    # IDF1: one identity per person over the whole sequence, chosen to agree most often.
    people = sorted({g for g, _ in pair_frames})
    idents = sorted({h for _, h in pair_frames})
    idtp = 0
    if people and idents:
        gi = {g: k for k, g in enumerate(people)}
        hi = {h: k for k, h in enumerate(idents)}
        weight = np.zeros((len(people), len(idents)))
        for (g, h), n in pair_frames.items():
            weight[gi[g], hi[h]] = n
        rows, cols = linear_sum_assignment(-weight)
        idtp = int(weight[rows, cols].sum())
    newcomers = [g for g, f in first_seen.items() if f > 0 and g in first_matched]
    waits = [first_matched[g] - first_seen[g] for g in newcomers]
    return {
        "MOTA": 1.0 - (fn + fp + idsw) / max(gt_total, 1),
        "IDF1": 2.0 * idtp / max(gt_total + hyp_total, 1),
        "IDSW": idsw,
        "FP": fp,
        "FN": fn,
        "ids": len(hyp_out),
        "false tracks": sum(1 for h, n in hyp_out.items() if hyp_hit[h] * 2 < n),
        "wait": statistics.mean(waits) if waits else float("nan"),
    }


# ---------------------------------------------------------------------------------- street video

def find_video():
    for pattern in ("/usr/share/doc/opencv-doc/examples/data/vtest.avi*", "/usr/share/opencv4/samples/data/vtest.avi*"):
        for path in glob.glob(pattern):
            if os.path.isfile(path):
                return path
    return None


def street_detections():
    """HOG people detections of every frame of vtest.avi, cached; None when the video is missing."""
    path = find_video()
    if path is None:
        return None
    # The user's own cache folder: a fixed name in the shared temp folder could be planted or linked.
    cache_dir = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "orvane")
    os.makedirs(cache_dir, mode=0o700, exist_ok=True)
    cache = os.path.join(cache_dir, "vtest_hog_detections.json")
    if os.path.isfile(cache) and os.path.getmtime(cache) >= os.path.getmtime(path):
        with open(cache) as fh:
            return json.load(fh)
    import cv2

    tmp = None
    if path.endswith(".gz"):
        tmp = tempfile.NamedTemporaryFile(suffix=".avi", delete=False)
        with gzip.open(path, "rb") as src, tmp:
            tmp.write(src.read())
        path = tmp.name
    try:
        cap = cv2.VideoCapture(path)
        hog = cv2.HOGDescriptor()
        hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
        frames = []
        while True:
            ok, image = cap.read()
            if not ok:
                break
            rects, weights = hog.detectMultiScale(image, winStride=(8, 8), padding=(8, 8), scale=1.05)
            # SVM margins become a confidence in (0, 1), as in examples/people_video.py.
            frames.append([[int(x), int(y), int(x + w), int(y + h), round(min(0.99, max(0.05, 0.5 + float(s) / 4.0)), 3)]
                           for (x, y, w, h), s in zip(rects, weights)])
        cap.release()
    finally:
        if tmp is not None:
            os.unlink(tmp.name)
    with tempfile.NamedTemporaryFile("w", dir=cache_dir, suffix=".json", delete=False) as fh:
        json.dump(frames, fh)
    os.replace(fh.name, cache)
    return frames


def video_inputs(frames, stride):
    out = []
    for dets in frames[::stride]:
        dicts = [{"category": "person", "confidence": c,
                  "bounding_box": {"xmin": x1, "ymin": y1, "xmax": x2, "ymax": y2}} for x1, y1, x2, y2, c in dets]
        out.append((dicts, [tuple(d[:4]) for d in dets], [d[4] for d in dets]))
    return out


def stability(outputs, detections, fps):
    """Identity counts and lifetimes of a run without ground truth."""
    seen = defaultdict(list)
    for f, out in enumerate(outputs):
        for h, _ in out:
            seen[h].append(f)
    spans = [fr[-1] - fr[0] + 1 for fr in seen.values()]
    returns = sum(sum(1 for a, b in zip(fr, fr[1:]) if b - a > 1) for fr in seen.values())
    tracked = sum(len(o) for o in outputs)
    return {"ids": len(seen), "tracked": tracked / max(detections, 1),
            "median span s": statistics.median(spans) / fps if spans else 0.0,
            "ids under 1 s": sum(1 for s in spans if s < fps), "gaps": returns}


# ---------------------------------------------------------------------------------- output

def print_table(title, rows, columns, fmt):
    print(f"\n{title}")
    width = max(len(r[0]) for r in rows) + 2
    print("".ljust(width) + "".join(c.rjust(14) for c in columns))
    for name, m in rows:
        print(name.ljust(width) + "".join(fmt[c](m[c]).rjust(14) for c in columns))


SYN_COLUMNS = ["MOTA", "IDF1", "IDSW", "FP", "FN", "ids", "false tracks", "wait", "ms/frame"]
SYN_FMT = {"MOTA": lambda v: f"{100 * v:.1f}", "IDF1": lambda v: f"{100 * v:.1f}", "IDSW": str, "FP": str,
           "FN": str, "ids": str, "false tracks": str, "wait": lambda v: f"{v:.2f}", "ms/frame": lambda v: f"{v:.3f}"}


def grid(scenes):
    """Scores of the tracker over a grid of its confidence thresholds, best first."""
    results = []
    for high, new, low in itertools.product((0.2, 0.25, 0.3, 0.4, 0.5), (0.25, 0.3, 0.4, 0.5, 0.6), (0.1, 0.15)):
        if new < high or low >= high:
            continue
        settings = dict(track_high_thresh=high, track_low_thresh=low, new_track_thresh=new)
        ms = [score(s, run(lambda: OurTracker(**settings), inputs)[0]) for s, inputs in scenes]
        results.append((min(min(m["MOTA"], m["IDF1"]) for m in ms), settings, ms))
    results.sort(key=lambda r: -r[0])
    for worst, settings, ms in results[:10]:
        print(f"{settings}: worst {100 * worst:.1f}  " + "  ".join(
            f"{s.name}: MOTA {100 * m['MOTA']:.1f} IDF1 {100 * m['IDF1']:.1f} false {m['false tracks']}"
            for (s, _), m in zip(scenes, ms)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--frames", type=int, default=500, help="frames per synthetic scene")
    ap.add_argument("--seed", type=int, default=None, help="other synthetic scenes of the same sizes")
    ap.add_argument("--no-video", action="store_true", help="skip the street video")
    ap.add_argument("--grid", action="store_true", help="search the tracker's thresholds instead")
    args = ap.parse_args(argv)

    scenes = [(s, scene_inputs(s)) for s in synthetic_scenes.standard_scenes(args.frames, args.seed)]
    if args.grid:
        grid(scenes)
        return 0
    if sv is None:
        print("supervision not found on PYTHONPATH: ByteTrack left out")
    print(f"defaults: {TrackerConfig()!r}")
    print(f"previous best: {PREVIOUS_BEST}")
    print(f"previous defaults: {PREVIOUS_DEFAULTS}")
    speed = defaultdict(list)
    for scene, inputs in scenes:
        rows = []
        for name, factory in contenders():
            outputs, spent = run(factory, inputs)
            m = score(scene, outputs)
            m["ms/frame"] = 1e3 * spent / len(inputs)
            speed[name].append(m["ms/frame"])
            rows.append((name, m))
        people = len({g for f in scene.frames for g, _ in f.truth})
        print_table(f"{scene.name} ({len(inputs)} frames, {people} people; wait: frames before a newcomer "
                    "gets an identity)", rows, SYN_COLUMNS, SYN_FMT)
    if sv is not None:
        base = speed["ByteTrack, defaults"]
        ratios = ", ".join(f"{s.name} {b / o:.0f}x" for (s, _), b, o in zip(scenes, base, speed["ours, defaults"]))
        print(f"\nupdate time, ByteTrack / ours at defaults (same run): {ratios}")

    if args.no_video:
        return 0
    frames = street_detections()
    if frames is None:
        print("\nvtest.avi not found (opencv-doc): street video skipped")
        return 0
    fps = 10.0  # vtest.avi plays at 10 frames a second
    for stride in (1, 5):
        inputs = video_inputs(frames, stride)
        detections = sum(len(d) for d, _, _ in inputs)
        rows = []
        for name, factory in contenders():
            outputs, _ = run(factory, inputs)
            rows.append((name, stability(outputs, detections, fps / stride)))
        print_table(f"street video, HOG people detections, every {'' if stride == 1 else f'{stride}th '}frame "
                    f"({len(inputs)} frames, {detections} detections)", rows,
                    ["ids", "tracked", "median span s", "ids under 1 s", "gaps"],
                    {"ids": str, "tracked": lambda v: f"{100 * v:.0f}%", "median span s": lambda v: f"{v:.1f}",
                     "ids under 1 s": str, "gaps": str})
    return 0


if __name__ == "__main__":
    sys.exit(main())
