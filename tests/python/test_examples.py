import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def test_synthetic_stream_example_runs_end_to_end():
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "run_stream.py")], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    assert out.returncode == 0, out.stderr
    assert "frame 23:" in out.stdout
    assert "25 successful, 0 failed" in out.stdout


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
