"""Plates counted through the whole pipeline (tracker, plate reader, counter) on seeded roads, family
by family, against each road's truth and against the per-track rule (a track keeps its longest
text, the count is the distinct kept texts) on the same frames."""
import pytest

import plate_roads as roads

FAMILIES = roads.families()
ROADS = 3  # a family's roads

# Families the counter misses today, with its figure on the test's roads (% of cars counted wrongly;
# the per-track rule's in brackets).
MISSES = {
    "driveby": "83.3 % (89.2 %); goal 0.5 %",
    "photos": "77.8 % (77.8 %); goal 0 %",
    "traffic mix": "1.1 % (0.0 %); above the per-track rule, goal 0.5 %",
    "driveby d1": "87.5 % (83.3 %); above the per-track rule, goal 0.5 %",
    "driveby d2": "85.0 % (90.8 %); goal 0.5 %",
    "driveby d3": "83.3 % (90.0 %); goal 0.5 %",
    "driveby d6": "86.7 % (94.2 %); goal 0.5 %",
    "driveby m7": "84.2 % (90.0 %); goal 0.5 %",
    "driveby mix": "78.3 % (88.3 %); goal 0.5 %",
    "driveby view1": "95.8 % (95.8 %); goal 0.5 %",
    "driveby view2": "85.8 % (89.2 %); goal 0.5 %",
    "driveby view3": "72.5 % (85.8 %); goal 0.5 %",
    "driveby slow": "61.7 % (65.8 %); goal 0.5 %",
    "traffic brisk fleet": "3.3 % (6.7 %); goal 0.5 %",
    "traffic double": "108.9 % (0.0 %); above the per-track rule, goal 0.5 %",
    "traffic read50 own30": "1.1 % (0.0 %); above the per-track rule",
    "traffic read50 fleet": "1.1 % (0.0 %); above the per-track rule",
    "traffic read50 double": "104.4 % (0.0 %); above the per-track rule, goal 2 %",
    "traffic own30 breaks10": "12.2 % (24.4 %); goal 5 %",
    "traffic own30 fleet": "3.3 % (0.0 %); above the per-track rule, goal 2 %",
    "traffic own30 again": "7.8 % (11.1 %); goal 5 %",
    "traffic own30 double": "103.3 % (42.2 %); above the per-track rule, goal 2 %",
    "traffic own30 d4": "3.3 % (0.0 %); above the per-track rule, goal 2 %",
    "traffic own30 overtake": "1.1 % (0.0 %); above the per-track rule",
    "traffic breaks10 double": "132.2 % (0.0 %); above the per-track rule, goal 2 %",
    "traffic bursts double": "112.2 % (4.4 %); above the per-track rule, goal 2 %",
    "traffic fleet double": "53.3 % (0.0 %); above the per-track rule, goal 0.5 %",
    "traffic again double": "121.1 % (0.0 %); above the per-track rule, goal 2 %",
    "traffic near double": "108.9 % (0.0 %); above the per-track rule, goal 0.5 %",
    "traffic double d4": "104.4 % (0.0 %); above the per-track rule, goal 0.5 %",
    "traffic double overtake": "105.6 % (2.2 %); above the per-track rule, goal 0.5 %",
    "traffic swap10 d4": "12.2 % (0.0 %); above the per-track rule, goal 5 %",
    "traffic swap10 d5": "11.1 % (0.0 %); above the per-track rule, goal 5 %",
    "traffic sticky05": "1.1 % (0.0 %); above the per-track rule",
    "traffic sticky05 fleet": "2.2 % (0.0 %); above the per-track rule, goal 2 %",
    "queue sticky05 fleet": "4.2 % (2.1 %); above the per-track rule, goal 2 %",
    "traffic cut05 fleet": "53.3 % (0.0 %); above the per-track rule, goal 2 %",
    "driveby frag01": "85.0 % (90.8 %); goal 2 %",
    "driveby fleet": "86.7 % (90.8 %); goal 0.5 %",
    "driveby double": "78.3 % (87.5 %); goal 0.5 %",
    "driveby own30": "90.0 % (92.5 %); goal 2 %",
    "driveby view2 fleet": "89.2 % (90.8 %); goal 0.5 %",
    "queue fleet own30": "14.6 % (2.1 %); above the per-track rule, goal 2 %",
    "still double": "46.0 % (0.0 %); above the per-track rule, goal 0 %",
    "photos d4": "80.6 % (80.6 %); goal 0 %",
    "photos fleet": "91.7 % (91.7 %); goal 0 %",
    "photos double": "61.1 % (75.0 %); goal 0 %",
}


def family_params():
    for name, factors in FAMILIES.items():
        marks = [pytest.mark.xfail(strict=True, reason=MISSES[name])] if name in MISSES else []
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


# Today a photo after the first is the tracker's first sighting of its plate, and is not counted.
FIRST_SIGHTING = pytest.mark.xfail(strict=True, reason="a read without a track is not counted: 1, 1, 1")


@pytest.mark.parametrize("places", [
    pytest.param([(320, 180)] * 3, id="one-spot", marks=FIRST_SIGHTING),
    pytest.param([(300, 170), (320, 180), (340, 190)], id="overlapping", marks=FIRST_SIGHTING),
    pytest.param([(100, 60), (500, 300), (320, 180)], id="apart", marks=FIRST_SIGHTING),
])
def test_three_photos_on_one_stream(places):
    road = roads.scripted("photos", "qatar", PLATES, [[(car, at)] for car, at in enumerate(places)], photos=True)
    assert roads.run(road).totals == [1, 2, 3]


@pytest.mark.parametrize("frames", [
    pytest.param(1, marks=pytest.mark.xfail(strict=True, reason="reads without a track are not counted: 1 of 8")),
    pytest.param(2, marks=pytest.mark.xfail(strict=True,
                                            reason="the next car takes the track lost at its spot: 2 of 8")),
    3,
])
def test_eight_cars_driving_by_one_spot(frames):
    # Each car in view `frames` frames at about the same spot, the next right after it.
    plates = ["1234", "5678", "2468", "1357", "8642", "9753", "3141", "2718"]
    road = roads.scripted("drive-by", "qatar", plates,
                          [[(car, (300 + 8 * i, 180))] for car in range(8) for i in range(frames)])
    score = roads.run(road)
    assert score.totals[-1] == 8 and not score.fell
