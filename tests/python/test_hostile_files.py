"""Hostile configuration files, failed writes and the licence-plate clip file.

Each hostile case runs in a child process, so a crash shows as a failed test rather than a
lost test run; outside AddressSanitizer the child also runs under an address-space limit.
"""
import errno
import functools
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


# ---------------------------------------------------------------- files that block


# The other end of a FIFO: waits for the flag file (at most 20 s, so a test whose main thread cannot
# run still ends), then writes TEXT to the FIFO or reads it whole and prints it.
PEER = """
import os, sys, time
fifo, flag, text = sys.argv[1:4]
deadline = time.monotonic() + 20
while not os.path.exists(flag) and time.monotonic() < deadline:
    time.sleep(0.01)
if text:
    with open(fifo, "w") as fh:
        fh.write(text)
else:
    with open(fifo) as fh:
        sys.stdout.write(fh.read())
"""


def colour_reports(folder, video, module="utils.tintkit"):
    import importlib
    from colour_clips import LEFT
    reports = importlib.import_module("orvane_analytics.post_processing." + module)
    return reports.VideoColorClassifier().process_video_with_predictions(
        video, {"0": [{"bbox": LEFT, "category": "car"}]}, str(folder), 10.0)


YAML_CONFIG = "usecase: headtally\ncategory: general\nconfidence_threshold: 0.25\n"
BLOCKING_FILES = {
    # name: (FIFO's name, what the peer writes or None to read, the call)
    "load_config": ("c.yaml", YAML_CONFIG, lambda p, path, video: p.load_config(path).confidence_threshold),
    "process_from_file": ("c.json", json.dumps({"usecase": "headtally", "confidence_threshold": 0.25}),
                          lambda p, path, video: p.process_from_file([], path).status.value),
    "save_config": ("c.json", None, lambda p, path, video: p.save_config(p.create_config("headtally"), path)),
    "colour report": ("detailed_color_results.json", None,
                      lambda p, path, video: len(colour_reports(path.parent, video))),
}


@pytest.mark.parametrize("name", BLOCKING_FILES)
def test_a_file_that_blocks_holds_up_its_caller_only(tmp_path, name):
    """A FIFO nobody opens blocks the call that reads or writes it, not the host's other threads;
    the call ends once the other end comes."""
    import threading
    import time
    from colour_clips import make_clip
    video = make_clip(tmp_path / "clip.avi", frames=1)
    file_name, text, call = BLOCKING_FILES[name]
    fifo, flag = tmp_path / file_name, tmp_path / "go"
    os.mkfifo(fifo)
    peer = subprocess.Popen([sys.executable, "-c", PEER, str(fifo), str(flag), text or ""],
                            stdout=subprocess.PIPE, text=True)
    p, out = pp_module().PostProcessor(), []
    caller = threading.Thread(target=lambda: out.append(call(p, fifo, video)), daemon=True)
    caller.start()
    try:
        runs, end = 0, time.monotonic() + 0.5
        while time.monotonic() < end:
            runs += 1
        blocked = caller.is_alive()
    finally:
        flag.touch()
        written = peer.communicate(timeout=60)[0]
        caller.join(timeout=60)
    assert blocked and runs > 1000
    assert out == [{"load_config": 0.25, "process_from_file": "success", "save_config": None,
                    "colour report": 2}[name]]
    if text is None:
        assert json.loads(written)


# The other end of a video's FIFO, in the child: none, one that stops writing (after `part` bytes of
# the clip) and holds the FIFO open, or one that writes the clip whole and closes it. Whatever is
# still waiting lets go LET_GO seconds after the signal (a hundred times the bound the limits page
# states, so that a loaded machine still passes): an interrupt that only came after that was lost.
LET_GO = 10.0
VIDEO_AT_A_FIFO = """
import os, signal, threading, time
from orvane_analytics.post_processing.utils import tintkit
# A job that a shell starts in the background has SIGINT ignored: Ctrl-C is the host's again.
signal.signal(signal.SIGINT, signal.default_int_handler)
fifo, clip, part, delay, let_go = {fifo!r}, {clip!r}, {part!r}, {delay!r}, {let_go!r}
main, calling, answered, stalled, sent = threading.main_thread().ident, threading.Event(), threading.Event(), threading.Event(), []
let_go_at = []
def writer():
    with open(fifo, "wb") as fh:
        fh.write(clip[:part])
        fh.flush()
        stalled.set()
        if part < len(clip):
            answered.wait(let_go + 60)
            let_go_at.append(time.monotonic())
def rescue():  # the writer nobody started comes and goes: a decoder's open waiting for one returns
    answered.wait(let_go)
    let_go_at.append(time.monotonic())
    while not answered.is_set():
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        time.sleep(0.05)
def interrupt():
    calling.wait()
    if part is not None:
        stalled.wait()
    time.sleep(delay)
    sent.append(time.monotonic())
    signal.pthread_kill(main, signal.SIGINT)
    if part is None:
        rescue()
    else:
        answered.wait(let_go)
        answered.set()
if part is not None:
    threading.Thread(target=writer, daemon=True).start()
if delay is not None:
    threading.Thread(target=interrupt, daemon=True).start()
c = tintkit.VideoColorClassifier()
try:
    calling.set()
    c._process_video_frames(fifo, {{"0": [{{"bbox": {box!r}, "category": "car"}}], "3": [{{"bbox": {box!r}, "category": "car"}}]}})
    raised = None
except BaseException as e:
    raised = type(e).__name__
at = time.monotonic()
answered.set()
report(raised=raised, signals=len(sent), lost=bool(let_go_at and let_go_at[0] < at),
       records=[r["frame_id"] for r in c.detailed_results])
"""


@pytest.mark.parametrize("part, delay", [
    pytest.param(None, 0.0, id="nobody writes, Ctrl-C at once"),
    pytest.param(None, 0.3, id="nobody writes, Ctrl-C while it waits"),
    pytest.param(2000, 0.3, id="the writer stops inside the headers"),
    pytest.param(-1, 0.3, id="the writer stops before the clip's end"),
])
def test_an_interrupt_while_a_video_opens_or_reads_reaches_the_caller(tmp_path, part, delay):
    """A video at a FIFO whose writer never comes or stops: one Ctrl-C, whenever it comes, ends the
    call with KeyboardInterrupt while the FIFO still waits."""
    from colour_clips import LEFT, make_clip
    clip = make_clip(tmp_path / "real.avi", frames=40)
    fifo = tmp_path / "clip.avi"
    os.mkfifo(fifo)
    temp = tmp_path / "temp"
    temp.mkdir()
    out = run_child(VIDEO_AT_A_FIFO.format(fifo=str(fifo), clip=clip, part=len(clip) - 200 if part == -1 else part,
                                           delay=delay, let_go=LET_GO, box=LEFT), env={"TMPDIR": str(temp)})
    assert out == {"raised": "KeyboardInterrupt", "signals": 1, "lost": False, "records": []}
    assert os.listdir(temp) == []


def test_a_video_written_through_a_fifo_is_read_whole(tmp_path):
    from colour_clips import LEFT, make_clip
    clip = make_clip(tmp_path / "real.avi", frames=40)
    fifo = tmp_path / "clip.avi"
    os.mkfifo(fifo)
    temp = tmp_path / "temp"
    temp.mkdir()
    out = run_child(VIDEO_AT_A_FIFO.format(fifo=str(fifo), clip=clip, part=len(clip), delay=None, let_go=LET_GO,
                                           box=LEFT), env={"TMPDIR": str(temp)})
    assert out == {"raised": None, "signals": 0, "lost": False, "records": ["0", "3"]}
    assert os.listdir(temp) == []


def test_a_video_at_a_fifo_holds_up_its_caller_only(tmp_path):
    """While one thread's video waits for its FIFO's writer, another thread's video opens and is
    read (the decoder's open, which every open in the process waits for, never waits on a FIFO)."""
    from colour_clips import LEFT, make_clip
    make_clip(tmp_path / "real.avi", frames=4)
    fifo = tmp_path / "clip.avi"
    os.mkfifo(fifo)
    out = run_child(f"""
        import os, threading, time
        from orvane_analytics.post_processing.utils import tintkit
        fifo, real, let_go = {str(fifo)!r}, {str(tmp_path / "real.avi")!r}, {LET_GO!r}
        def wait_for_the_writer():
            try:
                tintkit.VideoColorClassifier()._process_video_frames(fifo, {{}})
            except ValueError:  # the writer came and went, writing nothing
                pass
        waiting = threading.Thread(target=wait_for_the_writer, daemon=True)
        waiting.start()
        time.sleep(0.3)
        c = tintkit.VideoColorClassifier()
        reading = threading.Thread(target=lambda: c._process_video_frames(
            real, {{"0": [{{"bbox": {LEFT!r}, "category": "car"}}]}}), daemon=True)
        reading.start()
        reading.join(let_go)
        records = None if reading.is_alive() else [r["frame_id"] for r in c.detailed_results]
        while waiting.is_alive():  # the writer comes and goes
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            waiting.join(0.05)
        report(records=records)
    """)
    assert out == {"records": ["0"]}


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


# ---------------------------------------------------------------- odd folders and paths

def pp_module():
    import orvane_analytics.post_processing as pp
    return pp


# Lets a child running as root meet file permissions as any user does (drops the capability to
# override them); True when permissions now hold.
DROP_FILE_OVERRIDE = """
import ctypes
def drop_file_override():
    if os.geteuid() != 0:
        return True
    libc = ctypes.CDLL(None, use_errno=True)
    class Header(ctypes.Structure):
        _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]
    class Data(ctypes.Structure):
        _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32),
                    ("inheritable", ctypes.c_uint32)]
    header, data = Header(0x20080522, 0), (Data * 2)()
    if libc.capget(ctypes.byref(header), data) != 0:
        return False
    data[0].effective &= ~0b110  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
    return libc.capset(ctypes.byref(header), data) == 0
"""


def test_save_into_a_folder_that_takes_no_new_file_keeps_the_old_file(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    path = folder / "config.json"
    p = pp_module().PostProcessor()
    p.save_config(p.create_config("basic_counting_tracking"), path)
    old = path.read_bytes()
    folder.chmod(0o555)  # the file stays writable, the folder takes no new name
    try:
        out = run_child(DROP_FILE_OVERRIDE + textwrap.dedent(f"""
            if not drop_file_override():
                report(skip=True)
            else:
                rec = pp.PostProcessor().create_config("basic_counting_tracking", target_categories=["x"] * 1000)
                try:
                    pp.PostProcessor().save_config(rec, {str(path)!r})
                    report(raised=None)
                except Exception as e:
                    report(raised=[type(e).__name__, str(e)])
        """), fsize=len(old) + 100)
    finally:
        folder.chmod(0o755)
    if out.get("skip"):
        pytest.skip("cannot drop the permission override")
    assert out["raised"] == ["PermissionError", f"[Errno 13] Permission denied: {str(folder)!r}"]
    assert path.read_bytes() == old and os.listdir(folder) == ["config.json"]


def test_next_save_removes_what_killed_saves_left_and_spares_live_writers(tmp_path):
    import fcntl
    import signal
    path = tmp_path / "config.json"
    p = pp_module().PostProcessor()
    p.save_config(p.create_config("basic_counting_tracking"), path)
    # A save killed part way: the size limit's signal ends the process in the middle of the write.
    script = textwrap.dedent(f"""
        import resource, signal
        import orvane_analytics.post_processing as pp
        rec = pp.PostProcessor().create_config("basic_counting_tracking", target_categories=["x" * 50] * 1000)
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        pp.PostProcessor().save_config(rec, {str(path)!r})
    """)
    killed = subprocess.Popen([sys.executable, "-c", script])
    assert killed.wait(timeout=120) == -signal.SIGXFSZ
    # Its text went to a file of no name, gone with it.
    assert os.listdir(tmp_path) == ["config.json"]
    # What a save killed once its file was named leaves, as a save without unnamed files leaves it
    # (".NAME.PID.R.tmp"; the older ".NAME.PID.N.tmp" too). A writer that is still at work holds a
    # lock on its file; another target's files are not ours.
    left = f".config.json.{killed.pid}.0123456789abcdef.tmp"
    live = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"], stdin=subprocess.PIPE)
    live_name = f".config.json.{live.pid}.0.tmp"
    other = f".other.json.{killed.pid}.0.tmp"
    reused = f".config.json.{os.getpid()}.99.tmp"  # a living pid, but nobody has written it for long
    for name in (left, live_name, other, reused):
        (tmp_path / name).write_text("partial")
    os.utime(tmp_path / reused, (0, 0))
    with open(tmp_path / live_name) as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        try:
            p.save_config(p.create_config("basic_counting_tracking", target_categories=["car"]), path)
        finally:
            live.communicate(b"")
    assert sorted(os.listdir(tmp_path)) == sorted(["config.json", live_name, other])
    assert p.load_config(path).target_categories == ["car"]


def test_a_nul_byte_in_a_path_is_refused_as_the_host_refuses_it(tmp_path):
    pp = pp_module()
    from orvane_analytics.post_processing.core.config import config_manager
    from orvane_analytics.post_processing.utils import tintkit
    p = pp.PostProcessor()
    rec = p.create_config("basic_counting_tracking")
    good = tmp_path / "c.json"
    p.save_config(rec, good)
    before = good.read_bytes()
    nul = str(good) + "\x00.bak"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        open(nul, "w")  # the host's own answer
    calls = {
        "save_config": lambda: p.save_config(p.create_config("headtally"), nul),
        "load_config": lambda: p.load_config(nul),
        "config_manager.save_to_file": lambda: config_manager.save_to_file(rec, nul.encode()),
        "config_manager.load_from_file": lambda: config_manager.load_from_file(nul),
        "colour report folder": lambda: tintkit.process_video_with_huescan(b"x", {}, str(tmp_path / "out\x00")),
    }
    for name, call in calls.items():
        with pytest.raises(ValueError, match="^embedded null byte$"):
            call()
    for r in (p.process([], nul), p.process_from_file([], nul)):
        assert r.error_type == "ValueError" and r.error_message.endswith("embedded null byte"), r.error_message
    assert good.read_bytes() == before and os.listdir(tmp_path) == ["c.json"]


LINK_CASES = {
    "dangling link": [("link.json", "target.json")],
    "dangling relative link into a folder": [("link.json", "sub/target.json")],
    "dangling link into no folder": [("link.json", "missing/target.json")],
    "chain of links": [("link.json", "b"), ("b", "target.json")],
    "link loop": [("link.json", "b"), ("b", "link.json")],
    "link into a folder that is a link": [("folder", "sub"), ("link.json", "folder/target.json")],
    "link to a folder": [("link.json", "sub")],
    "link to a folder's own name": [("link.json", "sub/")],
    "link with empty and dot parts": [("link.json", "./sub//./target.json")],
    "link through a folder link and out of it again": [("up", "sub"), ("link.json", "up/../sub/target.json")],
    "chain of folder links": [("a", "b"), ("b", "sub/"), ("link.json", "a/target.json")],
    "dangling folder link": [("gone", "missing"), ("link.json", "gone/target.json")],
    "folder link loop": [("loop", "loop/x"), ("link.json", "loop/target.json")],
    "link through a device as a folder": [("link.json", "/dev/null/target.json")],
    "dangling link to a folder's name": [("link.json", "target.json/")],
    "dangling link to a folder's name in a folder": [("link.json", "sub/target.json/")],
    "dangling link to a folder's name in no folder": [("link.json", "missing/target.json/")],
}


def tree(folder):
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder)
            out[rel] = ("link", os.readlink(full)) if os.path.islink(full) else \
                ("dir",) if os.path.isdir(full) else ("file", open(full).read())
    return out


@pytest.mark.parametrize("given", ["absolute", "relative"])
@pytest.mark.parametrize("links", LINK_CASES.values(), ids=LINK_CASES.keys())
def test_saving_through_a_link_does_what_the_hosts_open_does(tmp_path, monkeypatch, links, given):
    p = pp_module().PostProcessor()
    rec = p.create_config("basic_counting_tracking")
    text = json.dumps(rec.to_dict(), indent=2)
    outcomes = []
    for side in ("host", "library"):
        folder = tmp_path / side
        (folder / "sub").mkdir(parents=True)
        for name, to in links:
            os.symlink(to, folder / name)
        path = str(folder / "link.json")
        if given == "relative":
            monkeypatch.chdir(folder)
            path = "./sub/../link.json"
        try:
            if side == "host":
                with open(path, "w") as fh:
                    fh.write(text)
            else:
                p.save_config(rec, path)
            raised = None
        except OSError as e:
            raised = (type(e).__name__, str(e).replace(side, "SIDE"), e.errno, e.filename.replace(side, "SIDE"))
        outcomes.append((raised, tree(folder)))
    assert outcomes[0] == outcomes[1]


# Paths a save is given, in a folder holding the file "file.json", the folder "sub" and the
# dangling link "dangling"; a number is a path of that many bytes ending in "long.json".
PATH_FORMS = {
    "a new name as a folder": "new.json/",
    "a file's name as a folder": "file.json/",
    "a folder's name as a folder": "sub/",
    "a folder's name, slashes doubled": "sub//",
    "a dangling link's name as a folder": "dangling/",
    "a name as a folder in no folder": "missing/new.json/",
    "a name in a file": "file.json/new.json",
    "a folder's own name as a folder": "sub/./",
    "a file's own name as a folder": "file.json/./",
    "a path of 4,095 bytes": 4095,
    "a path of 4,096 bytes": 4096,
    "a path of 5,000 bytes": 5000,
}


@pytest.mark.parametrize("save", ["save_config as JSON", "detailed results"])
@pytest.mark.parametrize("form", PATH_FORMS.values(), ids=PATH_FORMS.keys())
def test_a_path_is_saved_or_refused_as_the_hosts_open_does_it(tmp_path, form, save):
    outcomes = []
    for side in ("host", "ours"):  # names of one length: the long paths are alike
        folder = tmp_path / side
        (folder / "sub").mkdir(parents=True)
        (folder / "file.json").write_text("old")
        os.symlink("missing", folder / "dangling")
        path = f"{folder}/{form}"
        if isinstance(form, int):
            fill = form - len(f"{folder}/long.json")
            path = f"{folder}/" + "./" * (fill // 2) + "/" * (fill % 2) + "long.json"
            assert len(path) == form
        try:
            if side == "host":
                with open(path, "w") as fh:
                    fh.write("{}")
            else:
                raised = attempt_save(save, path, None)
                if raised:
                    raise raised
            raised = None
        except OSError as e:
            raised = (type(e).__name__, e.errno, str(e).replace(side, "SIDE"), e.filename.replace(side, "SIDE"))
        outcomes.append((raised, {k: v[0] for k, v in tree(folder).items()}))
    assert outcomes[0] == outcomes[1]


# Names up to the folder's limit of 255 bytes.
LONG_NAMES = {f"{n} bytes": "n" * (n - 5) + ".json" for n in (242, 250, 255)}
LONG_NAMES["255 bytes of two-byte characters"] = "\u00e9" * 125 + ".json"


@pytest.mark.parametrize("save", ["save_config as JSON", "save_config as YAML", "detailed results"])
@pytest.mark.parametrize("name", LONG_NAMES.values(), ids=LONG_NAMES.keys())
def test_a_name_up_to_the_folders_limit_is_saved(tmp_path, name, save):
    path = tmp_path / name
    open(path, "w").close()  # the host's open() takes it
    os.unlink(path)
    for _ in range(2):  # a new file, then over the old one
        assert attempt_save(save, path, None) is None
        assert written_by(save, path.read_bytes())
    assert os.listdir(tmp_path) == [name]
    too_long = tmp_path / ("x" * (256 - len(os.fsencode(name))) + name)
    with pytest.raises(OSError) as host:
        open(too_long, "w")
    raised = attempt_save(save, too_long, None)
    assert (type(raised), raised.errno, str(raised)) == (type(host.value), errno.ENAMETOOLONG, str(host.value))
    assert os.listdir(tmp_path) == [name]


def test_temporary_names_another_user_plants_block_no_save(tmp_path):
    """The names a save's temporary file took before are planted for the saving process, each held
    by its planter as a writer holds its file (of another user's where root saves)."""
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    path = shared / "report.json"
    out = run_child(f"""
        import fcntl
        held = []
        for n in range(300):
            fd = os.open(os.path.join({str(shared)!r}, f".report.json.{{os.getpid()}}.{{n}}.tmp"),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            if os.geteuid() == 0:
                os.fchown(fd, 65534, 65534)
            fcntl.flock(fd, fcntl.LOCK_EX)
            held.append(fd)
        p = pp.PostProcessor()
        try:
            for cats in (None, ["car"]):
                p.save_config(p.create_config("basic_counting_tracking", target_categories=cats), {str(path)!r})
            report(raised=None, pid=os.getpid(), names=sorted(os.listdir({str(shared)!r})))
        except Exception as e:
            report(raised=[type(e).__name__, str(e)])
    """)
    assert out["raised"] is None
    planted = [f".report.json.{out['pid']}.{n}.tmp" for n in range(300)]
    assert out["names"] == sorted(planted + ["report.json"])
    assert pp_module().PostProcessor().load_config(path).target_categories == ["car"]


def planted_path(tmp_path, planted, owner):
    """The path a save is given: the planted name, or the saver's own link to it elsewhere."""
    if not owner.endswith("via saver"):
        return planted
    path = tmp_path / "mine" / planted.name
    path.parent.mkdir()
    os.symlink(planted, path)
    return path


def save_config_as(fmt):
    def save(path, video):
        p = pp_module().PostProcessor()
        p.save_config(p.create_config("basic_counting_tracking"), str(path), fmt)
    return save


def detailed_results(path, video):
    from orvane_analytics.post_processing.utils import tintkit
    tintkit.VideoColorClassifier()._save_detailed_results(str(path))


# The library's writers: (the name each writes, the call that writes it at a path).
SAVES = {
    "save_config as JSON": ("c.json", save_config_as("json")),
    "save_config as YAML": ("c.yaml", save_config_as("yaml")),
    "detailed colour report": ("detailed_color_results.json",
                               lambda path, video: colour_reports(path.parent, video)),
    "colour summary report": ("color_summary_report.json",
                              lambda path, video: colour_reports(path.parent, video, "usecases.color.huechart")),
    "detailed results": ("results.json", detailed_results),
}


def attempt_save(save, path, video):
    """The save `save` of SAVES to `path`: the OSError it raised, or None."""
    try:
        SAVES[save][1](path, video)
    except OSError as e:
        return e
    return None


def written_by(save, data):
    """Whether `data` is what the save `save` writes."""
    if save.endswith("YAML"):
        import yaml
        return yaml.safe_load(data)["usecase"] == "basic_counting_tracking"
    return isinstance(json.loads(data), dict)


def refusal(path, kind, planted):
    """The PermissionError text of a save to `path` refused for another user's `kind` at `planted`."""
    at = "" if str(planted) == str(path) else f" {str(planted)!r}"
    return f"[Errno 13] Permission denied (another user's {kind}{at} in a sticky world-writable folder): {str(path)!r}"


def assert_refused(raised, save, path, kind, planted):
    if save == "colour summary report" and os.path.islink(path.parent):
        path = path.parent / SAVES["detailed colour report"][0]  # the call's first report, refused first
    assert type(raised) is PermissionError, raised
    assert str(raised) == refusal(path, kind, planted)
    assert (raised.errno, raised.filename) == (errno.EACCES, str(path))


# Where a planted link stands: at the name a save writes, or as a folder of its path ("sub" in
# the shared folder, pointing at the folder that holds the name).
LINK_PARTS = ["at the name", "as a folder"]


# A link planted in a folder: (folder's mode, folder's owner, link's owner, whether a save follows
# it). A link in a sticky world-writable folder such as /tmp is followed only when the saver or
# the folder's owner owns it, as the kernel's protected-links rule has it, whatever its setting.
PLANTED_LINKS = {
    "another user's link in a shared folder": (0o1777, "saver", "other", False),
    "the saver's own link there": (0o1777, "saver", "saver", True),
    "the folder owner's link": (0o1777, "other", "other", True),
    "another user's link in a folder without the sticky bit": (0o777, "saver", "other", True),
    "another user's link in a sticky folder only its owner writes": (0o1755, "saver", "other", True),
    "the saver's link to another user's link in a shared folder": (0o1777, "saver", "other via saver", False),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="files of another user are made by root")
@pytest.mark.parametrize("save", SAVES)
@pytest.mark.parametrize("part", LINK_PARTS)
@pytest.mark.parametrize("mode, folder_owner, link_owner, followed", PLANTED_LINKS.values(), ids=PLANTED_LINKS.keys())
def test_a_planted_link_is_followed_as_the_protected_links_rule_allows(tmp_path, mode, folder_owner, link_owner,
                                                                       followed, part, save):
    """The saver's private file is replaced only through a link the rule lets it follow."""
    from colour_clips import make_clip
    uid = {"saver": os.geteuid(), "other": 65534}
    video = make_clip(tmp_path / "clip.avi", frames=1)
    name = SAVES[save][0]
    private = tmp_path / "private"
    private.mkdir(mode=0o700)
    secret = private / name
    secret.write_text("keep")
    os.chmod(secret, 0o600)
    shared = tmp_path / "shared"
    shared.mkdir()
    link, to = (shared / name, secret) if part == "at the name" else (shared / "sub", private)
    os.symlink(to, link)
    os.lchown(link, uid[link_owner.split()[0]], -1)
    os.chown(shared, uid[folder_owner], -1)
    os.chmod(shared, mode)
    path = planted_path(tmp_path, shared / "sub" / name if part == "as a folder" else link, link_owner)
    raised = attempt_save(save, path, video)
    assert os.readlink(link) == str(to)
    if followed:
        assert raised is None, raised
        assert written_by(save, secret.read_bytes())
    else:
        assert_refused(raised, save, path, "link", link)
        assert secret.read_text() == "keep"
        st = os.stat(secret)
        assert (st.st_uid, st.st_mode & 0o777) == (os.geteuid(), 0o600)
        assert [n for f in (shared, private) for n in os.listdir(f) if n.endswith(".tmp")] == []


# A FIFO or a device planted in a folder: (folder's mode, folder's owner, its owner, whether a save
# writes to it). In a sticky world-writable folder a save writes one only when the saver or the
# folder's owner owns it, whatever the kernel's protected-FIFOs setting: the saver opens it
# without creating it, which that rule does not look at. "As a folder": the owner keeps it in a
# folder of its own, and the link "sub" in the shared folder, of the same owner, points there.
PLANTED_PIPES = {
    "another user's one in a shared folder": (0o1777, "saver", "other", False),
    "the saver's own one there": (0o1777, "saver", "saver", True),
    "the folder owner's one": (0o1777, "other", "other", True),
    "another user's one in a folder without the sticky bit": (0o777, "saver", "other", True),
    "another user's one in a sticky folder only its owner writes": (0o1755, "saver", "other", True),
    "the saver's link to another user's one in a shared folder": (0o1777, "saver", "other via saver", False),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="files of another user are made by root")
@pytest.mark.parametrize("save", SAVES)
@pytest.mark.parametrize("part", LINK_PARTS)
@pytest.mark.parametrize("kind", ["FIFO", "device"])
@pytest.mark.parametrize("mode, folder_owner, owner, written", PLANTED_PIPES.values(), ids=PLANTED_PIPES.keys())
def test_a_planted_fifo_or_device_is_written_only_when_its_owner_may_be_trusted(tmp_path, mode, folder_owner, owner,
                                                                               written, kind, part, save):
    import stat
    from colour_clips import make_clip
    uid = {"saver": os.geteuid(), "other": 65534}
    owner_uid = uid[owner.split()[0]]
    video = make_clip(tmp_path / "clip.avi", frames=1)
    shared = tmp_path / "shared"
    shared.mkdir()
    name = SAVES[save][0]
    holder = shared
    if part == "as a folder":
        holder = tmp_path / "theirs"
        holder.mkdir(mode=0o755)
        os.chown(holder, owner_uid, -1)
        os.symlink(holder, shared / "sub")
        os.lchown(shared / "sub", owner_uid, -1)
    planted = holder / name
    if kind == "FIFO":
        os.mkfifo(planted)
        reader = os.open(planted, os.O_RDONLY | os.O_NONBLOCK)  # its owner, waiting for what comes
    else:
        os.mknod(planted, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # a null device of its own
    os.chown(planted, owner_uid, -1)
    os.chown(shared, uid[folder_owner], -1)
    os.chmod(shared, mode)
    path = planted_path(tmp_path, planted if part == "at the name" else shared / "sub" / name, owner)
    try:
        raised = attempt_save(save, path, video)
    finally:
        got = os.read(reader, 1 << 20) if kind == "FIFO" else None
        if kind == "FIFO":
            os.close(reader)
    st = os.lstat(planted)
    assert (stat.S_ISFIFO(st.st_mode) if kind == "FIFO" else stat.S_ISCHR(st.st_mode)) and st.st_uid == owner_uid
    if written:
        assert raised is None, raised
        assert got is None or written_by(save, got)
    else:
        if part == "at the name":
            assert_refused(raised, save, path, kind, planted)
        else:
            assert_refused(raised, save, path, "link", shared / "sub")
        assert got in (None, b"")
        # Nothing else came, but the detailed report that a summary report's call writes first.
        others = {"detailed_color_results.json"} if save == "colour summary report" else set()
        assert set(os.listdir(shared)) - others == {name if part == "at the name" else "sub"}
        assert os.listdir(holder) == [name] or part == "at the name"


# A regular file at the name in a shared folder: (its owner, its mode, the new file's mode under
# umask 077). The new file is the saver's: it keeps the old mode only when the old file was the
# saver's too, and never the set-id bits.
OLD_FILES = {
    "another user's file all may write": ("other", 0o666, 0o600),
    "another user's file all may read": ("other", 0o644, 0o600),
    "another user's set-id file": ("other", 0o6777, 0o600),
    "the saver's file all may read": ("saver", 0o644, 0o644),
    "the saver's set-id file": ("saver", 0o6755, 0o755),
}


def save_over_old_file(tmp_path, save, folder, old_file, umask):
    """Saves over an old file in a folder of its own: the folder's (owner, group, mode) and the old
    file's (owner, group, mode), -1 keeping an owner or group; the save runs under `umask`."""
    from colour_clips import make_clip
    video = make_clip(tmp_path / "clip.avi", frames=1)
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chown(shared, folder[0], folder[1])
    os.chmod(shared, folder[2])
    old = shared / SAVES[save][0]
    old.write_text("old")
    os.chown(old, old_file[0], old_file[1])
    os.chmod(old, old_file[2])  # after chown, which drops set-id bits
    before = os.umask(umask)
    try:
        raised = attempt_save(save, old, video)
    finally:
        os.umask(before)
    assert raised is None, raised
    return old


@pytest.mark.skipif(os.geteuid() != 0, reason="files of another user are made by root")
@pytest.mark.parametrize("save", SAVES)
@pytest.mark.parametrize("owner, mode, new_mode", OLD_FILES.values(), ids=OLD_FILES.keys())
def test_a_save_over_a_file_in_a_shared_folder_makes_a_file_of_the_savers(tmp_path, owner, mode, new_mode, save):
    old = save_over_old_file(tmp_path, save, (-1, -1, 0o1777),
                             ({"saver": os.geteuid(), "other": 65534}[owner], -1, mode), 0o077)
    st = os.lstat(old)
    assert (st.st_uid, oct(st.st_mode & 0o7777)) == (os.geteuid(), oct(new_mode))
    assert written_by(save, old.read_bytes())


# An old file's group (folder's owner, group and mode; old file's owner, group and mode). Root may
# give any group, so these need not exist. The new file keeps the old file's group, as open() does.
OLD_GROUPS = {
    "root's file in a setgid shared folder": ((0, 100, 0o2775), (0, 0, 0o640)),
    "root's file of a group in root's folder": ((0, 0, 0o755), (0, 50, 0o640)),
    "another user's file of a group in a setgid folder": ((0, 100, 0o2777), (65534, 50, 0o640)),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="files of other groups are made by root")
@pytest.mark.parametrize("save", SAVES)
@pytest.mark.parametrize("folder, old_file", OLD_GROUPS.values(), ids=OLD_GROUPS.keys())
def test_a_save_keeps_the_old_files_group(tmp_path, folder, old_file, save):
    old = save_over_old_file(tmp_path, save, folder, old_file, 0o027)
    st = os.lstat(old)
    assert (st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)) == (0, old_file[1], "0o640")
    assert written_by(save, old.read_bytes())


# Another user's side of a race with saves: until it is killed (at most 60 s), the name in the
# shared folder is taken away, made again as a link to the first target, then swapped in one step
# for a link to each further target in turn.
SWAPPER = """
import os, sys, time
name, first, *more = sys.argv[1:]
spare = name + ".swap"
end = time.monotonic() + 60
while time.monotonic() < end:
    for old in (name, spare):
        try:
            os.unlink(old)
        except OSError:
            pass
    try:
        os.symlink(first, name)
        for to in more:
            os.symlink(to, spare)
            os.rename(spare, name)
    except OSError:
        pass
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="another user's links are made by a child of root's")
@pytest.mark.parametrize("device", ["/dev/null", "FIFO", "folder"])
def test_a_link_swapped_while_saves_run_never_redirects_one(device):
    """Another user swaps a name in a shared folder between a link to a device (or a pipe) and a
    link to the saver's private file while the saver saves to that name: each save refuses the
    link or makes a new file, and the private file is never written. "folder": the name is a
    folder of the path saved to, swapped between links to a folder and to the private folder."""
    import collections
    import shutil
    import stat
    import tempfile
    top = tempfile.mkdtemp(prefix="orvane-race-")  # where the other user can reach
    try:
        os.chmod(top, 0o755)
        private = os.path.join(top, "private")
        os.mkdir(private, 0o700)
        secret = os.path.join(private, "secret")
        with open(secret, "w") as fh:
            fh.write("keep")
        os.chmod(secret, 0o600)
        target, reader = device, None
        if device == "FIFO":  # the saver's own pipe, always read
            target = os.path.join(private, "pipe")
            os.mkfifo(target)
            reader = os.open(target, os.O_RDWR | os.O_NONBLOCK)
        shared = os.path.join(top, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        link = name = os.path.join(shared, "report.json")
        to_secret = secret
        if device == "folder":
            target, to_secret = top, private
            link = os.path.join(shared, "sub")
            name = os.path.join(link, "secret")
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, link, target, to_secret], cwd=top,
                                   user=65534, group=65534, extra_groups=[])
        p = pp_module().PostProcessor()
        rec = p.create_config("basic_counting_tracking")
        outcomes = collections.Counter()
        try:
            while not os.path.lexists(link):
                assert swapper.poll() is None
            for _ in range(30000):
                try:
                    p.save_config(rec, name)
                    outcomes["saved"] += 1
                except OSError as e:
                    outcomes[f"{type(e).__name__}: {e}"] += 1
                try:  # the saver's own file, which the other user cannot take away, ends the race
                    if stat.S_ISREG(os.lstat(link).st_mode):
                        os.unlink(link)
                except FileNotFoundError:
                    pass
                if reader is not None:
                    try:
                        os.read(reader, 1 << 20)
                    except BlockingIOError:
                        pass
        finally:
            swapper.kill()
            swapper.wait()
            if reader is not None:
                os.close(reader)
        with open(secret) as fh:
            assert fh.read() == "keep", outcomes
        st = os.stat(secret)
        assert (st.st_uid, st.st_mode & 0o7777) == (0, 0o600)
        refused = "PermissionError: " + refusal(name, "link", link)
        missing = f"FileNotFoundError: [Errno 2] No such file or directory: {name!r}"
        assert set(outcomes) <= ({refused, missing} if device == "folder" else {"saved", refused}), outcomes
        assert [n for f in (shared, top, private) for n in os.listdir(f) if n.endswith(".tmp")] == []
        assert sorted(os.listdir(top)) == ["private", "shared"]
    finally:
        shutil.rmtree(top)


def test_a_folder_or_a_file_name_that_is_not_utf8_is_read_as_the_host_reads_it(tmp_path):
    p = pp_module().PostProcessor()
    folder = tmp_path / "folder.json"
    folder.mkdir()
    with pytest.raises(IsADirectoryError) as host:
        open(folder)
    with pytest.raises(IsADirectoryError) as ours:
        p.load_config(folder)
    assert str(ours.value) == str(host.value)
    r = p.process([], str(folder))
    assert (r.error_type, r.error_message) == ("IsADirectoryError", str(host.value))
    # A name whose bytes are not UTF-8: as bytes, or as the host's str with surrogate escapes.
    raw = os.fsencode(str(tmp_path)) + b"/\xff.json"
    escaped = os.fsdecode(raw)
    p.save_config(p.create_config("basic_counting_tracking", target_categories=["car"]), raw)
    assert p.load_config(escaped).target_categories == ["car"]
    assert p.load_config(raw).target_categories == ["car"]
    for path in (raw, escaped):
        assert p.process([], escaped).is_success() and p.process_from_file([], path).is_success()
    p.save_config(p.create_config("basic_counting_tracking"), escaped)
    assert p.load_config(raw).target_categories is None
    with open(raw.replace(b"\xff", b"\xfe"), "w") as fh:  # no mapping: the message names the file
        fh.write("[]")
    with pytest.raises(ValueError, match=r"^Configuration file must hold a mapping: .*/\\udcfe\.json$"):
        p.load_config(escaped.replace("\udcff", "\udcfe"))
    missing = escaped.replace(".json", "-missing.json")
    with pytest.raises(FileNotFoundError) as host:
        open(missing)
    r = p.process([], missing)
    assert (r.error_type, r.error_message) == ("FileNotFoundError", str(host.value))


def test_colour_reports_take_a_name_that_is_not_utf8_as_the_host_takes_it(tmp_path):
    """A str path with surrogate escapes names the file of those bytes, as open() has it; the
    paths handed back are the host's str of them."""
    from colour_clips import LEFT, make_clip
    from orvane_analytics.post_processing.usecases.color import huechart
    from orvane_analytics.post_processing.utils import tintkit
    raw = os.fsencode(str(tmp_path)) + b"/\xff"
    clip = raw + b"clip.avi"
    with open(clip, "wb") as fh:
        fh.write(make_clip(tmp_path / "clip.avi", frames=2))
    preds = {"0": [{"bbox": LEFT, "category": "car"}]}
    reports = ["color_summary_report.json", "detailed_color_results.json"]
    for module, rate in ((tintkit, 10.0), (huechart, 10.0)):
        name = module.__name__.rsplit(".", 1)[1].encode()
        c = module.VideoColorClassifier()
        c._process_video_frames(os.fsdecode(clip), preds, rate)
        c._save_detailed_results(os.fsdecode(raw + name + b".json"))
        c._generate_summary_report(os.fsdecode(raw + name + b"-summary.json"), rate)
        folder = raw + name + b"-reports"
        got = c.process_video_with_predictions(open(clip, "rb").read(), preds, os.fsdecode(folder), rate)
        assert got == tuple(os.fsdecode(folder + b"/" + r.encode()) for r in reports[::-1])
        folder = raw + name + b"-huescan"
        got = module.process_video_with_huescan(open(clip, "rb").read(), preds, os.fsdecode(folder), fps=rate)
        assert sorted(os.listdir(folder)) == [r.encode() for r in reports]
        for report_file in (raw + name + b".json", raw + name + b"-summary.json", *got):
            with open(report_file) as fh:
                assert isinstance(json.load(fh), dict)
    with pytest.raises(TypeError, match=r"^Argument 'output_path' has incorrect type \(expected str, got bytes\)$"):
        tintkit.VideoColorClassifier()._save_detailed_results(raw + b".json")


@pytest.mark.parametrize("source", ["/dev/zero", "a file past the limit"])
def test_configuration_past_the_size_limit_is_refused_unread(tmp_path, source):
    path = source
    if source != "/dev/zero":
        path = str(tmp_path / "big.json")
        with open(path, "w") as fh:
            fh.write('{"usecase": "basic_counting_tracking", "pad": "')
            fh.truncate(16 * 1024 * 1024 + 1)  # sparse: no time spent writing it
    out = run_child(f"""
        p = pp.PostProcessor()
        try:
            p.load_config({path!r})
            raised = None
        except Exception as e:
            raised = [type(e).__name__, str(e)]
        r = p.process_from_file([], {path!r})
        report(raised=raised, kind=r.error_type, message=r.error_message)
    """, timeout=60)
    message = f"Configuration file is larger than the limit of 16777216 bytes: {path!r}"
    assert out["raised"] == ["ValueError", message]
    assert out["kind"] == "ValueError" and out["message"].endswith(message)


# ---------------------------------------------------------------- image sizes


def png_declaring(width, height):
    """A small PNG whose header declares width x height pixels; only a few rows follow."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = zlib.compress(b"\0" * (1 + 3 * width) * 16)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", rows) + chunk(b"IEND", b""))


MEDIA_USE_CASES = ["huescan", "video_color_classification", "stackglow", "license_plate_monitor"]


# ---------------------------------------------------------------- video frame sizes


def video_declaring(tmp_path, kind):
    """A one-frame 64 x 48 clip written by OpenCV, with the sizes `kind` names made to declare
    16000 x 16000 frames (or no size at all)."""
    import struct
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    fourcc, ext = ("mp4v", ".mp4") if kind == "MP4 track" else ("mp4v", ".avi") if kind == "AVI without sizes" \
        else ("MJPG", ".avi")
    path = tmp_path / ("clip" + ext)
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*fourcc), 10, (64, 48))
    assert writer.isOpened()
    writer.write(np.zeros((48, 64, 3), np.uint8))
    writer.release()
    data = bytearray(path.read_bytes())

    def put(tag, offset, fmt, *values):
        at = data.index(tag) + offset
        data[at:at + struct.calcsize(fmt)] = struct.pack(fmt, *values)

    big = 16000
    if kind in ("AVI headers and frames", "AVI without sizes"):
        side = big if kind == "AVI headers and frames" else 0
        put(b"avih", 8 + 32, "<II", side, side)
        put(b"strf", 8 + 4, "<ii", side, side)
    if kind in ("AVI headers and frames", "AVI frames only"):
        put(b"\xff\xc0", 5, ">HH", big, big)  # the JPEG frame's own header
    if kind == "MP4 track":
        put(b"tkhd", 4 + 76, ">II", big << 16, big << 16)
        put(b"mp4v", 28, ">HH", big, big)  # the video sample entry
    return bytes(data)


def small_jpeg():
    cv2 = pytest.importorskip("cv2")
    np = pytest.importorskip("numpy")
    return cv2.imencode(".jpg", np.zeros((32, 32, 3), np.uint8))[1].tobytes()


# case: (the input, ORVANE_MAX_IMAGE_PIXELS, what the message names); videos also go to the colour
# reports.
MEDIA_BOMBS = {
    "image declaring 30000 x 30000": (lambda tmp_path: png_declaring(30000, 30000), None, "Image too large: 30000 x 30000"),
    "image past a lowered limit": (lambda tmp_path: small_jpeg(), "1000", "Image too large: 32 x 32"),
    **{f"video, {kind}": (functools.partial(video_declaring, kind=kind), limit, f"Video frame too large: {size}")
       for kind, (limit, size) in {
           "AVI headers and frames": (None, "16000 x 16000"),
           "AVI frames only": (None, "16000 x 16000"),
           "MP4 track": (None, "16000 x 16000"),
           "AVI without sizes": ("1000", "64 x 48"),  # the size the capture reports
       }.items()},
}


@pytest.mark.parametrize("case", MEDIA_BOMBS)
def test_media_use_cases_refuse_media_declaring_more_pixels_than_the_limit(tmp_path, case):
    make, limit, size = MEDIA_BOMBS[case]
    media, video = make(tmp_path), case.startswith("video")
    out = run_child(f"""
        from orvane_analytics.post_processing import _native
        from orvane_analytics.post_processing.utils import tintkit
        rows = {{key: cat for cat, key, _ in _native.frontend.REGISTRY_ROWS}}
        dets = [{{"category": "car", "confidence": 0.9, "bbox": {{"xmin": 1, "ymin": 1, "xmax": 9, "ymax": 9}}}}]
        out = {{}}
        for key in {MEDIA_USE_CASES!r}:
            r = pp.PostProcessor().process(dets, {{"usecase": key, "category": rows[key]}}, input_bytes={media!r})
            out[key] = [r.error_type, r.error_message]
        if {video!r}:
            try:
                tintkit.VideoColorClassifier().process_video_with_predictions({media!r}, {{"0": dets}}, {str(tmp_path / "out")!r})
                out["colour reports"] = None
            except Exception as e:
                out["colour reports"] = [type(e).__name__, str(e)]
        report(**out)
    """, env={} if limit is None else {"ORVANE_MAX_IMAGE_PIXELS": limit})
    message = f"{size} pixels, more than the limit of {limit or 100000000} pixels (ORVANE_MAX_IMAGE_PIXELS)"
    assert out == {key: ["ValueError", message] for key in MEDIA_USE_CASES + (["colour reports"] if video else [])}
