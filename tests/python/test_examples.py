import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_synthetic_stream_example_runs_end_to_end():
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "run_stream.py")], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    assert out.returncode == 0, out.stderr
    assert "frame 23:" in out.stdout
    assert "25 successful, 0 failed" in out.stdout
