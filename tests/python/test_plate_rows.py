"""Plate rows: cars counted through `process` on scripted roads, and reads fed to the counter one
frame at a time."""
import random

import pytest

import plate_roads as roads
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorUseCase

AFTER = 70  # frames without reads after a row: past the tracker's reach


def counts(frames):
    """The count after each frame of (track, text) reads fed one frame at a time, then AFTER frames
    without reads."""
    uc = LicensePlateMonitorUseCase()
    out = []
    for f in frames + [{}] * AFTER:
        uc._update_plate_texts([{"track_id": t, "plate_text": x} for t, x in f.items()])
        out.append(uc.get_total_counts()["License_Plate"])
    return out


def reads(track, text, n=1):
    return [{track: text} if text else {}] * n


def walk(first_misreads, seed=1):
    """Ten people walking across the view one after another, 25 frames apart, each carrying a plate;
    the last one's plate is one character from the first one's, and the first is read as the
    last one's plate on its first reads."""
    rng = random.Random(seed)
    plates = roads.distinct_plates(rng, "m7", 9, False)
    plates.append(roads.near_plate(rng, plates[0], "m7", set(plates)))
    frames = {}
    for person, plate in enumerate(plates):
        y = rng.choice([90, 180, 270]) + rng.uniform(-10, 10)
        for i, x in enumerate(range(10, roads.WIDTH - 10, 6)):
            text = plates[-1] if person == 0 and i < first_misreads else plate
            frames.setdefault(25 * person + i, []).append((person, (x, y), text))
    return roads.scripted("walk", "us", plates, [frames.get(f, []) for f in range(max(frames) + 1)])


@pytest.mark.parametrize("first_misreads", [1, 3])
def test_a_plate_read_steadily_on_its_own_track_is_a_car_though_another_was_listed_under_it(first_misreads):
    # The first person's misreads list it under the last one's plate for a frame or three; the
    # last one, 225 frames later, is read steadily as that plate on a track of its own.
    score = roads.run(walk(first_misreads))
    assert (score.ours, score.truth, score.fell) == (10, 10, False)


@pytest.mark.parametrize("gap", [0, 3, 40])
def test_a_one_character_read_ties_no_car_through_process(gap):
    # The first car read once as one of its characters, then each car on a track of its own.
    plates = ["123456", "987654", "555000"]

    def passing(car, first=None):
        return [[(car, (200 + 10 * i, 180)) + ((first,) if first and i == 0 else ())] for i in range(4)]

    frames = passing(0, "5") + [[]] * gap + passing(1) + [[]] * gap + passing(2)
    score = roads.run(roads.scripted("fragment", "qatar", plates, frames))
    assert (score.ours, score.truth, score.fell) == (3, 3, False)


@pytest.mark.parametrize("n", [1, 3])
def test_consecutive_plates_each_within_the_reach_of_the_last_are_cars(n):
    # Each car one character from the one before, read 40 frames after it on a new track: no car
    # is kept near the next by the cars after it.
    plates = ["123456", "123457", "123458", "123459", "123460", "123461"]
    frames = []
    for track, plate in enumerate(plates, 1):
        frames += reads(track, plate, n) + reads(99, "", 40)
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == len(plates)


@pytest.mark.parametrize("misread", [1, 3])
@pytest.mark.parametrize("gap,cars", [(0, 1), (200, 2)])
def test_a_text_a_car_was_listed_under_read_steadily_on_a_new_track(misread, gap, cars):
    # Car 1 read first as "7ABC124", then steadily as its plate; a new track reads "7ABC124"
    # steadily and never the plate. Right after, it is car 1 found again, misread; past the reach,
    # a car of its own.
    frames = reads(1, "7ABC124", misread) + reads(1, "7ABC123", 10) + reads(1, "", gap) + reads(2, "7ABC124", 5)
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == cars


A, A2 = "7ABC123", "7ABC124"

# Frames read alike on two kinds of road with different truths: the reading the counter takes
# (and the row one read further, where the reading turns).
SHAPES = [
    # A one-off near read on a new track right after a car read once: a car driving by (not the
    # car before on a track the tracker broke); after two reads of the car before, likewise.
    pytest.param(reads(1, A) + reads(2, A2), 2, id="near-once-after-one-read-is-a-car-driving-by"),
    pytest.param(reads(1, A, 2) + reads(2, A2), 2, id="near-once-after-two-reads-is-the-next-in-a-queue"),
    pytest.param(reads(1, A, 2) + reads(2, A2) + reads(2, A, 5), 1, id="near-once-then-the-plate-is-its-misread"),
    # A near text read three times in a row on a car's track: the car's misread the recogniser
    # repeats (not the next car in a queue on one track); four times, the next car.
    pytest.param(reads(1, A, 10) + reads(1, A2, 3), 1, id="near-three-in-a-row-is-a-repeated-misread"),
    pytest.param(reads(1, A, 10) + reads(1, A2, 4), 2, id="near-four-in-a-row-is-the-next-car"),
    # A car read steadily (three times) as a near text, then its plate four times: one car, its
    # plate read right at last (not a gate queue); read four times as the near text first, two.
    pytest.param(reads(1, A2, 3) + reads(1, A, 4), 1, id="steady-misread-then-the-plate-is-one-car"),
    pytest.param(reads(1, A2, 4) + reads(1, A, 4), 2, id="firm-plate-then-a-near-one-is-the-next-car"),
]


@pytest.mark.parametrize("frames,cars", SHAPES)
def test_reads_alike_on_two_kinds_of_road(frames, cars):
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == cars


@pytest.mark.parametrize("gap", [1, 2, 3])
def test_a_lost_track_the_tracker_gives_the_next_car_reads_that_car(gap):
    # A car read twice on a new track, its first read near a car counted before; its track is lost
    # for `gap` frames and found again by the next car at the same spot, read as a far plate.
    frames = [[(0, (100, 60))]] + [[(1, (320, 180))]] * 2 + [[]] * gap + [[(2, (322, 180))]]
    score = roads.run(roads.scripted("lost track", "qatar", ["1234", "1235", "9876"], frames))
    assert (score.ours, score.truth, score.fell) == (3, 3, False)


def test_a_car_photographed_again_is_not_first_seen_on_the_photo_before():
    # Photos on one stream; car 0 photographed again two photos later, then a plate one character
    # from it on the next photo: a car of its own, not car 0 coming into view.
    plates = ["1234", "5678", "1235", "9090", "4747"]
    places = [(100, 60), (500, 300), (320, 180), (200, 250), (450, 100), (320, 300)]
    shots = [0, 1, 3, 0, 2, 4]
    road = roads.scripted("photos", "qatar", plates, [[(car, at)] for car, at in zip(shots, places)], photos=True)
    score = roads.run(road)
    assert score.totals == [1, 2, 3, 3, 3, 5] and score.truth == 5
