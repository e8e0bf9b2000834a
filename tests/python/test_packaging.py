"""pip installs the package into a fresh virtual environment, from the checkout and from a wheel.

Both reuse the CMake build directory this test session imports the package from, so nothing is
compiled again.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import orvane_analytics

ROOT = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(orvane_analytics.__file__).resolve().parents[2]
DIST = "orvane-post-processing"

pytestmark = [
    pytest.mark.skipif(not (BUILD_DIR / "CMakeCache.txt").is_file(),
                       reason="the package is not imported from a CMake build tree"),
    # pip, venv and CMake would run with the preloaded library (sanitizer runs).
    pytest.mark.skipif(bool(os.environ.get("LD_PRELOAD")), reason="LD_PRELOAD is set"),
]

# A short people-counting stream through the front end; prints the statistics and where the package lives.
STREAM = """
import orvane_analytics.post_processing as pp
processor = pp.PostProcessor()
config = {"usecase": "headtally", "category": "general",
          "zone_config": {"zones": {"door": [[0, 0], [200, 0], [200, 200], [0, 200]]}}}
for frame in range(5):
    box = {"xmin": 10 + 5 * frame, "ymin": 10, "xmax": 60 + 5 * frame, "ymax": 120}
    result = processor.process([{"category": "person", "confidence": 0.9, "track_id": 1, "bounding_box": box}],
                               config, stream_key="door-cam")
    assert result.is_success(), result.error_message
print("successful", processor.get_statistics()["successful"])
print("from", pp.__file__)
"""


def run(*cmd, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(ORVANE_BUILD_DIR=str(BUILD_DIR), PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    out = subprocess.run([str(c) for c in cmd], cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, f"{' '.join(map(str, cmd))}\n{out.stdout[-3000:]}\n{out.stderr[-3000:]}"
    return out.stdout


@pytest.fixture(scope="module")
def checkout(tmp_path_factory):
    """What pip reads from the checkout, copied so the build writes nothing into the source tree."""
    src = tmp_path_factory.mktemp("checkout")
    for name in ("pyproject.toml", "setup.py", "README.md"):
        shutil.copy2(ROOT / name, src / name)
    shutil.copytree(ROOT / "python", src / "python", ignore=shutil.ignore_patterns("__pycache__", "*.egg-info"))
    return src


def fresh_venv(path):
    run(sys.executable, "-m", "venv", "--system-site-packages", path, cwd=path.parent)
    return path / "bin" / "python"


def check_stream(python, venv_dir):
    out = run(python, "-c", STREAM, cwd=venv_dir)
    assert "successful 5" in out
    assert f"from {venv_dir}" in out


def test_pip_installs_shows_and_uninstalls_from_the_checkout(checkout, tmp_path):
    python = fresh_venv(tmp_path / "env")
    run(python, "-m", "pip", "install", "--no-build-isolation", checkout, cwd=tmp_path)
    shown = run(python, "-m", "pip", "show", "--files", DIST, cwd=tmp_path)
    assert f"Name: {DIST}" in shown
    assert "_native.cpython" in shown
    check_stream(python, tmp_path / "env")
    run(python, "-m", "pip", "uninstall", "-y", DIST, cwd=tmp_path)
    gone = subprocess.run([str(python), "-c", "import orvane_analytics.post_processing"], cwd=tmp_path,
                          capture_output=True, text=True, env={"PATH": os.environ.get("PATH", "")})
    assert gone.returncode != 0 and "ModuleNotFoundError" in gone.stderr


def test_wheel_installs_into_a_fresh_venv(checkout, tmp_path):
    run(sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", tmp_path / "dist", checkout,
        cwd=tmp_path)
    wheels = list((tmp_path / "dist").glob("orvane_post_processing-*.whl"))
    assert len(wheels) == 1
    python = fresh_venv(tmp_path / "env")
    run(python, "-m", "pip", "install", wheels[0], cwd=tmp_path)
    check_stream(python, tmp_path / "env")
