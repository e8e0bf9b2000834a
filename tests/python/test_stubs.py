"""The type stubs agree with the package as it runs: every public name has a stub, and the
parameter names of every function and method are the runtime's."""
import ast
import os
import subprocess
import importlib.util
import inspect
import pathlib
import sys

import pytest

import orvane_analytics
import orvane_analytics.post_processing  # noqa: F401

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "gen_stubs.py"
module_spec = importlib.util.spec_from_file_location("gen_stubs", SCRIPT)
gen_stubs = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(gen_stubs)

# The installed (staged) package: the stubs must travel with it.
PACKAGE_DIR = pathlib.Path(orvane_analytics.__file__).parent.parent
ALL = gen_stubs.modules()
HINT = "regenerate them: PYTHONPATH=build/python /usr/bin/python3 scripts/gen_stubs.py"


def parse(modname):
    path = pathlib.Path(gen_stubs.stub_path(str(PACKAGE_DIR), modname, ALL))
    assert path.exists(), f"no stub {path}; {HINT}"
    tree = ast.parse(path.read_text(), str(path))
    names, defs = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
            defs[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom):
            names.update(a.asname or a.name for a in node.names)
    return names, defs


def stub_params(fn, method):
    a = fn.args
    names = [p.arg for p in a.posonlyargs + a.args]
    if method and not any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in fn.decorator_list):
        names = names[1:]
    names += [a.vararg.arg] if a.vararg else []
    names += [p.arg for p in a.kwonlyargs]
    names += [a.kwarg.arg] if a.kwarg else []
    return names


def runtime_params(obj, method):
    try:
        params = list(inspect.signature(obj).parameters)
    except (TypeError, ValueError):
        return None
    return params[1:] if method and params and params[0] == "self" else params


def test_py_typed_travels_with_the_package():
    assert (PACKAGE_DIR / "orvane_analytics" / "py.typed").exists()


@pytest.mark.parametrize("modname", ALL)
def test_stub_agrees_with_runtime(modname):
    module = sys.modules.get(modname) or importlib.import_module(modname)
    names, defs = parse(modname)
    problems = [f"{name}: no stub" for name in gen_stubs.public_names(module) if name not in names]
    for name, node in defs.items():
        obj = vars(module).get(name)
        if isinstance(node, ast.FunctionDef) and callable(obj):
            want = runtime_params(obj, False)
            if want is not None and stub_params(node, False) != want:
                problems.append(f"{name}: stub {stub_params(node, False)} runtime {want}")
        elif isinstance(node, ast.ClassDef) and isinstance(obj, type):
            methods = {m.name: m for m in node.body if isinstance(m, ast.FunctionDef)}
            for attr, value in vars(obj).items():
                if attr.startswith("_") and attr != "__init__" or isinstance(value, property):
                    continue
                if not callable(value) and not isinstance(value, (staticmethod, classmethod)):
                    continue
                if isinstance(value, type) or type(value).__name__ == "pybind11_static_property":
                    continue
                if attr not in methods:
                    if attr != "__init__":
                        problems.append(f"{name}.{attr}: no stub")
                    continue
                static = isinstance(value, staticmethod)
                want = runtime_params(value.__func__ if static else getattr(obj, attr), not static)
                got = stub_params(methods[attr], True)
                if want is not None and got != want:
                    problems.append(f"{name}.{attr}: stub {got} runtime {want}")
    assert not problems, "\n".join(problems) + f"\nThe stubs are out of date; {HINT}"


# A newcomer's script: each line marked "# slip: TEXT" is a mistake the type checker must report,
# with TEXT in its message; every other line is correct and must pass.
SLIPS = """
from typing import Dict, List, Optional, Union
from orvane_analytics.post_processing import PostProcessor, ProcessingResult
from orvane_analytics.post_processing.core.config import AlertConfig, PeopleCountingConfig, ZoneConfig
from orvane_analytics.post_processing.usecases.headtally import PeopleCountingUseCase
from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
from orvane_analytics.post_processing.forms import CornerBox, Detection, StreamInfo
from orvane_analytics.post_processing.usecases import LeakDetectionConfig, LeakDetectionUseCase

processor = PostProcessor()
box = {"xmin": 420, "ymin": 300, "xmax": 460, "ymax": 400}
frame = [{"category": "person", "confidence": 0.91, "track_id": 1, "bounding_box": box}]
typed: List[Detection] = [{"category": 0, "confidence": 0.5, "bounding_box": {"x": 1, "y": 2, "width": 3, "height": 4}}]
config = {"usecase": "headtally", "category": "general"}
info = {"input_settings": {"start_frame": 40, "end_frame": 40, "original_fps": 10}}
result: ProcessingResult = processor.process(frame, config, stream_key="cam", stream_info=info)
batch = processor.process({"40": frame, "41": typed}, "config.json", stream_info={"input_settings": {"start_frame": "na"}})
ok: bool = LeakDetectionUseCase().process(typed, LeakDetectionConfig()).is_success()
summary: Dict[str, object] = result.data["agg_summary"]
problems: List[str] = processor.validate_config(config)
record = processor.create_config("headtally", "general", confidence_threshold=0.6)
record.zone_config = {"zones": {"door": [[0, 0], [9, 0], [9, 9]]}}
processor.save_config(record, "config.yaml", "yaml")
template: Dict[str, object] = processor.get_config_template("headtally")
tracked = AdvancedTracker(TrackerConfig(track_buffer=30)).update(frame)
ids: List[Union[int, str, None]] = [d.get("track_id") for d in tracked]
handed_on: List[Detection] = tracked
counting = PeopleCountingUseCase()
counting._track_merge_time_window = 0.0
zones = {"door": [[0, 0], [9, 0], [9, 9]]}
settings = PeopleCountingConfig(enable_tracking=True, confidence_threshold=0.6, zone_config={"zones": zones},
                                alert_config={"occupancy_thresholds": {"door": 4}, "alert_cooldown": 30})
counted: ProcessingResult = counting.process(handed_on, settings)
PeopleCountingConfig(enable_tracking="yes")  # slip: "enable_tracking"
PeopleCountingConfig(confidence_threshold="high")  # slip: "confidence_threshold"
ZoneConfig(zones={"door": [[0, 0], "9,9"]})  # slip: "Sequence[float]"
AlertConfig(occupancy_thresholds={"door": "4"})  # slip: "expected "str": "float""
PeopleCountingConfig(zone_config={"door": [[0, 0], [9, 0], [9, 9]]})  # slip: "zone_config"
counting._track_merge_iou_threshold = "0.5"  # slip: "variable has type "float""
processor.process(frame, config, stream_key=3)  # slip: "stream_key"
processor.process(frame, config, colour=1)  # slip: "colour"
processor.process("frame.jpg", config)  # slip: incompatible type "str"
processor.process([[10.0, 10.0, 50.0, 50.0, 0.9, 0.0]], config)  # slip: "List[List[float]]"
processor.process(frame, ["headtally"])  # slip: "List[str]"
processor.process_from_file(frame, open("config.json"))  # slip: "TextIOWrapper"
processor.process(frame, config, input_bytes="frame.jpg")  # slip: "input_bytes"
processor.process(frame, config, stream_info={"input_settings": {"original_fps": "10"}})  # slip: "original_fps"
LeakDetectionUseCase().process(frame, {"usecase": "dripfind"})  # slip: "BaseConfig"
if result.is_success:  # slip: "could always be true"
    print(result.summary.upper(), len(result.insights), result.error_message or "")
print(result.data.agg_summary)  # slip: "agg_summary"
print([d.track_id for d in tracked])  # slip: "track_id"
AdvancedTracker(TrackerConfig(track_thresh=0.5))  # slip: "track_thresh"
det: Detection = {"category": "person", "confidence": "0.9"}  # slip: "confidence"
corners: CornerBox = {"x_min": 1, "y_min": 2, "x_max": 3, "y_max": 4}  # slip: "x_min"
stream: StreamInfo = {"input_setting": {"start_frame": 1}}  # slip: "input_setting"
"""


def test_a_type_checker_reports_a_newcomers_slips_and_passes_correct_calls(tmp_path):
    """mypy (Debian's) over the stubs: every module's stub loads, each slip is reported, nothing else is."""
    sample = tmp_path / "sample.py"
    head = "".join(f"import {m}  # noqa\n" for m in ALL)
    sample.write_text(head + SLIPS)
    run = subprocess.run(["/usr/bin/python3", "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                          "--no-error-summary", "--show-error-codes", str(sample)], capture_output=True, text=True,
                         env={**os.environ, "MYPYPATH": str(PACKAGE_DIR)}, cwd=tmp_path)
    assert "No module named mypy" not in run.stderr, "install python3-mypy (scripts/packages.txt)"
    errors = {}
    for line in run.stdout.splitlines():
        where, _, message = line.partition(": error: ")
        if message:
            errors.setdefault(where, []).append(message)
    lines = sample.read_text().splitlines()
    expected = {f"{sample.name}:{n}": line.split("# slip: ")[1] for n, line in enumerate(lines, 1) if "# slip: " in line}
    missed = [f"{where}: {lines[int(where.split(':')[1]) - 1]}" for where, text in expected.items()
              if not any(text.strip('"') in m for m in errors.get(where, []))]
    unexpected = [f"{where}: {m}" for where, ms in errors.items() if where not in expected for m in ms]
    assert not missed and not unexpected, (f"slips not reported: {missed}\nerrors on correct lines (or in stubs): "
                                           f"{unexpected}\n{HINT}\n{run.stdout}{run.stderr}")
