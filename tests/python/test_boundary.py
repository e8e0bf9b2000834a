"""What crosses the host boundary: the front end's reuse of a repeated configuration map, and
results read from the host."""
import logging
import re

import pytest

import orvane_analytics.post_processing as pp

LOGGER = "orvane_analytics.post_processing.processor"


def tracks(*ids):
    return [{"category": "person", "confidence": 0.9, "track_id": i, "bbox": [100 * i, 0, 100 * i + 50, 200]}
            for i in ids]


def unique(result):
    """People counted since the stream began."""
    assert result.is_success(), result.error_message
    text = result.data["agg_summary"]["current_frame"]["tracking_stats"]["human_text"]
    return int(re.search(r"Total unique people in the scene: (\d+)", text).group(1))


@pytest.fixture
def config():
    return {"usecase": "headtally", "category": "general", "confidence_threshold": 0.5,
            "zone_config": {"zones": {"door": [[0, 0], [100, 0], [100, 50], [0, 50]]}}}


def test_equal_map_reuses_the_instance_and_a_changed_one_does_not(config, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    p = pp.PostProcessor()
    assert unique(p.process(tracks(1, 2), config, stream_key="a")) == 2
    key = p.get_cache_stats()["cache_keys"][0]
    # The same map again, and an equal new one: the stream's state carries on.
    assert unique(p.process(tracks(3), config, stream_key="a")) == 3
    assert unique(p.process(tracks(4), {**config}, stream_key="a")) == 4
    messages = [r.getMessage() for r in caplog.records]
    assert messages.count(f"Using cached use case instance for key: {key}") == 2

    # Changed in place, deep down, or by kind only (45 and 45.0 write different keys): a fresh
    # instance. Points as tuples write the same key text as lists: the same instance again.
    changes = [
        (lambda c: c.__setitem__("confidence_threshold", 0.6), True),
        (lambda c: c["zone_config"]["zones"]["door"][2].__setitem__(0, 120), True),
        (lambda c: c.__setitem__("time_window_minutes", 45), True),
        (lambda c: c.__setitem__("time_window_minutes", 45.0), True),
        (lambda c: c["zone_config"]["zones"].__setitem__("door", [tuple(pt) for pt in c["zone_config"]["zones"]["door"]]),
         False),
    ]
    for n, (change, fresh) in enumerate(changes):
        change(config)
        assert unique(p.process(tracks(10 + n), config, stream_key="a")) == (1 if fresh else 2)
    instances = 1 + sum(fresh for _, fresh in changes)
    assert p.get_cache_stats()["cached_instances"] == instances

    # Another stream key, then back: each stream keeps its own instance.
    assert unique(p.process(tracks(20), config, stream_key="b")) == 1
    assert unique(p.process(tracks(21), config, stream_key="a")) == 3
    assert p.get_cache_stats()["cached_instances"] == instances + 1

    # After the cache is cleared the same map makes a new instance.
    p.clear_use_case_cache()
    caplog.clear()
    assert unique(p.process(tracks(22), config, stream_key="a")) == 1
    assert any(r.getMessage().startswith("Cached new use case instance for key: ") for r in caplog.records)


def test_repeated_map_gives_the_same_answers_as_a_fresh_front_end(config, fixed_clock):
    frames = [tracks(1, 2), tracks(2, 3), tracks(3, 4, 5)]
    repeated, fresh_maps = pp.PostProcessor(), pp.PostProcessor()
    for i, frame in enumerate(frames):
        info = {"input_settings": {"start_frame": i + 1, "end_frame": i + 1, "original_fps": 30}}
        a = repeated.process(frame, config, stream_key="s", stream_info=info)
        b = fresh_maps.process(frame, {**config}, stream_key="s", stream_info=info)
        assert a.is_success() and a.data == b.data and a.summary == b.summary


def test_result_data_is_built_once_and_follows_assignment():
    p = pp.PostProcessor()
    result = p.process(tracks(1), {"usecase": "basic_counting_tracking", "category": "general"})
    data = result.data
    assert result.data is data and data["total_count"] == 1
    result.data = {"total_count": 5, "labels": ["a"]}
    assert result.data == {"total_count": 5, "labels": ["a"]} and result.data is result.data
    result.data = None
    assert result.data is None


def test_tracker_output_copies_the_callers_maps():
    np = pytest.importorskip("numpy")
    from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig

    class Box(dict):
        pass

    frame = [
        {"track_id": "old", "category": "person", "confidence": 0.9,
         "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 50, "ymax": 90}, "extra": ([1, 2], "t")},
        {"category": "car", "confidence": np.float32(0.75), "bbox": [200.0, 10.0, 260.0, 50.0]},
        Box(category="car", confidence=0.8, bbox=[400, 10, 460, 50]),
    ]
    out = AdvancedTracker(TrackerConfig(new_track_thresh=0.1, confirm_score=0.0)).update(frame)
    assert list(out[0]) == ["track_id", "category", "confidence", "bounding_box", "extra"]
    assert out[0]["bounding_box"] == frame[0]["bounding_box"] and out[0]["extra"] == ([1, 2], "t")
    out[0]["bounding_box"]["xmin"] = -1
    out[0]["extra"][0].append(3)
    assert frame[0]["bounding_box"]["xmin"] == 10 and frame[0]["extra"][0] == [1, 2]
    # Values the core reads as plain ones come back as plain ones.
    assert type(out[1]["confidence"]) is float and type(out[2]) is dict
    assert out[2] == {**frame[2], "track_id": out[2]["track_id"]}
