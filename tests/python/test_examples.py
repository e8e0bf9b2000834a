import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SECONDS, STRIDE = 30, 10  # street video: the part analysed, every n-th frame


def test_synthetic_stream_example_runs_end_to_end():
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "run_stream.py")], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    assert out.returncode == 0, out.stderr
    assert "frame 23:" in out.stdout
    assert "25 successful, 0 failed" in out.stdout


def run_example(name, *args):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / name), *args], capture_output=True, text=True,
                         env=dict(os.environ), timeout=300)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_plate_reader_reads_each_car_and_counts_it_once():
    out = run_example("plate_reader.py")
    assert "frame  0: read ['4321']" in out and "frame  7: read ['8765']" in out
    assert "Total Detected: 2" in out and "STREAM INFO" not in out


def test_customer_service_serves_both_customers():
    lines = run_example("customer_service.py").splitlines()
    assert "frame 10: 2 people, 1 customers so far, serving 1 now" in lines
    assert "frame 34: 2 people, 2 customers so far, serving 0 now" in lines
    assert sum("serving 1 now" in line for line in lines) >= 8
    assert lines[-1].startswith("Customer service analysis: 2 customers, 1 staff")


def test_examples_use_the_public_surface_only():
    """No example reaches into the package's private names, but the settings the docs tell a host to set."""
    import ast

    documented = {"_track_merge_time_window", "_track_merge_iou_threshold"}
    private = []
    for path in sorted((ROOT / "examples").glob("*.py")):
        for node in ast.walk(ast.parse(path.read_text())):
            names = [node.attr] if isinstance(node, ast.Attribute) else \
                [a.name for a in node.names] + [node.module or ""] if isinstance(node, ast.ImportFrom) else []
            private += [f"{path.name}:{node.lineno} {n}" for n in names for part in n.split(".")
                        if part.startswith("_") and not part.startswith("__") and n not in documented]
    assert not private


def test_people_video_prints_progress_and_leaves_its_pictures(tmp_path):
    if not any(Path("/usr/share/doc/opencv-doc/examples/data").glob("vtest.avi*")):
        pytest.skip("vtest.avi from opencv-doc is not installed")
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "people_video.py"), "--frames", "12",
                          "--out", str(tmp_path)], capture_output=True, text=True, env=dict(os.environ), timeout=300)
    assert out.returncode == 0, out.stderr
    assert "unique" in out.stdout and "left_walkway" in out.stdout and "total" in out.stdout
    assert "ZONEEE" not in out.stdout  # the library's own lines show with --verbose only
    assert f"pictures in {tmp_path}" in out.stdout
    for name in ("contact_sheet.png", "occupancy.png"):
        assert (tmp_path / name).stat().st_size > 10_000



@pytest.fixture(scope="module")
def street_video():
    """(width, height, fps, [(frame number, HOG detections)]) of every STRIDE-th frame of the street
    video's first SECONDS seconds, longer than the identity merge window."""
    import importlib.util

    import cv2

    module_spec = importlib.util.spec_from_file_location("people_video", ROOT / "examples" / "people_video.py")
    example = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(example)
    path = example.find_video()
    if not path:
        pytest.skip("vtest.avi from opencv-doc is not installed")
    cap, tmp = example.open_video(path)
    fps = cap.get(cv2.CAP_PROP_FPS) or 30.0
    size = int(cap.get(cv2.CAP_PROP_FRAME_WIDTH)), int(cap.get(cv2.CAP_PROP_FRAME_HEIGHT))
    hog = cv2.HOGDescriptor()
    hog.setSVMDetector(cv2.HOGDescriptor_getDefaultPeopleDetector())
    frames = []
    for index in range(int(SECONDS * fps)):
        ok, frame = cap.read()
        assert ok
        if index % STRIDE == 0:
            frames.append((index, example.detect_people(hog, frame)))
    cap.release()
    if tmp:
        os.unlink(tmp)
    return size, fps, frames


def test_street_video_counts_do_not_depend_on_processing_speed(street_video, fixed_clock):
    """The same detections paced at no time, at the video's own pace and slower give the same counts."""
    from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
    from orvane_analytics.post_processing.usecases import PeopleCountingUseCase

    (width, height), fps, frames = street_video
    half = width // 2
    zones = {"left": [[0, 0], [half, 0], [half, height], [0, height]],
             "right": [[half, 0], [width, 0], [width, height], [half, height]]}
    outcomes = []
    for pace in (0.0, STRIDE / fps, 5.0):  # wall seconds between calls
        tracker = AdvancedTracker(TrackerConfig())
        uc = PeopleCountingUseCase()
        config = uc.create_default_config(confidence_threshold=0.3, enable_tracking=True, zone_config={"zones": zones})
        for index, detections in frames:
            info = {"input_settings": {"start_frame": index, "end_frame": index, "original_fps": fps}}
            result = uc.process(tracker.update([dict(d) for d in detections]), config, stream_info=info)
            assert result.is_success(), result.error_message
            fixed_clock.advance(pace)
        text = result.data["agg_summary"][str(index)]["tracking_stats"]["human_text"]
        shown = [int(line.rsplit(": ", 1)[1]) for line in text.splitlines() if "Total count in zone: " in line]
        counts = uc.get_all_zone_counts()
        assert shown == [counts["left"]["total"], counts["right"]["total"]]
        outcomes.append((uc.get_total_count(), counts))
    assert outcomes[0][0] > 0
    assert outcomes[1:] == outcomes[:1] * 2
