"""What the README promises: the use-case table, the host example, and how to silence printed lines."""
import contextlib
import io
import re
from pathlib import Path

from orvane_analytics.post_processing import PostProcessor, _native

README = (Path(__file__).resolve().parents[2] / "README.md").read_text()


def test_use_case_table_lists_exactly_the_registered_rows():
    table = re.findall(r"^\| `([a-z0-9_]+)` \| ([a-z_]+) \| `(\w+)` \| (.+?) \|$", README, re.M)
    assert [row[:3] for row in table] == [(key, category, cls) for category, key, cls in _native.frontend.REGISTRY_ROWS]
    assert all(len(row[3]) > 10 for row in table)


def test_host_example_runs(capsys):
    example = next(block for block in re.findall(r"```python\n(.*?)```", README, re.S) if "PostProcessor()" in block)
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
