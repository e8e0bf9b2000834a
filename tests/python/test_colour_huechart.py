import json
import logging
import os

import numpy as np
import pytest

from orvane_analytics.post_processing.usecases.color import huechart, huegrid

from colour_clips import LEFT, RIGHT, make_clip

LOGGER = "orvane_analytics.post_processing.usecases.color.huechart"


def test_palette_and_matching():
    assert len(huegrid.PALETTE) == 36 and list(huegrid.PALETTE_RGB)[:3] == ["red", "dark red", "brick"]
    white = huegrid.PALETTE[13]
    assert white == huegrid.ColorInfo("white", (255, 255, 255), (255, 128, 128))
    assert white.name == "white" and tuple(white) == ("white", (255, 255, 255), (255, 128, 128))
    assert huegrid.rgb_to_lab((128, 128, 128)) == (137, 128, 128)
    assert huegrid.find_nearest_color(np.array([0.0, 128.0, 128.0])) == (huegrid.PALETTE[18], 0.0)
    assert huegrid.find_nearest_color((float("nan"), 0, 0)) == (None, float("inf"))
    assert huegrid.lab_distance((10, 0, 0), (20, 0, 0)) == 10.0
    assert huechart.extract_major_colors is huegrid.extract_major_colors


def test_extract_inputs():
    assert huegrid.extract_major_colors(None) == []
    assert huegrid.extract_major_colors(np.zeros((0, 4, 3), np.uint8)) == []
    assert huegrid.extract_major_colors(np.full((1, 1, 3), 255, np.uint8)) == [("white", 100.0, 1.0)]
    thirds = np.array([[[0, 0, 255], [0, 0, 255], [255, 0, 0]]], np.uint8)
    assert huegrid.extract_major_colors(thirds, k=2) == [("blue", 66.67, 1.0), ("red", 33.33, 1.0)]
    with pytest.raises(ValueError):
        huegrid.extract_major_colors(np.zeros((4, 4), np.uint8))
    with pytest.raises(ValueError):
        huegrid.extract_major_colors(np.zeros((4, 4, 3), np.float32))
    with pytest.raises(ValueError):
        huegrid.extract_major_colors(thirds, k=0)
    with pytest.raises(TypeError):
        huegrid.extract_major_colors(thirds, k=2.0)


def test_classifier_state():
    c = huechart.VideoColorClassifier()
    assert (c.top_k_colors, c.min_confidence, c.detailed_results) == (3, 0.5, [])
    c = huechart.VideoColorClassifier(5, 1)
    assert c.min_confidence == 1.0 and isinstance(c.min_confidence, float)
    summary = c.summary_results
    assert summary["car"] == {} and summary["car"]["red"] == []
    with pytest.raises(TypeError, match="fps"):
        c._generate_summary_report("x.json", None)
    with pytest.raises(TypeError, match="timestamps"):
        c._calculate_time_intervals((1.0, 2.0))
    assert c._format_timestamp(65.5) == "01:05.50"


@pytest.fixture
def tmpdir_env(tmp_path, monkeypatch):
    d = tmp_path / "tmp"
    d.mkdir()
    monkeypatch.setenv("TMPDIR", str(d))
    return d


def test_video_run_records_and_reports(tmp_path, tmpdir_env, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    video = make_clip(tmp_path / "clip.avi", frames=4, fps=10.0)
    preds = {
        "0": [{"bbox": LEFT, "category": "car", "confidence": 0.5, "track_id": 7},
              {"bbox": RIGHT, "category": "car", "confidence": 0.49}],
        "1": [{"bbox": {"x1": 0, "y1": 0, "x2": 5, "y2": 5}, "category": "car"},   # unreadable box: skipped
              {"bbox": LEFT, "category": "car", "confidence": None},               # unreadable confidence
              {"bbox": {"x": 36, "y": 4, "width": 24, "height": 40}, "class": "bus", "id": 2}],
        "3": [{"bounding_box": None, "bbox": LEFT}, {"bbox": LEFT, "category": "car"}],
        "03": [{"bbox": LEFT, "category": "car"}],
        "8": [{"bbox": LEFT, "category": "car"}],
    }
    nested = tmp_path / "a" / "b"
    paths = huechart.process_video_with_huescan(video, preds, str(nested), fps=25)
    assert paths == (str(nested / "detailed_color_results.json"), str(nested / "color_summary_report.json"))
    assert os.listdir(tmpdir_env) == []
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert len(warnings) == 2 and all(w.startswith("Skipping detection") for w in warnings)

    detailed = json.load(open(paths[0]))
    meta = detailed["metadata"]
    assert list(meta) == ["generated_at", "total_frames_processed", "total_detections", "detection_categories"]
    assert (meta["total_frames_processed"], meta["total_detections"]) == (3, 3)
    assert sorted(meta["detection_categories"]) == ["bus", "car"]
    d0, d1, d2 = detailed["detections"]
    assert (d0["frame_id"], d0["timestamp"], d0["timestamp_formatted"], d0["track_id"], d0["confidence"]) == (
        "0", 0.0, "00:00.00", 7, 0.5)
    assert (d1["frame_id"], d1["timestamp"], d1["category"], d1["track_id"], d1["main_color"]) == (
        "1", 0.04, "bus", 2, "blue")
    assert (d2["frame_id"], d2["timestamp_formatted"], d2["main_color"]) == ("3", "00:00.12", "red")
    assert d0["major_colors"][0][0] == "red" and 0.25 <= d0["color_confidence"] <= 1.0

    summary = json.load(open(paths[1]))
    assert summary["metadata"]["video_fps"] == 25.0
    assert summary["metadata"]["categories_detected"] == ["car", "bus"]
    car = summary["category_color_analysis"]["car"]
    assert car["colors_found"]["red"]["count"] == 2 and car["dominant_color"] == "red"
    assert car["time_range"] == {"start": "00:00.00", "end": "00:00.12", "duration_seconds": 0.12}
    assert summary["color_distribution"]["red"] == {"count": 2, "percentage": 66.67}
    assert summary["insights"][:2] == ["Most frequently detected object: car (2 detections)",
                                       "Most common color across all objects: red (66.67%)"]
    messages = [r.getMessage() for r in caplog.records]
    assert messages[0] == "Processing video: 4 frames at 25.0 FPS"
    assert messages[-1] == "Processing complete. Results saved to " + str(nested)


def test_runs_accumulate_until_reset_and_rates(tmp_path, tmpdir_env):
    video = make_clip(tmp_path / "clip.avi", frames=3, fps=10.0)
    preds = {"2": [{"bbox": RIGHT, "category": 3}]}
    c = huechart.VideoColorClassifier()
    out = str(tmp_path / "o")
    c.process_video_with_predictions(video, preds, out)  # rate read from the file
    _, s = c.process_video_with_predictions(video, preds, out, 0.0)  # a rate of 0 falls back to 30
    assert [r["timestamp"] for r in c.detailed_results] == [0.2, 0.07]
    summary = json.load(open(s))
    assert summary["metadata"]["total_detections"] == 2 and summary["metadata"]["video_fps"] == 30.0
    # A category that is not text is written under its text form; the report is complete.
    assert list(summary["category_color_analysis"]) == ["3"]
    assert summary["insights"][-1] == "3 objects are predominantly blue (100.0% of 3 detections)"
    c.reset()
    assert c.detailed_results == [] and dict(c.summary_results) == {}
    assert c.top_k_colors == 3


def test_failures_leave_no_temporary_file(tmp_path, tmpdir_env):
    out = tmp_path / "o"
    with pytest.raises(ValueError, match="^Could not open video file: "):
        huechart.process_video_with_huescan(b"\x00" * 100, {}, str(out))
    assert out.is_dir() and os.listdir(out) == []
    video = make_clip(tmp_path / "clip.avi", frames=2)
    with pytest.raises(TypeError, match="detections"):
        huechart.process_video_with_huescan(video, {"1": None}, str(out))
    assert os.listdir(out) == []
    assert os.listdir(tmpdir_env) == []
    with pytest.raises(TypeError, match="yolo_predictions"):
        huechart.process_video_with_huescan(video, [], str(out))


def test_progress_lines(tmp_path, tmpdir_env, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    video = make_clip(tmp_path / "clip.avi", frames=100, fps=30.0, size=(16, 16))
    d, s = huechart.process_video_with_huescan(video, {}, str(tmp_path / "o"))
    messages = [r.getMessage() for r in caplog.records]
    assert messages[:3] == ["Processing video: 100 frames at 30.0 FPS", "Processed 100/100 frames",
                            "Completed processing 100 frames"]
    summary = json.load(open(s))
    assert summary["category_color_analysis"] == {} and summary["insights"] == []
    assert json.load(open(d))["metadata"]["detection_categories"] == []
