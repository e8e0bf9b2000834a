"""Where an identity comes from is part of it, and an identity merge takes the best overlap."""
import pytest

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
