"""Every row of the front end's registration table builds its use case and runs a small stream."""
import pytest

from orvane_analytics.post_processing import PostProcessor, _native

ROWS = list(_native.frontend.REGISTRY_ROWS)
MEDIA_KEYS = {"huescan", "video_color_classification", "license_plate_monitor", "stackglow"}


def frame_detections(i):
    return [{"category": 0, "confidence": 0.9, "track_id": 1,
             "bounding_box": {"xmin": 10 + 4 * i, "ymin": 20, "xmax": 60 + 4 * i, "ymax": 90}},
            {"category": 1, "confidence": 0.8, "track_id": 2,
             "bounding_box": {"xmin": 120, "ymin": 30 + 2 * i, "xmax": 170, "ymax": 100 + 2 * i}}]


@pytest.fixture(scope="module")
def image_bytes():
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    img = np.full((160, 200, 3), 230, np.uint8)
    img[20:100, 10:80] = (0, 0, 200)
    ok, buf = cv2.imencode(".png", img)
    assert ok
    return buf.tobytes()


def test_table_has_69_rows_in_order():
    assert len(ROWS) == 69
    assert ROWS[0] == ("general", "headtally", "PeopleCountingUseCase")
    assert ROWS[-1] == ("healthcare", "histopathological_cancer_detection", "HistopathologicalCancerDetectionUseCase")


@pytest.mark.parametrize("category,key,class_name", ROWS, ids=[r[1] for r in ROWS])
def test_row_runs_a_small_stream(category, key, class_name, image_bytes):
    pp = PostProcessor()
    cls = _native.core.registry.get_use_case(category, key)
    assert cls is not None and cls.__name__ == class_name
    config = {"usecase": key, "category": category, "index_to_category": {0: "person", 1: "car"}}
    for i in range(3):
        stream_info = {"input_settings": {"start_frame": i, "end_frame": i, "original_fps": 30,
                                          "stream_info": {"stream_time": "2025-03-07-14:05:09.000000 UTC"}}}
        kwargs = {"input_bytes": image_bytes} if key in MEDIA_KEYS else {}
        result = pp.process(frame_detections(i), config, stream_key=f"rows-{key}", stream_info=stream_info,
                            **kwargs)
        assert result.is_success(), (key, result.error_type, result.error_message)
        assert result.data is not None
    assert pp.get_statistics()["successful"] == 3


@pytest.mark.parametrize("category,key,class_name", ROWS, ids=[r[1] for r in ROWS])
def test_template_and_schema_are_the_rows_own(category, key, class_name, image_bytes):
    pp = PostProcessor()
    template = pp.get_config_template(key)
    assert template["category"] == category and template["usecase"] == key
    cls = _native.core.registry.get_use_case(category, key)
    assert pp.get_use_case_schema(key) == cls().get_config_schema()
    # The template is a configuration the front end takes as it is.
    kwargs = {"input_bytes": image_bytes} if key in MEDIA_KEYS else {}
    result = pp.process(frame_detections(0), template, **kwargs)
    assert result.is_success(), (key, result.error_type, result.error_message)
