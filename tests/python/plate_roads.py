"""Seeded plate roads run through the whole plate pipeline, with their truth.

A road is a stream of frames of a fixed camera at 10 frames a second: plate boxes that move as cars
do, given as the host's detector gives them (category, confidence, bounding_box) with the frame's
image as input bytes, run through `LicensePlateMonitorUseCase.process` and so through the library's
tracker, the identity merge and the plate reader. The recogniser is scripted: a host reader on the
use case's extractor answers each crop with the text the road gives that car on that frame (or
nothing). Each box's crop centre is painted in the frame image with a grey level that names its car
on that frame; the plate reader crops the box as it is and turns it grey, so the reader tells each
crop's car by the pixel at its centre, whatever the boxes' sizes and overlaps.

Scenes: slow traffic in three lanes (brisk: each car in view 16-32 frames; or two close lanes where
cars overtake, boxes overlapping);
drive-by cars in view 1-3 frames around one spot, one after another; a gate where cars stop one
after another at one spot; photos on one stream (1-3 plates at random places, some cars photographed
again); still images of 1-4 plates, each a stream of its own. Factors: plate kinds (1-6 digits in
the default region, which keeps a read's digits only; 7 and 8 letters and digits, and 2-8 mixed, in
the "us" region, whose letters a recogniser confuses with digits become digits); read rates;
misreads (the car's own three confusions, glyph twins O/0 B/8 I/1 S/5, the first or last 1-3
characters cut, one character alone, an extra character, two neighbours swapped; a misread repeated
on the car's next 1-2 reads), each read through the region's format as the system keeps it; broken
tracks (the detector misses the car for 1-8 frames, or its box jumps by 1.2-2 plate widths for 1-4
frames); bursts of 5-40 empty frames; fleets of consecutive plates; cars passing again minutes
later; near pairs minutes apart (a plate one character from an earlier car's, or two neighbours
swapped); one plate in two boxes; a far first read (a dealer's word, a route number, another car's
plate); a car's second line read now and then; bikes, whose plates on two lines are read as one of
them; reads written with a hyphen, a blank or in lower case. `families()` varies each on its own and
in pairs.

A road's truth is the number of distinct cars read at least once (a read the region's format
takes). A road is scored by the use case's count after more frames without plates than the
tracker's lost-track reach (photos and still images at once), by whether a total ever fell, and by
the per-track rule (each track keeps its longest text, the first on a tie; the count is the distinct
kept texts) applied to the tracks and texts `process` attached to the detections on each frame, a
read without a track a track of its own.

    PYTHONPATH=<build>/python python3 plate_roads.py [--quick] [--family NAME] [--roads N] [--cars N]
"""
import argparse
import contextlib
import fnmatch
import io
import itertools
import logging
import random
import sys
import time
import zlib
from dataclasses import dataclass, field, replace

import cv2
import numpy as np

from orvane_analytics.post_processing.advanced_tracker import TrackerConfig
from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
from orvane_analytics.post_processing.ocr.textpolish import TextPostprocessor
from orvane_analytics.post_processing.usecases.tagreader import (
    LicensePlateMonitorConfig,
    LicensePlateMonitorUseCase,
)

WIDTH, HEIGHT = 640, 360  # the camera's view, in the scenes' units
# Image pixels a scene unit: the frames are images of 320 x 180 pixels (plates 28-42 pixels wide),
# whose decoding costs a call little next to the plates on it.
SCALE = 0.5
IMAGE_W, IMAGE_H = int(WIDTH * SCALE), int(HEIGHT * SCALE)
FPS = 10  # frames a second of the stream clock the host passes
CATEGORY = "License_Plate"
DIGITS = "0123456789"
# Letters the plate formats keep as they are (no glyph twin, no region substitution).
LETTERS = "CEFHJKMNPRUVWXY"
ALNUM = LETTERS + DIGITS
TWINS = {"O": "0", "0": "O", "B": "8", "8": "B", "I": "1", "1": "I", "S": "5", "5": "S"}
MISREADS = ("own", "twin", "cut", "frag", "extra", "swap")
# Misreads far from the plate, each its own kind (never drawn by "all"): three characters or more
# changed, a word of the plate's frame (a state's name) read as the plate, a plate of another
# script read as the Latin letters it looks like, and the car's own second line.
FAR_MISREADS = ("far", "word", "script", "second")
WORDS = ("TEXAS", "OHIO", "UTAH", "IOWA", "MAINE", "IDAHO", "FLORIDA", "NEVADA")
# A dealer's words on a plate's frame: with route numbers, what a car's second line says, and what a
# far first read may be.
DEALERS = ("AUTOHAUS", "CITYCARS", "MOTORS", "AUTOMART", "CARLAND")
# Cyrillic letters a recogniser reading Latin takes for their look-alikes.
LOOKALIKES = {"А": "A", "В": "B", "Е": "E", "К": "K", "М": "M", "Н": "H", "О": "O", "Р": "P", "С": "C", "Т": "T",
              "У": "Y", "Х": "X"}

# Plate kinds: region and how plates are drawn. dN: N digits (the default region's one to six);
# m7, m8: letters and digits; mix: 2-8 letters and digits, one length a car.
KINDS = {f"d{n}": ("qatar", n) for n in range(1, 7)}
KINDS.update({"m7": ("us", 7), "m8": ("us", 8), "mix": ("us", None)})
# c6: a Cyrillic letter, three digits, two Cyrillic letters, read without a region's format.
KINDS["c6"] = (None, 6)
# g7: 7 letters and digits read without a region's format (which keeps hyphens).
KINDS["g7"] = (None, 7)


def reach():
    """Frames the library's tracker keeps a lost track (the plate counter's reach)."""
    return TrackerConfig().track_buffer


# ---------------------------------------------------------------- roads


@dataclass
class Factors:
    """One road's factors."""
    scene: str = "traffic"  # traffic | driveby | queue | photos | still
    kind: str = "m7"
    read: float = 1.0  # share of a car's frames in view on which it is read
    misread: str = ""  # one of MISREADS, or "all"
    mis_rate: float = 0.0  # share of reads that are misreads
    sticky: bool = False  # a misread repeated on the car's next 1-2 reads (same angle, same blur)
    breaks: float = 0.0  # chance a frame that a car's box goes missing or jumps
    bursts: float = 0.0  # chance a frame that 5-40 empty frames follow
    fleet: bool = False  # consecutive plates
    again: float = 0.0  # share of cars passing again minutes later
    near: bool = False  # cars minutes later whose plates are one character from earlier ones
    double: float = 0.0  # chance a sighting is boxed twice (one plate in two boxes)
    cars: int = 30
    in_view: tuple = (1, 3)  # drive-by: frames a car is in view
    speed: tuple = (6, 16)  # traffic: a lane's speed, scene units a frame (the view is 640 wide)
    overtake: bool = False  # traffic: two close lanes at different speeds, boxes overlapping as cars pass
    stop: tuple = (10, 40)  # queue: frames a car stands at the gate
    end_cut: float = 0.0  # chance a car's last read is its first three characters (it leaves the view)
    read_every: tuple = ()  # frames from one read of a car to its next (its box on every frame)
    alternate: bool = False  # boxes on every other frame only (a detector run on every other frame)
    # drive-by: chance the next car comes into view where the car before left it; queue: chance the
    # next car stands at the gate a frame or two after the car before is gone from view there
    takeover: float = 0.0
    stand: tuple = (200, 600)  # parked: frames a car stands at its spot
    first_far: float = 0.0  # chance a car's first read is far: a dealer's word, a route number, another car's plate
    bikes: float = 0.0  # share of cars that are bikes: a plate on two lines, read as one of them half the time
    forms: float = 0.0  # chance a read is written with a hyphen or a blank between two characters, or in lower case
    # chance a read in the first 40 % of a car's pass is its first own confusion (the plate coming
    # nearer: read two ways early, the plate later)
    early: float = 0.0
    repeat: int = 1  # roads a family scores for each road asked (still images: many)

    def hard(self):
        """Factors that make a road hard to count: misreads, broken tracks, bursts of empty
        frames, unread frames, cars passing again; swaps in plates under six characters count
        twice."""
        n = (self.mis_rate > 0) + (self.breaks > 0) + (self.bursts > 0) + (self.read < 1) + (self.again > 0)
        n += (self.end_cut > 0) + bool(self.read_every) + self.alternate + (self.takeover > 0)
        n += (self.first_far > 0) + (self.bikes > 0) + (self.early > 0)
        if self.mis_rate > 0 and self.misread == "swap" and plate_length(self.kind) < 6:
            n += 1
        return n


def plate_length(kind):
    return KINDS[kind][1] or 5


@dataclass
class Sighting:
    car: int
    box: dict
    text: object  # what the reader answers (None: nothing read)
    conf: float


@dataclass
class Road:
    name: str
    country: str
    plates: list  # car -> its plate
    frames: list = field(default_factory=list)  # frame -> [Sighting]
    clock: list = field(default_factory=list)  # frame -> frame number of the stream clock
    photos: bool = False  # scored at once, no frames without reads after it

    def truth(self, accepted):
        """Distinct cars read at least once (a text the region's format accepts)."""
        return len({self.plates[s.car] for f in self.frames for s in f if s.text and accepted(s.text, self.country)})


def seed_of(name, index):
    return zlib.crc32(f"{name}#{index}".encode())


def new_plate(rng, kind):
    n = KINDS[kind][1]
    if kind == "c6":
        letters = "".join(LOOKALIKES)
        return rng.choice(letters) + "".join(rng.choice(DIGITS) for _ in range(3)) + \
            "".join(rng.choice(letters) for _ in range(2))
    if kind.startswith("d"):
        return "".join(rng.choice(DIGITS) for _ in range(n))
    if n is None:
        n = rng.randint(2, 8)
    while True:
        p = "".join(rng.choice(ALNUM) for _ in range(n))
        if any(c in LETTERS for c in p) and any(c in DIGITS for c in p):
            return p


def distinct_plates(rng, kind, n, fleet, avoid=()):
    """n different plates; a fleet's count up from a random start (one character apart, more
    at a carry)."""
    seen = set(avoid)
    out = []
    if fleet:
        length = plate_length(kind)
        if kind.startswith("d"):
            width = length
            head = ""
        else:
            width = max(1, min(4, length - 2))
            head = new_plate(rng, "m8")[: length - width]
            head = head if any(c in LETTERS for c in head) else LETTERS[rng.randrange(len(LETTERS))] + head[1:]
        top = 10 ** width
        start = rng.randrange(max(1, top - n))
        for i in range(n):
            p = head + str((start + i) % top).zfill(width)
            if p not in seen:
                seen.add(p)
                out.append(p)
        return out
    room = 10 ** plate_length(kind) if kind.startswith("d") else 10 ** 9
    n = min(n, room)
    while len(out) < n:
        p = new_plate(rng, kind)
        if p not in seen:
            seen.add(p)
            out.append(p)
    return out


def near_plate(rng, plate, kind, avoid):
    """A plate one character from `plate` (changed, or two neighbours swapped), not in avoid."""
    alphabet = DIGITS if kind.startswith("d") else ALNUM
    for _ in range(100):
        s = list(plate)
        i = rng.randrange(len(s))
        if rng.random() < 0.3 and len(s) > 1 and i + 1 < len(s) and s[i] != s[i + 1]:
            s[i], s[i + 1] = s[i + 1], s[i]
        else:
            s[i] = rng.choice([c for c in alphabet if c != s[i]])
        p = "".join(s)
        if p not in avoid:
            return p
    return None


class Reads:
    """What the recogniser makes of each car on each frame it is in view."""

    def __init__(self, rng, factors, plates):
        self.rng, self.factors = rng, factors
        alphabet = DIGITS if factors.kind.startswith("d") else ALNUM
        if factors.kind == "c6":
            alphabet = DIGITS + "".join(LOOKALIKES)
        # Each car's own few confusions: one character read as another, the same ones every time.
        self.own = []
        for p in plates:
            mine = []
            for _ in range(3):
                s = list(p)
                i = rng.randrange(len(s))
                s[i] = rng.choice([c for c in alphabet if c != s[i]])
                mine.append("".join(s))
            self.own.append(mine)
        self.alphabet = alphabet
        self.plates = plates
        self.runs = {}  # car -> [misread, reads left] while the recogniser repeats a misread
        self.second = {}  # car -> its second line (drawn when first read)
        # Far first reads, bikes and written forms draw apart: the road's other draws stay as they are.
        self.side = random.Random(zlib.crc32("".join(plates).encode()))
        self.read_before = set()  # cars read at least once
        self.bike = {}  # car -> whether it is a bike (drawn at its first read)

    def __call__(self, car, plate, at=0.0):
        """The text read of `car` on a frame `at` (a share) of the way through its pass."""
        text = self.read(car, plate, at)
        if not text:
            return text
        side, factors = self.side, self.factors
        first = car not in self.read_before
        self.read_before.add(car)
        if factors.bikes and first:
            self.bike[car] = side.random() < factors.bikes
        if first and factors.first_far and side.random() < factors.first_far:
            text = self.far_first(car)
        elif self.bike.get(car) and text == plate and len(plate) > 1 and side.random() < 0.5:
            # One line of the two: the top one or the bottom one.
            half = (len(plate) + 1) // 2
            text = plate[:half] if side.random() < 0.5 else plate[half:]
        if factors.forms and side.random() < factors.forms:
            text = written(side, text)
        return text

    def read(self, car, plate, at):
        rng, factors = self.rng, self.factors
        if rng.random() >= factors.read:
            return None
        if factors.early and at < 0.4 and rng.random() < factors.early:
            return self.own[car][0]
        run = self.runs.get(car)
        if run:
            run[1] -= 1
            if not run[1]:
                del self.runs[car]
            return run[0]
        if factors.mis_rate <= 0 or rng.random() >= factors.mis_rate:
            return plate
        kind = factors.misread if factors.misread != "all" else rng.choice(MISREADS)
        if kind == "second":
            if car not in self.second:
                self.second[car] = rng.choice(DEALERS) if rng.random() < 0.5 else str(rng.randint(1, 999))
            return self.second[car]
        text = misread(rng, kind, plate, self.own[car], self.alphabet)
        if factors.sticky:
            self.runs[car] = [text, rng.randint(1, 2)]
        return text

    def far_first(self, car):
        """A far first read: a dealer's word, a route number or another car's plate."""
        rng = self.side
        pick = rng.randrange(3)
        if pick == 0:
            return rng.choice(DEALERS)
        others = [p for c, p in enumerate(self.plates) if c != car]
        if pick == 1 or not others:
            return str(rng.randint(1, 999))
        return rng.choice(others)


def written(rng, text):
    """`text` with a hyphen or a blank between two of its characters, or in lower case."""
    how = rng.randrange(3)
    if how == 2 or len(text) < 2:
        return text.lower()
    i = rng.randint(1, len(text) - 1)
    return text[:i] + ("-" if how == 0 else " ") + text[i:]


def misread(rng, kind, plate, own, alphabet):
    n = len(plate)
    if kind == "own":
        return rng.choice(own)
    if kind == "twin":
        at = [i for i, c in enumerate(plate) if c in TWINS]
        if not at:
            return plate
        i = rng.choice(at)
        return plate[:i] + TWINS[plate[i]] + plate[i + 1:]
    if kind == "cut":
        if n < 2:
            return plate
        k = rng.randint(1, min(3, n - 1))
        return plate[k:] if rng.random() < 0.5 else plate[:-k]
    if kind == "frag":
        return rng.choice(plate)
    if kind == "extra":
        i = rng.randint(0, n)
        return plate[:i] + rng.choice(alphabet) + plate[i:]
    if kind == "swap":
        at = [i for i in range(n - 1) if plate[i] != plate[i + 1]]
        if not at:
            return plate
        i = rng.choice(at)
        return plate[:i] + plate[i + 1] + plate[i] + plate[i + 2:]
    if kind == "far":
        s = list(plate)
        for i in rng.sample(range(n), min(n, rng.randint(3, max(3, n)))):
            s[i] = rng.choice([c for c in alphabet if c != s[i]])
        return "".join(s)
    if kind == "word":
        return rng.choice(WORDS)
    if kind == "script":
        return "".join(LOOKALIKES.get(c, c) for c in plate)
    raise ValueError(kind)


def plate_size(rng):
    w = rng.randint(56, 84)
    return w, int(w / 3.2)


def clipped(cx, cy, w, h):
    """A detector's box, in image pixels, for a plate centred at (cx, cy) of the scene, cut at the
    view's edges (None when hardly any of it is in view)."""
    x0, x1 = max(0.0, cx - w / 2), min(float(WIDTH), cx + w / 2)
    y0, y1 = max(0.0, cy - h / 2), min(float(HEIGHT), cy + h / 2)
    if x1 - x0 < 12 or y1 - y0 < 6:
        return None
    return {"xmin": round(x0 * SCALE, 1), "ymin": round(y0 * SCALE, 1), "xmax": round(x1 * SCALE, 1),
            "ymax": round(y1 * SCALE, 1)}


# A scene gives passages: (car, first frame, [(cx, cy)] per frame in view, (w, h)).


def traffic(rng, factors, cars):
    """Slow traffic in three lanes, left to right, each lane at its own speed, 2-4 cars in view at
    once; overtaking: two close lanes, the fast one's boxes overlapping the slow one's as they
    pass."""
    if factors.overtake:
        lanes, speeds = [176, 190], [rng.uniform(4, 7), rng.uniform(11, 16)]
    else:
        lanes, speeds = [90, 180, 270], [rng.uniform(*factors.speed) for _ in range(3)]
    free = [0] * len(lanes)  # the frame each lane's entry is free again
    passages = []
    for car in range(cars):
        lane = rng.randrange(len(lanes))
        w, h = plate_size(rng)
        v = speeds[lane] * rng.uniform(0.97, 1.03)
        start = free[lane] + rng.randint(0, 12)
        # The next car in the lane enters once this one is 2.5 plate widths in.
        free[lane] = start + int((2.5 * 84) / v) + 1
        path = []
        x = -w / 2
        y = lanes[lane] + rng.uniform(-3, 3)
        while x - w / 2 < WIDTH:
            path.append((x, y))
            x += v
            y += rng.uniform(-0.5, 0.5)
        passages.append((car, start, path, (w, h)))
    return passages


def still(rng, factors, cars):
    """One still image of 1-4 plates apart from each other."""
    spots = []
    while len(spots) < min(cars, rng.randint(1, 4)):
        x, y = rng.uniform(60, WIDTH - 60), rng.uniform(30, HEIGHT - 30)
        if all(abs(x - px) > 100 or abs(y - py) > 40 for px, py in spots):
            spots.append((x, y))
    return [(car, 0, [at], plate_size(rng)) for car, at in enumerate(spots)]


def driveby(rng, factors, cars):
    """Cars driving by one after another, each in view 1-3 frames around the spot where the
    camera reads them, the next 0-3 frames after; slower ones keep overlapping boxes between
    frames, faster ones move by a plate's width or more a frame."""
    passages = []
    t = 0
    lo, hi = factors.in_view
    left = None  # where the car before left the view
    for car in range(cars):
        w, h = plate_size(rng)
        k = rng.randint(lo, hi)
        v = rng.uniform(0.2, 1.5) * w
        cx = WIDTH / 2 + rng.uniform(-40, 40) - v * (k - 1) / 2
        cy = HEIGHT / 2 + rng.uniform(-20, 20)
        if factors.takeover and left and rng.random() < factors.takeover:
            # The next car comes into view where the car before was last seen, a frame or two on:
            # the tracker may give it the track the car before lost there.
            cx, cy = left[0] + rng.uniform(-3, 3), left[1] + rng.uniform(-2, 2)
            w, h = left[2], left[3]
        passages.append((car, t, [(cx + i * v, cy) for i in range(k)], (w, h)))
        left = (cx + (k - 1) * v, cy, w, h)
        t += k + rng.randint(0, 3)
    return passages


def queue(rng, factors, cars):
    """A gate: each car drives in from the left, stops at the gate (10-40 frames) and leaves to the
    right; the next reaches the gate once the car before has left it (or a while later)."""
    gate = (WIDTH * 0.45, HEIGHT * 0.55)
    passages = []
    free = 0  # the frame the gate is free again
    for car in range(cars):
        w, h = plate_size(rng)
        if passages and factors.takeover and rng.random() < factors.takeover:
            # The car before is gone from view at the gate (a camera that sees the gate only), and
            # this one stands there a frame or two on, in the box it left: the tracker may keep the
            # track.
            before, start, path, size = passages[-1]
            stood = next(i for i in range(len(path) - 1, -1, -1) if abs(path[i][0] - gate[0]) <= 1.5)
            passages[-1] = (before, start, path[:stood + 1], size)
            w, h = size
            at = start + stood + 1 + rng.randint(1, 2)
            stop = rng.randint(*factors.stop)
            path = [(gate[0] + rng.uniform(-1, 1), gate[1] + rng.uniform(-1, 1)) for _ in range(stop)]
            x, v = gate[0], 4.0
            while x - w / 2 < WIDTH:
                x += v
                v = min(v * 1.5, 60)
                path.append((x, gate[1]))
            passages.append((car, at, path, (w, h)))
            free = at + len(path)
            continue
        steps = rng.randint(5, 10)
        arrive = free + rng.choice([0, 0, 0, rng.randint(1, 30)])
        path = []
        for i in range(steps):  # slowing down towards the gate
            f = 1 - (1 - i / steps) ** 2
            path.append((gate[0] * f - w / 2 * (1 - f), gate[1] + (1 - f) * 30))
        stop = rng.randint(*factors.stop)
        for _ in range(stop):
            path.append((gate[0] + rng.uniform(-1, 1), gate[1] + rng.uniform(-1, 1)))
        x, v = gate[0], 4.0
        gone = None
        while x - w / 2 < WIDTH:  # speeding up away from it
            x += v
            v = min(v * 1.5, 60)
            path.append((x, gate[1]))
            if gone is None and x - gate[0] > 2 * 84:
                gone = len(path)
        passages.append((car, arrive - steps, path, (w, h)))
        free = arrive - steps + (gone or len(path))
    start = min(s for _, s, _, _ in passages)
    return [(c, s - start, p, wh) for c, s, p, wh in passages]


def photos(rng, factors, cars):
    """Photos on one stream: 1-3 plates each at random places, some cars photographed again."""
    passages = []
    frame = 0
    car = 0
    shown = []
    while car < cars:
        n = rng.randint(1, 3)
        spots = []
        for _ in range(n):
            if shown and rng.random() < 0.2:
                c = rng.choice(shown)
                if any(c == s for s, _ in spots):
                    continue
            elif car < cars:
                c = car
                car += 1
                shown.append(c)
            else:
                continue
            for _ in range(50):
                x, y = rng.uniform(60, WIDTH - 60), rng.uniform(30, HEIGHT - 30)
                if all(abs(x - px) > 100 or abs(y - py) > 40 for _, (px, py) in spots):
                    spots.append((c, (x, y)))
                    break
        for c, (x, y) in spots:
            passages.append((c, frame, [(x, y)], plate_size(rng)))
        frame += 1
    return passages


def parked(rng, factors, cars):
    """Parked cars: four spots apart, each taken by one car after another; a car drives in from the
    left over 5-10 frames, stands `stand` frames (its box a pixel or so about its spot), and drives
    off to the right."""
    spots = [(120, 90), (420, 90), (200, 270), (500, 270)]
    free = [rng.randint(0, 20) for _ in spots]
    passages = []
    for car in range(cars):
        i = min(range(len(spots)), key=lambda j: free[j])
        (x, y), (w, h) = spots[i], plate_size(rng)
        path = [(x - (10 - j) * 12, y) for j in range(rng.randint(5, 10))]
        path += [(x + rng.uniform(-1, 1), y + rng.uniform(-1, 1)) for _ in range(rng.randint(*factors.stand))]
        path += [(x + 15 * j, y) for j in range(1, 10)]
        passages.append((car, free[i], path, (w, h)))
        free[i] += len(path) + rng.randint(5, 30)
    return passages


SCENES = {"traffic": traffic, "driveby": driveby, "queue": queue, "photos": photos, "still": still,
          "parked": parked}


def make_road(name, factors, index=0):
    """Road `index` of a family: its frames and truth, from its seed alone."""
    rng = random.Random(seed_of(name, index))
    country = KINDS[factors.kind][0]
    # Short plates: a few of the few there are.
    cars = min(factors.cars, {"d1": 8, "d2": 40}.get(factors.kind, factors.cars))
    # Two parts minutes apart when cars pass again or near pairs come: the second part holds the
    # cars passing again, the near plates and new cars.
    split = factors.again > 0 or factors.near
    first_n = cars if not split else max(2, cars // 2)
    plates = distinct_plates(rng, factors.kind, first_n, factors.fleet)
    first_n = len(plates)
    parts = [list(range(first_n))]
    if split:
        second = []
        again = [c for c in range(first_n) if rng.random() < factors.again]
        second += again
        if factors.near:
            for c in rng.sample(range(first_n), max(1, first_n // 3)):
                p = near_plate(rng, plates[c], factors.kind, set(plates))
                if p:
                    plates.append(p)
                    second.append(len(plates) - 1)
        rest = cars - len(plates)
        if rest > 0:
            more = distinct_plates(rng, factors.kind, rest, factors.fleet, avoid=plates)
            for p in more:
                plates.append(p)
                second.append(len(plates) - 1)
        rng.shuffle(second)
        parts.append(second)
    reads = Reads(rng, factors, plates)
    road = Road(name, country, plates, photos=factors.scene in ("photos", "still"))
    clock = 0
    for pi, members in enumerate(parts):
        if pi:
            # Minutes without plates: past the reach in frames (the tracker and the counter count
            # calls), the stream clock moved on by minutes.
            for _ in range(reach() + 20):
                road.frames.append([])
                road.clock.append(clock)
                clock += 1
            clock += FPS * 60 * rng.randint(2, 5)
        passages = SCENES[factors.scene](rng, factors, len(members))
        length = 1 + max(start + len(path) for _, start, path, _ in passages)
        frames = [[] for _ in range(length)]
        for local, start, path, (w, h) in passages:
            car = members[local]
            jump_left, jump, miss_left = 0, (0, 0), 0
            due = 0  # with read_every: the first frame of the passage the car is read on next
            last_read = []  # the sightings of its last frame read
            for i, (cx, cy) in enumerate(path):
                if factors.alternate and (start + i) % 2:
                    continue
                if factors.breaks and not jump_left and not miss_left and rng.random() < factors.breaks:
                    if rng.random() < 0.5:
                        miss_left = rng.randint(1, 8)
                    else:
                        jump_left = rng.randint(1, 4)
                        jump = (rng.choice([-1, 1]) * rng.uniform(1.2, 2.0) * w, rng.uniform(-0.5, 0.5) * h)
                if miss_left:
                    miss_left -= 1
                    continue
                if jump_left:
                    jump_left -= 1
                    cx, cy = cx + jump[0], cy + jump[1]
                box = clipped(cx, cy, w, h)
                if box is None:
                    continue
                if factors.read_every and i < due:
                    text = None
                else:
                    text = reads(car, plates[car], i / len(path))
                    if factors.read_every:
                        due = i + rng.randint(*factors.read_every)
                conf = round(rng.uniform(0.7, 0.95), 3)
                seen = [Sighting(car, box, text, conf)]
                if factors.double and rng.random() < factors.double:
                    g = rng.uniform(1.08, 1.25)
                    other = clipped(cx + rng.uniform(-3, 3), cy + rng.uniform(-2, 2), w * g, h * g)
                    if other:
                        seen.append(Sighting(car, other, text, round(conf - 0.1, 3)))
                frames[start + i] += seen
                if text:
                    last_read = seen
            if factors.end_cut and last_read and len(plates[car]) > 3 and rng.random() < factors.end_cut:
                for s in last_read:
                    s.text = plates[car][:3]
        for f in frames:
            unique_centres(f)
        empty = 0
        for f in frames:
            # A burst of empty frames (the detector's or the stream's outage): the cars move on
            # unseen.
            if factors.bursts and not empty and rng.random() < factors.bursts:
                empty = rng.randint(5, 40)
            if empty:
                empty -= 1
                f = []
            road.frames.append(f)
            road.clock.append(clock)
            clock += 1 if factors.scene != "photos" else rng.randint(1, 300)
    return road


def unique_centres(frame):
    """Moves a box whose crop centre another car's box has (a box that jumped onto a car) by a few
    pixels, so the reader tells the two apart."""
    taken = {}
    for s in frame:
        for _ in range(20):
            at = crop_centre(s.box)
            if taken.get(at, s.car) == s.car:
                break
            s.box = {k: round(v + (3 if k[0] == "x" else 0), 1) for k, v in s.box.items()}
        taken[crop_centre(s.box)] = s.car


def scripted(name, country, plates, frames, photos=False, size=(70, 22)):
    """A road given frame by frame: each frame a list of (car, (cx, cy)) or (car, (cx, cy), text),
    the text being the car's plate unless given (None: unread); (cx, cy, w, h) gives a box its own
    size."""
    road = Road(name, country, list(plates), photos=photos)
    for n, f in enumerate(frames):
        row = []
        for entry in f:
            car, at = entry[0], entry[1]
            text = entry[2] if len(entry) > 2 else plates[car]
            row.append(Sighting(car, clipped(*at[:2], *(at[2:] or size)), text, 0.9))
        unique_centres(row)
        road.frames.append(row)
        road.clock.append(n)
    return road


# ---------------------------------------------------------------- families


BASE = {"traffic": Factors(), "driveby": Factors(scene="driveby", kind="d4", cars=40),
        "queue": Factors(scene="queue", cars=16), "photos": Factors(scene="photos", cars=12),
        "still": Factors(scene="still", kind="mix", cars=4, repeat=8)}

# Factors at the level met on their own (and in pairs), as changes to the base road's.
FACTORS = {
    "read50": dict(read=0.5),
    "own30": dict(misread="own", mis_rate=0.3),
    "breaks10": dict(breaks=0.1),
    "bursts": dict(bursts=0.02),
    "fleet": dict(fleet=True),
    "again": dict(again=0.4),
    "near": dict(near=True),
    "double": dict(double=0.3),
    "d4": dict(kind="d4"),
    "overtake": dict(overtake=True),
}


def families():
    """name -> Factors: each scene; plate kinds, read rates and misread kinds one by one; the factors
    on their own and in pairs (in traffic); a few pairs on the other scenes."""
    out = {}
    for scene, factors in BASE.items():
        out[scene] = factors
    for kind in KINDS:
        out[f"traffic {kind}"] = replace(BASE["traffic"], kind=kind)
    for kind in ("d1", "d2", "d3", "d6", "m7", "mix"):
        out[f"driveby {kind}"] = replace(BASE["driveby"], kind=kind)
    for k in (1, 2, 3):
        out[f"driveby view{k}"] = replace(BASE["driveby"], in_view=(k, k))
    out["driveby slow"] = replace(BASE["driveby"], in_view=(4, 10))
    for rate in (0.3, 0.8):
        out[f"traffic read{int(rate * 100)}"] = replace(BASE["traffic"], read=rate)
    for kind in MISREADS:
        out[f"traffic {kind}10"] = replace(BASE["traffic"], misread=kind, mis_rate=0.1)
    # Glyph twins in digits: the default region drops the letter a digit was read as.
    out["traffic twin10 d6"] = replace(BASE["traffic"], misread="twin", mis_rate=0.1, kind="d6")
    out["traffic breaks02"] = replace(BASE["traffic"], breaks=0.02)
    # Brisk traffic: each car in view 16-32 frames.
    brisk = replace(BASE["traffic"], speed=(20, 40))
    out["traffic brisk"] = brisk
    for name in ("read50", "own30", "breaks10", "fleet", "d4"):
        out[f"traffic brisk {name}"] = replace(brisk, **FACTORS[name])
    for name, change in FACTORS.items():
        out[f"traffic {name}"] = replace(BASE["traffic"], **change)
    for (a, ca), (b, cb) in itertools.combinations(FACTORS.items(), 2):
        if set(ca) & set(cb):
            continue
        out[f"traffic {a} {b}"] = replace(BASE["traffic"], **ca, **cb)
    # Pairs the plain traffic pairs leave out.
    out["traffic own30 read30"] = replace(BASE["traffic"], misread="own", mis_rate=0.3, read=0.3)
    out["traffic swap10 d4"] = replace(BASE["traffic"], misread="swap", mis_rate=0.1, kind="d4")
    out["traffic swap10 d5"] = replace(BASE["traffic"], misread="swap", mis_rate=0.1, kind="d5")
    # The recogniser repeating a misread over a car's next reads.
    sticky = dict(misread="own", mis_rate=0.05, sticky=True)
    out["traffic sticky05"] = replace(BASE["traffic"], **sticky)
    out["traffic sticky05 breaks10"] = replace(BASE["traffic"], **sticky, breaks=0.1)
    out["traffic sticky05 fleet"] = replace(BASE["traffic"], **sticky, fleet=True)
    out["queue sticky05 fleet"] = replace(BASE["queue"], **sticky, fleet=True)
    out["traffic cut05 fleet"] = replace(BASE["traffic"], misread="cut", mis_rate=0.05, fleet=True)
    out["traffic all30 breaks10"] = replace(BASE["traffic"], misread="all", mis_rate=0.3, breaks=0.1)
    out["driveby frag01"] = replace(BASE["driveby"], misread="frag", mis_rate=0.01)
    out["driveby fleet"] = replace(BASE["driveby"], fleet=True)
    out["driveby double"] = replace(BASE["driveby"], double=0.3)
    out["driveby own30"] = replace(BASE["driveby"], misread="own", mis_rate=0.3)
    out["driveby view2 fleet"] = replace(BASE["driveby"], in_view=(2, 2), fleet=True)
    out["queue fleet"] = replace(BASE["queue"], fleet=True)
    out["queue brief"] = replace(BASE["queue"], stop=(3, 10))
    out["queue brief fleet"] = replace(BASE["queue"], stop=(3, 10), fleet=True)
    out["queue d4 fleet"] = replace(BASE["queue"], fleet=True, kind="d4")
    out["queue own30"] = replace(BASE["queue"], misread="own", mis_rate=0.3)
    out["queue breaks10"] = replace(BASE["queue"], breaks=0.1)
    out["queue read50"] = replace(BASE["queue"], read=0.5)
    out["queue fleet own30"] = replace(BASE["queue"], fleet=True, misread="own", mis_rate=0.3)
    out["still d6"] = replace(BASE["still"], kind="d6")
    out["still double"] = replace(BASE["still"], double=0.5)
    out["photos d4"] = replace(BASE["photos"], kind="d4")
    out["photos fleet"] = replace(BASE["photos"], fleet=True)
    out["photos double"] = replace(BASE["photos"], double=0.5)
    out.update(far_families())
    out.update(first_read_families())
    out.update(early_families())
    return out


# Factors the families above lack, each on its own and in pairs.
FAR = {
    "far01": dict(misread="far", mis_rate=0.01),
    "far03": dict(misread="far", mis_rate=0.03),
    "word02": dict(misread="word", mis_rate=0.02),
    "alternate": dict(alternate=True),
}


def far_families():
    """Far one-off misreads, another script read as its Latin look-alikes, cuts at a car's last read,
    reads 60-300 frames apart on one track (parked cars), boxes on every other frame, drive-by fleets
    in view 3-5 frames, next cars taking over the track the car before lost."""
    out = {}
    traffic, driveby = BASE["traffic"], BASE["driveby"]
    for name, change in FAR.items():
        out[f"traffic {name}"] = replace(traffic, **change)
    out["traffic twin30"] = replace(traffic, misread="twin", mis_rate=0.3)
    out["traffic c6 script10"] = replace(traffic, kind="c6", misread="script", mis_rate=0.1)
    out["traffic far03 breaks10"] = replace(traffic, **FAR["far03"], breaks=0.1)
    out["traffic far01 fleet"] = replace(traffic, **FAR["far01"], fleet=True)
    out["traffic alternate own10"] = replace(traffic, alternate=True, misread="own", mis_rate=0.1)
    out["traffic alternate far01"] = replace(traffic, alternate=True, **FAR["far01"])
    for rate in (0.05, 0.2):
        out[f"driveby endcut{int(rate * 100):02d}"] = replace(driveby, kind="m7", end_cut=rate)
    out["driveby endcut20 fleet"] = replace(driveby, kind="m7", end_cut=0.2, fleet=True)
    out["driveby far03"] = replace(driveby, **FAR["far03"])
    view35 = replace(driveby, in_view=(3, 5))
    out["driveby view35"] = view35
    out["driveby view35 fleet"] = replace(view35, fleet=True)
    out["driveby view35 fleet endcut20"] = replace(view35, kind="m7", fleet=True, end_cut=0.2)
    out["driveby takeover30"] = replace(driveby, takeover=0.3)
    out["driveby takeover30 fleet"] = replace(driveby, takeover=0.3, fleet=True)
    out["driveby takeover30 view35"] = replace(view35, takeover=0.3)
    parked = Factors(scene="parked", cars=8, read_every=(60, 300))
    out["parked"] = parked
    out["parked own30"] = replace(parked, misread="own", mis_rate=0.3)
    out["parked far03"] = replace(parked, **FAR["far03"])
    out["parked fleet"] = replace(parked, fleet=True)
    out["queue alternate"] = replace(BASE["queue"], alternate=True)
    out["queue endcut20 fleet"] = replace(BASE["queue"], end_cut=0.2, fleet=True)
    out["queue cut10 fleet"] = replace(BASE["queue"], misread="cut", mis_rate=0.1, fleet=True)
    # A gate seen close up: each car of a fleet standing where the car before stood, on its track,
    # read every 5 frames (about 9 times), cut reads among them.
    one_track = replace(BASE["queue"], misread="cut", mis_rate=0.1, fleet=True, read_every=(5, 5), takeover=1.0,
                        stop=(40, 45))
    out["queue takeover cut10 fleet every5"] = one_track
    out["queue takeover cut10 fleet every5 d5"] = replace(one_track, kind="d5")
    return out


def first_read_families():
    """A far first read, a car's second line read now and then, bikes read as one line of their
    plate, reads written with hyphens, blanks or lower case: each on the scenes, and with breaks."""
    out = {}
    traffic, driveby, queue = BASE["traffic"], BASE["driveby"], BASE["queue"]
    for scene, base in (("traffic", traffic), ("driveby", driveby), ("queue", queue)):
        out[f"{scene} firstfar30"] = replace(base, first_far=0.3)
        out[f"{scene} second05"] = replace(base, misread="second", mis_rate=0.05)
        out[f"{scene} bikes30"] = replace(base, kind="m7", bikes=0.3)
        out[f"{scene} g7 forms30"] = replace(base, kind="g7", forms=0.3)
    out["traffic forms30"] = replace(traffic, forms=0.3)
    out["traffic firstfar30 breaks10"] = replace(traffic, first_far=0.3, breaks=0.1)
    out["traffic bikes30 breaks10"] = replace(traffic, bikes=0.3, breaks=0.1)
    out["driveby firstfar30 double"] = replace(driveby, first_far=0.3, double=0.3)
    out["driveby takeover30 firstfar30"] = replace(driveby, takeover=0.3, first_far=0.3)
    return out


def early_families():
    """A car read as one confusion of its plate often early in its pass and as the plate later (a
    plate coming nearer): in traffic, with breaks, driving by, at a gate, a fleet's queue at a gate
    (the next car's plate one character on) and one on one track."""
    out = {}
    traffic, queue = BASE["traffic"], BASE["queue"]
    out["traffic early50"] = replace(traffic, early=0.5)
    out["traffic early80"] = replace(traffic, early=0.8)
    out["traffic early50 breaks10"] = replace(traffic, early=0.5, breaks=0.1)
    out["driveby view35 early50"] = replace(BASE["driveby"], in_view=(3, 5), early=0.5)
    out["queue early50"] = replace(queue, early=0.5)
    out["queue early50 fleet"] = replace(queue, early=0.5, fleet=True)
    out["queue takeover early50 fleet every5"] = replace(queue, early=0.5, fleet=True, read_every=(5, 5),
                                                         takeover=1.0, stop=(40, 45))
    return out


def goal(factors):
    """The share of cars counted wrongly a family may reach, in %: photos 0; 0.5 without
    misreads, breaks or gaps; 2 with one of them; 5 where two meet."""
    hard = factors.hard()
    if hard == 0:
        return 0.0 if factors.scene in ("photos", "still") else 0.5
    return 2.0 if hard == 1 else 5.0


# ---------------------------------------------------------------- the pipeline


class ScriptReader:
    """A host text reader answering each crop with the text its car has on this frame: the grey
    level at the crop's centre names the car."""

    def __init__(self):
        self.answers = {}
        self.crops = 0

    def readtext(self, image, **kw):
        self.crops += 1
        img = np.asarray(image)
        centre = img[img.shape[0] // 2, img.shape[1] // 2]
        v = int(centre if img.ndim == 2 else centre[0])
        text = self.answers.get(v)
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], text, 0.9)] if text else []

    def detect(self, image, **kw):
        return ([], [])

    def recognize(self, image, **kw):
        return []


def crop_centre(box):
    """The pixel at the centre of the plate reader's crop of a box (as it truncates and clips)."""
    left, top = max(int(box["xmin"]), 0), max(int(box["ymin"]), 0)
    right, bottom = min(int(box["xmax"]), IMAGE_W), min(int(box["ymax"]), IMAGE_H)
    return top + (bottom - top) // 2, left + (right - left) // 2


_BLANK = cv2.imencode(".bmp", np.zeros((8, 8), np.uint8))[1].tobytes()


def frame_image(frame):
    """The frame's image bytes and the reader's answers: grey level -> text."""
    if not frame:
        return _BLANK, {}
    img = np.zeros((IMAGE_H, IMAGE_W), np.uint8)
    level = {}
    answers = {}
    for s in frame:
        v = level.setdefault(s.car, len(level) + 1)
        y, x = crop_centre(s.box)
        if img[y, x] not in (0, v):
            raise ValueError(f"two cars' boxes share a centre at {(x, y)}")
        img[y, x] = v
        if s.text:
            answers[v] = s.text
    return cv2.imencode(".bmp", img)[1].tobytes(), answers


class _AttachedTexts(logging.Handler):
    """Collects the (track, plate text) the use case attached to each detection of a frame, from
    its debug line for each detection; reads without a track are held apart."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.frame = []  # (track, text) of the frame's tracked detections with a text
        self.texts = []  # the texts of all its detections (None: no text)
        self.loose = []  # the texts of the frame's detections without a track
        self.untracked = 0

    def emit(self, record):
        msg = record.getMessage()
        if not msg.startswith("Detection track_id="):
            return
        track = msg[len("Detection track_id="):msg.index(", bbox=")]
        text = msg.rsplit(": Assigned plate_text=", 1)[1]
        self.texts.append(None if text == "None" else text)
        if text == "None":
            return
        if track == "None":
            self.untracked += 1
            self.loose.append(text)
        else:
            self.frame.append((track, text))


USE_CASE_LOG = "orvane_analytics.post_processing.usecases.tagreader"


@contextlib.contextmanager
def quiet(attached=None):
    """The use case's debug lines to `attached` only, the reader's and processors' lines off,
    the frame reports printed nowhere."""
    uc_log, text_log = logging.getLogger(USE_CASE_LOG), logging.getLogger("TextPostprocessor")
    saved = (uc_log.level, uc_log.propagate, text_log.level)
    uc_log.propagate = False
    if attached:
        uc_log.addHandler(attached)
        uc_log.setLevel(logging.DEBUG)
    else:
        uc_log.setLevel(logging.ERROR)
    text_log.setLevel(logging.ERROR)
    try:
        with contextlib.redirect_stdout(io.StringIO()) as out:
            yield out
    finally:
        if attached:
            uc_log.removeHandler(attached)
        uc_log.setLevel(saved[0])
        uc_log.propagate = saved[1]
        text_log.setLevel(saved[2])


_FORMATS = {}


def accepted(text, country):
    """The text the region's plate format makes of a read, or None."""
    key = (text, country)
    if key not in _FORMATS:
        with quiet():
            r = TextPostprocessor().postprocess([text], [0.9], task="license_plate", region=country,
                                                confidence_threshold=0.3)
        _FORMATS[key] = r[0].text if r and r[0].valid else None
    return _FORMATS[key]


def new_use_case():
    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = reader = ScriptReader()
    return uc, reader


def stream_info(n):
    return {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": FPS}}


@dataclass
class Score:
    truth: int
    ours: int
    track_rule: int  # the per-track longest-text rule
    fell: bool
    frames: int
    seconds: float  # in `process`, frames with detections
    busy: int  # frames with detections
    totals: list  # the count after each frame
    reads: int = 0  # detections given a plate text
    untracked: int = 0  # of them without a track (a first sighting)
    tracks: int = 0  # tracks given a plate text


def run(road, use_case=None, track_rule=True, tail=None, attached=None, boxes=True):
    """Runs a road through `process`; the count after it (photos at once, else after more than the
    tracker's reach of frames without reads, or `tail` frames). `attached`: a callable given each
    frame's sightings and the texts `process` attached to its detections. `boxes` false: the
    frames' images without their detections (what a frame costs without plates)."""
    uc, reader = use_case or new_use_case()
    cfg = LicensePlateMonitorConfig(country=road.country)
    check, attached = attached, _AttachedTexts() if track_rule or attached else None
    kept = {}
    last, fell, seconds, busy, totals, reads = 0, False, 0.0, 0, [], 0
    frames = list(zip(road.frames, road.clock))
    if not road.photos:
        end = road.clock[-1] + 1 if road.clock else 0
        frames += [([], end + i) for i in range(reach() + 10 if tail is None else tail)]
    with quiet(attached):
        for frame, n in frames:
            img, reader.answers = frame_image(frame)
            dets = [{"category": CATEGORY, "confidence": s.conf, "bounding_box": dict(s.box)}
                    for s in (frame if boxes else ())]
            t0 = time.perf_counter()
            result = uc.process(dets, cfg, img, None, stream_info(n))
            if frame:
                seconds += time.perf_counter() - t0
                busy += 1
            if not result.is_success():
                raise RuntimeError(f"{road.name}: {result.error_message}")
            total = uc.get_total_counts()[CATEGORY]
            fell |= total < last
            last = total
            totals.append(total)
            if attached:
                for track, text in attached.frame:
                    reads += 1
                    if len(text) > len(kept.get(track, "")):
                        kept[track] = text
                # A read without a track is a track of its own.
                for text in attached.loose:
                    kept[("loose", len(kept))] = text
                if check:
                    check(frame, attached.texts)
                attached.frame, attached.texts, attached.loose = [], [], []
    untracked = attached.untracked if attached else 0
    tracks = sum(1 for k in kept if not isinstance(k, tuple))
    return Score(road.truth(accepted), last, len(set(kept.values())) if track_rule else -1, fell, len(frames),
                 seconds, busy, totals, reads + untracked, untracked, tracks)


@dataclass
class FamilyScore:
    name: str
    factors: Factors
    scores: list

    @property
    def roads(self):
        return len(self.scores)

    @property
    def cars(self):
        return sum(s.truth for s in self.scores)

    def share(self, attr):
        """% of cars counted wrongly by `attr` ("ours" or "track_rule")."""
        return 100.0 * sum(abs(getattr(s, attr) - s.truth) for s in self.scores) / max(1, self.cars)

    def signed(self, attr):
        """% of cars counted too many (+) or too few (-), summed over the roads."""
        return 100.0 * sum(getattr(s, attr) - s.truth for s in self.scores) / max(1, self.cars)

    @property
    def fell(self):
        return any(s.fell for s in self.scores)

    @property
    def frame_us(self):
        busy = sum(s.busy for s in self.scores)
        return 1e6 * sum(s.seconds for s in self.scores) / max(1, busy)

    @property
    def untracked(self):
        """% of reads the tracker gave no track."""
        return 100.0 * sum(s.untracked for s in self.scores) / max(1, sum(s.reads for s in self.scores))

    @property
    def tracks_a_car(self):
        return sum(s.tracks for s in self.scores) / max(1, self.cars)


def score_family(name, factors, roads=2, cars=None, track_rule=True):
    """Scores `roads` roads of a family (times the family's own repeat), of `cars` cars each when
    given."""
    if cars:
        factors = replace(factors, cars=cars)
    return FamilyScore(name, factors, [run(make_road(name, factors, i), track_rule=track_rule)
                                    for i in range(roads * factors.repeat)])


def missed(result):
    """The goals a family's score misses: no total falls; at most a point above the per-track rule;
    at most its share (`goal`)."""
    out = []
    ours = result.share("ours")
    if result.fell:
        out.append("a total fell")
    if ours > result.share("track_rule") + 1.0:
        out.append("above the per-track rule")
    if ours > goal(result.factors):
        out.append(f"goal {goal(result.factors):g} %")
    return out


def score_all(roads=3, cars=None, names=None):
    """Scores of the families named (fnmatch patterns; all by default), `roads` roads each of `cars`
    cars (each family's own by default)."""
    fams = families()
    chosen = [n for n in fams if not names or any(fnmatch.fnmatch(n, p) for p in names)]
    return [score_family(n, fams[n], roads=roads, cars=cars) for n in chosen]


def table(results, out=sys.stdout):
    print(f"{'family':28} {'roads':>5} {'cars':>5} {'ours %':>7} {'track-rule %':>12} {'fell':>4} {'goal %':>6} "
          f"{'ours +-%':>8} {'untracked %':>11} {'tracks/car':>10} {'us/frame':>8}", file=out)
    for r in results:
        print(f"{r.name:28} {r.roads:5d} {r.cars:5d} {r.share('ours'):7.2f} {r.share('track_rule'):12.2f} "
              f"{'yes' if r.fell else 'no':>4} {goal(r.factors):6.1f} {r.signed('ours'):+8.2f} {r.untracked:11.1f} "
              f"{r.tracks_a_car:10.2f} {r.frame_us:8.0f}", file=out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quick", action="store_true", help="one road a family, fewer cars")
    ap.add_argument("--family", action="append", help="family name or pattern (repeatable)")
    ap.add_argument("--roads", type=int, default=None, help="roads a family")
    ap.add_argument("--cars", type=int, default=None,
                    help="cars a road (default each family's own, half with --quick)")
    args = ap.parse_args(argv)
    fams = families()
    names = [n for n in fams if not args.family or any(fnmatch.fnmatch(n, p) for p in args.family)]
    if not names:
        ap.error("no family matches; families: " + ", ".join(fams))
    roads = args.roads or (1 if args.quick else 3)
    t0 = time.perf_counter()
    results = []
    for n in names:
        factors = fams[n]
        cars = args.cars or (max(4, factors.cars // 2) if args.quick else factors.cars)
        results.append(score_family(n, factors, roads=roads, cars=cars))
    table(results)
    misses = [r.name for r in results if missed(r)]
    print(f"{len(results)} families, {len(misses)} miss a goal, {time.perf_counter() - t0:.1f} s")


if __name__ == "__main__":
    main()
