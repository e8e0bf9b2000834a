"""Every include of the C++ sources points down the layers (scripts/check_layers.py)."""
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check_layers.py"


def run_check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True, timeout=60)


def test_sources_include_only_lower_layers():
    out = run_check(ROOT / "src")
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout == ""


def write(src, rel, text):
    path = src / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


@pytest.mark.parametrize(
    "rel, text, expected",
    [
        # downward, sideways within a layer, local and system headers
        ("orvane/family/engine.cpp", '#include "orvane/pipeline/args.hpp"\n#include "orvane/core/value.hpp"\n', None),
        ("orvane/tracker/box_reader.hpp", '#include "orvane/utils/box.hpp"\n#include <vector>\n', None),
        ("bindings/module.cpp", '#include "binder.hpp"\n#include "orvane/frontend/post_processor.hpp"\n', None),
        # upward
        ("orvane/family/engine.cpp", '#include "orvane/usecases/headtally.hpp"\n',
         "orvane/family/engine.cpp:1: family includes orvane/usecases/headtally.hpp of the higher layer usecases"),
        ("orvane/pipeline/identity.cpp", '#include <vector>\n  #  include "orvane/family/engine.hpp"\n',
         "orvane/pipeline/identity.cpp:2: pipeline includes orvane/family/engine.hpp of the higher layer family"),
        ("orvane/core/value.hpp", "#include <pybind11/pybind11.h>\n",
         "orvane/core/value.hpp:1: core includes pybind11/pybind11.h of the higher layer bindings"),
        ("orvane/utils/box.cpp", '#include "orvane/frontend/post_processor.hpp"\n',
         "orvane/utils/box.cpp:1: utils includes orvane/frontend/post_processor.hpp of the higher layer frontend"),
        # folders without a layer
        ("orvane/extras/x.cpp", '#include "orvane/core/value.hpp"\n', "orvane/extras/x.cpp: folder 'extras' has no layer"),
        ("orvane/usecases/x.cpp", '#include "orvane/extras/y.hpp"\n',
         "orvane/usecases/x.cpp:1: includes orvane/extras/y.hpp of folder 'extras', which has no layer"),
    ],
)
def test_check_reports_upward_includes(tmp_path, rel, text, expected):
    src = tmp_path / "src"
    write(src, rel, text)
    out = run_check(src)
    if expected is None:
        assert (out.returncode, out.stdout) == (0, "")
    else:
        assert out.returncode == 1
        assert out.stdout.splitlines() == [f"src/{expected}"]
