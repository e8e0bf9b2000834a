"""What the README and its pages promise: the use-case tables, the host example, the media bytes, how
to silence printed lines, and what `make run` and `make test` build."""
import contextlib
import importlib
import io
import logging
import os
import re
import shutil
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import orvane_analytics.post_processing.usecases
from orvane_analytics.post_processing import PostProcessor, _native

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
USE_CASES = (ROOT / "docs" / "use-cases.md").read_text()
HOST_CONTRACT = (ROOT / "docs" / "host-contract.md").read_text()


def python_blocks(page):
    return [textwrap.dedent(block) for block in re.findall(r"```python\n(.*?)```", page, re.S)]


def registered():
    """(key, category, class) of every key the front end serves, sorted: the registry's rows and basic counting."""
    rows = {(key, category, cls) for category, key, cls in _native.frontend.REGISTRY_ROWS}
    rows.add(("basic_counting_tracking", "general", "BasicCountingTrackingUseCase"))
    return sorted(rows)


def test_use_case_table_lists_exactly_the_registered_rows():
    table = re.findall(r"^\| `([a-z0-9_]+)` \| ([a-z_]+) \| `(\w+)` \| (.+?) \| (.+?) \| (.+?) \|$", USE_CASES, re.M)
    assert sorted(row[:3] for row in table) == registered() and len(table) == len(registered())
    assert all(len(row[3]) > 10 and row[4] and row[5] for row in table)
    (count,) = re.findall(r"registers these (\d+) keys", USE_CASES)
    assert int(count) == len(table) == len({row[0] for row in table})
    # Each class is handed out by its module under usecases, where the table says to find it.
    usecases = Path(orvane_analytics.post_processing.usecases.__file__).parent
    exported = {name for module in usecases.glob("*.py")
                for name in vars(importlib.import_module(f"orvane_analytics.post_processing.usecases.{module.stem}"))}
    assert not [row[2] for row in table if row[2] not in exported]


def test_readme_task_table_names_every_registered_key_once_with_its_category():
    rows = re.findall(r"^\| [^|`]* \| ([a-z_]+) \| (`.+`) \|$", README, re.M)
    named = [(key, category) for category, keys in rows for key in re.findall(r"`([a-z0-9_]+)`", keys)]
    assert sorted(named) == sorted(row[:2] for row in registered())


def test_host_example_runs(capsys):
    example = next(block for block in python_blocks(README) if "PostProcessor()" in block)
    exec(compile(example, "README.md", "exec"), {})
    out = capsys.readouterr().out
    assert "'entrance': {'count': 1" in out
    assert "'successful': 1" in out


def test_printed_lines_go_through_sys_stdout(capfd):
    zones = {"door": [[0, 0], [100, 0], [100, 100], [0, 100]]}
    config = {"usecase": "headtally", "category": "general", "zone_config": {"zones": zones},
              "alert_config": {"occupancy_thresholds": {"door": 1}}}
    person = {"category": "person", "confidence": 0.9, "track_id": 1,
              "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 40, "ymax": 60}}
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        assert PostProcessor().process([person], config, stream_key="door-cam").is_success()
    assert captured.getvalue().startswith("ZONEEE door ")
    assert "ZONEEE" not in capfd.readouterr().out


def test_thread_safe_print_recipe_keeps_the_hosts_own_lines():
    recipe = next(block for block in python_blocks(HOST_CONTRACT) if "class ThreadStdout" in block)
    zones = {"door": [[0, 0], [100, 0], [100, 100], [0, 100]]}
    config = {"usecase": "headtally", "category": "general", "zone_config": {"zones": zones},
              "alert_config": {"occupancy_thresholds": {"door": 1}}}
    person = {"category": "person", "confidence": 0.9, "track_id": 1,
              "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 40, "ymax": 60}}
    names = {"processor": PostProcessor(), "detections": [person], "config": config}
    real, saved = io.StringIO(), sys.stdout
    sys.stdout = real
    try:
        exec(compile(recipe, "README.md", "exec"), names)
        assert names["result"].is_success()
        stdout = names["stdout"]

        quiet_lines = []

        def caller(key):
            for _ in range(20):
                with stdout.quiet() as sink:
                    names["processor"].process([person], config, stream_key=key)
                quiet_lines.append(sink.getvalue())

        def host(n):
            for i in range(200):
                print(f"host {n} {i}")

        threads = [threading.Thread(target=caller, args=(f"cam{n}",)) for n in range(2)]
        threads += [threading.Thread(target=host, args=(n,)) for n in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.stdout = saved
    lines = real.getvalue().splitlines()
    assert len(quiet_lines) == 40 and all(text.startswith("ZONEEE door ") for text in quiet_lines)
    assert "ZONEEE" not in real.getvalue()
    assert sorted(lines) == sorted(f"host {n} {i}" for n in range(2) for i in range(200))


def test_make_test_builds_with_warnings_as_errors_in_an_existing_build_folder(tmp_path):
    """`make test` configures a build folder configured without ORVANE_WERROR again; `make` keeps it,
    and configures a new one as `make test` does, so `make run` then `make test` build once."""
    if not shutil.which("make"):
        pytest.skip("no make")
    tools = tmp_path / "bin"
    tools.mkdir()
    for tool in ("cmake", "ctest", "python"):
        (tools / tool).write_text(f'#!/bin/sh\necho "{tool} $*" >> {tmp_path}/calls\n')
        (tools / tool).chmod(0o755)
    build = tmp_path / "build"
    build.mkdir()
    # Variables of an outer make (`make test-sanitize WERROR=ON`) reach this one through the environment.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "WERROR")}
    env["PATH"] = f"{tools}:{os.environ['PATH']}"

    def make(*args, werror):
        cache = build / "CMakeCache.txt"
        if werror is None:
            cache.unlink(missing_ok=True)
        else:
            cache.write_text(f"ORVANE_WERROR:BOOL={werror}\n")
        (tmp_path / "calls").write_text("")
        subprocess.run(["make", "-s", "-o", "deps", "-C", str(Path(__file__).resolve().parents[2]), *args,
                        f"BUILD={build}", f"PYTHON={tools / 'python'}", "JOBS=1"],
                       env=env, check=True, capture_output=True)
        return [line for line in (tmp_path / "calls").read_text().splitlines() if line.startswith("cmake -S")]

    assert make("test", werror="OFF") == [f"cmake -S . -B {build} -DORVANE_WERROR=ON"]
    assert make("test", werror="ON") == []
    assert make("build", werror="OFF") == []
    assert make("build", "WERROR=OFF", werror="on") == [f"cmake -S . -B {build} -DORVANE_WERROR=OFF"]
    for target in ("run", "build", "test"):
        configured = make(target, werror=None)[0]
        assert "-DORVANE_WERROR=ON " in configured, configured

    # `make run` builds the extension (which stages the package) only; `make test` builds everything.
    def builds(target):
        make(target, werror="ON")
        return [line for line in (tmp_path / "calls").read_text().splitlines() if line.startswith("cmake --build")]

    assert builds("run") == builds("run-synthetic") == [f"cmake --build {build} -j 1 --target _native"]
    assert builds("test") == builds("build") == [f"cmake --build {build} -j 1"]


def test_logging_recipe_quietens_the_text_reader_too(capfd, caplog):
    recipe = next(block for block in python_blocks(HOST_CONTRACT) if "setLevel" in block)
    names = re.findall(r'"(\w+)"', recipe)
    levels = {name: logging.getLogger(name).level for name in names}
    try:
        exec(compile(recipe, "README.md", "exec"), {})
        from orvane_analytics.post_processing.ocr.textpolish import TextPostprocessor
        with caplog.at_level(logging.DEBUG):
            reader = TextPostprocessor()
            assert not reader.postprocess(["ZZZZZZZZZZZZZ"], [0.9], task="license_plate", region="qatar")[0].valid
    finally:
        for name, level in levels.items():
            logging.getLogger(name).setLevel(level)
    assert not caplog.records and "license plate" not in capfd.readouterr().err


def test_image_bytes_recipe_and_plate_labels():
    import cv2
    import numpy as np

    recipe = next(block for block in python_blocks(README) if "imencode" in block)
    image = np.full((120, 400, 3), 80, np.uint8)
    cv2.rectangle(image, (40, 20), (360, 100), (245, 245, 245), -1)
    cv2.putText(image, "4321", (120, 80), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
    box = {"xmin": 40, "ymin": 20, "xmax": 360, "ymax": 100}
    processor = PostProcessor()

    def plates(label, **settings):
        config = processor.create_config("license_plate_monitor", category="license_plate_monitor", **settings)
        names = {"processor": processor, "image": image, "config": config,
                 "detections": [{"category": label, "confidence": 0.9, "bounding_box": box}]}
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(recipe, "README.md", "exec"), names)
        (entry,) = names["result"].data["agg_summary"].values()
        assert isinstance(entry["human_text"], str)
        return [d["plate_text"] for d in entry["tracking_stats"]["detections"]]

    assert plates(0) == plates("License_Plate") == plates(2, index_to_category={2: "License_Plate"}) == ["4321"]
    assert plates("plate") == plates("plate", target_categories=["plate"]) == []
    config = processor.create_config("license_plate_monitor", category="license_plate_monitor")
    for wrong in ({"input_bytes": image}, {"input_bytes": b"x", "stream_info": []}):
        with pytest.raises(TypeError, match="input_bytes|stream_info"):
            processor.process([], config, **wrong)


def test_the_virtual_environment_the_pages_make_is_ignored_by_git():
    if not shutil.which("git") or not (ROOT / ".git").exists():
        pytest.skip("not a git checkout")
    venv = re.search(r"python3 -m venv --system-site-packages (\S+)", (ROOT / "docs" / "building.md").read_text())[1]
    run = subprocess.run(["git", "-C", str(ROOT), "check-ignore", f"{venv}/bin/python", f"{venv}/pyvenv.cfg"],
                         capture_output=True, text=True)
    assert run.returncode == 0 and len(run.stdout.split()) == 2, f"{venv}/ is not ignored"


def test_own_plate_reader_example_reads_each_plate(capsys):
    """The page's own-reader block, then one frame: the plate counted is the reader's text, and a
    reader that raises is an error result naming its exception."""
    import cv2
    import numpy as np
    block = next(b for b in python_blocks(USE_CASES) if "def readtext" in b)
    scope = {}
    exec(compile(block, "use-cases.md", "exec"), scope)
    uc = scope["uc"]
    ok, png = cv2.imencode(".png", np.full((120, 400, 3), 80, np.uint8))
    plate = {"category": "License_Plate", "confidence": 0.9,
             "bounding_box": {"xmin": 40, "ymin": 20, "xmax": 360, "ymax": 100}}
    from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorConfig
    r = uc.process([plate], LicensePlateMonitorConfig(), png.tobytes())
    assert r.is_success(), r.error_message
    assert uc._tracked_plate_texts == {1: "123456"} and uc.get_total_counts() == {"License_Plate": 1}

    class Failing(scope["MyReader"]):
        def readtext(self, image, **kwargs):
            raise KeyError("no model")
    uc.ocr_extractor.reader = Failing()
    r = uc.process([plate], LicensePlateMonitorConfig(), png.tobytes())
    assert (r.is_success(), r.error_type, r.error_message) == (False, "KeyError", "'no model'")
    assert uc.get_total_counts() == {"License_Plate": 1}
