"""Dump every registered use case's results over a few fixed synthetic streams, for comparing builds.

Each use case runs through PostProcessor.process on fresh processors over deterministic streams
(with and without track ids, a crowded stream of new ids, a dense one with masks, zones and lines where a use case takes
them, an image where one needs it) on a fixed clock. Result fields, log records (DEBUG and up)
and whatever the process writes to its stdout are written to one text file, so two builds can be
compared with diff:

    PYTHONPATH=OLD_BUILD/python /usr/bin/python3 bench/dump_results.py before.txt
    PYTHONPATH=build/python /usr/bin/python3 bench/dump_results.py after.txt
    diff before.txt after.txt

where OLD_BUILD is the build folder of the other checkout.

Options: --only KEY[,KEY...] runs only those use cases; --frames N sets the stream length;
--returning N adds a stream of N frames whose ids come back after long absences.
Processing times are left out (they are the only field that changes from run to run).
"""
from __future__ import annotations

import argparse
import io
import json
import logging
import math
import os
import random
import sys
import tempfile

from orvane_analytics.post_processing import PostProcessor, _native

MEDIA_KEYS = {"huescan", "video_color_classification", "license_plate_monitor", "stackglow"}
CLOCK_START = 1_741_356_309.0
FPS = 30
FIELDS = ("status", "usecase", "category", "error_type", "error_message", "data", "summary", "insights",
          "predictions", "metrics", "human_text", "warnings")
# Template fields that name the categories a use case looks at.
CATEGORY_FIELDS = ("target_categories", "usecase_categories", "person_categories", "weapon_categories",
                   "target_weapon_categories", "violation_categories", "defect_categories",
                   "target_defect_categories", "customer_categories", "staff_categories")


def image_bytes():
    try:
        import cv2
        import numpy as np
    except ImportError:
        return None
    img = np.full((240, 320, 3), 230, np.uint8)
    img[20:120, 10:110] = (0, 0, 200)
    img[130:230, 150:300] = (200, 60, 0)
    img[40:90, 180:300] = (20, 20, 20)
    cv2.putText(img, "AB12CDE", (185, 75), cv2.FONT_HERSHEY_SIMPLEX, 0.7, (240, 240, 240), 2)
    ok, buf = cv2.imencode(".png", img)
    return buf.tobytes() if ok else None


def categories_of(template):
    names = []
    for field in CATEGORY_FIELDS:
        v = template.get(field) if isinstance(template, dict) else None
        if isinstance(v, (list, tuple)):
            names += [x for x in v if isinstance(x, str) and x not in names]
    for extra in ("person", "car"):
        if extra not in names:
            names.append(extra)
    return names[:6]


def box(x, y, w, h):
    return {"xmin": round(x, 2), "ymin": round(y, 2), "xmax": round(x + w, 2), "ymax": round(y + h, 2)}


def walkers_stream(cats, frames, tracked, seed):
    """People walking across a 320x240 view; some leave, new ones come; ids given when tracked."""
    rnd = random.Random(seed)
    walkers = []
    next_id = 1
    out = []
    for f in range(frames):
        while len(walkers) < 6 or (rnd.random() < 0.3 and len(walkers) < 10):
            walkers.append({"id": next_id, "x": rnd.uniform(0, 200), "y": rnd.uniform(10, 150),
                            "dx": rnd.choice((-9, -5, 6, 11)), "dy": rnd.uniform(-3, 3),
                            "w": rnd.uniform(20, 60), "h": rnd.uniform(40, 90), "cat": rnd.choice(cats)})
            next_id += 1
        dets = []
        for w in walkers:
            w["x"] += w["dx"]
            w["y"] += w["dy"]
            if rnd.random() < 0.1:
                continue  # missed by the detector this frame
            d = {"category": w["cat"], "confidence": round(rnd.uniform(0.3, 0.98), 3),
                 "bounding_box": box(w["x"], w["y"], w["w"], w["h"])}
            if tracked:
                d["track_id"] = w["id"]
            dets.append(d)
        out.append(dets)
        walkers = [w for w in walkers if -80 < w["x"] < 320]
    return out


def crowd_stream(cats, frames, seed):
    """A crowd of new ids every frame, some overlapping earlier boxes (merges)."""
    rnd = random.Random(seed)
    out = []
    tid = 1000
    for f in range(frames):
        dets = []
        for i in range(60):
            tid += 1
            x = (i % 10) * 30 + rnd.uniform(-3, 3)
            y = (i // 10) * 38 + rnd.uniform(-3, 3)
            dets.append({"category": cats[i % len(cats)], "confidence": round(rnd.uniform(0.2, 0.99), 3),
                         "track_id": tid if rnd.random() < 0.5 else 1000 + i + 1,
                         "bounding_box": box(x, y, 26, 34)})
        out.append(dets)
    return out


def throng_stream(cats, frames, seed):
    """A dense crowd of overlapping boxes with masks, some ids kept from frame to frame."""
    rnd = random.Random(seed)
    out = []
    for f in range(frames):
        dets = []
        for i in range(150):
            x = (i % 15) * 20 + rnd.uniform(-6, 6)
            y = (i // 15) * 22 + rnd.uniform(-6, 6)
            dets.append({"category": cats[i % len(cats)], "confidence": round(rnd.uniform(0.2, 0.99), 3),
                         "track_id": i + 1 if rnd.random() < 0.6 else 500 + 150 * f + i,
                         "bounding_box": box(x, y, rnd.uniform(18, 40), rnd.uniform(18, 40)),
                         "masks": [[round(x, 1), round(y, 1), round(x + 10, 1), round(y + 10, 1)]]})
        out.append(dets)
    return out


def index_stream(frames, seed):
    """Category indices and `bbox` lists, the other detection form hosts send."""
    rnd = random.Random(seed)
    out = []
    for f in range(frames):
        dets = []
        for i in range(5):
            x = 20 + 40 * i + 3 * f
            dets.append({"category": i % 2, "confidence": round(rnd.uniform(0.4, 0.95), 3),
                         "bbox": [x, 30 + i, x + 30, 90 + i], "track_id": i + 1})
        out.append(dets)
    return out


def returning_stream(cats, frames, seed):
    """A long stream of many short-lived ids on a 320x240 view, some of them coming back after
    anything up to a minute, on boxes that often overlap (merges)."""
    rnd = random.Random(seed)
    seen = []
    out = []
    for f in range(frames):
        dets = []
        for i in range(8):
            if seen and rnd.random() < 0.15:
                tid = rnd.choice(seen[-1800:] if rnd.random() < 0.5 else seen)
            else:
                tid = len(seen) + 1
                seen.append(tid)
            dets.append({"category": cats[tid % len(cats)], "confidence": round(rnd.uniform(0.3, 0.98), 3),
                         "track_id": tid,
                         "bounding_box": box(rnd.uniform(0, 280), rnd.uniform(0, 200), rnd.uniform(15, 40),
                                             rnd.uniform(15, 40))})
        out.append(dets)
    return out


def config_of(key, category, template, with_zones):
    cfg = {"usecase": key, "category": category}
    if isinstance(template, dict) and "index_to_category" in template:
        cfg["index_to_category"] = {0: "person", 1: "car"}
    if not with_zones or not isinstance(template, dict):
        return cfg
    zones = {"left": [[0, 0], [150, 0], [150, 240], [0, 240]], "door": [[120, 40], [260, 40], [260, 200], [120, 200]]}
    if "zone_config" in template:
        cfg["zone_config"] = {"zones": zones}
    if "zones" in template:
        cfg["zones"] = zones
    if "lines" in template:
        cfg["lines"] = {"mid": [[160, 0], [160, 240]]}
    if "customer_areas" in template:
        cfg["customer_areas"] = {"lobby": zones["left"]}
        cfg["service_areas"] = {"desk": zones["door"]}
        cfg["staff_areas"] = {"back": [[270, 0], [320, 0], [320, 240], [270, 240]]}
    return cfg


def plain(value):
    """Result values as JSON-ready data, keeping key order."""
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, float):
        if math.isnan(value) or math.isinf(value):
            return repr(value)
        return value
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if hasattr(value, "name") and hasattr(value, "value"):
        return str(value)
    return repr(value)


class Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []

    def emit(self, record):
        self.lines.append(f"{record.name} {record.levelname} {record.getMessage()}")


def run_stream(out, logs, key, category, cfg, frames, media, stream_name):
    _native.clock.set_fixed(CLOCK_START)
    pp = PostProcessor()
    for f, dets in enumerate(frames):
        info = {"input_settings": {"start_frame": f, "end_frame": f, "original_fps": FPS,
                                   "stream_info": {"stream_time": f"2025-03-07-14:05:{9 + f // FPS:02d}.{(f % FPS) * 33333:06d} UTC"}},
                "camera_info": {"camera_name": "cam-1", "camera_group": "g"}}
        kwargs = {"input_bytes": media} if (key in MEDIA_KEYS and media is not None) else {}
        logs.lines.clear()
        try:
            r = pp.process(json.loads(json.dumps(dets)), cfg, stream_key=f"{key}-{stream_name}", stream_info=info,
                           **kwargs)
            row = {name: plain(getattr(r, name, None)) for name in FIELDS}
        except Exception as e:  # noqa: BLE001 - a raised error is a result to compare too
            row = {"raised": f"{type(e).__name__}: {e}"}
        out.write(f"## {key} {stream_name} frame {f}\n")
        out.write(json.dumps(row, ensure_ascii=False, default=repr) + "\n")
        for line in logs.lines:
            out.write(f"log: {line}\n")
        _native.clock.advance(1.0 / FPS)
    stats = pp.get_statistics()
    out.write(f"## {key} {stream_name} statistics "
              f"{json.dumps({k: plain(v) for k, v in stats.items() if 'time' not in k}, default=repr)}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("output")
    ap.add_argument("--only", default="")
    ap.add_argument("--frames", type=int, default=12)
    ap.add_argument("--returning", type=int, default=0,
                    help="frames of a long stream of ids that come back after long absences (0: none)")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))

    logs = Records()
    root = logging.getLogger()
    root.setLevel(logging.DEBUG)
    root.addHandler(logs)
    media = image_bytes()

    # Whatever the library prints goes to fd 1: catch it in a file.
    sys.stdout.flush()
    saved = os.dup(1)
    captured = tempfile.TemporaryFile()
    os.dup2(captured.fileno(), 1)
    buf = io.StringIO()
    try:
        pp = PostProcessor()
        for category, keys in pp.list_available_usecases().items():
            for key in keys:
                if only and key not in only:
                    continue
                template = pp.get_config_template(key)
                cats = categories_of(template)
                streams = {
                    "tracked": (walkers_stream(cats, args.frames, True, 7), True),
                    "untracked": (walkers_stream(cats, args.frames, False, 8), True),
                    "crowd": (crowd_stream(cats, max(3, args.frames // 4), 9), False),
                    "indices": (index_stream(max(3, args.frames // 3), 10), False),
                    "throng": (throng_stream(cats, 3, 11), True),
                }
                if args.returning:
                    streams["returning"] = (returning_stream(cats, args.returning, 12), True)
                for name, (frames, zoned) in streams.items():
                    run_stream(buf, logs, key, category, config_of(key, category, template, zoned), frames, media, name)
                sys.stdout.flush()
    finally:
        sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(saved)
        _native.clock.reset()
    captured.seek(0)
    printed = captured.read().decode("utf-8", "replace")
    with open(args.output, "w", encoding="utf-8") as fh:
        fh.write(buf.getvalue())
        fh.write("## stdout\n")
        fh.write(printed)
    print(f"wrote {args.output}: {buf.getvalue().count(chr(10))} lines, {len(printed)} bytes of stdout")


if __name__ == "__main__":
    main()
