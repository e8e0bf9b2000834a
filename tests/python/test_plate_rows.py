"""Plate rows: cars counted through `process` on scripted roads, and reads fed to the counter one
frame at a time."""
import json
import os
import random
import subprocess
import sys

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


@pytest.mark.parametrize(
    "misread,first,gap,steady,cars",
    [(1, "7ABC124", 0, 5, 1), (1, "7ABC124", 200, 5, 2), (1, "7ABC124", 0, 12, 2), (1, "7ABC12", 0, 12, 1),
     (3, "7ABC124", 0, 5, 2), (3, "7ABC124", 200, 5, 2), (3, "7ABC124", 0, 12, 2), (3, "7ABC12", 0, 12, 1)],
)
def test_a_text_a_car_was_listed_under_read_steadily_on_a_new_track(misread, first, gap, steady, cars):
    # Car 1 read first as another text, then steadily as its plate "7ABC123"; a new track reads
    # that text steadily and never the plate. Right after, it is car 1 found again, misread; past
    # the reach, or read in a row as often as the next car on a track needs, a car of its own
    # (unless it is a cut of the plate). Read three times first, that text was steady: the plate
    # read in a row after it was the next car on track 1.
    frames = reads(1, first, misread) + reads(1, "7ABC123", 10) + reads(1, "", gap) + reads(2, first, steady)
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
    # A car read steadily (three times) as a near text, then its plate four times: two steady
    # plates, two cars (a gate queue); read twice as the near text first, one car, its plate read
    # right at last.
    pytest.param(reads(1, A2, 3) + reads(1, A, 4), 2, id="steady-plate-then-a-near-one-is-the-next-car"),
    pytest.param(reads(1, A2, 2) + reads(1, A, 4), 1, id="misread-twice-then-the-plate-is-one-car"),
]


@pytest.mark.parametrize("frames,cars", SHAPES)
def test_reads_alike_on_two_kinds_of_road(frames, cars):
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == cars


@pytest.mark.parametrize("gap", [1, 2, 3])
@pytest.mark.parametrize("reads,cars", [(1, 3), (3, 3)])
def test_a_lost_track_the_tracker_gives_the_next_car_reads_that_car_in_a_row(gap, reads, cars):
    # A car read twice on a new track, its first read near a car counted before; its track is lost
    # for `gap` frames and found again by the next car at the same spot, read as a far plate: read
    # once as the track ends, a car of its own (its box was gone before it); read in a row, a car.
    frames = [[(0, (100, 60))]] + [[(1, (320, 180))]] * 2 + [[]] * gap + [[(2, (322, 180))]] * reads
    score = roads.run(roads.scripted("lost track", "qatar", ["1234", "1235", "9876"], frames))
    assert (score.ours, score.truth, score.fell) == (cars, 3, False)


def test_a_car_photographed_again_is_not_first_seen_on_the_photo_before():
    # Photos on one stream; car 0 photographed again two photos later, then a plate one character
    # from it on the next photo: a car of its own, not car 0 coming into view.
    plates = ["1234", "5678", "1235", "9090", "4747"]
    places = [(100, 60), (500, 300), (320, 180), (200, 250), (450, 100), (320, 300)]
    shots = [0, 1, 3, 0, 2, 4]
    road = roads.scripted("photos", "qatar", plates, [[(car, at)] for car, at in zip(shots, places)], photos=True)
    score = roads.run(road)
    assert score.totals == [1, 2, 3, 3, 3, 5] and score.truth == 5


# ---------------------------------------------------------------- one track, one car at a time

P, F = "7ABC123", "XYZ9876"  # a plate and a text three edits or more from it


def frames_of(*parts):
    """Frames of reads: each part a list of frames ({track: text}, {} for a frame without reads)."""
    return [f for part in parts for f in part]


# Rows of (track, text) reads and the cars on them. A read of any kind seen once on a car's track is
# that car's misread; a text read steadily is a car of its own; reads of one track are one car's
# however far apart.
ROWS = [
    pytest.param(frames_of(reads(1, P, 2), reads(1, F), reads(1, P, 3)), 1, id="far-one-off-between-reads"),
    pytest.param(frames_of(reads(1, "678"), reads(1, "6789"), reads(1, "4321")), 1, id="cut-fuller-far-on-one-box"),
    pytest.param(frames_of(reads(1, P, 5), reads(1, "7AB")), 1, id="cut-as-the-car-leaves"),
    pytest.param(frames_of(reads(1, "71"), reads(1, "821"), reads(1, "4821", 2)), 1, id="growing-reads-of-one-plate"),
    pytest.param(frames_of(reads(1, "XYZ4471"), reads(1, "ABC4471"), reads(1, "XYZ4471", 5)), 1,
                 id="far-second-read"),
    pytest.param(frames_of(reads(1, "XYZ4471", 20), reads(1, ""), reads(1, "ABC4471"), reads(1, "XYZ4471", 6)), 1,
                 id="far-one-off-after-a-frame-unread"),
    pytest.param(frames_of(reads(1, "GGF6D74", 2), reads(1, "TEXAS"), reads(1, "GGF6D74", 10)), 1,
                 id="a-state-name-read-once"),
    pytest.param(frames_of(reads(1, "EDBRZMO"), reads(1, "", 89), reads(1, "QDBRZMO")), 1,
                 id="misread-89-frames-after-on-its-track"),
    # Before a car is steady its track's most read text is its plate, however far from its first read.
    pytest.param(frames_of(reads(1, F), reads(1, P, 5)), 1, id="far-first-read-then-the-plate"),
    pytest.param(frames_of(reads(1, "CARPOINT"), reads(1, "2UYR1QS", 2)), 1, id="a-dealer-word-first-then-the-plate"),
    pytest.param(frames_of(reads(1, "553"), reads(1, "", 2), reads(1, "03333", 10)), 1,
                 id="far-first-read-the-box-gone-then-the-plate"),
    # One-offs that follow one another are misreads.
    pytest.param(frames_of(reads(1, P, 3), reads(1, "4XYZ389"), reads(1, "M2KW9QD"), reads(1, P, 2)), 1,
                 id="two-far-one-offs-in-a-row-between-reads"),
    pytest.param(frames_of(reads(1, "KM54"), reads(1, "HPG"), reads(1, "LP5")), 1, id="three-texts-each-read-once"),
    # On a steady car's track, a far text read once before, then in a row: the next car after a few reads.
    pytest.param(frames_of(reads(1, "LHPFE7U", 3), reads(1, "6G0YY6K"), reads(1, "LHPFE7U"), reads(1, "6G0YY6K", 11)), 2,
                 id="handed-on-after-a-one-off-of-the-next-car"),
    pytest.param(frames_of(reads(1, "LHPFE7U", 20), reads(1, "6G0YY6K"), reads(1, "LHPFE7U"), reads(1, "6G0YY6K", 8)), 2,
                 id="handed-on-after-a-one-off-of-the-next-car-long-read"),
    pytest.param(frames_of(reads(1, "LHPFE7U", 20), reads(1, "6G0YY6K"), reads(1, "LHPFE7U"), reads(1, "6G0YY6K", 3)), 1,
                 id="a-far-one-off-then-three-reads-of-it"),
    # Two boxes of one plate on their first frame, then one of them alone reading the plate: one car.
    pytest.param(frames_of([{1: "1Z96D", 11: "1Z96D"}], reads(1, "19Z6D", 2)), 1, id="two-boxes-then-one-reads-on"),
    pytest.param(frames_of([{5: "DS8HW84", 9: "DS8HW84"}], reads(5, "DS8HW83", 10)), 1,
                 id="a-misread-on-two-boxes-then-the-plate-on-one"),
    pytest.param(frames_of(reads(1, "AXCLN"), [{1: "XCLN", 11: "XCLN"}], reads(1, "AXCLN")), 1,
                 id="a-cut-on-a-second-box-new-on-its-frame"),
    # A plate of one or two characters read steadily was a fragment of the longer text that holds it.
    pytest.param(frames_of(reads(1, "M", 3), reads(1, "HBFFJM", 2), reads(1, "H")), 1, id="a-bike-read-as-one-letter-first"),
    pytest.param(frames_of(reads(1, "7A", 3), reads(1, "7AB1234", 3)), 1, id="two-characters-read-before-the-plate"),
    # A car's own cuts read in a row after its plate are its reads, however short or often.
    pytest.param(frames_of(reads(1, P, 5), reads(1, "7A", 3)), 1, id="its-first-two-characters-in-a-row"),
    pytest.param(frames_of(reads(1, "E8FAK", 5), reads(1, "E8", 3)), 1, id="two-of-five-characters-in-a-row"),
    pytest.param(frames_of(reads(1, "LDXNV22", 5), reads(1, "V22", 12)), 1, id="its-last-three-characters-12-times"),
    # A far one-off within the next car's row is a misread: the row goes on.
    pytest.param(frames_of(reads(1, P, 10), reads(1, "7ABC124"), reads(1, "TEXAS"), reads(1, "7ABC124", 5)), 2,
                 id="far-one-off-in-a-near-row"),
    pytest.param(frames_of(reads(1, P, 10), reads(1, F), reads(1, "TEXAS"), reads(1, F, 2)), 2,
                 id="far-one-off-in-a-far-row"),
    # Steady plates are cars: a near plate read steadily on a track of its own.
    pytest.param(frames_of(reads(1, "7CE1950", 3), reads(1, "7CE1850"), reads(2, "7CE1951", 3)), 2,
                 id="near-plate-steady-on-its-own-track"),
    # A text the car was listed under, read on another track on a frame the car's track reads its
    # plate: different texts on one frame, two cars.
    pytest.param(frames_of(reads(1, "7ABC124"), reads(1, "7ABC123", 4), [{1: "7ABC123", 2: "7ABC124"}]), 2,
                 id="text-listed-before-on-another-track-at-once"),
    # A text the car was listed under, near its plate, read on its track in a row after the track
    # read the plate steadily, the box in view: the car read two ways, one car.
    pytest.param(frames_of(reads(1, "XYSYAM", 2), reads(1, "YXSYAM", 14), reads(1, "XYSYAM", 12)), 1,
                 id="text-listed-before-in-a-row-after-the-plate"),
    # A car read as its plate on one track and as the text it was listed under first, in a row,
    # on another; the first track reads the plate more than makes it firm: that track's car is a
    # car of its own, and the row's car keeps its plate (three cars, not four).
    pytest.param(frames_of(reads(2, "1XKY9M"), reads(2, "1XKY29M", 2), [{1: "551Y9", 2: "1XKY29M"}],
                           [{1: "1XKY9M", 2: "1XKY29M"}], reads(1, "1XKY9M", 9), [{1: "1XKY9M", 2: "1XKY29M"}],
                           reads(1, "1XKY9M")), 3, id="a-plate-another-car-took-is-not-taken-back"),
    # A car listed first as a near text, then steady as its plate; a new track reads the plate
    # once (a one-off) and then that text twelve times in a row: another car.
    pytest.param(frames_of(reads(1, "57486"), reads(1, "57446", 12), reads(2, "57446"), reads(2, "57486", 12)), 2,
                 id="text-listed-before-in-a-row-after-a-one-off-of-the-plate"),
    # Two boxes of one plate read a text a car was listed under, one box alone after: its row
    # counts the frames the other box held the read.
    pytest.param(frames_of(reads(1, "JA56ZC5"), reads(1, "JA51ZL5", 12), [{3: "JA56ZC5", 4: "JA56ZC5"}] * 4,
                           reads(4, "JA56ZC5", 8)), 2, id="a-row-goes-on-while-another-box-holds-the-read"),
    # A car counted as the next car on a track after twelve reads has them: a near text read
    # between two of its reads on another track, then in a row, is another car, not its plate.
    pytest.param(frames_of(reads(1, "79083227", 3), reads(1, "79073217"), [{1: "79073217", 2: "79083227"}],
                           reads(1, "79073217", 10), reads(4, "79073217"), reads(4, "7907R217"), reads(4, "79073217"),
                           reads(4, "7907R217", 12)), 3, id="a-car-counted-from-a-row-has-its-reads"),
    # A fleet at a gate on one track: a cut read continues the next car's row.
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "7ABC124"), reads(1, "ABC124"), reads(1, "7ABC124", 3),
                           reads(1, "7ABC125", 5)), 3, id="gate-fleet-cut-from-the-front"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "7ABC124"), reads(1, "7ABC12"), reads(1, "7ABC124", 3),
                           reads(1, "7ABC125", 5)), 3, id="gate-fleet-cut-at-the-end"),
    # Cuts of the next car begin its row or lie within it; a cut of both cars neither ends the row
    # nor counts in it.
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "ABC124"), reads(1, "7ABC124", 4), reads(1, "7ABC125", 5)),
                 3, id="gate-fleet-row-begun-by-a-cut"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "BC124", 2), reads(1, "7ABC124", 3),
                           reads(1, "7ABC125", 5)), 3, id="gate-fleet-row-begun-by-two-cuts"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "7ABC124"), reads(1, "ABC124"), reads(1, "7ABC124", 2),
                           reads(1, "7ABC125", 5)), 3, id="gate-fleet-short-row-with-a-cut"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "7ABC124", 2), reads(1, "ABC124"), reads(1, "7ABC124"),
                           reads(1, "7ABC12"), reads(1, "7ABC125", 5)), 3, id="gate-fleet-row-with-a-cut-of-both"),
    # A gate's fleet on one track: a read the car's plate and the next car's both hold (a cut of both,
    # one or two characters of both) neither ends the next car's row nor counts in it, also in a row
    # begun by a cut and where the car was read as that cut as often as its plate.
    pytest.param(frames_of(reads(1, "7ABC244", 5), reads(1, "ABC245"), reads(1, "7ABC245"), reads(1, "7ABC24"),
                           reads(1, "7ABC245", 6), reads(1, "7ABC246", 5)), 3,
                 id="gate-fleet-cut-of-both-in-a-row-begun-by-a-cut"),
    pytest.param(frames_of(reads(1, "50496", 8), reads(1, "50497", 3), reads(1, "50"), reads(1, "50497", 5),
                           reads(1, "50498", 9)), 3, id="gate-fleet-two-characters-of-both-in-a-row"),
    pytest.param(frames_of(reads(1, "7ABC331", 2), reads(1, "7ABC33", 2), reads(1, "7ABC331"), reads(1, "7ABC33", 2),
                           reads(1, "7ABC331", 2), reads(1, "7ABC332", 3), reads(1, "7ABC33"), reads(1, "7ABC332", 5),
                           reads(1, "7ABC333", 9)), 3, id="gate-fleet-cut-of-both-read-as-often-as-the-plate"),
    # A cut the first car was counted as, read once in a later car's row: that row is no car steady
    # as another plate.
    pytest.param(frames_of(reads(1, "7ABC"), reads(1, "7ABC282", 8), reads(1, "7ABC283", 8), reads(1, "7ABC284", 3),
                           reads(1, "7ABC"), reads(1, "7ABC284", 5)), 3,
                 id="gate-fleet-row-with-a-cut-a-car-was-listed-as"),
    # A read ties to a car as a fuller read only when the car's plate is half of it or more.
    pytest.param(frames_of(reads(1, "123", 5), reads(2, "9871234")), 2, id="fuller-read-less-than-half-its-plate"),
    # Glyph twins are one glyph.
    pytest.param(frames_of(reads(1, "K1EV8", 3), reads(2, "KIEVB", 3)), 1, id="glyph-twins-on-two-tracks"),
    pytest.param(frames_of(reads(1, "K1EV8", 2), reads(1, "KIEVB", 4)), 1, id="glyph-twins-on-one-track"),
    # A cut read at either end of a track (the plate entering or leaving the view) is its car's.
    pytest.param(frames_of(reads(1, "9MH"), reads(1, "HXJR0MH", 8)), 1, id="first-read-a-cut"),
    pytest.param(frames_of(reads(1, "EW8YFFK", 7), reads(1, "EWS"), reads(1, "EV")), 1, id="last-reads-cuts"),
    # A car passing again past the reach: reads near it on a track of their own, the car read
    # again on a track begun after them, are its misreads; read once and not again, a car.
    pytest.param(frames_of(reads(1, "G3ROSWK", 10), reads(1, "", 600), reads(2, "G3ROSWU"), reads(2, "", 3),
                           reads(3, "G3ROSWK", 10)), 1, id="passing-again-misread-first"),
    pytest.param(frames_of(reads(1, "0BNSM60", 10), reads(1, "", 600), reads(2, "0HNSM60"), reads(2, "0B5SM60"),
                           reads(3, "0BNSM60", 10)), 1, id="passing-again-two-misreads-first"),
    pytest.param(frames_of(reads(1, "G3ROSWK", 10), reads(1, "", 600), reads(2, "G3ROSWU")), 2,
                 id="near-a-car-of-long-ago-read-once"),
    # Its misread or cut read steadily as it comes into view, then its plate on that track: the car;
    # the near text read steadily alone, or with a far one-off after it, a car of its own.
    pytest.param(frames_of(reads(1, "WEH3NQB", 10), reads(1, "", 600), reads(2, "IEH3NQB", 3), reads(2, "WEH3NQB", 10)),
                 1, id="passing-again-misread-steadily-first"),
    pytest.param(frames_of(reads(1, "FH27YS1", 10), reads(1, "", 600), reads(2, "FH27YS", 3), reads(2, "FH27YS1", 10)),
                 1, id="passing-again-cut-steadily-first"),
    pytest.param(frames_of(reads(1, "WEH3NQB", 10), reads(1, "", 600), reads(2, "IEH3NQB", 3)), 2,
                 id="near-a-car-of-long-ago-read-steadily"),
    pytest.param(frames_of(reads(1, "WEH3NQB", 10), reads(1, "", 600), reads(2, "IEH3NQB", 3), reads(2, "MAINE"),
                           reads(2, "IEH3NQB", 2)), 2, id="near-a-car-of-long-ago-read-steadily-then-a-far-one-off"),
    # A cut of three characters, under half a car's plate, on a new track ties to nothing: a car,
    # from either end as from its middle.
    pytest.param(frames_of(reads(1, "YVU75XM", 5), reads(2, "YVU")), 2, id="short-cut-from-the-front-on-a-new-track"),
    pytest.param(frames_of(reads(1, "YVU75XM", 5), reads(2, "5XM")), 2, id="short-cut-from-the-end-on-a-new-track"),
    pytest.param(frames_of(reads(1, "YVU75XM", 5), reads(2, "U75")), 2, id="short-piece-of-the-middle-on-a-new-track"),
    # A track read only as one or two characters is a car when it ends.
    pytest.param(frames_of(reads(1, "42", 3)), 1, id="two-characters-alone"),
    # Steady is three reads: a near text read in a row after a plate read three times is the next car.
    pytest.param(frames_of(reads(1, "DPZTR1K", 3), reads(1, "DPZTR1P", 12)), 2, id="two-steady-plates-one-apart"),
    pytest.param(frames_of(reads(1, "VM4", 3), reads(1, "VT4", 12)), 2, id="two-steady-short-plates-one-apart"),
    pytest.param(frames_of(reads(1, "4"), reads(1, "4821", 3)), 1, id="one-character-then-the-plate"),
    # A near text read once or twice after the plate was steady, then in a row, the box in view:
    # the car read two ways, one car.
    pytest.param(frames_of(reads(1, "4821", 5), reads(1, "4827"), reads(1, "4821", 5), reads(1, "4827", 30)), 1,
                 id="a-near-misread-then-in-a-row"),
    pytest.param(frames_of(reads(1, "4821", 5), reads(1, "4827", 2), reads(1, "4821", 5), reads(1, "4827", 6)), 1,
                 id="a-near-misread-twice-then-in-a-row-as-the-track-ends"),
    # Read between the car's reads before its plate was steady, then in a row more: its plate.
    pytest.param(frames_of(reads(1, "HR08400", 2), reads(1, "HY08400"), reads(1, "HR08400", 2),
                           reads(1, "HY08400", 14)), 1, id="a-plate-read-between-before-steady-then-in-a-row"),
    # A car of long ago read again, first as a near text it is listed under a while, then in a row
    # as the plate it was read steadily as before: its plate again. Listed under a near text on its
    # first read only, that text read in a row after the plate was steady, the box in view: the
    # car read two ways, one car.
    pytest.param(frames_of(reads(1, "HY08400", 3), reads(1, "", 70), reads(2, "HR08400", 3), reads(2, "HY08400"),
                           reads(2, "HR08400", 2), reads(2, "HY08400", 14)), 1,
                 id="a-steady-plate-read-again-in-a-row"),
    pytest.param(frames_of(reads(1, "4827"), reads(1, "4821", 5), reads(1, "4827", 30)), 1,
                 id="a-first-read-listed-once-then-in-a-row"),
    # Read before the track's first read of the plate and between its reads once, then in a row
    # more: its plate (the reader torn between two readings from the start); after another car, too.
    *[pytest.param(frames_of(before, reads(2, "PHC739X", 2), reads(2, "PHC7390"), reads(2, "PXC7390", 3),
                             reads(2, "PHC7390"), reads(2, "PXC7390", 2), reads(2, "PHC7390", 14)), cars, id=name)
      for before, cars, name in [([], 1, "a-plate-read-before-and-between-then-in-a-row"),
                                 (reads(1, "PHC7389", 20), 2, "a-plate-read-before-and-between-after-a-near-car")]],
]

# Rows the counter counts otherwise today: its count.
ROWS_TODAY = {}


def row_params(rows, today):
    for p in rows:
        marks = [pytest.mark.xfail(strict=True, raises=AssertionError, reason=f"counts {today[p.id]} today")] \
            if p.id in today else []
        yield pytest.param(*p.values, id=p.id, marks=marks)


def test_the_worked_example_of_the_docs():
    # One box at a gate: a car entering read first as a cut, misread once, leaving as cuts; the
    # next car's row begun by its cut; a near row at the end.
    steps = [reads(1, "9MH"), reads(1, "HXJR0MH", 3), reads(1, "HXJR8MH"),
             reads(1, "HXJR0MH", 2) + reads(1, "HXJR0") + reads(1, "HX"), reads(1, "ABC124") + reads(1, "7ABC124", 3),
             reads(1, "7ABC125", 4)]
    seen = counts([f for step in steps for f in step])
    ends = [sum(len(step) for step in steps[:i + 1]) - 1 for i in range(len(steps))]
    assert [seen[i] for i in ends] + [seen[-1]] == [1, 1, 1, 1, 2, 2, 3]


@pytest.mark.parametrize("frames,cars", row_params(ROWS, ROWS_TODAY))
def test_one_track_holds_one_car_at_a_time(frames, cars):
    seen = counts(frames)
    assert (seen[-1], seen == sorted(seen)) == (cars, True)


@pytest.mark.parametrize("texts,listed", [pytest.param(["678", "6789", "4321"], "6789", id="cut-fuller-far")])
@pytest.mark.parametrize("stream", [False, True], ids=["no-stream-information", "frames-numbered"])
def test_one_box_read_three_ways_by_the_librarys_reader_is_one_car(texts, listed, stream):
    # Three calls on one still box, drawn and read by the library's own reader.
    import contextlib
    import io

    import cv2
    import numpy as np
    from orvane_analytics.post_processing import PostProcessor

    processor = PostProcessor()
    config = processor.create_config("license_plate_monitor", category="license_plate_monitor")
    box = {"xmin": 40, "ymin": 20, "xmax": 360, "ymax": 100}
    seen = []
    for n, text in enumerate(texts):
        image = np.full((120, 400, 3), 80, np.uint8)
        cv2.rectangle(image, (40, 20), (360, 100), (245, 245, 245), -1)
        cv2.putText(image, text, (100, 80), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
        info = {"stream_info": {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 10}}} if stream else {}
        with contextlib.redirect_stdout(io.StringIO()):
            result = processor.process([{"category": "License_Plate", "confidence": 0.9, "bounding_box": box}], config,
                                       input_bytes=cv2.imencode(".png", image)[1].tobytes(), **info)
        (entry,) = result.data["agg_summary"].values()
        stats = entry["tracking_stats"]
        seen.append(([d["plate_text"] for d in stats["detections"]], stats["total_counts"]))
    assert seen == [([t], [{"category": "License_Plate", "count": 1}]) for t in texts]
    assert entry["human_text"].split("Unique License Plates:")[1].split()[:2] == ["-", listed]


@pytest.mark.parametrize("texts,listed", [
    (["678", "6789", "4321"], "6789"),
    (["123", "4567", "8901"], "4567"),
    (["0WDMJU", "46ZPHGF", "46PZHGF"], "46ZPHGF"),
    # A car entering the view: its near reads in a row, the one read most listed.
    (["906", "305", "7315"] + ["7305"] * 8, "7305"),
    (["417", "017", "8046", "8047", "8547"] + ["8047"] * 3, "8047"),
])
def test_a_track_lists_its_text_read_most_the_longer_then_the_first(texts, listed):
    uc = LicensePlateMonitorUseCase()
    for text in texts + [None] * AFTER:
        uc._update_plate_texts([{"track_id": 1, "plate_text": text}] if text else [])
    assert (uc.get_total_counts(), uc._tracked_plate_texts) == ({"License_Plate": 1}, {1: listed})


def test_a_car_is_never_listed_as_a_cut_under_half_its_plate():
    # Read twice and as two characters on its track, then three of its characters on another: the
    # cut ties to nothing, a car of its own.
    uc = LicensePlateMonitorUseCase()
    for f in [{1: "CKG97T3"}, {1: "CKG97T3"}, {1: "CK"}, {21: "7T3"}] + [{}] * AFTER:
        uc._update_plate_texts([{"track_id": t, "plate_text": x} for t, x in f.items()])
    assert uc._tracked_plate_texts == {1: "CKG97T3", 21: "7T3"}
    assert uc.get_total_counts() == {"License_Plate": 2}


def test_a_far_one_off_after_a_wait_is_no_car():
    # A car on track 1; on track 21 a text near it, then a far text once.
    assert counts([{1: "VK3CC01"}, {21: "VK3CT02"}, {21: "DK4HNUU"}])[-1] == 2


# ---------------------------------------------------------------- rows that end the host today

CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import test_plate_rows as rows
frames = [{int(t): x for t, x in f.items()} for f in json.loads(sys.argv[2])]
print(rows.counts(frames)[-1])
"""

CRASH = frames_of(reads(1, "12345"), reads(1, "12005"), reads(1, "12345"), reads(1, "12005", 12))


def in_child(code, *args):
    """The last line a child interpreter prints running `code`, and its exit status."""
    proc = subprocess.run([sys.executable, "-c", code, os.path.dirname(__file__), *args], capture_output=True,
                          text=True, timeout=300)
    lines = proc.stdout.split()
    return proc.returncode, lines[-1] if lines else proc.stderr[-400:]


AFTER_CRASH = [
    pytest.param([], id="the-track-ends"),
    pytest.param(reads(1, "98765"), id="then-a-far-text"),
    pytest.param(reads(1, "7"), id="then-one-character"),
]


@pytest.mark.parametrize("after", AFTER_CRASH)
def test_a_far_text_read_in_a_row_after_its_one_off_ends_no_host(after):
    status, out = in_child(CHILD, json.dumps(CRASH + after))
    assert status == 0 and out in ("1", "2"), (status, out)


@pytest.mark.parametrize("after", AFTER_CRASH)
def test_a_text_read_between_the_plates_reads_then_in_a_row_is_the_plate(after):
    # One car at a gate, read right at last: the text read between two reads of the plate and then
    # in a row, more often than the plate, is its plate (the next car comes after the car).
    status, out = in_child(CHILD, json.dumps(CRASH + after))
    assert (status, out) == (0, "1")


CHILD_PROCESS = r"""
import sys
sys.path.insert(0, sys.argv[1])
import plate_roads as roads
texts = ["12345", "12005", "12345"] + ["12005"] * 12
frames = [[(0, (320 + (i % 2), 200), t)] for i, t in enumerate(texts)]
print(roads.run(roads.scripted("gate", "qatar", ["12345"], frames)).ours)
"""


def test_a_far_text_read_in_a_row_after_its_one_off_through_process_ends_no_host():
    status, out = in_child(CHILD_PROCESS)
    assert status == 0 and out in ("1", "2"), (status, out)


def test_a_text_read_between_the_plates_reads_then_in_a_row_is_the_plate_through_process():
    # One car standing at a gate, read so.
    assert in_child(CHILD_PROCESS) == (0, "1")


CHILD_LONG = r"""
import json, random, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
sys.path.insert(0, sys.argv[1])
import test_plate_rows as rows
rng = random.Random(1)
text = "".join(rng.choice("ACDEFGHJKLMNPRTUVWXYZ234679") for _ in range(int(sys.argv[2])))
print(rows.counts([{1: "7ABC123"}] * 5 + [{2: "7ABC124"}] + [{2: text}] * 5)[-1])
"""


@pytest.mark.skipif(bool(os.environ.get("ORVANE_ASAN")), reason="the sanitizer's shadow memory outgrows the limit")
def test_a_long_text_read_steadily_on_a_waiting_track_under_a_memory_limit():
    # The track's first read near a car counted before; then a text of 30,000 characters, its car.
    assert in_child(CHILD_LONG, "30000") == (0, "2")


# ---------------------------------------------------------------- ids

NAN = float("nan")


@pytest.mark.parametrize("bad,error", [
    pytest.param(NAN, ValueError, id="nan"),
    pytest.param([1], TypeError, id="list"),
    pytest.param({"a": 1}, TypeError, id="map"),
])
def test_a_track_id_that_names_nothing_is_refused_and_nothing_is_lost(bad, error):
    uc = LicensePlateMonitorUseCase()
    uc._update_plate_texts([{"track_id": 1, "plate_text": "7ABC123"}])
    for _ in range(3):
        with pytest.raises(error):
            uc._update_plate_texts([{"track_id": bad, "plate_text": "9XYZ876"}])
    assert uc.get_total_counts() == {"License_Plate": 1}
    assert uc._tracked_plate_texts == {1: "7ABC123"}


@pytest.mark.parametrize("bad", [pytest.param(complex(1, 2), id="complex"), pytest.param(2**70, id="over-64-bits")])
def test_a_caller_track_id_that_names_nothing_is_an_error_result(bad):
    uc, reader = roads.new_use_case()
    road = roads.scripted("one", "qatar", ["12345"], [[(0, (320, 180))]])
    img, reader.answers = roads.frame_image(road.frames[0])
    det = {"category": roads.CATEGORY, "confidence": 0.9, "bounding_box": road.frames[0][0].box}
    cfg = roads.LicensePlateMonitorConfig(country="qatar")
    with roads.quiet():
        assert uc.process([det], cfg, img, None, roads.stream_info(0)).is_success()
        result = uc.process([dict(det, track_id=bad)], cfg, img, None, roads.stream_info(1))
    assert not result.is_success() and result.error_message
    assert uc.get_total_counts() == {"License_Plate": 1}


# ---------------------------------------------------------------- through `process`


def one_car_long_in_view(frames, read):
    """One car standing in view `frames` frames, read on the frames of `read` (frame -> text)."""
    return [[(0, (200 + i % 3, 180), read.get(i))] for i in range(frames)]


def every_other_frame(seed=4, step=12):
    """A running stream: car 0 crossing the view slowly on the top lane; car 1 entering on the
    bottom lane at frame 10, in view 40 frames (moving `step` a frame), boxed on every other one,
    misread once."""
    rng = random.Random(seed)
    plates = ["7ABC123", "5XYZ456"]
    misread = roads.near_plate(rng, plates[1], "m7", set(plates))
    frames = []
    for i in range(60):
        f = [(0, (40 + 8 * i, 90))]
        j = i - 10
        if 0 <= j < 40 and j % 2 == 0:
            f.append((1, (60 + step * j, 270), misread if j == 20 else None if j == 30 else plates[1]))
        frames.append(f)
    return roads.scripted("every other frame", "us", plates, frames)


def crossing(texts):
    """One car crossing the view left to right, read as `texts` one frame each."""
    return [[(0, (40 + 24 * i, 180), text)] for i, text in enumerate(texts)]


def standing(*texts):
    """One car standing at one spot, read as `texts`, a frame each."""
    return [[(0, (200, 180), text)] for text in texts]


def standing_after_a_gap(first, gap, n):
    """One car standing at one spot, read once as `first`, its box gone `gap` frames, then read as
    its plate on `n` frames."""
    return [[(0, (200, 180), first)]] + [[]] * gap + [[(0, (200, 180))]] * n


PLATE, FAR = "7CE1950", "9XY5555"

PROCESS_ROWS = [
    # A one-off read, wherever it falls on the track and whatever it is, is a misread of its car.
    pytest.param(roads.scripted("far first", "us", [PLATE], standing(FAR, *[PLATE] * 5)), 1, id="far-first"),
    pytest.param(roads.scripted("far first", "us", [PLATE], standing(FAR, PLATE)), 1, id="far-first-then-one-read"),
    pytest.param(roads.scripted("far first", "us", [PLATE], standing(FAR, PLATE, PLATE)), 1, id="far-first-then-two"),
    pytest.param(roads.scripted("far between", "us", [PLATE], standing(PLATE, FAR, PLATE)), 1, id="far-between"),
    pytest.param(roads.scripted("far between", "us", [PLATE], standing(PLATE, FAR, *[PLATE] * 5)), 1,
                 id="far-between-then-five"),
    pytest.param(roads.scripted("far last", "us", [PLATE], standing(PLATE, FAR)), 1, id="far-after-one-read"),
    pytest.param(roads.scripted("dealer", "us", ["2UYR1QS"], standing("CARPOINT", "2UYR1QS", "2UYR1QS")), 1,
                 id="a-dealer-word-first"),
    pytest.param(roads.scripted("once each", "us", ["KM54"], standing("KM54", "HPG", "LP5")), 1,
                 id="three-texts-each-read-once"),
    pytest.param(roads.scripted("once each", "qatar", ["4567"], standing("123", "4567", "8901")), 1,
                 id="three-texts-each-read-once-cut-longer-far"),
    pytest.param(roads.scripted("entering", "qatar", ["6789"], standing("6789", "4321", "6789", "6789", "6789")), 1,
                 id="a-far-one-off-as-the-car-comes-into-view"),
    pytest.param(roads.scripted("steady", "us", ["DPZTR1K", "DPZTR1P"],
                                [[(0, (200, 180))]] * 3 + [[(1, (200, 180))]] * 12), 2,
                 id="two-steady-plates-one-apart-on-one-box"),
    pytest.param(roads.scripted("entering", "us", ["HXJR0MH"], crossing(["9MH", "JR0MH"] + ["HXJR0MH"] * 8)), 1,
                 id="read-first-as-cuts-entering-the-view"),
    pytest.param(roads.scripted("leaving", "us", ["EW8YFFK"], crossing(["EW8YFFK"] * 7 + ["EWS", "EV"])), 1,
                 id="read-last-as-cuts-leaving-the-view"),
    pytest.param(roads.scripted("two first", "us", ["7UYCC4F"], crossing(["AF", "C4F", "CC4F"] + ["7UYCC4F"] * 8)), 1,
                 id="read-first-as-two-characters-entering-the-view"),
    # Read first as a cut, then once as a longer far misread, then as its plate.
    pytest.param(roads.scripted("cut then far", "us", ["F62FF93"], crossing(["F93", "32FF9OS"] + ["F62FF93"] * 6)), 1,
                 id="read-first-as-a-cut-then-a-longer-far-misread"),
    pytest.param(roads.scripted("long in view", "us", ["7ABC123"],
                                one_car_long_in_view(300, {0: "7ABC123", 70: "7ABC128"})), 1,
                 id="read-at-0-misread-at-70-in-view-300-frames"),
    # A far one-off as a standing car's last read, or after the box was held unread: its misread.
    pytest.param(roads.scripted("far last", "us", ["7ABC123"], one_car_long_in_view(6, {**dict.fromkeys(range(5), "7ABC123"),
                                                                                        5: "XYZ9876"})), 1,
                 id="far-one-off-as-the-last-read"),
    pytest.param(roads.scripted("route number last", "us", ["7ABC123"],
                                one_car_long_in_view(11, {**dict.fromkeys(range(10), "7ABC123"), 10: "149X"})), 1,
                 id="a-route-number-as-the-last-read"),
    pytest.param(roads.scripted("held", "us", ["7ABC123"],
                                one_car_long_in_view(54, {0: "7ABC123", 1: "7ABC123", 2: "7ABC123", 53: "XYZ9876"})), 1,
                 id="far-one-off-after-the-box-held-unread-50-frames"),
    # A one-off first read, the box then missed a few frames: the track found again reads its car.
    *[pytest.param(roads.scripted("box gone", "qatar", ["03333"], standing_after_a_gap(first, gap, 10)), 1,
                   id=f"{kind}-first-read-once-the-box-gone-{gap}")
      for gap in (1, 2, 3) for kind, first in (("near", "13333"), ("far", "553"))],
    # A far one-off on a track waiting near another car's plate: no car.
    pytest.param(roads.scripted("after a wait", "us", ["VK3CC01", "VK3CT02"],
                                [[(0, (150, 100))], [(1, (450, 260))], [(1, (450, 260), "DK4HNUU")]]), 2,
                 id="a-far-one-off-after-a-wait"),
    # A cut under half a car's plate on another track ties to nothing: a car.
    pytest.param(roads.scripted("short cut", "us", ["CKG97T3", "7T3"],
                                [[(0, (150, 100))]] * 2 + [[(0, (150, 100), "CK")], [(1, (450, 260))]]), 2,
                 id="a-cut-under-half-the-plate-on-another-track"),
    pytest.param(every_other_frame(), 2, id="a-car-boxed-on-every-other-frame"),
    pytest.param(every_other_frame(step=14), 2, id="a-car-boxed-on-every-other-frame-faster"),
]

PROCESS_ROWS_TODAY = {}


@pytest.mark.parametrize("road,cars", row_params(PROCESS_ROWS, PROCESS_ROWS_TODAY))
def test_rows_through_process(road, cars):
    score = roads.run(road)
    assert (score.ours, score.fell) == (cars, False) and score.truth == cars


FORMS = [
    # (frames of {track: text}, count): blanks, hyphens, dots and case set aside, one plate
    (reads(1, "MJ-173-GQ", 3) + [{}] * 20 + reads(2, "MJ173GQ", 3), 1),
    (reads(1, "K-XY123", 3) + [{}] * 5 + reads(2, "KXY-123", 3), 1),
    ([{1: "AB-123-CD", 2: "AB123CD"}] * 3, 1),
    (reads(1, "MJ-173-GQ") + reads(1, "MJ173GQ") + reads(1, "MJ 173 GQ") + reads(1, "mj173gq"), 1),
]


@pytest.mark.parametrize("frames,count", FORMS)
def test_blanks_hyphens_dots_and_case_are_set_aside_when_texts_compare(frames, count):
    assert counts(frames)[-1] == count


def test_a_text_of_blanks_hyphens_and_dots_only_is_no_read():
    uc = LicensePlateMonitorUseCase()
    for text in ["7CE1950"] * 3 + ["-", ".", " "] + [None] * AFTER:
        uc._update_plate_texts([{"track_id": 1, "plate_text": text}] if text else [])
    assert uc.get_total_counts() == {"License_Plate": 1} and uc._tracked_plate_texts == {1: "7CE1950"}


@pytest.mark.parametrize("texts", [("MJ-173-GQ", "MJ173GQ"), ("MJ 173 GQ", "mj173gq")])
def test_one_plate_read_in_two_forms_on_two_tracks_is_one_car_through_process(texts):
    # Generic region: the text processor keeps hyphens; the counter sets them aside.
    frames = [[(0, (150, 100), texts[0])]] * 3 + [[]] * 20 + [[(1, (450, 260), texts[1])]] * 3
    score = roads.run(roads.scripted("forms", "generic", ["MJ173GQ", "MJ173GQ"], frames), track_rule=False)
    assert (score.ours, score.fell) == (1, False)


# ---------------------------------------------------------------- the rows through `process`

# Places of the rows' tracks through `process`, each a box of its own, far apart.
ROW_PLACES = [(100 + 145 * (i % 4), 60 + 120 * (i // 4)) for i in range(12)]


def as_road(frames):
    """A row's frames as a scripted road: each track a box at a place of its own, in view from its
    first read to its last (held by the tracker, unread between), read as the row reads it. None
    where the plate format, as `process` takes a read, changes one of its texts."""
    span, places = {}, {}
    for n, f in enumerate(frames):
        for t, text in f.items():
            if roads.accepted(text, None) != text.upper():
                return None
            places.setdefault(t, len(places))
            span[t] = (span.get(t, (n, n))[0], n)
    out = []
    for n, f in enumerate(frames):
        out.append([(places[t], ROW_PLACES[places[t]], f.get(t)) for t, (a, b) in span.items() if a <= n <= b])
    return roads.scripted("row", None, [""] * len(places), out)


# Rows that count otherwise through `process` today: a near read on a box the tracker sees on one
# frame only gets no id, and the tracker drops it at once; the counter settles it then, before the
# car it is near is read again.
ROWS_THROUGH_PROCESS_TODAY = {"passing-again-misread-first": 2}


@pytest.mark.parametrize("frames,cars", row_params(ROWS, {**ROWS_TODAY, **ROWS_THROUGH_PROCESS_TODAY}))
def test_each_row_counts_the_same_through_process(frames, cars):
    # The same reads on the same tracks, each track the tracker's box at a place of its own.
    road = as_road(frames)
    if road is None:
        pytest.skip("the plate format changes a read")
    score = roads.run(road, track_rule=False)
    assert (score.ours, score.fell) == (cars, False)


# A car in view read two ways: a near text the track read before the row, however rarely, while
# its box stayed in view (read, unread, or missing a frame or two as a blinking box does), and the
# plate are two readings of one car: a row of it is the plate read right at last, the car listed as
# it. Read only before the box was gone ten frames, its row is the next car a few reads later; a
# far text, or a near one never read before the row, is the next car however the box came.
D8, I8, B54, A14, G1, G2 = "D8RMUOB", "I8RMUOB", "54G9C2M", "14G9C2M", "G9UQQ9I", "G9UQX9I"
TWO_WAYS = [
    # (the reads before the row, the row, its reads, cars with the box in view, listed so, cars
    # with the box gone ten frames before the row)
    pytest.param([D8] * 3 + [I8] * 3 + [D8], I8, 7, 1, I8, 2, id="read-half-as-often-before"),
    pytest.param([D8] * 3 + [I8] * 3 + [D8], I8, 5, 1, I8, 1, id="read-most-not-yet-a-row"),
    pytest.param([D8] * 5 + [I8] * 2 + [D8], I8, 12, 1, I8, 2, id="read-under-half-before"),
    pytest.param([G1] + [G2] * 5, G1, 10, 1, G1, 2, id="the-first-read-once-before"),
    pytest.param([B54] + [A14] * 10 + [B54, A14] + [B54] * 4 + [A14], B54, 12, 1, B54, 2,
                 id="the-first-read-then-half-as-often"),
    pytest.param(["7CE1950"] * 5 + ["7CE1958"] + ["7CE1950"] * 5, "7CE1958", 8, 1, "7CE1958", 2,
                 id="read-once-between-after-steady"),
    pytest.param(["7CE1950"] * 4, "7CE1958", 8, 2, None, 2, id="near-never-read-before"),
    pytest.param(["7ABC123"] * 3 + ["HJK5678"] * 3 + ["7ABC123"], "HJK5678", 7, 2, None, 2, id="far-read-before"),
]


def two_ways(before, row, n, between):
    """`before` then `n` reads of `row` on track 1, and between them: `unread` (a frame the track
    is given without a text after every second read), `blink1`/`blink2` (the track absent one or two
    frames after every second read), `gone10` (absent ten frames before the row) or nothing."""
    frames = []
    texts = before + [row] * n
    for i, text in enumerate(texts):
        if between == "gone10" and i == len(before):
            frames += [{}] * 10
        frames.append({1: text})
        if i % 2 and between == "unread":
            frames.append({1: None})
        elif i % 2 and between in ("blink1", "blink2"):
            frames += [{}] * int(between[-1])
    return frames


@pytest.mark.parametrize("between", [None, "unread", "blink1", "blink2", "gone10"])
@pytest.mark.parametrize("before,row,n,cars,listed,cars_gone", TWO_WAYS)
def test_a_car_in_view_read_two_ways_both_ways(before, row, n, cars, listed, cars_gone, between):
    frames = two_ways(before, row, n, between)
    cars, listed = (cars_gone, None) if between == "gone10" else (cars, listed)
    uc = LicensePlateMonitorUseCase()
    seen = []
    for f in frames + [{}] * AFTER:
        uc._update_plate_texts([{"track_id": t, "plate_text": x} for t, x in f.items()])
        seen.append(uc.get_total_counts()["License_Plate"])
    assert seen == sorted(seen) and seen[-1] == cars
    if listed:
        assert uc._tracked_plate_texts == {1: listed}
    # Through `process`: unread, the box in view; absent, no box.
    road = (as_road if between in (None, "unread") else as_gap_road)([{t: x for t, x in f.items() if x} for f in frames])
    uc, reader = roads.new_use_case()
    score = roads.run(road, use_case=(uc, reader), track_rule=False)
    assert (score.ours, score.fell) == (cars, False)
    if listed:
        assert set(uc._tracked_plate_texts.values()) == {listed}


# ---------------------------------------------------------------- the box between reads


@pytest.mark.parametrize("between,cars", [
    pytest.param({"plate_text": None}, 1, id="text-none"),
    pytest.param({}, 1, id="no-text-key"),
    pytest.param({"plate_text": ""}, 1, id="empty-text"),
    pytest.param(None, 2, id="the-track-absent"),
])
def test_a_track_given_without_a_text_is_its_box_in_view_unread(between, cars):
    # A car read three times, then 10 frames without a read, then a far text once: with the track
    # given unread those frames its box stayed in view, a misread; absent, its box was gone, a car
    # of its own (nothing read after it).
    uc = LicensePlateMonitorUseCase()
    unread = [] if between is None else [dict(between, track_id=1)]
    for f in [[{"track_id": 1, "plate_text": P}]] * 3 + [unread] * 10 + [[{"track_id": 1, "plate_text": F}]] + \
            [[]] * AFTER:
        uc._update_plate_texts(f)
    assert uc.get_total_counts() == {"License_Plate": cars}


def at_one_spot(texts, gap, parked=False):
    """A road of stills at one spot, each read once as its text, `gap` frames without its box
    between them; beside them, or not, a parked car's box in view unread on every frame (the
    stills then come after the tracker's first frame)."""
    frames = []
    for car, text in enumerate(texts):
        frames += [[(car, (200, 180), text)]] + [[]] * gap
    if parked:
        frames = [[(len(texts), (520, 300), None)] + f for f in [[]] + frames]
    return roads.scripted("one spot", "us", list(texts) + ["0"], frames)


STILLS = ["7ABC123", "HJK5678", "9XY5555"]
EIGHT = roads.distinct_plates(random.Random(8), "m7", 8, False)


@pytest.mark.parametrize("texts", [pytest.param(STILLS, id="three"), pytest.param(EIGHT, id="eight")])
@pytest.mark.parametrize("gap", [1, 2, 10, 59, 61])
def test_cars_photographed_one_at_a_time_at_one_spot_count_a_car_each(texts, gap):
    # Fed directly on one track, and through `process`, where the tracker holds the spot (or, after
    # its first frame, drops each still's sighting): a far text right after the box was gone, then
    # another far text or the track's end, is a car of its own.
    seen = counts([f for t in texts for f in reads(1, t) + [{}] * gap])
    assert seen == sorted(seen) and seen[-1] == len(texts)
    for parked in (False, True):
        score = roads.run(at_one_spot(texts, gap, parked))
        assert (score.ours, score.truth, score.fell) == (len(texts), len(texts), False), parked


@pytest.mark.parametrize("texts,cars", [
    pytest.param(["12", "34"], 2, id="far-as-the-track-ends"),
    pytest.param(["12", "34", "12"], 1, id="far-then-the-plate"),
    pytest.param(["12", "13"], 1, id="near-as-the-track-ends"),
])
@pytest.mark.parametrize("gap", [1, 2])
def test_plates_of_two_characters_at_one_spot_are_far_when_they_share_nothing(texts, cars, gap):
    # Each still's sighting dropped and held, the next tied to it: a far text after the gap is
    # decided as a longer plate's is.
    score = roads.run(at_one_spot(texts, gap, parked=True))
    assert (score.ours, score.fell) == (cars, False)


@pytest.mark.parametrize("frames,cars", [
    # The car's plate next: the far text was its misread; the far text again: the track's text read
    # most (the car not steady) or the next car after a few reads in a row (steady).
    pytest.param(frames_of(reads(1, P), [{}], reads(1, F), [{}], reads(1, P, 2)), 1, id="far-misread-while-the-box-blinks"),
    pytest.param(frames_of(reads(1, F), [{}], reads(1, P), [{}], reads(1, P), [{}], reads(1, P)), 1,
                 id="the-text-read-most-after-gaps"),
    pytest.param(frames_of(reads(1, P, 5), [{}] * 10, reads(1, F)), 2, id="a-far-text-as-the-track-ends"),
    pytest.param(frames_of(reads(1, P, 5), [{}] * 10, reads(1, "7ABC124")), 1, id="a-near-text-as-the-track-ends"),
    pytest.param(frames_of(reads(1, P, 5), [{}] * 10, reads(1, F, 2), reads(1, P)), 1, id="a-far-text-twice-then-the-plate"),
    pytest.param(frames_of(reads(1, P, 5), [{}] * 10, reads(1, F, 3)), 2, id="a-far-text-in-a-row-after-a-steady-plate"),
    # Cars each in view one frame on consecutive frames at one spot, no frame between: one track's
    # one-offs, one car.
    pytest.param(frames_of(reads(1, P), reads(1, F), reads(1, "HJK5678")), 1, id="no-frame-between"),
])
def test_a_far_text_right_after_the_box_was_gone_is_decided_by_the_next_read(frames, cars):
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == cars


def as_gap_road(frames):
    """A row's frames as a scripted road whose boxes come only on the frames that read them: each
    track a box at a place of its own, gone on a frame without its read. None where the plate
    format, as `process` takes a read, changes one of its texts."""
    places = {}
    for f in frames:
        for t, text in f.items():
            if roads.accepted(text, None) != text.upper():
                return None
            places.setdefault(t, len(places))
    out = [[(places[t], ROW_PLACES[places[t]], text) for t, text in f.items()] for f in frames]
    return roads.scripted("gap row", None, [""] * len(places), out)


# Reads right after the box was gone, fed directly (the track absent between) and through `process`
# (no box between): a cut of the car's plate, or a read holding it whole, is the car's; a text the
# track read before is held as one read for the first time.
GAP_ROWS = [
    *[pytest.param(frames_of(reads(1, P, 3), [{}] * 3, reads(1, F), reads(1, cut)), 1, id=f"far-then-a-cut-{cut}")
      for cut in ("7AB", "123", "BC1")],
    pytest.param(frames_of(reads(1, "9U4TCJBGU6R"), reads(1, "9U4TCJB", 3), [{}], reads(1, "GU6R9U4TCJB")), 1,
                 id="a-read-holding-the-plate-whole"),
    pytest.param(frames_of(reads(1, "HXJR0MH", 5), [{}], reads(1, "HXJ")), 1, id="a-cut-as-the-car-leaves"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "HJK5678"), reads(1, "7ABC123", 5), [{}] * 10,
                           reads(1, "HJK5678")), 2, id="a-text-read-before-as-the-track-ends"),
    pytest.param(frames_of(reads(1, "7ABC123", 5), reads(1, "HJK5678", 2), reads(1, "7ABC123", 5), [{}] * 10,
                           reads(1, "HJK5678")), 2, id="a-text-read-twice-before-as-the-track-ends"),
]


@pytest.mark.parametrize("frames,cars", GAP_ROWS)
def test_a_read_after_the_box_was_gone_both_ways(frames, cars):
    seen = counts(frames)
    assert seen == sorted(seen) and seen[-1] == cars
    road = as_gap_road(frames)
    if road is not None:
        score = roads.run(road, track_rule=False)
        assert (score.ours, score.fell) == (cars, False)


def washed_out(seed, cars=10):
    """Cars one after another on tracks of their own, the next in view before the last leaves; each
    plate washed out for 4-12 frames, unread there (the box gone) or read as pieces of it (one or
    two characters, or a cut of three or more from either end or its middle)."""
    rng = random.Random(seed)
    plates = roads.distinct_plates(rng, "m7", cars, False)
    frames, start = {}, 0
    for car, plate in enumerate(plates):
        length = rng.randint(20, 40)
        a = rng.randint(3, length - 16)
        b = a + rng.randint(4, 12)
        for i in range(length):
            text = plate
            if a <= i < b:
                k = rng.randint(1, 2) if rng.random() < 0.3 else rng.randint(3, len(plate) - 1)
                at = rng.randint(0, len(plate) - k)
                text = None if rng.random() < 0.6 else plate[at:at + k]
            if text:
                frames.setdefault(start + i, {})[car] = text
        start += rng.randint(5, 30)
    return [frames.get(n, {}) for n in range(max(frames) + 1)], cars


def test_plates_washed_out_and_read_as_pieces_fed_directly():
    # The unread frames left out (the box gone): each piece of three characters or more is a cut of
    # the car's plate, never a car.
    wrong = 0
    for seed in range(30):
        frames, cars = washed_out(seed)
        wrong += abs(counts(frames)[-1] - cars)
    assert wrong == 0


def passing_again(between):
    """A car read five times, then 339 frames later the same car boxed on every other frame at
    another place, read as a near text, then as its plate; another car read between, or not."""
    frames = [[(0, (160, 120))]] * 5 + [[]] * 339
    if between:
        frames[150:155] = [[(2, (480, 240))]] * 5
    for i, text in enumerate(["13QHBLH", "13QHBLG"]):
        frames += [[(1, (100 + 32 * i, 250), text)], []]
    return roads.scripted("again", "us", ["13QHBLG", "13QHBLG", "XYZ9876"], frames)


@pytest.mark.parametrize("between,cars", [(False, 1), (True, 2)])
def test_a_car_seen_again_boxed_on_every_other_frame_through_process(between, cars):
    # Its first read near only a car older than the reach waits on while the tracker holds its
    # sighting without a box, as a track absent from a frame does fed directly.
    score = roads.run(passing_again(between), track_rule=False)
    assert (score.ours, score.fell) == (cars, False)


def driving_in_fast():
    """A car `E7XH8XK` read five times; 339 frames later a car driving in fast, 30-40 px a frame (its
    box 38 px wide), a sighting of its own on each frame, read first as `E75H84K` (two edits from
    the first car's plate, one from its own), then as its plate `E75N84K`."""
    frames = [[(0, (160, 120))]] * 5 + [[]] * 339
    xs = [30, 70, 102, 125, 138, 144, 145]
    frames += [[(1, (x, 110 - i), "E75H84K" if i == 0 else "E75N84K")] for i, x in enumerate(xs)]
    frames += [[(1, (xs[-1], 103))]] * 10
    return roads.scripted("fast", "us", ["E7XH8XK", "E75N84K"], frames, size=(38, 11))


def test_a_first_read_near_only_an_old_car_then_the_plate_on_new_sightings():
    # The first read waits as a car passing again while its sighting is held; the plate read on the
    # next sighting waits on it, so it settles then, and the plate is decided against it: 2.
    score = roads.run(driving_in_fast(), track_rule=False)
    assert (score.ours, score.fell) == (2, False)


def blinking(cars, step, share, seed, size=(62, 20), parked=False):
    """Cars of four digits driving across the view one after another (25 frames apart, in one of
    three lanes), `step` a frame, boxed on every other frame only; a host reader misreads a digit in
    `share` of the reads. Optionally a parked car's box in view, unread, on every frame."""
    rng = random.Random(seed)
    plates = roads.distinct_plates(rng, "d4", cars, False)
    frames = {}
    for car, plate in enumerate(plates):
        y, x, n = rng.choice([90, 180, 270]), -10.0, 1 + 25 * car
        while x < roads.WIDTH + 10:
            text = plate
            if rng.random() < share:
                i = rng.randrange(len(plate))
                text = plate[:i] + rng.choice([d for d in roads.DIGITS if d != plate[i]]) + plate[i + 1:]
            frames.setdefault(n, []).append((car, (x, y), text))
            x += 2 * step
            n += 2
    still = [(cars, (560, 330), None)] if parked else []
    return roads.scripted("blink", "qatar", plates + ["0"], [still + frames.get(n, []) for n in range(max(frames) + 1)],
                          size=size)


@pytest.mark.parametrize("texts", [["4821", "9999", "4821", "4821"], ["4821", "4827", "4821", "4821"],
                                   ["9999", "4821", "4821", "4821"]])
@pytest.mark.parametrize("parked", [False, True])
@pytest.mark.parametrize("step", [8, 37, 60])
def test_a_moving_car_boxed_on_every_other_frame_is_one_car(texts, parked, step):
    # A plate box 124 x 40 of a 1280 x 720 view, moving 16 a frame, or more than half or nearly
    # all its width (the tracker drops its sighting at each gap): each read after a gap is on the
    # car's track; a far one-off there, its misread.
    frames = [[(0, (60 + 2 * step * i, 180), t)] for i, t in enumerate(texts)]
    frames = [f for pair in zip(frames, [[]] * len(frames)) for f in pair]
    still = [(1, (560, 330), None)] if parked else []
    road = roads.scripted("blink", "qatar", ["4821", "0"], [still + f for f in [[]] + frames], size=(62, 20))
    score = roads.run(road)
    assert (score.ours, score.fell) == (1, False)


@pytest.mark.parametrize("second,reads", [("1235", 1), ("1235", 2), ("9876", 2)])
@pytest.mark.parametrize("gap", [1, 2])
def test_the_next_car_where_a_fast_car_was_last_boxed_is_not_its_blink(second, reads, gap):
    # A car boxed on two frames further apart than the tracker follows (a sighting each), then, a
    # frame or two on, the next car where it was last boxed: the car moved on, the next is its own.
    frames = [[(0, (200, 180), "1234")], [(0, (280, 180), "1234")]] + [[]] * gap + [[(1, (281, 180), second)]] * reads
    road = roads.scripted("takeover", "qatar", ["1234", second, "0"],
                          [[(2, (520, 300), None)] + f for f in [[]] + frames])
    score = roads.run(road)
    assert (score.ours, score.fell) == (2, False)


@pytest.mark.parametrize("step,share", [(8, 0.3), (20, 0.1), (20, 0.3), (32, 0.3), (50, 0.1), (62, 0.1), (62, 0.3)])
def test_cars_boxed_on_every_other_frame_with_a_reader_misreading_digits(step, share):
    # Six such cars, 16 to 124 of a 1280-wide view a frame (up to their plate box's width), a digit
    # misread in 10-30 % of reads: within half a car of six on average.
    totals = [roads.run(blinking(6, step, share, seed, parked=seed % 2 == 1)).ours for seed in range(8)]
    assert abs(sum(totals) / len(totals) - 6) <= 0.5, totals
