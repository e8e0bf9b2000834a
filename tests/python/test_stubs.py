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



def test_a_type_checker_reads_the_stubs_and_checks_calls(tmp_path):
    pytest.importorskip("mypy")
    sample = tmp_path / "sample.py"
    imports = "".join(f"import {m}  # noqa\n" for m in ALL)
    sample.write_text(imports + (
        "from orvane_analytics.post_processing import PostProcessor, ProcessingResult\n"
        "from orvane_analytics.post_processing.usecases import LeakDetectionConfig, LeakDetectionUseCase\n"
        "processor = PostProcessor()\n"
        "result: ProcessingResult = processor.process([], {'usecase': 'headtally'}, stream_key='cam')\n"
        "ok: bool = LeakDetectionUseCase().process([], LeakDetectionConfig()).is_success()\n"
        "processor.process([], {}, stream_key=3)\n"
        "processor.process([], {}, colour=1)\n"))
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                          "--no-error-summary", str(sample)], capture_output=True, text=True,
                         env={**os.environ, "MYPYPATH": str(PACKAGE_DIR)}, cwd=tmp_path)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert [e.split(":")[1] for e in errors] == [str(len(ALL) + 6), str(len(ALL) + 7)], run.stdout
    assert "stream_key" in errors[0] and "colour" in errors[1]
