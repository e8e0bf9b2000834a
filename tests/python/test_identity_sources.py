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
