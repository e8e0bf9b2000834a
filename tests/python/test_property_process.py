"""Random structures through PostProcessor.process, for every registered use case: a result every
time (an error result for what it cannot use), no exception but the argument TypeErrors, and the
caller's objects left as they were."""
import copy
import math
import os

import numpy as np
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from orvane_analytics.post_processing import PostProcessor, ProcessingResult, _native, create_config_template

ROWS = list(_native.frontend.REGISTRY_ROWS)
# Examples per use case; each example is a short stream of one to three calls.
EXAMPLES = 10 if os.environ.get("ORVANE_ASAN") else 15

DETECTION_KEYS = ["category", "confidence", "bounding_box", "bbox", "track_id", "frame_id", "masks", "mask",
                  "segmentation", "class", "cls", "detection_id", "plate_text", "main_color", "state", "id"]
BOX_KEYS = ["xmin", "ymin", "xmax", "ymax", "x", "y", "width", "height", "x1", "y1", "x2", "y2"]
CONFIG_KEYS = ["confidence_threshold", "index_to_category", "target_categories", "zone_config", "zones",
               "alert_config", "person_categories", "enable_tracking", "enable_unique_counting",
               "time_window_minutes", "customer_areas", "staff_areas", "service_areas", "staff_categories",
               "customer_categories", "tracking_config", "enable_smoothing", "smoothing_algorithm",
               "smoothing_window_size", "smoothing_cooldown_frames", "smoothing_confidence_range_factor",
               "meters_per_pixel", "scene_width_meters", "scene_height_meters", "proximity_threshold_pixels",
               "usecase_categories", "top_k_colors", "fps", "frame_skip", "bbox_format", "country", "language",
               "stationary_threshold_frames", "no_hardhat_threshold", "violation_categories",
               "occupancy_thresholds", "service_proximity_threshold", "max_service_time", "buffer_time"]
WORDS = ["person", "car", "staff", "customer", "all", "None", "", "0", "1", "\x00", "é", "😀", "Road",
         "2025-03-07-14:05:09.000000 UTC", "2025-13-45-99:99:99 UTC"]

integers = st.one_of(st.integers(-3, 5), st.integers(-2**70, 2**70), st.sampled_from([2**63, -2**63 - 1, 10**30]))
reals = st.floats(allow_nan=True, allow_infinity=True)
texts = st.one_of(st.sampled_from(WORDS), st.text(max_size=10))
numpy_scalars = st.one_of(
    st.integers(-2**31, 2**31 - 1).map(np.int32), st.integers(-2**63, 2**63 - 1).map(np.int64),
    st.floats(width=32).map(np.float32), reals.map(np.float64), st.booleans().map(np.bool_),
    st.sampled_from([np.uint8(255), np.uint64(2**64 - 1), np.float64("nan")]))
numpy_arrays = st.one_of(
    st.lists(reals, max_size=5).map(np.array),
    st.lists(st.integers(-5, 5), min_size=4, max_size=4).map(lambda v: np.array(v).reshape(2, 2)),
    st.sampled_from([np.zeros(0), np.array([None, 1], dtype=object), np.array(["a", "b"])]))
scalars = st.one_of(st.none(), st.booleans(), integers, reals, texts, st.binary(max_size=8), numpy_scalars)
keys = st.one_of(st.sampled_from(DETECTION_KEYS + BOX_KEYS + CONFIG_KEYS), texts, st.integers(-3, 3), reals,
                 st.none(), st.booleans(), st.binary(max_size=3), st.tuples(st.integers(0, 2), st.integers(0, 2)))
# Shallow on purpose: deep nesting has its own tests.
anything = st.recursive(
    st.one_of(scalars, numpy_arrays),
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.tuples(inner, inner),
                            st.dictionaries(keys, inner, max_size=4),
                            st.frozensets(st.one_of(st.integers(-3, 3), texts), max_size=3)),
    max_leaves=10)

coordinates = st.one_of(st.integers(-50, 500), reals, integers, scalars)
boxes = st.one_of(
    st.fixed_dictionaries({k: coordinates for k in ["xmin", "ymin", "xmax", "ymax"]}),
    st.fixed_dictionaries({k: coordinates for k in ["x", "y", "width", "height"]}),
    st.dictionaries(st.sampled_from(BOX_KEYS), coordinates, max_size=4),
    st.lists(coordinates, max_size=5), st.tuples(coordinates, coordinates, coordinates, coordinates),
    anything)
identities = st.one_of(st.integers(-2, 6), texts, scalars)
detections = st.one_of(
    st.fixed_dictionaries(
        {"category": st.one_of(st.sampled_from(WORDS), st.integers(-1, 3), scalars),
         "confidence": st.one_of(st.floats(0, 1), reals, scalars),
         "bounding_box": boxes},
        optional={"track_id": identities, "frame_id": identities, "bbox": boxes, "masks": anything,
                  "segmentation": anything, "plate_text": texts, "main_color": texts, "detection_id": identities}),
    st.dictionaries(st.one_of(st.sampled_from(DETECTION_KEYS), keys), anything, max_size=5),
    anything)


def _plain(i):
    return {"category": "person", "confidence": 0.9, "track_id": i % 50,
            "bounding_box": {"xmin": i % 300, "ymin": 10, "xmax": i % 300 + 40, "ymax": 90}}


model_outputs = st.one_of(
    st.lists(detections, max_size=5),
    st.dictionaries(st.one_of(st.sampled_from(["0", "1", "2"]), st.integers(0, 3), texts),
                    st.lists(detections, max_size=3), max_size=3),
    st.integers(200, 600).map(lambda n: [_plain(i) for i in range(n)]),
    anything)

# A configuration, named apart from its use case: ("fields", [(i, v)]) sets the use case's own field i
# (of its template), ("names", extra) fields of any use case, ("keys", extra) odd keys, ("partial", i)
# leaves parts out, ("raw", v) is no map.
config_shapes = st.one_of(
    st.tuples(st.just("fields"), st.lists(st.tuples(st.integers(0, 40), anything), max_size=4)),
    st.tuples(st.just("names"), st.dictionaries(st.sampled_from(CONFIG_KEYS), anything, max_size=3)),
    st.tuples(st.just("keys"), st.dictionaries(keys, anything, max_size=3)),
    st.tuples(st.just("partial"), st.integers(0, 3)),
    st.tuples(st.just("raw"), anything))

input_settings = st.fixed_dictionaries(
    {}, optional={"start_frame": st.one_of(st.integers(-2, 10**6), scalars),
                  "end_frame": st.one_of(st.integers(-2, 10**6), scalars),
                  "original_fps": st.one_of(st.integers(-1, 60), reals, scalars),
                  "stream_time": texts,
                  "stream_info": st.one_of(st.fixed_dictionaries({"stream_time": texts}), anything),
                  "camera_info": anything})
stream_infos = st.one_of(
    st.none(),
    st.fixed_dictionaries({}, optional={"input_settings": st.one_of(input_settings, anything),
                                        "camera_info": anything}),
    st.dictionaries(keys, anything, max_size=3),
    anything)


def _image():
    cv2 = pytest.importorskip("cv2")
    img = np.full((48, 64, 3), 200, np.uint8)
    img[8:40, 8:30] = (0, 0, 200)
    ok, buf = cv2.imencode(".png", img)
    assert ok
    return buf.tobytes()


IMAGE = _image()
# Half the calls are sound but for a value or two, so that the use cases get past their first checks.
sound_detections = st.fixed_dictionaries(
    {"category": st.sampled_from(["person", "car", 0, 1]), "confidence": st.floats(0, 1),
     "bounding_box": st.tuples(st.integers(0, 300), st.integers(0, 200), st.integers(1, 80), st.integers(1, 80)).map(
         lambda b: {"xmin": b[0], "ymin": b[1], "xmax": b[0] + b[2], "ymax": b[1] + b[3]})},
    optional={"track_id": st.integers(0, 5), "frame_id": st.integers(0, 3)})
sound_calls = st.fixed_dictionaries({
    "data": st.lists(st.one_of(sound_detections, sound_detections, detections), max_size=6),
    "config": st.one_of(st.just(("fields", [])), st.just(("partial", 0)), config_shapes),
    "input_bytes": st.one_of(st.just(IMAGE), st.just(IMAGE), st.none()),
    "context": st.none(),
    "stream_key": st.just("k"),
    "stream_info": st.one_of(st.none(), st.fixed_dictionaries({"input_settings": input_settings})),
})
wild_calls = st.fixed_dictionaries({
    "data": model_outputs,
    "config": config_shapes,
    "input_bytes": st.one_of(st.none(), st.just(IMAGE), st.binary(max_size=64), anything),
    "context": st.one_of(st.none(), anything),
    "stream_key": st.one_of(st.none(), st.just("k"), texts, anything),
    "stream_info": stream_infos,
})
calls = st.lists(st.one_of(sound_calls, wild_calls), min_size=1, max_size=3)


def template_fields(key):
    fields = create_config_template(key)
    return sorted(k for k in fields if k not in ("usecase", "category")) if isinstance(fields, dict) else []


FIELDS = {key: template_fields(key) for _, key, _ in ROWS}


def config_of(shape, category, key):
    kind, extra = shape
    if kind == "fields":
        own = FIELDS[key]
        return {"usecase": key, "category": category, **{own[i % len(own)]: v for i, v in extra if own}}
    if kind == "names":
        return {"usecase": key, "category": category, **extra}
    if kind == "keys":
        return {**extra, "usecase": key, "category": category}
    if kind == "partial":
        return [{"usecase": key}, {"category": category}, {}, {"usecase": key, "category": 3}][extra]
    return extra


def the_same(a, b):
    """Deep equality that also holds for NaN, numpy values and key order."""
    if type(a) is not type(b):
        return False
    if isinstance(a, np.ndarray):
        return (a.dtype == b.dtype and a.shape == b.shape
                and bool(np.array_equal(a, b, equal_nan=a.dtype.kind in "fc")))
    if isinstance(a, (float, np.floating)):
        return bool(a == b) or (math.isnan(a) and math.isnan(b))
    if isinstance(a, dict):
        return len(a) == len(b) and all(the_same(ka, kb) and the_same(va, vb)
                                        for (ka, va), (kb, vb) in zip(a.items(), b.items()))
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(the_same(x, y) for x, y in zip(a, b))
    if isinstance(a, (set, frozenset)):
        return len(a) == len(b) and all(any(the_same(x, y) for y in b) for x in a)
    return bool(a == b)


def argument_error(call):
    """The start and end of the TypeError the entry checks owe this call (the type named as its C
    name, "numpy.bool_"), or None."""
    for name, kind in (("input_bytes", bytes), ("stream_key", str), ("stream_info", dict)):
        v = call[name]
        if v is not None and type(v) is not kind:
            return f"Argument '{name}' has incorrect type (expected {kind.__name__}, got ", f"{type(v).__name__})"
    return None


@pytest.mark.parametrize("category,key", [r[:2] for r in ROWS], ids=[r[1] for r in ROWS])
@settings(max_examples=EXAMPLES, derandomize=True, deadline=None, database=None,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.large_base_example])
@given(calls=calls)
@example(calls=[{"data": [{"category": "person", "confidence": float("nan"),
                           "bounding_box": {"xmin": float("inf"), "ymin": -2**70, "xmax": np.float32(3),
                                            "ymax": None}}],
                 "config": ("names", {"zone_config": {"zones": {"z": [[0, 0], [1]]}}, "confidence_threshold": "x"}),
                 "input_bytes": None, "context": None, "stream_key": "k", "stream_info": None}])
def test_any_input_ends_in_a_result(category, key, calls):
    p = PostProcessor()
    for call in calls:
        args = dict(call, config=config_of(call["config"], category, key))
        before = copy.deepcopy(args)
        owed = argument_error(args)
        try:
            result = p.process(**args)
        except TypeError as e:
            assert owed is not None and str(e).startswith(owed[0]) and str(e).endswith(owed[1]), (key, repr(e))
        else:
            assert owed is None, (key, owed)
            assert isinstance(result, ProcessingResult)
        assert the_same(args, before), key
