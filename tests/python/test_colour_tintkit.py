import json
import logging
import os

import numpy as np
import pytest

from orvane_analytics.post_processing import utils
from orvane_analytics.post_processing.utils import tintkit

from colour_clips import LEFT, RIGHT, make_clip

LOGGER = "orvane_analytics.post_processing.utils.tintkit"


def region(*runs):
    """One row of pixels: (count, (r, g, b)) runs."""
    px = [rgb for count, rgb in runs for _ in range(count)]
    return np.array([px], dtype=np.uint8)


def test_module_tables_and_index():
    assert utils.extract_major_colors is tintkit.extract_major_colors
    assert tintkit.SKLEARN_AVAILABLE is True
    assert tintkit.CANONICAL_COLOR_NAMES == [
        "brown", "red", "orange", "yellow", "green", "lime", "cyan", "blue", "purple", "pink", "white",
        "grey", "black"]
    assert tintkit.CANONICAL_COLOR_RGB["lime"] == (191, 255, 0)
    assert list(tintkit.CANONICAL_COLOR_LAB) == tintkit.CANONICAL_COLOR_NAMES
    assert tintkit.CANONICAL_COLOR_LAB["white"][0] == pytest.approx(100.0, abs=1e-3)


@pytest.mark.parametrize("rgb,name", [
    ((255, 165, 0), "orange"), (np.array([128, 128, 128], np.uint8), "grey"), ([0, 255, 0], "lime"),
    ((0, 0, 128), "purple"), ((0, 128, 128), "grey"), ((128, 0, 0), "brown"), ((float("nan"), 0, 0), "unknown"),
])
def test_rgb_to_color_name(rgb, name):
    assert tintkit._rgb_to_color_name(rgb) == name


def test_rgb_to_color_name_rejects_four_channels():
    with pytest.raises(ValueError):
        tintkit._rgb_to_color_name((255, 0, 0, 255))


def test_extract_from_arrays_of_any_numeric_kind():
    img = region((7, (255, 0, 0)), (3, (0, 0, 255)))
    expected = [("red", "#ff0000", 0.7), ("blue", "#0000ff", 0.3)]
    assert tintkit.extract_major_colors(img, k=2) == expected
    assert tintkit.extract_major_colors(img.astype(np.float64), 2) == expected
    assert tintkit._extract_major_colors_sklearn(img, k=2) == expected
    assert tintkit._extract_major_colors_opencv_fallback(img, k=2) == expected
    assert tintkit._extract_colors_basic_fallback(region((1, (255, 165, 0))), k=9) == [("orange", "#ffa500", 1.0)]
    # A crop view of a larger frame (not contiguous) reads the same pixels.
    frame = np.zeros((10, 10, 3), np.uint8)
    frame[2:5, 3:7] = (0, 128, 0)
    assert tintkit.extract_major_colors(frame[2:5, 3:7], k=1) == [("green", "#008000", 1.0)]


def test_fallback_chain_logs(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    two = region((1, (255, 0, 0)), (1, (0, 0, 255)))
    assert tintkit.extract_major_colors(two, k=3) == [("purple", "#7f007f", 1.0)]
    levels = [r.levelno for r in caplog.records if r.name == LOGGER]
    assert levels == [logging.WARNING, logging.ERROR]
    caplog.clear()
    for bad in (None, [[1, 2, 3]], np.array([["a", "b", "c"]])):
        assert tintkit.extract_major_colors(bad) == [("unknown", "#808080", 1.0)]
    assert [r.levelno for r in caplog.records] == [logging.WARNING, logging.ERROR, logging.ERROR] * 3
    assert caplog.records[0].getMessage() == (
        "sklearn color extraction failed: 'NoneType' object has no attribute 'reshape'. Using OpenCV fallback.")
    assert tintkit.extract_major_colors(np.zeros((0, 5, 3), np.uint8)) == []


@pytest.mark.filterwarnings("ignore:overflow encountered in cast:RuntimeWarning")  # numpy's, for 1e300
@pytest.mark.parametrize("kmeans_first", [True, False])
@pytest.mark.parametrize("dtype, value, named", [
    (np.float32, np.nan, "NaN"), (np.float64, np.inf, "infinity"), (np.float32, -np.inf, "infinity"),
    (np.float64, 1e300, "infinity"),  # infinite as a 32-bit real
])
def test_a_value_that_is_no_colour_fails_every_stage_by_name(dtype, value, named, kmeans_first, monkeypatch, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    monkeypatch.setattr(tintkit, "SKLEARN_AVAILABLE", kmeans_first)
    img = region((7, (255, 0, 0)), (3, (0, 0, 255))).astype(dtype)
    img[0, 4, 1] = value
    whole = np.full((4, 4, 3), value, dtype)
    for image in (img, whole):
        caplog.clear()
        assert tintkit.extract_major_colors(image, k=2) == [("unknown", "#808080", 1.0)]
        failures = [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
        assert len(failures) == (3 if kmeans_first else 2)
        assert all(f"Input X contains {named}" in m for m in failures), failures
    assert f"contains {named}" in caplog.records[-1].getMessage()
    with pytest.raises(ValueError, match=rf"^Input X contains {named}.* \(pixel 4, channel 1\)\.$"):
        tintkit._extract_major_colors_sklearn(img, k=2)
    assert tintkit._extract_major_colors_opencv_fallback(img, k=2) == [("unknown", "#808080", 1.0)]
    assert tintkit._extract_colors_basic_fallback(img, k=2) == [("unknown", "#808080", 1.0)]


@pytest.mark.parametrize("k", [True, 3.0, None, "3"])
def test_k_must_be_an_int(k, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    for fn in (tintkit.extract_major_colors, tintkit._extract_major_colors_sklearn,
               tintkit._extract_major_colors_opencv_fallback, tintkit._extract_colors_basic_fallback):
        with pytest.raises(TypeError, match="'k'"):
            fn(region((3, (1, 2, 3))), k=k)
    assert caplog.records == []


def test_without_kmeans_opencv_comes_first(monkeypatch, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    monkeypatch.setattr(tintkit, "SKLEARN_AVAILABLE", False)
    img = region((7, (255, 0, 0)), (3, (0, 0, 255)))
    for _ in range(2):
        assert tintkit.extract_major_colors(img, k=2) == [("red", "#ff0000", 0.7), ("blue", "#0000ff", 0.3)]
    assert [r.getMessage() for r in caplog.records] == ["Using OpenCV fallback method for color extraction"] * 2


def test_classifier_settings_and_argument_checks():
    c = tintkit.VideoColorClassifier()
    assert (c.top_k_colors, c.min_confidence, c.detailed_results, dict(c.summary_results)) == (3, 0.5, [], {})
    c = tintkit.VideoColorClassifier(5, 1)
    assert c.min_confidence == 1.0 and isinstance(c.min_confidence, float)
    with pytest.raises(TypeError, match="top_k_colors"):
        tintkit.VideoColorClassifier(True)
    frame = np.zeros((10, 10, 3), np.uint8)
    with pytest.raises(ValueError, match="uint8"):
        c._process_frame_detections(frame.astype(np.float32), [], "0", 0.0)
    with pytest.raises(ValueError, match="shape"):
        c._process_frame_detections(np.zeros((10, 10), np.uint8), [], "0", 0.0)
    with pytest.raises(TypeError, match="frame_id"):
        c._process_frame_detections(frame, [], 0, 0.0)
    with pytest.raises(TypeError, match="detections"):
        c._process_frame_detections(frame, None, "0", 0.0)
    with pytest.raises(TypeError, match="bbox"):
        c._crop_bbox(frame, [1, 2, 3, 4])
    assert c._crop_bbox(frame, {"xmin": 20, "ymin": 0, "xmax": 30, "ymax": 5}).size == 0
    # The summary map creates missing entries on lookup, as a default-valued map.
    assert c.summary_results["car"]["red"] == []


@pytest.mark.parametrize("box, corners", [
    ({"xmin": 1, "ymin": 2, "xmax": 6, "ymax": 10}, (1, 2, 6, 10)),
    ({"x1": 1, "y1": 2, "x2": 6, "y2": 10}, (1, 2, 6, 10)),
    ({"x": 1, "y": 2, "width": 5, "height": 9}, (1, 2, 6, 10)),   # clipped at the bottom edge
    ({"x": 4, "y": 4, "width": 3, "height": 3}, (4, 4, 7, 7)),    # corners (4, 4) and (3, 3) would crop nothing
    ({"height": 3, "width": 2, "y": 1, "x": 5.9}, (5, 1, 7, 4)),  # any key order; x + width truncated
    ({"a": 2, "b": 3, "c": 5, "d": 8}, (2, 3, 5, 8)),             # no named form: the first four values
])
def test_crop_reads_every_box_form(box, corners):
    frame = np.arange(10 * 10 * 3, dtype=np.uint8).reshape(10, 10, 3)
    x1, y1, x2, y2 = corners
    crop = tintkit.VideoColorClassifier()._crop_bbox(frame, box)
    assert crop.dtype == np.uint8 and np.array_equal(crop, frame[y1:y2, x1:x2])


def test_crop_of_a_corner_size_box_lacking_a_key_fails():
    with pytest.raises(KeyError):
        tintkit.VideoColorClassifier()._crop_bbox(np.zeros((10, 10, 3), np.uint8), {"x": 1, "y": 2, "width": 5})


@pytest.fixture
def tmpdir_env(tmp_path, monkeypatch):
    """A private temporary folder, so the temporary video file can be looked for."""
    d = tmp_path / "tmp"
    d.mkdir()
    monkeypatch.setenv("TMPDIR", str(d))
    return d


def test_video_reports(tmp_path, tmpdir_env, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    video = make_clip(tmp_path / "clip.avi", frames=4, fps=10.0)
    preds = {
        "0": [{"bbox": LEFT, "category": "car", "confidence": 0.9, "track_id": 1}],
        "2": [{"bounding_box": RIGHT, "class": "bus", "confidence": 0.87654},
              {"bbox": LEFT, "category": "car", "confidence": 0.2}],
        "03": [{"bbox": LEFT, "category": "car"}],
        1: [{"bbox": LEFT, "category": "car"}],
        "9": [{"bbox": LEFT, "category": "car"}],
    }
    out = str(tmp_path / "out") + "/"
    paths = tintkit.process_video_with_huescan(video, preds, output_dir=out)
    assert paths == (out + "detailed_color_results.json", out + "color_summary_report.json")
    assert os.listdir(tmpdir_env) == []

    detailed = json.loads(open(paths[0]).read())
    assert list(detailed) == ["processing_info", "detections"]
    assert detailed["processing_info"]["total_detections"] == 2
    d0, d1 = detailed["detections"]
    assert (d0["frame_id"], d0["timestamp"], d0["timestamp_formatted"], d0["track_id"]) == ("0", 0.0, "00:00", 1)
    assert (d0["main_color"], d1["main_color"]) == ("red", "blue")
    assert (d1["frame_id"], d1["timestamp"], d1["category"], d1["confidence"], d1["track_id"]) == (
        "2", 0.2, "bus", 0.877, None)
    assert d1["bbox"] == RIGHT and d1["major_colors"][0][0] == "blue"

    text = open(paths[1]).read()
    assert not text.endswith("\n") and text.isascii()
    summary = json.loads(text)
    assert summary["processing_info"]["fps"] is None
    assert summary["category_color_analysis"]["car"]["dominant_color"] == {
        "color": "red", "count": 1, "percentage": 100.0}
    assert summary["color_distribution"] == {"red": 1, "blue": 1}
    assert summary["insights"] == [
        "Processed 2 total detections", "Most common color across all categories: red (1 detections)",
        "Car: predominantly red (100.0%)", "Bus: predominantly blue (100.0%)"]
    messages = [r.getMessage() for r in caplog.records]
    assert messages[0] == "Processing video: 4 frames at 10.0 FPS"
    assert "Completed processing 4 frames" in messages
    assert messages[-1] == "Processing complete. Results saved to " + out


def test_frame_rates_and_accumulation(tmp_path, tmpdir_env):
    video = make_clip(tmp_path / "clip.avi", frames=4, fps=10.0)
    preds = {"3": [{"bbox": LEFT, "category": 3}]}
    c = tintkit.VideoColorClassifier()
    out = str(tmp_path / "out")
    with pytest.raises(TypeError, match="fps"):
        c.process_video_with_predictions(video, preds, out, 25)
    assert not os.path.exists(out)
    c.process_video_with_predictions(video, preds, out, 25.0)
    assert c.detailed_results[0]["timestamp"] == 0.12
    # A frame rate of 0 falls back to 30.
    _, summary_path = c.process_video_with_predictions(video, preds, out, 0.0)
    assert [r["timestamp"] for r in c.detailed_results] == [0.12, 0.1]
    summary = json.load(open(summary_path))
    assert summary["processing_info"]["total_detections"] == 2
    # A category that is not text is reported under its text form.
    assert list(summary["category_color_analysis"]) == ["3"]
    assert summary["insights"][-1] == "3: predominantly red (100.0%)"
    c.reset()
    assert c.detailed_results == [] and dict(c.summary_results) == {}
    assert os.listdir(tmpdir_env) == []


def test_unreadable_video_and_bad_folders(tmp_path, tmpdir_env):
    out = tmp_path / "out"
    with pytest.raises(ValueError, match="^Could not open video file: .*\\.mp4$"):
        tintkit.process_video_with_huescan(b"not a video", {}, str(out))
    assert out.is_dir() and os.listdir(out) == []
    assert os.listdir(tmpdir_env) == []
    with pytest.raises(FileNotFoundError):
        tintkit.process_video_with_huescan(b"x", {}, "")
    (tmp_path / "file").write_text("")
    with pytest.raises(OSError):
        tintkit.process_video_with_huescan(b"x", {}, str(tmp_path / "file"))
    with pytest.raises(TypeError, match="video_bytes"):
        tintkit.process_video_with_huescan("x", {}, str(out))
    with pytest.raises(TypeError, match="top_k_colors"):
        tintkit.process_video_with_huescan(b"x", {}, str(out), top_k_colors=2.0)


def test_empty_predictions_give_empty_reports(tmp_path, tmpdir_env):
    video = make_clip(tmp_path / "clip.avi", frames=2)
    d, s = tintkit.process_video_with_huescan(video, {}, str(tmp_path / "o"), fps=25.0)
    detailed, summary = json.load(open(d)), json.load(open(s))
    assert detailed["processing_info"]["total_detections"] == 0 and detailed["detections"] == []
    assert summary["processing_info"]["fps"] == 25.0
    assert summary["category_color_analysis"] == {} and summary["color_distribution"] == {}
    assert summary["insights"] == ["Processed 0 total detections"]
