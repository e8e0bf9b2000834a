"""Seeded clips of cars with plates drawn in OpenCV's fonts, read by the library's own recogniser.

A clip is a stream of frames of a fixed camera: cars (a body and a light plate with dark
characters) that drive through the view, stop at a gate, or stand parked, with the host detector's
box for each plate in view (cut at the frame's edges, as a detector gives it). Scenes: drive-by,
traffic in two lanes, a gate queue, parked cars, people walking by with plates; factors: the font
and size of each plate, blur, cars small at a distance, a pole across the view in front of the
cars, plates entering and leaving at the frame's edges; a host reader misreading a digit of some
reads of the library's recogniser. A clip's truth is the cars drawn.

`run(clip)` passes each frame's image and boxes to `LicensePlateMonitorUseCase.process`, with the
library's tracker and its text reader, and scores the count after the tracker's lost-track reach of
frames without plates, and the per-track rule (a track keeps its longest text; the count is the
distinct kept texts; a read without a track a track of its own) on the tracks and texts `process`
attached to the detections.

    PYTHONPATH=<build>/python python3 plate_clips.py [NAME ...]
"""
import random
import sys
import time
import zlib
from dataclasses import dataclass

import cv2
import numpy as np

import plate_roads as roads
from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorConfig, LicensePlateMonitorUseCase

W, H = 640, 360
FPS = 10
FONTS = [cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_COMPLEX, cv2.FONT_HERSHEY_TRIPLEX]
BODIES = [(40, 35, 170), (150, 150, 150), (60, 60, 60), (170, 110, 40), (220, 220, 220), (40, 120, 40)]
ROAD = (95, 95, 95)


@dataclass
class Car:
    plate: str
    font: int
    scale: float  # text scale of the plate
    body: tuple
    path: dict  # frame -> (cx, cy) of the plate's centre


@dataclass
class Clip:
    name: str
    cars: list
    frames: int
    country: str = "us"
    blur: int = 0  # Gaussian kernel (odd), 0 for none
    pole: tuple = ()  # (x, width) of a pole in front of the cars
    misread: float = 0.0  # share of reads a host reader misreads a digit of (over the library's reader)
    seed: int = 0

    @property
    def truth(self):
        return len({c.plate for c in self.cars})


def plate_size(car):
    (tw, th), _ = cv2.getTextSize(car.plate, car.font, car.scale, thickness(car))
    return tw + int(12 * car.scale) + 8, th + int(18 * car.scale) + 6


def thickness(car):
    return max(1, int(round(car.scale * 2)))


def draw(clip, n):
    """Frame n's image and its detector boxes."""
    img = np.full((H, W, 3), ROAD, np.uint8)
    cv2.line(img, (0, H // 2), (W, H // 2), (200, 200, 200), 1)
    boxes = []
    shown = [(car, car.path[n]) for car in clip.cars if n in car.path]
    for car, at in shown:  # the bodies first: no car hides another's plate
        pw, ph = plate_size(car)
        cx, cy = int(at[0]), int(at[1])
        bw, bh = int(pw * 2.6), int(ph * 3.2)
        cv2.rectangle(img, (cx - bw // 2, cy - bh + ph), (cx + bw // 2, cy + ph), car.body, -1)
    for car, at in shown:
        pw, ph = plate_size(car)
        cx, cy = int(at[0]), int(at[1])
        x0, y0 = cx - pw // 2, cy - ph // 2
        cv2.rectangle(img, (x0, y0), (x0 + pw, y0 + ph), (240, 240, 240), -1)
        cv2.rectangle(img, (x0, y0), (x0 + pw, y0 + ph), (30, 30, 30), 1)
        (tw, th), _ = cv2.getTextSize(car.plate, car.font, car.scale, thickness(car))
        cv2.putText(img, car.plate, (cx - tw // 2, cy + th // 2), car.font, car.scale, (10, 10, 10), thickness(car),
                    cv2.LINE_AA)
        box = (max(0, x0 - 2), max(0, y0 - 2), min(W, x0 + pw + 3), min(H, y0 + ph + 3))
        if box[2] - box[0] >= 12 and box[3] - box[1] >= 8:
            boxes.append((car, box))
    if clip.pole:
        x, pw = clip.pole
        cv2.rectangle(img, (x, 0), (x + pw, H), (30, 60, 90), -1)
    if clip.blur:
        img = cv2.GaussianBlur(img, (clip.blur, clip.blur), 0)
    dets = [{"category": roads.CATEGORY, "confidence": 0.9,
             "bounding_box": {"xmin": b[0], "ymin": b[1], "xmax": b[2], "ymax": b[3]}} for _, b in boxes]
    return img, dets


def plate(rng, kind="m7"):
    return roads.new_plate(rng, kind)


def car(rng, plate_text, path, scale=None):
    return Car(plate_text, rng.choice(FONTS), scale or rng.uniform(1.0, 1.4), rng.choice(BODIES), path)


def across(start, y, speed, x0=-60.0, x1=W + 60.0):
    """A plate's path across the view from x0 to x1 at `speed` pixels a frame, from frame `start`."""
    path, x, n = {}, x0, start
    while x <= x1:
        path[n] = (x, y)
        x += speed
        n += 1
    return path


def driveby(seed, cars=8):
    """Cars driving by one after another on one lane, each in view 6-10 frames, entering and
    leaving at the frame's edges."""
    rng = random.Random(seed)
    out, t = [], 0
    for p in roads.distinct_plates(rng, "m7", cars, False):
        path = across(t, 200 + rng.uniform(-10, 10), rng.uniform(50, 80))
        out.append(car(rng, p, path))
        t = max(path) + rng.randint(1, 4)
    return out, t


def traffic(seed, cars=8):
    """Two lanes of slower traffic, two to three cars in view at once."""
    rng = random.Random(seed)
    out, free = [], [0, 3]
    for p in roads.distinct_plates(rng, "m7", cars, False):
        lane = rng.randrange(2)
        path = across(free[lane], (120, 270)[lane] + rng.uniform(-6, 6), rng.uniform(35, 50))
        out.append(car(rng, p, path))
        free[lane] += rng.randint(7, 10)
    return out, max(max(c.path) for c in out) + 1


def gate(seed, plates=("7ABC123", "7ABC124", "7ABC125"), stop=20, apart=30, come=(4, 60), leave=80):
    """Fleet cars stopping one after another at one spot: each drives in over come[0] frames of
    come[1] pixels, stands `stop` frames, leaves at `leave` pixels a frame; the next arrives `apart`
    frames after the one before."""
    rng = random.Random(seed)
    out = []
    steps, step = come
    for i, p in enumerate(plates):
        t0 = i * apart
        path = {}
        for j in range(steps):
            path[t0 + j] = (320 - (steps - j) * step, 200)
        for j in range(stop):
            path[t0 + steps + j] = (320 + rng.uniform(-1, 1), 200)
        for j in range(1, 6):
            path[t0 + steps + stop + j - 1] = (320 + leave * j, 200)
        out.append(car(rng, p, path, scale=1.1))
    return out, max(max(c.path) for c in out) + 1


def parked(seed, cars=4, frames=30):
    """Cars parked in a row far off, small, standing the whole clip."""
    rng = random.Random(seed)
    out = []
    for i, p in enumerate(roads.distinct_plates(rng, "m7", cars, False)):
        x, y = 90 + i * 150, 150 + (i % 2) * 60
        out.append(car(rng, p, {n: (x + rng.uniform(-0.5, 0.5), y) for n in range(frames)}, scale=0.7))
    return out, frames


def walk(seed, people=10):
    """People walking across the view one after another, 25 frames apart, each carrying a plate; the
    last one's plate one character from the first one's."""
    rng = random.Random(seed)
    plates = roads.distinct_plates(rng, "m7", people - 1, False)
    plates.append(roads.near_plate(rng, plates[0], "m7", set(plates)))
    out = [car(rng, p, across(25 * i, rng.choice([90, 180, 270]) + rng.uniform(-10, 10), 24)) for i, p in
           enumerate(plates)]
    return out, max(max(c.path) for c in out) + 1


def make(name, scene, seed, **kw):
    own = ("blur", "pole", "misread")
    cars, frames = scene(seed, **{k: v for k, v in kw.items() if k not in own})
    return Clip(name, cars, frames, seed=seed, **{k: v for k, v in kw.items() if k in own})


class MisreadingReader:
    """A host's reader: the library's own, with one digit of a read changed in `share` of its reads."""

    def __init__(self, share, seed):
        engine = EasyOCRExtractor(lang=["en", "ar"])
        engine.setup()
        self.own, self.share, self.rng = engine.reader, share, random.Random(seed)

    def readtext(self, image, **kw):
        out = []
        for box, text, conf in self.own.readtext(image, **kw):
            at = [i for i, c in enumerate(text) if c.isdigit()]
            if at and self.rng.random() < self.share:
                i = self.rng.choice(at)
                text = text[:i] + self.rng.choice([d for d in "0123456789" if d != text[i]]) + text[i + 1:]
            out.append((box, text, conf))
        return out

    def detect(self, image, **kw):
        return self.own.detect(image, **kw)

    def recognize(self, image, **kw):
        return self.own.recognize(image, **kw)


def clips():
    """name -> Clip: each scene; blur and a pole on the moving ones."""
    seed = lambda name: zlib.crc32(name.encode())  # noqa: E731
    out = {}
    for name, scene, kw in [
        ("driveby", driveby, {}),
        ("driveby blur", driveby, {"blur": 3}),
        ("driveby misread25", driveby, {"misread": 0.25}),
        ("traffic", traffic, {}),
        ("traffic pole", traffic, {"pole": (300, 14)}),
        ("gate fleet", gate, {}),
        # The next car moves up as the one before creeps off: the tracker hands it the track.
        ("gate fleet close", gate, {"stop": 27, "come": (1, 3), "leave": 3}),
        ("parked small", parked, {}),
        ("a walk", walk, {}),
    ]:
        out[name] = make(name, scene, seed(name), **kw)
    return out


@dataclass
class ClipScore:
    truth: int
    ours: int
    track_rule: int
    fell: bool
    reads: list  # the (track, text) reads process attached, frame by frame
    seconds: float


def run(clip, use_case=None):
    uc = use_case or LicensePlateMonitorUseCase()
    if clip.misread:
        uc.ocr_extractor = EasyOCRExtractor(lang=["en", "ar"])
        uc.ocr_extractor.reader = MisreadingReader(clip.misread, clip.seed)
    cfg = LicensePlateMonitorConfig(country=clip.country)
    attached = roads._AttachedTexts()
    kept, totals, reads = {}, [], []
    t0 = time.perf_counter()
    blank = cv2.imencode(".png", np.full((H, W, 3), ROAD, np.uint8))[1].tobytes()
    with roads.quiet(attached):
        for n in range(clip.frames + roads.reach() + 10):
            if n < clip.frames:
                img, dets = draw(clip, n)
                data = cv2.imencode(".png", img)[1].tobytes()
            else:
                data, dets = blank, []
            result = uc.process(dets, cfg, data, None, roads.stream_info(n))
            if not result.is_success():
                raise RuntimeError(f"{clip.name}: {result.error_message}")
            totals.append(uc.get_total_counts()[roads.CATEGORY])
            for track, text in attached.frame:
                if len(text) > len(kept.get(track, "")):
                    kept[track] = text
            for text in attached.loose:
                kept[("loose", len(kept))] = text
            reads.append(list(attached.frame) + [(None, t) for t in attached.loose])
            attached.frame, attached.texts, attached.loose = [], [], []
    fell = any(b < a for a, b in zip(totals, totals[1:]))
    return ClipScore(clip.truth, totals[-1], len(set(kept.values())), fell, reads, time.perf_counter() - t0)


def main(names):
    for name, clip in clips().items():
        if names and not any(n in name for n in names):
            continue
        s = run(clip)
        texts = sorted({t for f in s.reads for _, t in f})
        print(f"{name:16} truth {s.truth:3d} ours {s.ours:3d} per-track {s.track_rule:3d} fell {s.fell} "
              f"{s.seconds:5.1f} s  {texts}")


if __name__ == "__main__":
    main(sys.argv[1:])
