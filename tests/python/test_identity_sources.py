"""Where an identity comes from is part of it, and an identity merge takes the best overlap."""
import random

import pytest

from heap import heap_in_use
from orvane_analytics.post_processing import PostProcessor

ZONES = {"a": [[0, 0], [150, 0], [150, 240], [0, 240]], "b": [[150, 0], [320, 0], [320, 240], [150, 240]]}
STREAM_CASES = ("headtally", "zonebreach", "nearwatch", "queuedesk", "advanced_queuedesk")


def config_of(pp, key):
    category = next(c for c, keys in pp.list_available_usecases().items() if key in keys)
    config = {"usecase": key, "category": category}
    if key in ("headtally", "zonebreach", "nearwatch"):
        config.update(enable_tracking=True, zone_config={"zones": ZONES})
    return config


def person(x0, x1, track_id=None):
    d = {"category": "person", "confidence": 0.95, "bounding_box": {"xmin": x0, "ymin": 20, "xmax": x1, "ymax": 100}}
    if track_id is not None:
        d["track_id"] = track_id
    return d


def run(key, frames):
    pp = PostProcessor()
    config = config_of(pp, key)
    for f, detections in enumerate(frames):
        info = {"input_settings": {"start_frame": f, "end_frame": f, "original_fps": 30}}
        result = pp.process(detections, config, stream_key="s", stream_info=info)
        assert result.is_success(), result.error_message
    return result, pp._get_use_case_instance(pp._parse_config(config), "s")


def people_since_start(key, result, uc):
    if key == "queuedesk":
        return result.data["customer_count"]
    if key == "advanced_queuedesk":
        journeys = result.data["customer_journey_analytics"]
        return journeys["active_journeys"] + journeys["completed_journeys"]
    return uc.get_total_count()


@pytest.mark.parametrize("key", STREAM_CASES)
def test_a_callers_text_is_never_the_librarys_id(key):
    # The library tracks the first frame ("auto-1"); the caller's own "auto-1" is someone else.
    result, uc = run(key, [[person(10, 60)], [person(250, 300, "auto-1")]])
    assert people_since_start(key, result, uc) == 2


@pytest.mark.parametrize("key", ("headtally", "zonebreach", "nearwatch"))
@pytest.mark.parametrize("ids", [
    pytest.param([(None, None), (None, None), (2, 1), (2, 1)], id="library_then_caller_lower_on_the_right"),
    pytest.param([(1, 2), (1, 2), (4, 3), (4, 3)], id="caller_renumbers_lower_on_the_right"),
])
def test_people_side_by_side_across_a_zone_border_count_once_each(key, ids):
    # Left in zone a, right in zone b; their boxes overlap enough for a merge (IoU 1/11).
    frames = [[person(100, 160, left), person(150, 210, right)] for left, right in ids]
    _, uc = run(key, frames)
    assert uc.get_total_count() == 2
    assert {zone: counts["total"] for zone, counts in uc.get_all_zone_counts().items()} == {"a": 1, "b": 1}


@pytest.mark.parametrize("key", STREAM_CASES)
def test_two_identities_are_never_one_entry_by_their_shown_id(key):
    # A tracked by the library ("auto-1"); then the caller's 7 takes A over and its text "auto-1"
    # names B, which is shown apart from the library's.
    result, uc = run(key, [[person(10, 60)], [person(12, 62, 7), person(250, 300, "auto-1")]])
    assert people_since_start(key, result, uc) == 2
    if key == "queuedesk":
        shown = list(result.data["customer_analytics"]["journey_patterns"])
    elif key == "advanced_queuedesk":
        shown = list(uc.customer_journey)
    else:
        shown = uc.get_track_ids_info()["current_frame_track_ids"]
    assert sorted(shown) == ["auto-1", "caller:auto-1"]


WIDE_ZONES = {"a": [[0, 0], [200, 0], [200, 240], [0, 240]], "b": [[200, 0], [800, 0], [800, 240], [200, 240]]}


def zone_run(key, frames):
    pp = PostProcessor()
    config = {"usecase": key, "category": config_of(pp, key)["category"], "enable_tracking": True,
              "zone_config": {"zones": WIDE_ZONES}}
    for f, detections in enumerate(frames):
        info = {"input_settings": {"start_frame": f, "end_frame": f, "original_fps": 30}}
        result = pp.process(detections, config, stream_key="s", stream_info=info)
        assert result.is_success(), result.error_message
    return result, pp._get_use_case_instance(pp._parse_config(config), "s")


def p(x, track_id=None):
    return person(x, x + 50, track_id)


@pytest.mark.parametrize("key", ("headtally", "zonebreach", "nearwatch"))
def test_a_split_and_a_callers_text_of_its_name_are_two_identities(key):
    # 1 is missed, comes back as 2 (merged into 1's identity), then 1 names someone else, who
    # leaves that identity ("1~1"); then the caller's own "1~1" names a third person.
    frames = [[p(10, 1)], [p(10, 2)], [p(10, 2), p(400, 1)], [p(10, 2), p(400, 1), p(600, "1~1")]]
    result, uc = zone_run(key, frames)
    assert uc.get_all_zone_counts()["b"] == {"current": 2, "total": 2}
    assert uc.get_total_count() == 3
    shown = uc.get_track_ids_info()["current_frame_track_ids"]
    assert len(shown) == len(set(shown)) == 3, shown
    zone = uc.get_zone_tracking_info()["b"]
    assert len(set(zone["total_track_ids"])) == 2, zone


@pytest.mark.parametrize("key", ("headtally", "zonebreach", "nearwatch"))
@pytest.mark.parametrize("later", ["1~1", "caller:1~1", "caller:caller:1~1"])
def test_a_callers_text_seen_before_a_split_keeps_its_name(key, later):
    # The caller's text comes first and is shown as sent; the split that follows is named apart
    # from it, and so are the caller's texts that come after.
    frames = [[p(10, 1), p(700, later)], [p(10, 2), p(700, later)], [p(10, 2), p(400, 1), p(700, later)]]
    texts = [t for t in ("1~1", "1~2", "caller:1~2") if t != later]
    frames.append(frames[-1] + [p(x, t) for x, t in zip((460, 530, 600), texts)])
    result, uc = zone_run(key, frames)
    shown = uc.get_track_ids_info()["current_frame_track_ids"]
    assert later in shown
    assert len(shown) == len(set(shown)) == len(frames[-1]), shown
    assert uc.get_all_zone_counts()["b"] == {"current": len(frames[-1]) - 1, "total": len(frames[-1]) - 1}


@pytest.mark.parametrize("key", ("headtally", "zonebreach", "nearwatch"))
def test_a_box_with_a_coordinate_that_is_no_number_founds_no_identity(key):
    nan_box = person(200, 250, 7)
    nan_box["bounding_box"]["xmin"] = float("nan")
    result, uc = zone_run(key, [[p(10, 1)], [p(10, 1), nan_box]])
    assert uc.get_total_count() == 1
    assert {zone: counts["total"] for zone, counts in uc.get_all_zone_counts().items()} == {"a": 1, "b": 0}
    assert uc.get_track_ids_info()["current_frame_track_ids"] == [1]


# Customers of 50 x 120 px at y 250, in one customer area ("hall") or in zones a and b.
HALL = [[0, 0], [900, 0], [900, 480], [0, 480]]
HALL_ZONES = {"a": [[0, 0], [200, 0], [200, 480], [0, 480]], "b": [[200, 0], [900, 0], [900, 480], [200, 480]]}


def hall_config(pp, key):
    config = {"usecase": key, "category": config_of(pp, key)["category"], "enable_tracking": True}
    if key in ("headtally", "zonebreach", "nearwatch"):
        config["zone_config"] = {"zones": HALL_ZONES}
    else:
        config["customer_areas"] = {"hall": HALL}
    return config


def customer(x, track_id=None, confidence=0.9):
    d = {"category": "person", "confidence": confidence,
         "bounding_box": {"xmin": x, "ymin": 250, "xmax": x + 50, "ymax": 370}}
    if track_id is not None:
        d["track_id"] = track_id
    return d


def shown_ids(key, result, uc):
    """The identities a result shows for the call's frame."""
    if key == "queuedesk":
        return list(result.data["customer_analytics"]["journey_patterns"])
    if key == "advanced_queuedesk":
        return list(uc.customer_journey)
    return uc.get_track_ids_info()["current_frame_track_ids"]


def hall_run(key, frames, merge=None):
    """The frames on one stream; per frame the identities shown, and the result and use case of the last."""
    pp = PostProcessor()
    config = hall_config(pp, key)
    if merge is not None:
        pp._get_use_case_instance(pp._parse_config(config), "s")._track_merge_time_window = merge
    shown = []
    for f, detections in enumerate(frames):
        info = {"input_settings": {"start_frame": f, "end_frame": f, "original_fps": 30}}
        result = pp.process(detections, config, stream_key="s", stream_info=info)
        assert result.is_success(), result.error_message
        uc = pp._get_use_case_instance(pp._parse_config(config), "s")
        shown.append(shown_ids(key, result, uc))
    return shown, result, uc


def library_text_meets_a_later_name(f):
    # A is tracked by the library from frame 0; B, unsure, is seen from frame 1 and confirmed a
    # frame after the caller's ids start; from frame 2 the caller names A "x" and C "auto-2".
    return ([customer(10, "x" if f >= 2 else None)] + ([customer(202, confidence=0.55)] if f >= 1 else [])
            + ([customer(330, "auto-2")] if f >= 2 else []))


def named_while_unconfirmed(f):
    # B (unsure, confirmed on its third sighting, frame 3) is named "b" from frame 2, while still
    # unconfirmed, but sent without an id on frame 4.
    return [customer(10, "a" if f >= 2 else None)] + ([customer(300, "b" if f in (2, 3) else None, 0.55)] if f >= 1 else [])


@pytest.mark.parametrize("key", STREAM_CASES)
def test_a_callers_text_keeps_its_name_when_the_library_names_someone_later(key):
    shown, result, uc = hall_run(key, [library_text_meets_a_later_name(f) for f in range(5)])
    assert people_since_start(key, result, uc) == 3
    # "auto-2" is the caller's from the frame it is first shown; the library's name for B passes over it.
    for f in range(2, 5):
        assert "auto-2" in shown[f] and "caller:auto-2" not in shown[f], (f, shown[f])
    assert len(shown[-1]) == len(set(shown[-1])) == 3, shown[-1]
    if key in ("headtally", "zonebreach", "nearwatch"):
        zone = uc.get_zone_tracking_info()["b"]["total_track_ids"]
        assert sorted(zone) == ["auto-2", "auto-3"], zone
        assert uc.get_all_zone_counts()["b"]["total"] == 2


@pytest.mark.parametrize("key", STREAM_CASES)
def test_someone_named_before_the_library_confirms_them_is_named_by_the_caller(key):
    merge = 0.0 if key in ("headtally", "zonebreach", "nearwatch") else None
    shown, result, uc = hall_run(key, [named_while_unconfirmed(f) for f in range(5)], merge)
    assert people_since_start(key, result, uc) == 2
    assert "b" in shown[3]
    if key in ("headtally", "zonebreach", "nearwatch"):
        assert uc.get_all_zone_counts()["b"]["total"] == 1


BAD_COORDINATES = [("xmin", float("nan")), ("ymax", float("nan")), ("xmin", float("-inf")), ("xmax", float("inf"))]


@pytest.mark.parametrize("key", STREAM_CASES)
@pytest.mark.parametrize("corner,value", BAD_COORDINATES, ids=[f"{c}={v}" for c, v in BAD_COORDINATES])
def test_a_box_with_a_coordinate_that_is_not_finite_founds_no_identity(key, corner, value):
    def unreadable(track_id):
        d = customer(400, track_id)
        d["bounding_box"][corner] = value
        return d
    # The caller's 7 is seen only at such a box; the known 1 keeps its identity at one.
    frames = [[customer(10, 1)], [customer(10, 1), unreadable(7)], [unreadable(1)], [customer(12, 1)]]
    shown, result, uc = hall_run(key, frames)
    assert people_since_start(key, result, uc) == 1
    if key in ("headtally", "zonebreach", "nearwatch"):
        assert {zone: counts["total"] for zone, counts in uc.get_all_zone_counts().items()} == {"a": 1, "b": 0}


# Seeded naming scenes: people tracked by the library until the caller's ids start (some still
# unconfirmed then), named by the caller late, missed, or sent without their id now and then. The
# caller's names are drawn from texts that read as the library's own; the same scene with neutral
# names (in the same order) must count the same.
LIBRARY_LIKE = ["auto-1", "auto-2", "auto-3", "auto-4", "auto-5", "auto-6", "caller:auto-1", "caller:auto-2",
                "caller:auto-3", "caller:caller:auto-2", "auto-2~1", "1~1", "x", "y"]
NAMING_FRAMES = 8


def naming_scene(seed):
    """Each frame's people as (x, confidence, the caller's name or None), and neutral names."""
    rng = random.Random(seed)
    n = rng.randrange(2, 6)
    names = rng.sample(LIBRARY_LIKE, n)
    switch = rng.randrange(1, 4)
    people = [{"x": 10 + 170 * i + rng.randrange(40), "start": rng.randrange(switch + 2),
               "confidence": rng.choice([0.9, 0.55]), "late": rng.randrange(3),
               "dropped": {f for f in range(NAMING_FRAMES) if rng.random() < 0.15},
               "missed": {f for f in range(NAMING_FRAMES) if rng.random() < 0.1}} for i in range(n)]
    frames = []
    for f in range(NAMING_FRAMES):
        frame = []
        for name, p in zip(names, people):
            if p["start"] <= f and f not in p["missed"]:
                named = f >= max(switch, p["start"] + p["late"]) and f not in p["dropped"]
                frame.append((p["x"] + 2 * (f - p["start"]), p["confidence"], name if named else None))
        frames.append(frame)
    return frames, {name: f"n{k:02d}" for k, name in enumerate(sorted(names))}


def naming_counts(key, frames, rename):
    pp = PostProcessor()
    config = hall_config(pp, key)
    for f, frame in enumerate(frames):
        detections = [customer(x, None if name is None else rename.get(name, name), confidence)
                      for x, confidence, name in frame]
        info = {"input_settings": {"start_frame": f, "end_frame": f, "original_fps": 30}}
        result = pp.process(detections, config, stream_key="s", stream_info=info)
        assert result.is_success(), result.error_message
    uc = pp._get_use_case_instance(pp._parse_config(config), "s")
    if key in ("queuedesk", "advanced_queuedesk"):
        return people_since_start(key, result, uc)
    zones = {zone: len(set(info["total_track_ids"])) for zone, info in uc.get_zone_tracking_info().items()}
    return uc.get_total_count(), uc.get_all_zone_counts(), zones


@pytest.mark.parametrize("key", STREAM_CASES)
def test_the_callers_names_alone_change_no_count(key):
    moved = []
    for seed in range(400):
        frames, neutral = naming_scene(seed)
        if naming_counts(key, frames, {}) != naming_counts(key, frames, neutral):
            moved.append(seed)
    assert not moved, f"the names moved the counts of seeds {moved}"


@pytest.mark.parametrize("key", STREAM_CASES)
def test_an_id_costs_the_stream_about_its_own_length(key):
    # A caller's text of a split name's form behind 8,000 "caller:"s (56 KB): the stream keeps it
    # in a few copies, never one per "caller:".
    long_id = "caller:" * 8000 + "1~1"
    pp = PostProcessor()
    config = hall_config(pp, key)
    pp.process([customer(500, 1)], config, stream_key="s")  # the use case made, the caller's stream started
    frame = [customer(10, long_id)]
    before = heap_in_use()
    result = pp.process(frame, config, stream_key="s")
    assert result.is_success(), result.error_message
    del result
    kept = heap_in_use() - before
    assert kept < 40 * len(long_id), f"{kept} bytes kept for an id of {len(long_id)}"
