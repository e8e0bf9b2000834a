#!/usr/bin/env python3
"""People counting on a real video, end to end.

Reads OpenCV's sample street video (vtest.avi from Debian's opencv-doc), detects people in every
few frames with OpenCV's built-in HOG people detector, gives the detections track identities with
the package's multi-object tracker, and hands each frame to a people-counting use case with two
zones. The example makes the use case itself, one instance for the video's stream, so it reads the
use case's getters (unique people, each zone's occupancy and total) after every frame. Prints a
progress line as it goes and the summary text at the end; --verbose prints every frame's counts, zones and alerts and the library's own lines
instead. Writes a contact sheet of annotated frames (boxes, track ids, zones with their counts)
and a plot of zone occupancy and unique people over the video into the --out folder.

    python3 examples/people_video.py [--video PATH] [--frames 150] [--stride 5] [--out DIR] [--verbose]
"""
import argparse
import contextlib
import glob
import gzip
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2
import matplotlib
import numpy as np

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
from orvane_analytics.post_processing.usecases.headtally import PeopleCountingUseCase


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


ZONE_COLOURS = [(255, 140, 0), (0, 170, 255), (200, 0, 200), (0, 200, 120)]  # BGR
SHEET_FRAMES = 12
SHEET_COLUMNS = 3
THUMB_WIDTH = 480


def put_label(img, text, origin, colour, scale=0.45):
    """Text on a dark box, readable over any background."""
    (w, h), base = cv2.getTextSize(text, cv2.FONT_HERSHEY_SIMPLEX, scale, 1)
    x, y = origin
    cv2.rectangle(img, (x, y - h - 3), (x + w + 4, y + base), (0, 0, 0), -1)
    cv2.putText(img, text, (x + 2, y - 1), cv2.FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv2.LINE_AA)


def annotate(frame, detections, zone_polygons, zone_counts, header, width):
    """The frame scaled to `width` with the zones and their counts, the boxes with track ids and a header."""
    scale = width / frame.shape[1]
    out = cv2.resize(frame, (width, round(frame.shape[0] * scale)), interpolation=cv2.INTER_AREA)
    polygons = {name: np.array([[round(x * scale), round(y * scale)] for x, y in polygon], np.int32)
                for name, polygon in zone_polygons.items()}
    overlay = out.copy()
    for i, polygon in enumerate(polygons.values()):
        cv2.fillPoly(overlay, [polygon], ZONE_COLOURS[i % len(ZONE_COLOURS)])
    cv2.addWeighted(overlay, 0.15, out, 0.85, 0, out)
    for det in detections:
        box = det["bounding_box"]
        p1 = (round(box["xmin"] * scale), round(box["ymin"] * scale))
        p2 = (round(box["xmax"] * scale), round(box["ymax"] * scale))
        cv2.rectangle(out, p1, p2, (0, 230, 0), 2)
        if det.get("track_id") is not None:
            put_label(out, f"id {det['track_id']}", (p1[0], max(36, p1[1] - 2)), (0, 230, 0), 0.4)
    for i, (name, polygon) in enumerate(polygons.items()):
        colour = ZONE_COLOURS[i % len(ZONE_COLOURS)]
        cv2.polylines(out, [polygon], True, colour, 2)
        counts = zone_counts.get(name, {})
        x, y = polygon.min(axis=0)
        put_label(out, f"{name}: {counts.get('current', 0)} now, {counts.get('total', 0)} total",
                  (int(x) + 4, out.shape[0] - 8), colour)
    put_label(out, header, (4, 18), (255, 255, 255), 0.5)
    return out


def write_contact_sheet(thumbs, path):
    """The annotated frames in a grid of SHEET_COLUMNS columns."""
    h, w = thumbs[0].shape[:2]
    rows = (len(thumbs) + SHEET_COLUMNS - 1) // SHEET_COLUMNS
    sheet = np.full((rows * h, min(len(thumbs), SHEET_COLUMNS) * w, 3), 255, np.uint8)
    for i, thumb in enumerate(thumbs):
        r, c = divmod(i, SHEET_COLUMNS)
        sheet[r * h:(r + 1) * h, c * w:(c + 1) * w] = thumb
    cv2.imwrite(path, sheet)


def write_plot(history, zone_names, path, title):
    """Zone occupancy (solid), zone totals (dashed) and unique people over the frames of the video."""
    frames = [h["frame"] for h in history]
    fig, ax = plt.subplots(figsize=(10, 4.5), dpi=100)
    for i, zone in enumerate(zone_names):
        b, g, r = ZONE_COLOURS[i % len(ZONE_COLOURS)]
        colour = (r / 255, g / 255, b / 255)
        ax.step(frames, [h["zones"][zone]["current"] for h in history], where="post", color=colour,
                label=f"{zone}: occupancy")
        ax.plot(frames, [h["zones"][zone]["total"] for h in history], "--", color=colour, label=f"{zone}: total")
    ax.plot(frames, [h["unique"] for h in history], color="black", linewidth=2, label="unique people")
    ax.step(frames, [h["people"] for h in history], where="post", color="grey", alpha=0.6,
            label="people in the frame")
    ax.set_xlabel("frame")
    ax.set_ylabel("people")
    ax.set_title(title)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def progress_line(index, people, unique, zone_counts):
    zones = "  ".join(f"{z} {c['current']} now/{c['total']} total" for z, c in zone_counts.items())
    return f"frame {index:4d}  people {people:2d}  unique {unique:3d}  {zones}"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--video", default=None)
    ap.add_argument("--frames", type=int, default=150, help="frames to analyse")
    ap.add_argument("--stride", type=int, default=5, help="analyse every n-th frame")
    ap.add_argument("--out", default=None, help="folder for the pictures (default: a new temporary folder)")
    ap.add_argument("--verbose", action="store_true", help="print every frame and the library's own lines")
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

    # One instance per stream: it holds the stream's tracks and counts, which its getters read.
    use_case = PeopleCountingUseCase()
    half = width // 2
    zone_polygons = {
        "left_walkway": [[0, 0], [half, 0], [half, height], [0, height]],
        "right_walkway": [[half, 0], [width, 0], [width, height], [half, height]],
    }
    config = use_case.create_default_config(
        confidence_threshold=0.3,
        enable_tracking=True,
        zone_config={"zones": zone_polygons},
        alert_config={"count_thresholds": {"all": 6}, "occupancy_thresholds": {"left_walkway": 4}},
    )
    print(f"video {path}: {width}x{height} at {fps:g} fps; PeopleCountingUseCase with zones left_walkway, right_walkway")

    out_dir = args.out or tempfile.mkdtemp(prefix="people_video_")
    os.makedirs(out_dir, exist_ok=True)
    frame_count = int(cap.get(cv2.CAP_PROP_FRAME_COUNT)) or args.frames * args.stride
    expected = max(1, min(args.frames, (frame_count + args.stride - 1) // args.stride))
    sheet_every = max(1, expected // SHEET_FRAMES)
    thumbs = []
    history = []
    # The library's own printed lines (zone occupancy checks) show with --verbose only.
    library_output = contextlib.nullcontext() if args.verbose else contextlib.redirect_stdout(io.StringIO())
    on_terminal = sys.stdout.isatty()

    started = time.time()
    analysed = 0
    index = -1
    last = None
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
        with library_output:
            result = use_case.process(detections, config, stream_info=stream_info)
        if not result.is_success():
            print(f"frame {index}: error {result.error_type}: {result.error_message}", file=sys.stderr)
            return 1
        frame_entry = result.data["agg_summary"][str(index)]
        stats = frame_entry["tracking_stats"]
        people = len(stats["detections"])
        zone_counts = use_case.get_all_zone_counts()
        unique = use_case.get_total_count()
        history.append({"frame": index, "people": people, "unique": unique, "zones": zone_counts})
        if args.verbose:
            zones = {z: occupancy["current"] for z, occupancy in zone_counts.items()}
            alerts = [a["alert_id"] for a in frame_entry["alerts"]]
            level = frame_entry["incidents"].get("severity_level", "-")
            print(f"frame {index:4d}  people {people:2d}  zones {zones}  "
                  f"level {level:<11s} alerts {alerts if alerts else '-'}")
        elif on_terminal:
            print("\r" + progress_line(index, people, unique, zone_counts), end="", flush=True)
        elif analysed % 10 == 1:
            print(progress_line(index, people, unique, zone_counts), flush=True)
        if (analysed - 1) % sheet_every == 0 and len(thumbs) < SHEET_FRAMES:
            thumbs.append(annotate(frame, detections, zone_polygons, zone_counts,
                                   f"frame {index}  people {people}  unique {unique}", THUMB_WIDTH))
        last = frame_entry
    cap.release()
    if tmp:
        os.unlink(tmp)

    elapsed = time.time() - started
    if on_terminal and not args.verbose and history:
        print()
    elif history and not args.verbose:
        h = history[-1]
        print(progress_line(h["frame"], h["people"], h["unique"], h["zones"]))
    print()
    print(f"analysed {analysed} frames in {elapsed:.1f} s")
    if analysed:
        print(f"unique people: {use_case.get_total_count()}  zones: {use_case.get_all_zone_counts()}")
    if last is not None:
        print("summary:")
        for key, value in last["human_text"].items():
            print(f"{key} {value}".rstrip())
    if history:
        write_contact_sheet(thumbs, os.path.join(out_dir, "contact_sheet.png"))
        write_plot(history, list(zone_polygons), os.path.join(out_dir, "occupancy.png"),
                   f"People counting on {os.path.basename(path)}: zone occupancy and unique people")
        print()
        print(f"pictures in {out_dir}: contact_sheet.png (annotated frames), occupancy.png (zones and people over time)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
