"""Plates counted through the whole pipeline (tracker, plate reader, counter) on seeded roads, family
by family, against each road's truth and against the per-track rule (a track keeps its longest
text, the count is the distinct kept texts, a read without a track a track of its own) on the same
frames."""
import pytest

import plate_roads as roads

FAMILIES = roads.families()
ROADS = 3  # a family's roads

# Families the counter misses today, with its figure on the test's roads (% of cars counted wrongly;
# the per-track rule's in brackets) and the goals it misses.
MISSES = {
    # Still images of plates of one or two characters: such a read waits for its track's end.
    "still": "12.8 % (0.0 %); above the per-track rule, goal 0 %",
    "still double": "12.0 % (0.0 %); above the per-track rule, goal 0 %",
    # The next car's box taken for the car's on one track the tracker holds, or loses and finds
    # again at the spot: read once there it is a one-off, and before the car is steady the track's
    # most read text is its one car, as the same reads fed directly count.
    "driveby": "2.5 % (8.3 %); goal 0.5 %",
    "driveby d6": "5.0 % (12.5 %); goal 0.5 %",
    "driveby m7": "2.5 % (10.0 %); goal 0.5 %",
    "driveby d1": "8.3 % (4.2 %); above the per-track rule, goal 0.5 %",
    "driveby view1": "9.2 % (32.5 %); goal 0.5 %",
    "driveby view2": "4.2 % (8.3 %); goal 0.5 %",
    "driveby frag01": "5.0 % (10.8 %); goal 2 %",
    "driveby double": "1.7 % (9.2 %); goal 0.5 %",
    "driveby takeover30": "5.8 % (16.7 %); goal 2 %",
    "photos double": "5.6 % (5.6 %); goal 0 %",
    # A misread the recogniser sticks to three times first is a steady plate: the plate after it is
    # the next car.
    "traffic sticky05 fleet": "2.2 % (3.3 %); goal 2 %",
    # Plates of one or two digits: the next car's box, a frame or two after the car's sighting was
    # dropped at the spot, is taken on the car's held sighting; a near read is a one-off there.
    "driveby d2": "11.7 % (4.2 %); above the per-track rule, goal 0.5 %",
    "driveby mix": "5.8 % (12.5 %); goal 0.5 %",
    # A drive-by car read once between two others on one track the tracker hands on: a one-off.
    "driveby d3": "4.2 % (9.2 %); goal 0.5 %",
    "driveby fleet": "25.8 % (12.5 %); above the per-track rule, goal 0.5 %",
    "driveby own30": "3.3 % (8.3 %); goal 2 %",
    "driveby view2 fleet": "19.2 % (11.7 %); above the per-track rule, goal 0.5 %",
    "photos fleet": "2.8 % (0.0 %); above the per-track rule, goal 0 %",
    "traffic c6 script10": "5.6 % (15.6 %); goal 2 %",
    "traffic far03 breaks10": "8.9 % (6.7 %); above the per-track rule, goal 5 %",
    "driveby endcut05": "3.3 % (11.7 %); goal 2 %",
    "driveby endcut20": "4.2 % (10.0 %); goal 2 %",
    "driveby endcut20 fleet": "17.5 % (15.8 %); above the per-track rule, goal 2 %",
    "driveby far03": "3.3 % (5.8 %); goal 2 %",
    "driveby view35 fleet": "6.7 % (0.8 %); above the per-track rule, goal 0.5 %",
    "driveby view35 fleet endcut20": "15.8 % (2.5 %); above the per-track rule, goal 2 %",
    "driveby takeover30 fleet": "31.7 % (26.7 %); above the per-track rule, goal 2 %",
    # A cut of three characters under half the plate on a track a break gave the car (its plate
    # leaving the view) ties to nothing: a car of its own.
    "queue endcut20 fleet": "4.2 % (6.2 %); goal 2 %",
    # A car's own confusions at 30 % on tracks that break: a misread on a track a break gave the
    # car counts as a car of its own (one car in 90 more than the goal).
    "parked own30": "8.3 % (54.2 %); goal 5 %",
    # A fleet car read once near a car read firmly before it that left the view just before.
    "parked fleet": "4.2 % (0.0 %); above the per-track rule, goal 2 %",
    "queue cut10 fleet": "4.2 % (47.9 %); goal 2 %",
    # A car driving in fast at the gate is boxed on a sighting of its own on each frame: a far first
    # read, a second line or one line of a bike's plate read on one is a car of its own.
    "queue firstfar30": "22.9 % (22.9 %); goal 2 %",
    "queue second05": "33.3 % (39.6 %); goal 2 %",
    "queue bikes30": "35.4 % (64.6 %); goal 2 %",
    # Drive-by cars read one to three times: a far first read, a second line or one line of a
    # bike's plate is often the car's only read on its track, or the next car's one-off (and
    # drive-by cars of seven characters miss as the base road's do: the written forms fold).
    "driveby firstfar30": "6.0 % (14.5 %); goal 2 %",
    "driveby second05": "3.4 % (11.8 %); goal 2 %",
    "driveby bikes30": "7.5 % (8.3 %); goal 2 %",
    "driveby g7 forms30": "4.2 % (7.5 %); goal 0.5 %",
    "driveby firstfar30 double": "6.9 % (9.5 %); goal 2 %",
    "driveby takeover30 firstfar30": "7.0 % (17.4 %); goal 5 %",
    # A bike's plate read as its two lines on tracks or sightings of their own: the bottom line,
    # under half the plate, ties to nothing, a car of its own.
    "traffic bikes30": "2.2 % (12.2 %); goal 2 %",
    "traffic bikes30 breaks10": "14.4 % (27.8 %); goal 5 %",
    # A car whose confusion is read steadily before its plate is read at all: the plate read in a
    # row after it is a near text never read before, the next car.
    "traffic early80": "2.2 % (32.2 %); goal 2 %",
    # The breaks give the car's early reads and its later reads tracks of their own: its confusion
    # and its plate are two steady plates on two tracks, two cars.
    "traffic early50 breaks10": "37.8 % (83.3 %); goal 5 %",
    # Drive-by cars read mostly on sightings of their own (tracks the tracker never confirms): the
    # confusion read on some and the plate on others, as the base drive-by road misses.
    "driveby view35 early50": "5.0 % (56.7 %); goal 2 %",
    # A car driving in fast at the gate, read on sightings of its own first: its reads there count
    # as the car read on other tracks, and the plate read in a row is the next car.
    "queue early50": "8.3 % (95.8 %); goal 2 %",
    "queue early50 fleet": "8.3 % (91.7 %); goal 2 %",
    # A fleet at a gate on one track, each car standing where the one before stood, a confusion among
    # each car's first reads: cars counted as one with the car before them (too few).
    "queue takeover early50 fleet every5": "27.1 % (85.4 %); goal 5 %",
}


def family_params():
    for name, factors in FAMILIES.items():
        marks = [pytest.mark.xfail(strict=True, raises=AssertionError, reason=MISSES[name])] if name in MISSES else []
        yield pytest.param(name, factors, id=name, marks=marks)


@pytest.mark.parametrize("name,factors", family_params())
def test_family_counts_its_cars(name, factors):
    # No total falls; at most a point above the per-track rule; at most the family's share.
    score = roads.score_family(name, factors, roads=ROADS)
    assert not roads.missed(score), (f"ours {score.share('ours'):.2f} %, per-track rule "
                                     f"{score.share('track_rule'):.2f} %, {score.cars} cars")


@pytest.mark.parametrize("name", ["traffic breaks10 double", "traffic own30 overtake", "queue fleet own30",
                                  "driveby view2 fleet", "photos double", "traffic mix", "traffic twin10"])
def test_each_crop_is_read_as_its_car_on_its_frame(name):
    factors = FAMILIES[name]
    road = roads.make_road(name, factors)
    again = roads.make_road(name, factors)
    assert [[(s.car, s.box, s.text) for s in f] for f in road.frames] == \
        [[(s.car, s.box, s.text) for s in f] for f in again.frames]

    def same(frame, texts):
        # Every detection reaches the plate reader, and its crop reads its own car's text of the
        # frame, as the region's format takes it.
        assert sorted(texts, key=str) == sorted((roads.accepted(s.text, road.country) if s.text else None
                                                 for s in frame), key=str)

    # The plates are texts the region's format keeps as they are.
    assert all(roads.accepted(p, road.country) == p for p in road.plates)
    uc, reader = roads.new_use_case()
    roads.run(road, use_case=(uc, reader), attached=same)
    assert reader.crops == sum(len(f) for f in road.frames)


PLATES = ["1234", "5678", "2468"]


@pytest.mark.parametrize("places,totals", [
    # Apart, three tracks; on one box the tracker follows, three reads once each on its track: one car.
    pytest.param([(320, 180)] * 3, [1, 1, 1], id="one-spot"),
    pytest.param([(300, 170), (320, 180), (340, 190)], [1, 1, 1], id="overlapping"),
    pytest.param([(100, 60), (500, 300), (320, 180)], [1, 2, 3], id="apart"),
])
def test_three_photos_on_one_stream(places, totals):
    road = roads.scripted("photos", "qatar", PLATES, [[(car, at)] for car, at in enumerate(places)], photos=True)
    assert roads.run(road).totals == totals


@pytest.mark.parametrize("frames,cars", [(1, 1), (2, 8), (3, 8)])
def test_eight_cars_driving_by_one_spot(frames, cars):
    # Each car in view `frames` frames at about the same spot, the next right after it, on the one
    # track the tracker follows: read once each, its reads are one-offs; read in a row, cars.
    plates = ["1234", "5678", "2468", "1357", "8642", "9753", "3141", "2718"]
    road = roads.scripted("drive-by", "qatar", plates,
                          [[(car, (300 + 8 * i, 180))] for car in range(8) for i in range(frames)])
    score = roads.run(road)
    assert score.totals[-1] == cars and not score.fell


def test_the_per_track_rule_takes_each_read_without_a_track_as_a_track_of_its_own():
    # Cars in view one frame each, each at another place: the tracker gives none a track.
    plates = ["1234", "5678", "2468", "1357", "8642", "9753", "3141", "2718"]
    road = roads.scripted("apart", "qatar", plates, [[(car, (60 + 70 * car, 40 + 40 * car))] for car in range(8)])
    score = roads.run(road)
    assert score.untracked >= 7 and score.track_rule == 8


def edits(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        row, before = [i] + [0] * len(b), row
        for j, y in enumerate(b, 1):
            row[j] = min(before[j] + 1, row[j - 1] + 1, before[j - 1] + (x != y))
    return row[-1]


def passages(road):
    """car -> [(frame, sighting)] in frame order."""
    out = {}
    for n, f in enumerate(road.frames):
        for s in f:
            out.setdefault(s.car, []).append((n, s))
    return out


def misreads(road):
    """(read, plate) of each read that is not its car's plate."""
    return [(s.text, road.plates[s.car]) for f in road.frames for s in f if s.text and s.text != road.plates[s.car]]


def far(road):
    return misreads(road) and all(edits(t, p) >= 3 for t, p in misreads(road))


def words(road):
    return misreads(road) and {t for t, _ in misreads(road)} <= set(roads.WORDS)


def lookalikes(road):
    return misreads(road) and all(t.isascii() and not p.isascii() for t, p in misreads(road))


def alternate(road):
    return not any(road.frames[1::2]) and any(road.frames[0::2])


def end_cuts(road):
    return any(seen[-1][1].text == road.plates[car][:3] for car, seen in passages(road).items())


def reads_apart(road):
    read = [[n for n, s in seen if s.text] for seen in passages(road).values()]
    return any(len(r) > 1 for r in read) and all(b - a >= 60 for r in read for a, b in zip(r, r[1:]))


def takeovers(road):
    seen = passages(road)
    at = lambda car, i: seen[car][i][1].box  # noqa: E731
    return sum(abs(at(c, 0)["xmin"] - at(c - 1, -1)["xmin"]) <= 2 for c in range(1, len(road.plates))) >= 3


# What each new factor makes, checked on a road of its family.
FACTOR_CHECKS = {"traffic far03": far, "traffic word02": words, "traffic c6 script10": lookalikes,
                 "traffic alternate": alternate, "driveby endcut20": end_cuts, "parked": reads_apart,
                 "driveby takeover30": takeovers}


@pytest.mark.parametrize("name", FACTOR_CHECKS)
def test_a_factor_makes_what_it_says(name):
    road = roads.make_road(name, FAMILIES[name])
    assert FACTOR_CHECKS[name](road)
