"""Hostile configuration files, failed writes and the licence-plate clip file.

Each hostile case runs in a child process, so a crash shows as a failed test rather than a
lost test run; outside AddressSanitizer the child also runs under an address-space limit.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

ASAN = bool(os.environ.get("ORVANE_ASAN"))
# Room the child may take above what it holds after importing the library.
MEMORY_HEADROOM = 512 * 1024 * 1024


def run_child(body, *, fsize=None, env=None, timeout=120):
    """Run `body` in a fresh interpreter with the library imported as `pp`; return its JSON line."""
    script = textwrap.dedent("""
        import json, os, resource, sys
        import orvane_analytics.post_processing as pp
        limit = {memory!r}
        if limit:
            with open("/proc/self/status") as fh:
                size = next(int(l.split()[1]) * 1024 for l in fh if l.startswith("VmSize:"))
            resource.setrlimit(resource.RLIMIT_AS, (size + limit, size + limit))
        if {fsize!r}:
            resource.setrlimit(resource.RLIMIT_FSIZE, ({fsize!r}, {fsize!r}))
        def report(**kw):
            print(json.dumps(kw))
    """).format(memory=None if ASAN else MEMORY_HEADROOM, fsize=fsize) + textwrap.dedent(body)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, **(env or {})})
    assert proc.returncode == 0, proc.stderr[-2000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


def nested(depth, open_, close, inner="1"):
    return open_ * depth + inner + close * depth


def alias_bomb(levels):
    lines = ["usecase: basic_counting_tracking", "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]"]
    for i in range(1, levels + 1):
        lines.append(f"a{i}: &a{i} [" + ", ".join([f"*a{i - 1}"] * 9) + "]")
    return "\n".join(lines) + "\n"


USECASE_JSON = '{"usecase": "basic_counting_tracking", "extra": %s}'
USECASE_YAML = "usecase: basic_counting_tracking\nextra: %s\n"
JSON_DEEP = "maximum recursion depth exceeded while decoding a JSON {} from a unicode string"
YAML_DEEP = "maximum recursion depth exceeded while decoding a YAML document"
LONG_INT = "Exceeds the limit (4300 digits) for integer string conversion: value has 100000 digits"
BOMB = "aliases expand to more than 1000000 values"

HOSTILE_FILES = [
    ("deep JSON list", "c.json", USECASE_JSON % nested(10**5, "[", "]"), "RecursionError", JSON_DEEP.format("array")),
    ("deep JSON map", "c.json", USECASE_JSON % nested(10**5, '{"a": ', "}"), "RecursionError",
     JSON_DEEP.format("object")),
    ("unclosed JSON list", "c.json", "[" * 10**5, "RecursionError", JSON_DEEP.format("array")),
    ("long JSON number", "c.json", USECASE_JSON % ("1" * 10**5), "ValueError", LONG_INT),
    ("deep YAML flow list", "c.yaml", USECASE_YAML % nested(10**5, "[", "]"), "RecursionError", YAML_DEEP),
    ("deep YAML block map", "c.yml", "".join(" " * i + "a:\n" for i in range(2000)), "RecursionError", YAML_DEEP),
    ("long YAML number", "c.yaml", "usecase: basic_counting_tracking\nconfidence_threshold: " + "1" * 10**5 + "\n",
     "ValueError", LONG_INT),
    ("alias bomb of 7 levels", "c.yaml", alias_bomb(7), "ValueError", BOMB),
    ("alias bomb of 9 levels", "c.yaml", alias_bomb(9), "ValueError", BOMB),
    ("recursive alias", "c.yaml", "usecase: basic_counting_tracking\nzones: &z {a: [*z]}\n", "ValueError",
     "an alias refers to a node that holds it"),
]


@pytest.mark.parametrize("name,file_name,text,kind,message", HOSTILE_FILES, ids=[c[0] for c in HOSTILE_FILES])
def test_hostile_configuration_file_ends_in_its_error(tmp_path, name, file_name, text, kind, message):
    path = tmp_path / file_name
    path.write_text(text)
    out = run_child(f"""
        p = pp.PostProcessor()
        try:
            p.load_config({str(path)!r})
            raised = None
        except Exception as e:
            raised = [type(e).__name__, str(e)]
        r = p.process_from_file([{{"category": "person", "confidence": 0.9}}], {str(path)!r})
        report(raised=raised, status=r.status.value, kind=r.error_type, message=r.error_message,
               after=p.process([], {{"usecase": "basic_counting_tracking", "category": "general"}}).is_success())
    """)
    assert out["raised"][0] == kind and message in out["raised"][1]
    assert out["status"] == "error" and out["kind"] == kind
    assert out["message"].startswith("Failed to process with config file: ") and message in out["message"]
    assert out["after"]


def test_record_with_a_long_number_text_saves_and_loads_as_yaml(tmp_path):
    path = tmp_path / "c.yaml"
    out = run_child(f"""
        p = pp.PostProcessor()
        text = "1" * 10**5
        rec = p.create_config("basic_counting_tracking", confidence_threshold=text)
        p.save_config(rec, {str(path)!r}, "yaml")
        back = p.load_config({str(path)!r})
        report(same=back.confidence_threshold == text, files=os.listdir({str(tmp_path)!r}))
    """)
    assert out == {"same": True, "files": ["c.yaml"]}


# ---------------------------------------------------------------- writing files whole


def test_failed_save_leaves_the_old_file_and_no_temporary_file(tmp_path):
    path = tmp_path / "config.json"
    import orvane_analytics.post_processing as pp
    p = pp.PostProcessor()
    p.save_config(p.create_config("basic_counting_tracking"), path)
    old = path.read_bytes()
    # A file-size limit below the new text's length stops the write part way, as a full disk would.
    out = run_child(f"""
        p = pp.PostProcessor()
        rec = p.create_config("basic_counting_tracking", target_categories=["x" * 50] * 100)
        try:
            p.save_config(rec, {str(path)!r})
            report(raised=None)
        except Exception as e:
            report(raised=[type(e).__name__, str(e)])
    """, fsize=len(old) + 100)
    assert out["raised"] == ["OSError", f"[Errno 27] File too large: {str(path)!r}"]
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["config.json"]
    # Saving again without the limit replaces the file whole.
    rec = p.create_config("basic_counting_tracking", target_categories=["car"])
    p.save_config(rec, path)
    assert p.load_config(path) == rec and os.listdir(tmp_path) == ["config.json"]


def test_colour_reports_replace_the_old_reports(tmp_path):
    from colour_clips import LEFT, make_clip
    from orvane_analytics.post_processing.utils import tintkit

    video = make_clip(tmp_path / "clip.avi", frames=2)
    out_dir = tmp_path / "reports"
    out_dir.mkdir()
    for name in ("detailed_color_results.json", "color_summary_report.json"):
        (out_dir / name).write_text("stale")
    paths = tintkit.VideoColorClassifier().process_video_with_predictions(
        video, {"0": [{"bbox": LEFT, "category": "car"}]}, str(out_dir), 10.0)
    for path in paths:
        with open(path) as fh:
            assert json.load(fh)["processing_info"]["total_detections"] == 1
    assert sorted(os.listdir(out_dir)) == ["color_summary_report.json", "detailed_color_results.json"]


# ---------------------------------------------------------------- licence-plate clip file


def test_plate_clip_file_is_removed_when_writing_it_fails(tmp_path):
    clip_dir = tmp_path / "clips"
    clip_dir.mkdir()
    out = run_child("""
        from orvane_analytics.post_processing.usecases.tagreader import (
            LicensePlateMonitorConfig, LicensePlateMonitorUseCase)
        clip = b"RIFF\\x00\\x00\\x00\\x00AVI " + b"\\x00" * 100000
        uc = LicensePlateMonitorUseCase()
        try:
            uc._analyze_ocr_in_video([], clip, LicensePlateMonitorConfig())
            raised = None
        except Exception as e:
            raised = [type(e).__name__, str(e)]
        r = uc.process([], LicensePlateMonitorConfig(), clip)
        report(raised=raised, kind=r.error_type, message=r.error_message)
    """, fsize=4096, env={"TMPDIR": str(clip_dir)})
    assert out["raised"] == ["OSError", "could not write the temporary video file: File too large"]
    assert out["kind"] == "OSError" and "File too large" in out["message"]
    assert os.listdir(clip_dir) == []
