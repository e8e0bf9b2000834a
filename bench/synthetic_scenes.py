"""Synthetic pedestrian scenes with ground truth, for tracker benchmarks.

A scene is a seeded sequence of frames on a 1920x1080 view. About `objects` people are in view
at any time: walkers in both directions (so paths cross), runners, people who stop for a while
and people who turn; whoever leaves the view is replaced by someone walking in from an edge.
Box size follows the distance from the camera (lower in the image is nearer and larger), and
nearer people hide those behind them. The detector model:

- a person is detected with probability 1 - miss (miss ~10-20 %, more when partly hidden), with
  box jitter proportional to the box size;
- confidence from 0.3 to 0.95, falling with the share of the person hidden by people in front
  (partly hidden people in a crowd score 0.3-0.5);
- people disappear completely for 1-30 frames now and then (behind a pillar, a van, a group);
- fixed spots (a poster, a mannequin, a reflection) fire false detections again and again, and
  a few one-off false detections appear anywhere.

Ground truth of a frame is every person at least a quarter visible and not completely hidden.

    from synthetic_scenes import make_scene, standard_scenes
    scene = make_scene(objects=50, seed=2)
    for frame in scene.frames:
        frame.detections   # list of Detection(box, confidence, source)
        frame.truth        # list of (person id, box)
    scene.as_dicts(f)      # detection maps of frame f, as the package's tracker takes them
"""
from __future__ import annotations

import math
import random
from dataclasses import dataclass, field

WIDTH, HEIGHT = 1920, 1080

# Scenes the benchmarks use: (name, people in view, seed).
STANDARD = (("10 people", 10, 1), ("50 people", 50, 2), ("200 people", 200, 3))


@dataclass
class Detection:
    box: tuple  # x1, y1, x2, y2
    confidence: float
    source: int  # person id, or -1 for a false detection


@dataclass
class Frame:
    detections: list = field(default_factory=list)
    truth: list = field(default_factory=list)  # (person id, box)


@dataclass
class Scene:
    name: str
    objects: int
    frames: list

    def as_dicts(self, index):
        """Detection maps of one frame, in the package's tracker input form."""
        return [{"category": "person", "confidence": d.confidence,
                 "bounding_box": {"xmin": d.box[0], "ymin": d.box[1], "xmax": d.box[2], "ymax": d.box[3]}}
                for d in self.frames[index].detections]


class _Person:
    __slots__ = ("pid", "x", "y", "heading", "speed", "cruise", "stop_left", "hidden_left", "quality")

    def __init__(self, pid, x, y, heading, cruise, quality):
        self.pid = pid
        self.x, self.y = x, y  # feet position
        self.heading = heading
        self.cruise = cruise  # walking speed in body heights per frame
        self.speed = cruise
        self.stop_left = 0
        self.hidden_left = 0
        self.quality = quality  # how well the detector sees this person (confidence offset)

    def height(self):
        return 45.0 + 110.0 * self.y / HEIGHT

    def box(self):
        h = self.height()
        w = 0.42 * h
        return (self.x - w / 2, self.y - h, self.x + w / 2, self.y)


def _new_person(rng, pid, edge):
    """A person walking in from an edge, or standing anywhere when edge is None."""
    runner = rng.random() < 0.08
    cruise = rng.uniform(0.05, 0.09) if runner else rng.uniform(0.014, 0.03)
    quality = rng.gauss(0.0, 0.08)
    if edge is None:
        x, y = rng.uniform(40, WIDTH - 40), rng.uniform(200, HEIGHT - 10)
        heading = rng.choice((0.0, math.pi)) + rng.gauss(0, 0.35) if rng.random() < 0.8 else rng.uniform(-math.pi, math.pi)
    elif edge == 0:  # left
        x, y, heading = -10.0, rng.uniform(220, HEIGHT - 10), rng.gauss(0, 0.3)
    elif edge == 1:  # right
        x, y, heading = WIDTH + 10.0, rng.uniform(220, HEIGHT - 10), math.pi + rng.gauss(0, 0.3)
    elif edge == 2:  # far end (top)
        x, y, heading = rng.uniform(100, WIDTH - 100), 180.0, math.pi / 2 + rng.gauss(0, 0.4)
    else:  # near end (bottom)
        x, y, heading = rng.uniform(100, WIDTH - 100), HEIGHT + 5.0, -math.pi / 2 + rng.gauss(0, 0.4)
    return _Person(pid, x, y, heading, cruise, quality)


def _visibility(boxes, feet):
    """Share of each box not hidden by boxes nearer the camera (approximate: overlaps are summed)."""
    n = len(boxes)
    vis = [1.0] * n
    # Sweep by left edge to find overlapping pairs quickly.
    by_x = sorted(range(n), key=lambda i: boxes[i][0])
    for a_pos, i in enumerate(by_x):
        ax1, ay1, ax2, ay2 = boxes[i]
        for j in by_x[a_pos + 1:]:
            bx1, by1, bx2, by2 = boxes[j]
            if bx1 >= ax2:
                break
            iw = min(ax2, bx2) - bx1
            ih = min(ay2, by2) - max(ay1, by1)
            if iw <= 0 or ih <= 0:
                continue
            inter = iw * ih
            back = i if feet[i] < feet[j] else j
            bb = boxes[back]
            vis[back] -= inter / ((bb[2] - bb[0]) * (bb[3] - bb[1]))
    return [max(0.0, v) for v in vis]


def make_scene(objects, seed, frames=500, name=None):
    rng = random.Random(seed * 7919 + objects)
    next_pid = 1
    people = []
    for _ in range(objects):
        people.append(_new_person(rng, next_pid, None))
        next_pid += 1

    # Fixed spots of recurring false detections, each with its own rate and confidence level.
    spots = []
    for _ in range(max(2, objects // 25)):
        h = rng.uniform(70, 150)
        x, y = rng.uniform(50, WIDTH - 150), rng.uniform(150, HEIGHT - h - 10)
        spots.append(((x, y, x + 0.45 * h, y + h), rng.uniform(0.15, 0.45), rng.uniform(0.3, 0.55)))
    miss_base = rng.uniform(0.10, 0.16)

    out = []
    for _f in range(frames):
        # Move.
        alive = []
        for p in people:
            if p.stop_left > 0:
                p.stop_left -= 1
                p.speed = 0.0 if p.stop_left > 0 else p.cruise
            elif rng.random() < 0.004:
                p.stop_left = rng.randint(15, 90)
                p.speed = 0.0
            if rng.random() < 0.01:  # a turn
                p.heading += rng.choice((-1, 1)) * rng.uniform(math.pi / 6, math.pi * 0.7)
            p.heading += rng.gauss(0, 0.03)
            step = p.speed * p.height()
            p.x += step * math.cos(p.heading)
            p.y += step * math.sin(p.heading) * 0.6  # depth moves look slower
            if p.y < 170:  # the far end of the walkway: turn back
                p.heading = -p.heading
                p.y = 170
            if p.hidden_left > 0:
                p.hidden_left -= 1
            elif rng.random() < 1 / 150:
                p.hidden_left = rng.randint(1, 30)
            if -60 < p.x < WIDTH + 60 and p.y < HEIGHT + 60:
                alive.append(p)
        while len(alive) < objects:
            alive.append(_new_person(rng, next_pid, rng.choice((0, 0, 1, 1, 2, 3))))
            next_pid += 1
        people = alive

        boxes = [p.box() for p in people]
        vis = _visibility(boxes, [p.y for p in people])
        frame = Frame()
        for p, b, v in zip(people, boxes, vis):
            in_view = b[2] > 0 and b[0] < WIDTH and b[3] > 0 and b[1] < HEIGHT
            if not in_view or p.hidden_left > 0 or v < 0.25:
                continue
            cb = (max(0.0, b[0]), max(0.0, b[1]), min(WIDTH, b[2]), min(HEIGHT, b[3]))
            frame.truth.append((p.pid, cb))
            if rng.random() < miss_base + 0.35 * (1.0 - v) ** 2:
                continue
            w, h = cb[2] - cb[0], cb[3] - cb[1]
            jx, jy = 0.04 * w, 0.03 * h
            db = (cb[0] + rng.gauss(0, jx), cb[1] + rng.gauss(0, jy), cb[2] + rng.gauss(0, jx), cb[3] + rng.gauss(0, jy))
            conf = 0.2 + 0.58 * v ** 1.5 + p.quality + rng.gauss(0, 0.07)
            frame.detections.append(Detection(db, round(min(0.95, max(0.3, conf)), 3), p.pid))
        for (sb, rate, level) in spots:
            if rng.random() < rate:
                w, h = sb[2] - sb[0], sb[3] - sb[1]
                db = tuple(c + rng.gauss(0, 0.03 * (w if k % 2 == 0 else h)) for k, c in enumerate(sb))
                conf = min(0.7, max(0.3, level + rng.gauss(0, 0.07)))
                frame.detections.append(Detection(db, round(conf, 3), -1))
        for _ in range(_poisson(rng, 0.01 * objects)):
            h = rng.uniform(60, 150)
            x, y = rng.uniform(0, WIDTH - 60), rng.uniform(150, HEIGHT - h)
            frame.detections.append(Detection((x, y, x + 0.4 * h, y + h), round(rng.uniform(0.3, 0.5), 3), -1))
        rng.shuffle(frame.detections)
        out.append(frame)
    return Scene(name or f"{objects} people", objects, out)


def _poisson(rng, mean):
    limit, k, p = math.exp(-mean), 0, 1.0
    while True:
        p *= rng.random()
        if p <= limit:
            return k
        k += 1


def standard_scenes(frames=500, seed=None):
    """The scenes of STANDARD; `seed` replaces their seeds (other crowds of the same sizes)."""
    return [make_scene(n, seed if seed is not None else s, frames, name) for name, n, s in STANDARD]


if __name__ == "__main__":
    for s in standard_scenes():
        dets = sum(len(f.detections) for f in s.frames)
        truth = sum(len(f.truth) for f in s.frames)
        false = sum(1 for f in s.frames for d in f.detections if d.source < 0)
        people = len({pid for f in s.frames for pid, _ in f.truth})
        low = sum(1 for f in s.frames for d in f.detections if d.source >= 0 and d.confidence < 0.5)
        print(f"{s.name}: {len(s.frames)} frames, {people} people, {truth} true boxes, {dets} detections "
              f"({false} false, {low} true ones under 0.5), missed {1 - (dets - false) / truth:.0%}")
