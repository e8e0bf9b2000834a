"""Plates counted through `process` where the library's tracker never confirms a box: a car whose box
comes every other frame is one car, its reads tied by where its box is expected."""
import pytest

import plate_roads as roads

# A running stream: the tracker's first frame, which confirms every box on it at once, is past.
RUNNING = [[]] * 5


def every_other(cars, frames, start=0, misread=None):
    """Frames of cars whose boxes come on every other frame only. cars: car -> (x, y, dx) (scene
    units, dx a frame); misread: {(car, frame): text}."""
    misread = misread or {}
    out = []
    for n in range(frames):
        row = []
        if n % 2 == start % 2:
            for car, (x, y, dx) in cars.items():
                text = misread.get((car, n))
                row.append((car, (x + dx * n, y), text) if text else (car, (x + dx * n, y)))
        out.append(row)
    return out


def interleaved(a, b):
    """Two cameras' frames on one stream, one frame of each in turn."""
    return [f for pair in zip(a, b) for f in pair]


def camera(cars, frames, misread=None, view=None):
    """One camera's frames: each car in view on all of them. view: (scale, x, y), where the camera
    sees the scene and at what scale (plate boxes of PLATE's size at scale 1)."""
    misread = misread or {}
    out = []
    for n in range(frames):
        row = []
        for car, (x, y, dx) in cars.items():
            at = (x + dx * n, y)
            if view:
                scale, ox, oy = view
                at = (ox + scale * at[0], oy + scale * at[1], scale * PLATE[0], scale * PLATE[1])
            text = misread.get((car, n))
            row.append((car, at, text) if text else (car, at))
        out.append(row)
    return out


LANES = {0: (60, 90, 6), 1: (40, 180, 9), 2: (80, 270, 4)}
PLATE = (70, 22)  # a plate box's size (scene units)
TWO_VIEWS = {0: (60, 90, 10), 1: (60, 270, 12)}


def behind_in_its_lane(lane=300, later=0):
    """A car long gone; then a car boxed on every other frame, moving 6-7 a frame, and on the frame
    after its last box the next car entering its lane 1.6 box widths behind it (or in the next lane,
    or later), read `1Q3UNZR`, then `1Q3KNZR`."""
    frames = [[(0, (300, 100))]] * 5 + [[]] * 60
    boxes = {n: [(1, (x, 300))] for n, x in zip((0, 2, 4, 6), (161, 175, 188, 201))}
    boxes[7 + later] = [(2, (44, lane), "1Q3UNZR")]
    boxes[9 + later] = [(2, (59, lane), "1Q3KNZR")]
    return frames + [boxes.get(n, []) for n in range(max(boxes) + 1)]


# The misreads come once the stream has shown its boxes taking turns and each car's track is steady
# (a car's first few reads are sightings of their own).

ROADS = [
    # One car in view 40 frames, its box on every other frame, one far misread.
    pytest.param("us", ["7ABC123"], every_other({0: (100, 180, 5)}, 40, misread={(0, 20): "XYZ9876"}), 1,
                 PLATE, id="one-car-misread-once"),
    pytest.param("us", ["7ABC123"], every_other({0: (100, 180, 5)}, 40, misread={(0, 24): "XYZ9876",
                                                                                  (0, 32): "7ABC1"}), 1,
                 PLATE, id="one-car-far-and-cut"),
    # Three lanes of cars, each box every other frame, a misread in each lane.
    pytest.param("us", ["7ABC123", "8KLM456", "9PQR789"],
                 every_other(LANES, 40, misread={(0, 18): "KHJ4417", (1, 20): "UVW0002", (2, 30): "CHX3350"}), 3,
                 PLATE, id="lanes"),
    # The same on the odd frames.
    pytest.param("us", ["7ABC123", "8KLM456", "9PQR789"],
                 every_other(LANES, 40, start=1, misread={(0, 19): "KHJ4417", (2, 31): "CHX3350"}), 3,
                 PLATE, id="lanes-odd"),
    # Two cameras on one stream key: each frame one camera's, its cars where that camera sees them.
    pytest.param("us", ["7ABC123", "8KLM456", "9PQR789", "5CEF321"],
                 interleaved(camera({0: (100, 90, 4), 1: (100, 270, 5)}, 25, misread={(0, 12): "KHJ4417"}),
                             camera({2: (400, 90, -4), 3: (400, 270, -5)}, 25, misread={(3, 7): "UVW0002"})), 4,
                 PLATE, id="two-cameras"),
    # The next car in the lane, behind the car's last box against its motion, is not its blink.
    pytest.param("us", ["ABC1234", "HLZICCZ", "1Q3KNZR"], behind_in_its_lane(), 3, (100, 36),
                 id="car-behind-in-its-lane"),
    pytest.param("us", ["ABC1234", "HLZICCZ", "1Q3KNZR"], behind_in_its_lane(lane=200), 3, (100, 36),
                 id="car-behind-in-the-next-lane"),
    pytest.param("us", ["ABC1234", "HLZICCZ", "1Q3KNZR"], behind_in_its_lane(later=3), 3, (100, 36),
                 id="car-behind-in-its-lane-later"),
    # Two cameras' views of the same cars, the second's boxes smaller and a little on: on the frames
    # between, a car's box in the second view barely overlaps its last box in the first.
    *[pytest.param("us", ["7ABC123", "8KLM456"],
                   interleaved(camera(TWO_VIEWS, 20, misread={(0, 4): "7ABC12J", (0, 7): "7ABK123", (1, 5): "8KLM45H"}),
                               camera(TWO_VIEWS, 20, misread={(0, 5): "7AXC123", (1, 4): "8KLM4V6", (1, 7): "RKLM456"},
                                      view=view)), 2, PLATE, id=f"two-views-{name}")
      for name, view in [("smaller", (0.8, 40, 36)), ("smaller-further-on", (0.8, 60, 36)),
                         ("larger", (1.25, -30, -45))]],
]


@pytest.mark.parametrize("country,plates,frames,cars,size", ROADS)
def test_a_box_on_every_other_frame_is_one_car(country, plates, frames, cars, size):
    road = roads.scripted("every other frame", country, plates, RUNNING + frames, size=size)
    score = roads.run(road)
    assert (score.totals[-1], score.fell) == (cars, False)


DRIVE_BY = ["1234", "5678", "2468", "1357", "8642", "9753", "3141", "2718"]


@pytest.mark.parametrize("gap", [1, 2, 3])
@pytest.mark.parametrize("step", [0, 40])
def test_cars_driving_by_one_after_another_stay_apart(gap, step):
    # Each car in view one frame, the next `gap` empty frames later, at the same spot or a box
    # width further on each time.
    frames = []
    for car in range(len(DRIVE_BY)):
        frames.append([(car, (200 + step * car, 180))])
        frames += [[]] * gap
    score = roads.run(roads.scripted("drive-by", "qatar", DRIVE_BY, RUNNING + frames))
    # At the same spot a frame or two apart, the boxes are taken for one box on every other frame:
    # each car's read there, far from the car's before it right after the box was gone and followed
    # by another far read or the track's end, is a car of its own.
    assert score.totals[-1] == len(DRIVE_BY)


# Cars driving by one spot one after another, each boxed on 1-5 frames in a row, moving up to more
# than a box width a frame: (first frame, x, y, x a frame, frames, box size).
FAST_DRIVE_BY = [
    pytest.param(["9222", "9223", "9224", "9225", "9226", "9227"],
                 [(0, 280, 186, 77, 3, (74, 23)), (5, 255, 169, 25, 5, (64, 20)), (11, 262, 200, 72, 3, (62, 19)),
                  (15, 224, 180, 61, 5, (58, 18)), (21, 270, 197, 65, 3, (84, 26)), (25, 252, 163, 26, 5, (83, 25))],
                 id="fleet"),
    pytest.param(["864", "234", "374", "245", "755", "183", "963"],
                 [(0, 321, 199, 16, 3, (75, 23)), (3, 319, 174, 62, 2, (56, 17)), (6, 297, 198, 60, 3, (66, 20)),
                  (11, 353, 174, 0, 1, (68, 21)), (13, 310, 179, 77, 2, (69, 21)), (15, 287, 186, 53, 3, (60, 18)),
                  (19, 322, 181, 0, 1, (58, 18))],
                 id="three-digits"),
]


@pytest.mark.parametrize("plates,cars", FAST_DRIVE_BY)
def test_cars_driving_by_fast_one_after_another_stay_apart(plates, cars):
    # A car's sighting the tracker dropped while its box, moved on, overlaps its place (on a track
    # the tracker follows, or on a new one that took its motion) is not held for the next car.
    frames = [[] for _ in range(max(first + k for first, _, _, _, k, _ in cars))]
    for car, (first, x, y, step, k, size) in enumerate(cars):
        for i in range(k):
            frames[first + i].append((car, (x + step * i, y, *size)))
    score = roads.run(roads.scripted("fast drive-by", "qatar", plates, RUNNING + frames))
    assert (score.totals[-1], score.fell) == (len(plates), False)


@pytest.mark.parametrize("beside", [60, 120, 160])
def test_a_car_missed_on_the_next_frame_and_one_beside_it_are_two_cars(beside):
    # Boxed on the tracker's first frame, missed on the next, then found again with another car's
    # box beside it: the two boxes of each frame are two tracks.
    frames = [[(0, (200, 180))], []] + [[(0, (200, 180)), (1, (200 + beside, 180))]] * 10
    score = roads.run(roads.scripted("beside", "us", ["ABC1234", "XYZ9876"], frames, size=(160, 52)))
    assert (score.ours, score.fell) == (2, False)


def coming_nearer(widths, step, every, texts=("4821", "9999", "4821", "4821"), parked=False):
    """A car boxed on one frame in `every`, read `texts`, its box widths[i] wide on its i-th box (a
    third as tall), moving `step` a frame."""
    frames = [[]]
    for i, text in enumerate(texts):
        w = widths[min(i, len(widths) - 1)]
        frames += [[(0, (60 + step * every * i, 180, w, w / 3), text)]] + [[]] * (every - 1)
    still = [(1, (560, 330), None)] if parked else []
    return [still + f for f in frames]


@pytest.mark.parametrize("parked", [False, True])
@pytest.mark.parametrize("widths,step,every", [
    ([60, 66, 72, 80], 24, 2),  # growing as it comes nearer, boxed every other frame
    ([60, 66, 72, 80], 40, 2),
    ([60, 66, 72, 80], 16, 3),  # missing two frames in three
    ([80, 72, 66, 60], 16, 3),  # shrinking as it goes away
    ([80, 72, 66, 60], 24, 2),
    ([62, 70, 62, 70], 24, 2),  # jittering
    ([60], 24, 3),  # of one size, missing two frames in three, up to its width a frame
    ([70], 28, 3),
    ([80], 32, 3),
])
def test_a_blinking_box_that_grows_or_shrinks_is_one_car(widths, step, every, parked):
    road = roads.scripted("nearer", "qatar", ["4821", "0"], RUNNING + coming_nearer(widths, step, every, parked=parked))
    score = roads.run(road)
    assert (score.ours, score.fell) == (1, False)


@pytest.mark.parametrize("step,view,frame", [(0, (0.8, 40, 36), 8), (4, (1.0, 50, 10), 5), (10, (1.0, 50, 10), 8)])
@pytest.mark.parametrize("ahead", [90, 110, -100])
def test_a_new_box_beside_a_dropped_one_that_another_took_the_motion_of_leaves_it_held(step, view, frame, ahead):
    # Two cameras' views of a car on one stream, the second's box barely overlapping the first's;
    # on one frame of the second, another car's one-off box in the first's row, `ahead` on: it
    # takes the motion of the car's sighting dropped there, and only it could show the car moved
    # on. The car's box in the second view does not end that sighting, its track goes on.
    first = camera({0: (160, 90, step)}, 20, misread={(0, 7): "7ABK123", (0, 9): "XYZ9876"})
    second = camera({0: (160, 90, step)}, 20, view=view)
    second[frame].append((1, (160 + step * frame + ahead, 90, *PLATE)))
    score = roads.run(roads.scripted("taker", "us", ["7ABC123", "8KLM456"], RUNNING + interleaved(first, second)))
    assert (score.totals[-1], score.fell) == (2, False)


# Photos on one stream: car 0's, another car's elsewhere, then car 2's (read as a near text of
# car 0's plate) in car 0's row a box width on, on calls whose stream frame numbers are `clock`.
STILLS = [[(0, (200, 180))], [(1, (480, 300))], [(2, (230, 180))]]


@pytest.mark.parametrize("clock,cars", [
    ([0, 1, 2], 2),  # car 0's box every other frame: car 2's read is its misread
    ([0, 1, 3], 2),  # missing two frames
    ([0, 2, 4], 3),  # missing three: another car
    ([0, 150, 300], 3),  # photos far apart on the stream
    ([0, 1, 1], 2),  # a number repeated, or going back: a frame a call
    ([10, 5, 0], 2),
    (None, 2),  # no frame numbers: a frame a call
])
def test_stills_far_apart_on_the_stream_are_no_blinking_box(clock, cars, monkeypatch):
    road = roads.scripted("stills", "qatar", ["4821", "7395", "4827"], RUNNING + STILLS)
    if clock is None:
        monkeypatch.setattr(roads, "stream_info", lambda n: {})
    else:
        road.clock[len(RUNNING):] = [1000 + n for n in clock]
    score = roads.run(road)
    assert (score.ours, score.fell) == (cars, False)
