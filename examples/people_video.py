#!/usr/bin/env python3
"""People counting on a real video, end to end.

Reads OpenCV's sample street video (vtest.avi from Debian's opencv-doc), detects people in every
few frames with OpenCV's built-in HOG people detector, gives the detections track identities with
the package's multi-object tracker, and hands each frame to the people-counting use case through
the front end (or the use case itself when no front end is installed), with two zones. Prints the
per-frame counts, zone occupancy and alerts as it goes, and the summary text at the end.

    python3 examples/people_video.py [--video PATH] [--frames 150] [--stride 5]
"""
import argparse
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2

from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
from orvane_analytics.post_processing.usecases.headtally import PeopleCountingUseCase

try:
    from orvane_analytics.post_processing.processor import PostProcessor
except ImportError:  # no front end in this build
    PostProcessor = None


def find_video():
    """vtest.avi as installed by opencv-doc (possibly compressed)."""
    candidates = []
    try:
        out = subprocess.run(["dpkg", "-L", "opencv-doc"], capture_output=True, text=True, check=False).stdout
        candidates = [line for line in out.splitlines() if os.path.basename(line).startswith("vtest.avi")]
    except OSError:
        pass
    candidates += glob.glob("/usr/share/doc/opencv-doc/examples/data/vtest.avi*")
    for path in candidates:
        if os.path.isfile(path):
            return path
    return None


def open_video(path):
    """A capture of the video; a .gz file is unpacked to a temporary file first."""
    tmp = None
    if path.endswith(".gz"):
        tmp = tempfile.NamedTemporaryFile(suffix=".avi", delete=False)
        with gzip.open(path, "rb") as src, tmp:
            shutil.copyfileobj(src, tmp)
        path = tmp.name
    cap = cv2.VideoCapture(path)
    return cap, (tmp.name if tmp else None)


def detect_people(hog, frame):
    """HOG people detections as detection maps."""
    rects, weights = hog.detectMultiScale(frame, winStride=(8, 8), padding=(8, 8), scale=1.05)
    detections = []
    for (x, y, w, h), score in zip(rects, weights):
        score = float(score)
        # SVM margins become a confidence in (0, 1).
        confidence = round(min(0.99, max(0.05, 0.5 + score / 4.0)), 3)
        detections.append({
            "category": "person",
            "confidence": confidence,
            "bounding_box": {"xmin": int(x), "ymin": int(y), "xmax": int(x + w), "ymax": int(y + h)},
        })
    return detections


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--video", default=None)
    ap.add_argument("--frames", type=int, default=150, help="frames to analyse")
    ap.add_argument("--stride", type=int, default=5, help="analyse every n-th frame")
    args = ap.parse_args(argv)

    path = args.video or find_video()
    if not path:
        print("vtest.avi not found: install opencv-doc", file=sys.stderr)
        return 1
    cap, tmp = open_video(path)
    if not cap.isOpened():
        print(f"cannot open {path}", file=sys.stderr)
        return 1
    fps = cap.get(cv2.CAP_PROP_FPS) or 30.0
    width = int(cap.get(cv2.CAP_PROP_FRAME_WIDTH))
    height = int(cap.get(cv2.CAP_PROP_FRAME_HEIGHT))

    hog = cv2.HOGDescriptor()
    hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))

    use_case = PeopleCountingUseCase()
    half = width // 2
    config = use_case.create_default_config(
        confidence_threshold=0.3,
        enable_tracking=True,
        zone_config={"zones": {
            "left_walkway": [[0, 0], [half, 0], [half, height], [0, height]],
            "right_walkway": [[half, 0], [width, 0], [width, height], [half, height]],
        }},
        alert_config={"count_thresholds": {"all": 6}, "occupancy_thresholds": {"left_walkway": 4}},
    )
    front_end = PostProcessor() if PostProcessor is not None else None
    print(f"video {path}: {width}x{height} at {fps:g} fps; "
          f"{'PostProcessor' if front_end else 'PeopleCountingUseCase'} with zones left_walkway, right_walkway")

    started = time.time()
    analysed = 0
    index = -1
    last = None
    instance = use_case
    while analysed < args.frames:
        ok, frame = cap.read()
        if not ok:
            break
        index += 1
        if index % args.stride:
            continue
        analysed += 1
        detections = tracker.update(detect_people(hog, frame))
        stream_info = {
            "input_settings": {"start_frame": index, "end_frame": index, "original_fps": fps},
            "camera_info": {"camera_name": "vtest", "camera_group": "examples"},
        }
        if front_end is not None:
            result = front_end.process(detections, config, stream_key="vtest", stream_info=stream_info)
        else:
            result = use_case.process(detections, config, stream_info=stream_info)
        if not result.is_success():
            print(f"frame {index}: error {result.error_type}: {result.error_message}", file=sys.stderr)
            return 1
        if front_end is not None and instance is use_case:
            # The front end serves the stream with its own cached instance.
            instance = front_end._get_use_case_instance(config, "vtest")
        frame_entry = result.data["agg_summary"][str(index)]
        stats = frame_entry["tracking_stats"]
        people = len(stats["detections"])
        zones = {z: occupancy["current"] for z, occupancy in instance.get_all_zone_counts().items()}
        alerts = [a["alert_id"] for a in frame_entry["alerts"]]
        level = frame_entry["incidents"].get("severity_level", "-")
        print(f"frame {index:4d}  people {people:2d}  zones {zones}  "
              f"level {level:<11s} alerts {alerts if alerts else '-'}")
        last = frame_entry
    cap.release()
    if tmp:
        os.unlink(tmp)

    elapsed = time.time() - started
    print()
    print(f"analysed {analysed} frames in {elapsed:.1f} s")
    if analysed:
        print(f"unique people: {instance.get_total_count()}  zones: {instance.get_all_zone_counts()}")
    if last is not None:
        print("summary:")
        for key, value in last["human_text"].items():
            print(f"{key} {value}".rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
