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
    "driveby fleet": "5.8 % (90.8 %); goal 0.5 %",
    "driveby own30": "5.0 % (92.5 %); goal 2 %",
    "driveby view2 fleet": "3.3 % (90.8 %); goal 0.5 %",
    "photos fleet": "2.8 % (91.7 %); goal 0 %",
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


@pytest.mark.parametrize("places", [
    pytest.param([(320, 180)] * 3, id="one-spot"),
    pytest.param([(300, 170), (320, 180), (340, 190)], id="overlapping"),
    pytest.param([(100, 60), (500, 300), (320, 180)], id="apart"),
])
def test_three_photos_on_one_stream(places):
    road = roads.scripted("photos", "qatar", PLATES, [[(car, at)] for car, at in enumerate(places)], photos=True)
    assert roads.run(road).totals == [1, 2, 3]


@pytest.mark.parametrize("frames", [1, 2, 3])
def test_eight_cars_driving_by_one_spot(frames):
    # Each car in view `frames` frames at about the same spot, the next right after it.
    plates = ["1234", "5678", "2468", "1357", "8642", "9753", "3141", "2718"]
    road = roads.scripted("drive-by", "qatar", plates,
                          [[(car, (300 + 8 * i, 180))] for car in range(8) for i in range(frames)])
    score = roads.run(road)
    assert score.totals[-1] == 8 and not score.fell
