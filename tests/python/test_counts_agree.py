"""Counts that agree, over every registered use case through the front end.

One synthetic stream per use case: objects arriving over six frames, one walking from the left zone
into the right one, one whose caller id switches midway, and a second object joining next to the
walker (overlap 1/3) while the walker is still seen. The use cases that track by themselves also
get the stream without track ids.
The same stream with each frame's detections in another order gives the same counts; the counts a
result states in its payload, its texts and the use case's getters agree; no zone total exceeds the
unique count; totals never go down.
Every use case that takes frame-keyed batches gives for a batch, its keys in any order, what it
gives for the same frames one by one; every use case that tracks by itself gives for a stream of
the library tracker's own output (no id while a track is unconfirmed) what it gives without ids,
also when that output names the people one at a time, misses someone on the frame the ids start,
starts its ids as two people cross or while a newcomer is still unconfirmed, with the identity
merge on and off.
The media use cases give for a video sent as clips, wherever the video starts on the stream's
clock, what they give for its frames one by one; every form of a frame key gives one answer.
"""
import os
import random
import re
import tempfile

import cv2
import numpy as np
import pytest

from orvane_analytics.post_processing import PostProcessor
from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
from registry_cases import MEDIA, ZONE_CASES, use_cases

SELF_TRACKING = ZONE_CASES | {"queuedesk", "advanced_queuedesk"}
ZONES = {"left": [[0, 0], [150, 0], [150, 240], [0, 240]],
         "right": [[150, 0], [320, 0], [320, 240], [150, 240]]}
FRAMES = 6
COLOURS = {1: (0, 0, 220), 2: (220, 0, 0), 3: (0, 200, 0), 5: (0, 220, 220)}

# Use cases whose counts do not agree yet, with what fails.
KNOWN = {
}


def box(track_id, frame):
    if track_id == 1:  # walks from the left zone into the right one
        return 20 + 30 * frame, 20, 80 + 30 * frame, 100
    if track_id == 2:
        return 200, 130 + 2 * frame, 260, 210 + 2 * frame
    if track_id == 3:
        return 40, 150, 100, 220
    x0 = 50 + 30 * frame  # joins next to track 1, overlap 1/3
    return x0, 20, x0 + 60, 100


def present(frame):
    return [1, 2] + ([3] if frame >= 2 else []) + ([5] if frame >= 4 else [])


def frame_detections(label, frame, ids=True):
    out = []
    for tid in present(frame):
        x0, y0, x1, y1 = (int(v) for v in box(tid, frame))
        det = {"category": label, "confidence": 0.95,
               "bounding_box": {"xmin": x0, "ymin": y0, "xmax": x1, "ymax": y1}}
        if ids:
            det["track_id"] = 6 if tid == 2 and frame >= 3 else tid  # the caller's id of 2 switches
        out.append(det)
    return out


def frame_pixels(frame):
    image = np.full((240, 320, 3), 235, np.uint8)
    for tid in present(frame):
        x0, y0, x1, y1 = (int(v) for v in box(tid, frame))
        image[y0:y1, x0:x1] = COLOURS[tid]
    return image


def frame_image(frame):
    return cv2.imencode(".png", frame_pixels(frame))[1].tobytes()


def cases():
    """Every registered use case: its key, configuration and the label of its detections."""
    return use_cases(ZONES, tracking=True)


def table():
    rows = []
    for key, config, label in cases():
        for ids in (True, False) if key in SELF_TRACKING else (True,):
            name = key if ids else key + "-no_ids"
            marks = [pytest.mark.xfail(reason=KNOWN[name], strict=True)] if name in KNOWN else []
            rows.append(pytest.param(key, config, label, ids, id=name, marks=marks))
    return rows


def frame_free(path, key):
    """A payload path with the frame key of a frame entry left out."""
    return "frame" if path and path[-1] == "agg_summary" else key


def count_lists(value, path=()):
    """Every [{"category", "count"}] list of a payload, by its path."""
    if isinstance(value, dict):
        for k, v in value.items():
            yield from count_lists(v, path + (frame_free(path, k),))
    elif isinstance(value, list):
        if value and all(isinstance(x, dict) and "count" in x and "category" in x for x in value):
            yield path, {x["category"]: x["count"] for x in value}
        else:
            for i, v in enumerate(value):
                yield from count_lists(v, path + (i,))


def is_count(name):
    return any(word in name for word in ("count", "total", "unique")) and "time" not in name


def is_duration(name):
    return any(word in name for word in ("journeys", "wait", "duration"))


def numbers(value, path=(), named=is_count):
    """Every number of a payload whose name `named` takes (count-like ones), by its path."""
    if isinstance(value, dict):
        for k, v in value.items():
            yield from numbers(v, path + (frame_free(path, k),), named)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from numbers(v, path + (i,), named)
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        if named(str(path[-1]).lower() if path else ""):
            yield path, value


def texts(value):
    if isinstance(value, dict):
        for v in value.values():
            yield from texts(v)
    elif isinstance(value, list):
        for v in value:
            yield from texts(v)
    elif isinstance(value, str) and "TOTAL SINCE" in value:
        yield value


def total_section(text):
    """The "label: n" lines after TOTAL SINCE, with the label as written."""
    part = text.split("TOTAL SINCE", 1)[1].split("\nAlerts", 1)[0]
    return {m[0].strip(" -\t"): int(m[1]) for m in re.findall(r"\n\t+(?:- )?([^:\n]+): (\d+)", part)}


def getters(uc):
    out = {}
    for name in ("get_total_count", "get_global_unique_person_count", "get_total_counts",
                 "get_total_color_counts", "get_total_category_counts", "get_total_violation_counts",
                 "get_all_zone_counts"):
        if hasattr(uc, name):
            out[name] = getattr(uc, name)()
    return out


def run(key, config, label, ids, order):
    """One stream through a new front end; per frame the counts a result states and the getters."""
    pp = PostProcessor()
    steps = []
    for frame in range(FRAMES):
        info = {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 30}}
        kwargs = {"input_bytes": frame_image(frame)} if key in MEDIA else {}
        result = pp.process(order(frame_detections(label, frame, ids)), config, stream_key="counts",
                            stream_info=info, **kwargs)
        assert result.is_success(), (result.error_type, result.error_message)
        uc = pp._get_use_case_instance(pp._parse_config(config), "counts")
        steps.append({"lists": dict(count_lists(result.data)), "numbers": dict(numbers(result.data)),
                      "texts": list(texts(result.data)), "summary": result.summary, "getters": getters(uc)})
    return steps


def by_suffix(mapping, suffix):
    return [v for path, v in mapping.items() if path[-len(suffix):] == suffix]


def check_agreement(key, step):
    g, lists, nums = step["getters"], step["lists"], step["numbers"]
    totals = by_suffix(lists, ("tracking_stats", "total_counts"))
    for text in step["texts"]:
        shown = total_section(text)
        for total in totals:
            # Every category the payload totals and the text names shows the same count.
            for cat, n in total.items():
                if cat in shown:
                    assert shown[cat] == n, (cat, text, total)
    if "get_total_counts" in g:
        for total in totals:
            assert sum(total.values()) == sum(g["get_total_counts"].values()), (total, g)
    if "get_total_violation_counts" in g:
        for total in totals:
            assert sum(total.values()) == sum(g["get_total_violation_counts"].values()), (total, g)
        for text in step["texts"]:
            m = re.search(r"Total PPE Violations Detected: (\d+)", text)
            assert m and int(m[1]) == sum(g["get_total_violation_counts"].values()), text
    if "get_total_color_counts" in g:
        colours, cats = g["get_total_color_counts"], g["get_total_category_counts"]
        assert sum(colours.values()) == sum(cats.values()), g
        for total in totals:
            assert total == colours, (total, g)
        for text in step["texts"]:
            m = re.search(r"Total Detected \(by color\): (\d+)", text)
            assert m and int(m[1]) == sum(colours.values()), text
    if "get_total_count" in g:
        unique = g["get_total_count"]
        if "get_global_unique_person_count" in g:
            assert g["get_global_unique_person_count"] == unique, g
        for text in step["texts"]:
            m = re.search(r"Total unique people count: (\d+)", text)
            if m:
                assert int(m[1]) == unique, text
            m = re.search(r"People Detected: (\d+)", text)
            if m and int(m[1]):
                assert unique, ("people detected, nobody counted", text)
        for zone, counts in g["get_all_zone_counts"].items():
            assert counts["total"] <= unique, (zone, g)
        for total in totals:
            assert all(n <= unique for n in total.values()), (total, unique)
    if key == "basic_counting_tracking":
        m = re.search(r"Detected (\d+) objects.*, (\d+) unique tracks", step["summary"])
        assert m, step["summary"]
        assert int(m[1]) == nums[("total_count",)], step
        assert int(m[2]) == nums[("unique_tracks",)], step
        zones = {p[1]: n for p, n in nums.items() if p[0] == "zone_analysis" and p[-1] == "unique_tracks"}
        assert zones and all(n <= int(m[2]) for n in zones.values()), (zones, step["summary"])
    if key in ("queuedesk", "advanced_queuedesk"):
        current = by_suffix(nums, ("customer_count",))
        assert not current or current[0], ("customers in view, none counted", nums)
        seen = by_suffix(nums, ("total_customers",))
        assert all(t >= c for t in seen for c in current), ("total customers below current", seen, current)
        m = re.search(r"(\d+) customers", step["summary"] or "")
        if m:
            assert int(m[1]) in current + seen, (step["summary"], current, seen)


def totals_of(step):
    out = {p: n for p, n in step["numbers"].items() if p[-1] == "total_customers"}
    for path, total in step["lists"].items():
        if "total_counts" in path:
            out.update({(path, cat): n for cat, n in total.items()})
    for name, value in step["getters"].items():
        if isinstance(value, int):
            out[name] = value
        elif name != "get_all_zone_counts":
            out.update({(name, k): v for k, v in value.items()})
        else:
            out.update({(name, z): c["total"] for z, c in value.items()})
    return out


def counted(text):
    """The counts a text states ("label: n", "n label"), in no order."""
    return sorted(re.findall(r"[A-Za-z][\w ()-]*: \d+(?![\d ]*[A-Za-z])|\d+ [A-Za-z][\w-]*", text or ""))


def stated(step):
    """What must not depend on the order of a frame's detections."""
    return {"lists": {p: t for p, t in step["lists"].items() if "detections" not in p},
            "numbers": step["numbers"], "getters": step["getters"], "summary": counted(step["summary"]),
            "texts": [counted(text) for text in step["texts"]]}


@pytest.mark.parametrize("key,config,label,ids", table())
def test_counts_agree(key, config, label, ids):
    forward = run(key, config, label, ids, lambda dets: dets)
    backward = run(key, config, label, ids, lambda dets: dets[::-1])
    rotated = run(key, config, label, ids, lambda dets: dets[1:] + dets[:1])
    for frame, step in enumerate(forward):
        assert stated(backward[frame]) == stated(step), f"frame {frame}: reversed order differs"
        assert stated(rotated[frame]) == stated(step), f"frame {frame}: rotated order differs"
        check_agreement(key, step)
        if frame:
            before = totals_of(forward[frame - 1])
            now = totals_of(step)
            assert all(now.get(k, 0) >= n for k, n in before.items()), (frame, before, now)
    if not ids:
        assert any(n > 0 for n in totals_of(forward[-1]).values()), "nobody counted without track ids"


# Frame-keyed batches: the scene at half speed over twelve frames, so that keys in text order
# ("0", "1", "10", "11", "2", ...) are not frame order.
BATCHES = ZONE_CASES | {"queuedesk", "advanced_queuedesk", "basic_counting_tracking", "huescan",
                        "video_color_classification", "stackglow"}
BATCH_FRAMES = 12
# Use cases that give identities themselves, to detections without any.
OWN_IDS = SELF_TRACKING | {"huescan", "video_color_classification", "stackglow"}
KEY_ORDERS = {"text": sorted, "shuffled": lambda keys: random.Random(7).sample(keys, len(keys))}

# Rows that do not agree yet, with what is missing.
KNOWN_BATCHES = {
}


def scene(label, frame, ids):
    return frame_detections(label, frame / 2, ids)


def scene_pixels(frame):
    return frame_pixels(frame / 2)


def video_info(start, end):
    return {"input_settings": {"start_frame": start, "end_frame": end, "original_fps": 30}}


def clip(frames):
    """An AVI clip of the scene at these frames, each frame compressed on its own."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.avi")
        writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 30, (320, 240))
        for frame in frames:
            writer.write(scene_pixels(frame))
        writer.release()
        with open(path, "rb") as f:
            return f.read()


# What a call counts of its own detections (of every frame of a batch), not since the start.
PER_CALL = {"total_people", "total_detections"}
# The people of a call (of every frame of a batch) where a use case names them totals.
CALL_PEOPLE = {("customer_queue_analytics", "total_customers"), ("staff_management", "total_staff_present")}


def totals(data):
    """What a result states about the stream since its start: counts, journeys and their durations."""
    out = {p: n for p, n in numbers(data) if p[-1] not in PER_CALL and "current" not in str(p[-1])
           and any(word in str(p[-1]).lower() for word in ("total", "unique"))}
    out.update(numbers(data, named=is_duration))
    out.update({p: t for p, t in count_lists(data) if "total_counts" in p})
    return out


def since_start(data):
    return {p: n for p, n in totals(data).items() if p[-2:] not in CALL_PEOPLE}


def batch_rows():
    rows = []
    for key, config, label in cases():
        if key not in BATCHES:
            continue
        for ids in (True, False) if key in OWN_IDS else (True,):
            for order in KEY_ORDERS:
                name = f"{key}{'' if ids else '-no_ids'}-{order}"
                marks = [pytest.mark.xfail(reason=KNOWN_BATCHES[name], strict=True)] if name in KNOWN_BATCHES else []
                rows.append(pytest.param(key, config, label, ids, order, id=name, marks=marks))
    return rows


@pytest.mark.parametrize("key,config,label,ids,order", batch_rows())
def test_a_batch_is_its_frames_one_by_one(key, config, label, ids, order):
    frames = {f: scene(label, f, ids) for f in range(BATCH_FRAMES)}
    batch = {key: frames[int(key)] for key in KEY_ORDERS[order]([str(f) for f in frames])}
    if key == "basic_counting_tracking":
        # Each call stands alone: a batch counts as its frames in one list, each detection with its frame.
        flat = [dict(d, frame=f) for f in frames for d in frames[f]]
        config = dict(config, lines={"middle": [[150, 0], [150, 240]]})
        pp = PostProcessor()
        as_batch, as_list = pp.process(batch, config), pp.process(flat, config)
        assert as_batch.is_success(), as_batch.error_message
        counted = [{k: v for k, v in r.data.items() if k != "detections"} for r in (as_batch, as_list)]
        assert counted[0] == counted[1] and as_batch.summary == as_list.summary
        assert as_batch.data["line_crossings"]["middle"]["crossings"] == 1
        return
    one, alone = PostProcessor(), {}
    for f, detections in frames.items():
        media = {"input_bytes": clip([f])} if key in MEDIA else {}
        alone[f] = one.process(detections, config, stream_key="s", stream_info=video_info(f, f), **media)
        assert alone[f].is_success(), alone[f].error_message
    whole = PostProcessor()
    media = {"input_bytes": clip(range(BATCH_FRAMES))} if key in MEDIA else {}
    result = whole.process(batch, config, stream_key="s", stream_info=video_info(0, BATCH_FRAMES - 1), **media)
    assert result.is_success(), result.error_message
    uc_one = one._get_use_case_instance(one._parse_config(config), "s")
    uc_whole = whole._get_use_case_instance(whole._parse_config(config), "s")
    assert getters(uc_whole) == getters(uc_one)
    assert since_start(result.data) == since_start(alone[BATCH_FRAMES - 1].data)
    if key in ZONE_CASES:
        # Frame by frame: each frame of the batch reports what that frame reported on its own.
        frame_wise = result.data["agg_summary"]
        assert list(frame_wise) == [str(f) for f in frames]
        for f in frames:
            assert frame_wise[str(f)] == alone[f].data["agg_summary"][str(f)], f"frame {f}"


def tracker_rows():
    rows = []
    for key, config, label in cases():
        if key in SELF_TRACKING:
            name = key + "-tracker_output"
            marks = [pytest.mark.xfail(reason=KNOWN_BATCHES[name], strict=True)] if name in KNOWN_BATCHES else []
            rows.append(pytest.param(key, config, label, id=name, marks=marks))
    return rows


@pytest.mark.parametrize("key,config,label", tracker_rows())
def test_the_library_trackers_output_is_no_ids(key, config, label):
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))
    frames = [scene(label, f, False) for f in range(BATCH_FRAMES)]
    # The detector misses everyone for a frame in which a passer-by shows in the right zone.
    frames[4] = [{"category": label, "confidence": 0.95,
                  "bounding_box": {"xmin": 250, "ymin": 10, "xmax": 300, "ymax": 90}}]
    tracked = [tracker.update(detections) for detections in frames]
    assert [d["track_id"] for d in tracked[4]] == [None], "a new track is confirmed at its second sighting"
    for f, (given, own) in enumerate(zip(stream_steps(tracked, config), stream_steps(frames, config))):
        assert stated(given) == named_as_given(stated(own)), f"frame {f}"


def named_as_given(value):
    """The library's own identities ("auto-3") under the numbers its tracker gives a caller (3)."""
    if isinstance(value, str):
        m = re.fullmatch(r"auto-(\d+)", value)
        return int(m[1]) if m else value
    if isinstance(value, dict):
        return {named_as_given(k): named_as_given(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(named_as_given(v) for v in value)
    return value


@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases() if c[0] in BATCHES])
def test_a_batch_frame_is_a_list_or_none(key, config, label):
    media = {"input_bytes": clip([0, 1])} if key in MEDIA else {}
    people = scene(label, 0, True)
    bad = PostProcessor().process({"0": people, "1": 5}, config, **media)
    if key in ("queuedesk", "advanced_queuedesk"):
        # Customer service reads a frame that is no list as it reads any frame: a number holds no detection.
        alone = PostProcessor().process({"0": people}, config, **media)
        assert bad.is_success(), bad.error_message
        assert totals(bad.data) == totals(alone.data)
    else:
        assert bad.error_type == "TypeError", (bad.error_type, bad.error_message)
        assert bad.error_message.startswith("frame '1' of the batch is not a list of detections: got int")
    null, empty = (PostProcessor().process({"0": people, "1": frame}, config, stream_info=video_info(0, 1), **media)
                   for frame in (None, []))
    assert null.is_success(), null.error_message
    assert totals(null.data) == totals(empty.data)
    assert any(n if isinstance(n, int) else any(n.values()) for n in totals(null.data).values()), totals(null.data)


# Clips on the video's clock: the scene, then 10 s of frames without anyone (past the merge
# window and the tracker's memory), then the scene again at the same places, at 10 frames a second.
CLIP_FPS = 10
GAP = 100


def clip_rows():
    rows = []
    for key, config, label in cases():
        if key in MEDIA and key in BATCHES:
            for ids in (True, False):
                for start in (0, 1234):
                    rows.append(pytest.param(key, config, label, ids, start,
                                             id=f"{key}{'' if ids else '-no_ids'}-from_{start}"))
    return rows


def seen(frame):
    """The scene's frame shown at a video frame, or None in the gap."""
    if frame < BATCH_FRAMES:
        return frame
    if GAP <= frame < GAP + BATCH_FRAMES:
        return frame - GAP
    return None


def video_frame(label, frame, ids):
    if seen(frame) is None:  # only what the confidence filter drops: a frame without anyone
        return [dict(d, confidence=0.01) for d in scene(label, 0, ids)]
    return scene(label, seen(frame), ids)


def video_clip(frames):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.avi")
        writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), CLIP_FPS, (320, 240))
        for frame in frames:
            writer.write(scene_pixels(seen(frame)) if seen(frame) is not None else np.full((240, 320, 3), 235, np.uint8))
        writer.release()
        with open(path, "rb") as f:
            return f.read()


def at(start, first, last):
    return {"input_settings": {"start_frame": start + first, "end_frame": start + last, "original_fps": CLIP_FPS}}


@pytest.mark.parametrize("key,config,label,ids,start", clip_rows())
def test_clips_are_on_the_videos_clock(key, config, label, ids, start):
    frames = range(GAP + BATCH_FRAMES)
    one, after_first = PostProcessor(), None
    for f in frames:
        result = one.process(video_frame(label, f, ids), config, stream_key="s", stream_info=at(start, f, f),
                             input_bytes=video_clip([f]))
        assert result.is_success(), result.error_message
        if f == BATCH_FRAMES - 1:
            after_first = since_start(result.data)
    alone = since_start(result.data)
    assert alone != after_first, "the scene seen again after the gap counts again"
    # Clips of uneven lengths, keyed by each frame's index in its clip.
    bounds = [0, 5, 12, 47, 90, 103, 107, GAP + BATCH_FRAMES]
    whole = PostProcessor()
    for first, end in zip(bounds, bounds[1:]):
        batch = {str(i): video_frame(label, f, ids) for i, f in enumerate(range(first, end))}
        result = whole.process(batch, config, stream_key="s", stream_info=at(start, first, end - 1),
                               input_bytes=video_clip(range(first, end)))
        assert result.is_success(), result.error_message
    assert since_start(result.data) == alone
    uc_one = one._get_use_case_instance(one._parse_config(config), "s")
    uc_whole = whole._get_use_case_instance(whole._parse_config(config), "s")
    assert getters(uc_whole) == getters(uc_one)


# Every way of writing a frame number as a batch key names that frame.
KEY_FORMS = {"int": lambda f: f, "text": str, "zeros": lambda f: f"{f:03d}", "space": lambda f: f" {f}",
             "real": float}


def key_rows():
    return [pytest.param(key, config, label, id=key) for key, config, label in cases() if key in BATCHES]


def answer(result):
    """What a result states, whatever the keys of its batch were."""
    assert result.is_success(), (result.error_type, result.error_message)
    return {"data": result.data, "summary": result.summary}


@pytest.mark.parametrize("key,config,label", key_rows())
def test_frame_keys_read_one_way(key, config, label):
    frames = [scene(label, f, False) for f in range(BATCH_FRAMES)]
    if key == "basic_counting_tracking":
        config = dict(config, lines={"middle": [[150, 0], [150, 240]]})
        frames = [scene(label, f, True) for f in range(BATCH_FRAMES)]
    media = {"input_bytes": clip(range(BATCH_FRAMES))} if key in MEDIA else {}
    answers = {}
    for name, form in KEY_FORMS.items():
        batch = {form(f): detections for f, detections in enumerate(frames)}
        result = PostProcessor().process(batch, config, stream_key="s",
                                         stream_info=video_info(0, BATCH_FRAMES - 1), **media)
        answers[name] = answer(result)
    for name, got in answers.items():
        assert got == answers["text"], name
    counts = totals(answers["text"]["data"])
    assert any(n if isinstance(n, (int, float)) else any(n.values()) for n in counts.values()), counts
    # A key that reads as no frame number: a clip's frames are found by number.
    named = {"first": frames[0], "second": frames[1]}
    result = PostProcessor().process(named, config, stream_key="s", stream_info=video_info(0, 1), **media)
    if key in MEDIA:
        assert result.error_type == "TypeError", (result.error_type, result.error_message)
        assert result.error_message.startswith("frame key 'first' of the batch is not a frame number")
    else:
        assert result.is_success(), result.error_message
    # Two keys of one frame are no answer, also beside a key that reads as no frame number.
    batches = [{7: frames[0], "007": frames[1]}]
    if key not in MEDIA:
        batches.append({"first": frames[0], "7": frames[1], 7.0: frames[2]})
    for batch in batches:
        a, b = [k for k in batch if k != "first"]
        result = PostProcessor().process(batch, config, stream_key="s", stream_info=video_info(0, 7), **media)
        assert (result.error_type, result.error_message) == (
            "ValueError", f"frame keys {a!r} and {b!r} of the batch name one frame, 7"), key


@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases() if c[0] in MEDIA])
def test_a_clip_batch_never_succeeds_with_nothing_measured(key, config, label):
    people = scene(label, 0, False)
    short = clip(range(2))
    for batch in ({"5": people, "6": people}, {"-1": people}, {"1": people, "01": people}):
        result = PostProcessor().process(batch, config, stream_key="s", stream_info=video_info(0, 1),
                                         input_bytes=short)
        assert not result.is_success(), (batch.keys(), result.data)
        assert result.error_type in ("ValueError", "TypeError"), result.error_type
    # Frames without detections past the clip measure nothing and claim nothing.
    result = PostProcessor().process({"0": people, "7": []}, config, stream_key="s", stream_info=video_info(0, 1),
                                     input_bytes=short)
    if key != "license_plate_monitor":  # which takes a list of detections, not a batch
        assert result.is_success(), result.error_message


@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases() if c[0] in BATCHES])
def test_a_map_that_holds_no_frame_is_no_batch(key, config, label):
    one = scene(label, 0, False)[0]
    media = {"input_bytes": clip(range(1))} if key in MEDIA else {}
    # One detection passed without its list, a classification.
    for data in (one, {"category": label, "confidence": 0.9}):
        result = PostProcessor().process(data, config, stream_key="s", stream_info=video_info(0, 0), **media)
        assert (result.error_type, result.error_message.split(":")[0]) == (
            "TypeError", "Argument 'data' has incorrect type (expected a list of detections or a dict of frames, "
                         "got dict)"), (data, result.error_message)
        assert repr(data)[:40] in result.error_message
    # A map of values that are no frames: refused, naming it or its first key.
    result = PostProcessor().process({"box": one["bounding_box"], "seen": 1}, config, stream_key="s",
                                     stream_info=video_info(0, 0), **media)
    assert result.error_type == "TypeError" and "'box'" in result.error_message, result.error_message


def takeover_rows():
    return [pytest.param(key, config, label, id=key + "-tracker_output_late")
            for key, config, label in cases() if key in SELF_TRACKING]


def stream_steps(stream, config, merge_window=None):
    pp, steps = PostProcessor(), []
    if merge_window is not None:
        pp._get_use_case_instance(pp._parse_config(config), "s")._track_merge_time_window = merge_window
    for f, detections in enumerate(stream):
        result = pp.process(detections, config, stream_key="s", stream_info=video_info(f, f))
        assert result.is_success(), result.error_message
        uc = pp._get_use_case_instance(pp._parse_config(config), "s")
        steps.append({"lists": dict(count_lists(result.data)), "numbers": dict(numbers(result.data)),
                      "texts": list(texts(result.data)), "summary": result.summary, "getters": getters(uc),
                      "durations": dict(numbers(result.data, named=is_duration))})
    return steps


@pytest.mark.parametrize("key,config,label", takeover_rows())
def test_the_trackers_output_after_empty_frames_is_no_ids(key, config, label):
    # The host tracker confirms its tracks a frame late: the library tracks the first sightings,
    # then the caller's ids take its identities over.
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))
    frames = [[], [], []] + [scene(label, f, False) for f in range(BATCH_FRAMES)]
    tracked = [tracker.update(detections) for detections in frames]
    assert [d["track_id"] for d in tracked[3]] == [None, None], "no id at the first sightings"
    assert all(d["track_id"] is not None for d in tracked[4])
    given, own = stream_steps(tracked, config), stream_steps(frames, config)
    for f in range(len(frames)):
        assert named_as_given(stated(given[f])) == named_as_given(stated(own[f])), f"frame {f}"
        assert named_as_given(given[f]["durations"]) == named_as_given(own[f]["durations"]), f"frame {f}"


# The caller's ids arriving person by person: the library tracker's output as a host's that
# names each person on a frame of its own. Each scene: its frames and, by the host's id, the
# sightings of each person the host leaves without an id.
def walker(label, x0, y0):
    return {"category": label, "confidence": 0.95,
            "bounding_box": {"xmin": x0, "ymin": y0, "xmax": x0 + 40, "ymax": y0 + 80}}


def crossing(label, frame):
    """A walks from the left zone into the right one and B the other way, 10 px a frame, A a
    little higher: they pass between frames 9 and 10."""
    return [walker(label, 35 + 10 * frame, 20), walker(label, 225 - 10 * frame, 30)]


def newcomer_at_the_switch(label, frame):
    """A stands in the left zone; B enters the right zone on frame 3 and walks into the left one,
    30 px a frame."""
    b = walker(label, 240 - 30 * (frame - 3), 130)
    b["bounding_box"]["xmax"] += 30
    return [walker(label, 10, 20)] + ([b] if frame >= 3 else [])


def after_empty_frames(label):
    return [[], [], []] + [scene(label, f, False) for f in range(BATCH_FRAMES)]


def missed_at_the_switch(label):
    frames = after_empty_frames(label)
    frames[4] = frames[4][:1]  # the detector misses B on the frame the host names A
    return frames


HANDOVERS = {
    # A named a frame after the host confirms it, B two frames after; the later ones at once.
    "one_by_one": (after_empty_frames, {1: 1, 2: 2}),
    "missed_at_the_switch": (missed_at_the_switch, {}),
    # The ids arrive on the frame after A and B pass each other.
    "crossing": (lambda label: [crossing(label, f) for f in range(20)], {1: 10, 2: 10}),
    # A named from frame 4; B, first seen on frame 3 (no id from either tracker yet), from frame 8.
    "newcomer_at_the_switch": (lambda label: [newcomer_at_the_switch(label, f) for f in range(10)], {1: 4, 2: 4}),
}
# The zone totals of the scenes, by zone.
HANDOVER_ZONES = {"crossing": {"left": 2, "right": 2}, "newcomer_at_the_switch": {"left": 2, "right": 1}}


def named_one_by_one(frames, withheld):
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))
    seen, out = {}, []
    for detections in frames:
        tracked = tracker.update(detections)
        for d in tracked:
            if d["track_id"] is not None:
                seen[d["track_id"]] = seen.get(d["track_id"], 0) + 1
                if seen[d["track_id"]] <= withheld.get(d["track_id"], 0):
                    d["track_id"] = None
        out.append(tracked)
    return out


def handover_rows():
    rows = []
    for key, config, label in cases():
        if key in SELF_TRACKING:
            for scene_name in HANDOVERS:
                for merge in (True, False) if key in ZONE_CASES else (True,):
                    name = f"{key}-{scene_name}{'' if merge else '-merge_off'}"
                    marks = [pytest.mark.xfail(reason=KNOWN_BATCHES[name], strict=True)] if name in KNOWN_BATCHES else []
                    rows.append(pytest.param(key, config, label, scene_name, merge, id=name, marks=marks))
    return rows


@pytest.mark.parametrize("key,config,label,scene_name,merge", handover_rows())
def test_the_callers_ids_arriving_person_by_person_are_no_ids(key, config, label, scene_name, merge):
    make, withheld = HANDOVERS[scene_name]
    frames = make(label)
    given = named_one_by_one(frames, withheld)
    switch = next(f for f, detections in enumerate(given) if any(d["track_id"] is not None for d in detections))
    assert any(frames[:switch]), "the library tracks the frames before the caller's ids start"
    window = None if merge else 0.0
    steps, own = stream_steps(given, config, window), stream_steps(frames, config, window)
    for f in range(len(frames)):
        assert named_as_given(stated(steps[f])) == named_as_given(stated(own[f])), f"frame {f}"
        assert named_as_given(steps[f]["durations"]) == named_as_given(own[f]["durations"]), f"frame {f}"
    if scene_name in HANDOVER_ZONES and key in ZONE_CASES:
        for stream in (own, steps):
            zones = stream[-1]["getters"]["get_all_zone_counts"]
            assert {zone: counts["total"] for zone, counts in zones.items()} == HANDOVER_ZONES[scene_name]


def seeded_walkers(label, seed, frames=24, people=5):
    """Walkers at random places and speeds, arriving on frames 1-7, each missed by the detector on
    two frames; the host names each track 1-4 sightings after its tracker confirms it."""
    rng = random.Random(seed)
    walk = [(rng.uniform(0, 260), rng.uniform(0, 150), rng.uniform(-12, 12), rng.uniform(-4, 4), rng.randrange(1, 8),
             set(rng.sample(range(frames), 2))) for _ in range(people)]
    out = [[walker(label, int(min(max(x + vx * (f - start), 0), 280)), int(min(max(y + vy * (f - start), 0), 160)))
            for x, y, vx, vy, start, missed in walk if f >= start and f not in missed] for f in range(frames)]
    return out, {i: rng.randrange(1, 5) for i in range(1, people + 4)}


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases() if c[0] in SELF_TRACKING])
def test_the_callers_ids_arriving_at_random_count_each_person_once(key, config, label, seed):
    # Whoever the host names late, misses or names in any order, the stream ends with the counts
    # the library gives without ids; only a zone a newcomer crossed before the host named them
    # counts them less (someone first seen after the switch counts in identities once named).
    frames, withheld = seeded_walkers(label, seed)
    given = stream_steps(named_one_by_one(frames, withheld), config)[-1]["getters"]
    own = stream_steps(frames, config)[-1]["getters"]
    zones_given, zones_own = given.pop("get_all_zone_counts", {}), own.pop("get_all_zone_counts", {})
    assert named_as_given(given) == named_as_given(own)
    for zone, counts in zones_own.items():
        assert zones_given[zone]["current"] == counts["current"], zone
        assert zones_given[zone]["total"] <= counts["total"], zone


# Two objects in one frame are two identities. P is missed for a frame and comes back with a new
# id, which the merge joins to P; then Q arrives and is given P's old id. Q's identity must be its
# own: the stream gives what it gives when Q has an id never seen before.
PAIR_FRAMES = 10
PAIR_COLOURS = {"p": (0, 0, 220), "q": (220, 0, 0)}


def pair_box(who, frame):
    if who == "p":  # walks right inside the left zone
        return 20 + 6 * frame, 20, 80 + 6 * frame, 100
    return 200, 130, 260, 210  # in the right zone, far from P


def pair_present(frame):
    return ([] if frame == 3 else ["p"]) + (["q"] if frame >= 5 else [])


def pair_detections(label, frame, q_id, ids=True):
    out = []
    # Where P is missed, the detector still gives what the confidence filter drops.
    for who in pair_present(frame) or ["p"]:
        x0, y0, x1, y1 = pair_box(who, frame)
        det = {"category": label, "confidence": 0.95 if pair_present(frame) else 0.01,
               "bounding_box": {"xmin": x0, "ymin": y0, "xmax": x1, "ymax": y1}}
        if ids:
            det["track_id"] = (1 if frame < 3 else 2) if who == "p" else q_id
        out.append(det)
    return out


def scene_image(width, present, box, frame):
    """The frame's image: who is present drawn in their colour on a light ground."""
    image = np.full((240, width, 3), 235, np.uint8)
    for who in present(frame):
        x0, y0, x1, y1 = box(who, frame)
        image[y0:y1, x0:x1] = PAIR_COLOURS[who]
    return cv2.imencode(".png", image)[1].tobytes()


def pair_image(frame):
    return scene_image(320, pair_present, pair_box, frame)


def detection_lists(value):
    """Every list of detections with identities in a payload."""
    if isinstance(value, dict):
        for v in value.values():
            yield from detection_lists(v)
    elif isinstance(value, list):
        if value and all(isinstance(x, dict) for x in value) and any("track_id" in x for x in value):
            yield [x.get("track_id") for x in value]
        for v in value:
            yield from detection_lists(v)


def id_lists(value, path=()):
    """The sizes of the lists of identities a payload names ("current_frame_track_ids", ...), by path."""
    if isinstance(value, dict):
        for k, v in value.items():
            yield from id_lists(v, path + (frame_free(path, k),))
    elif isinstance(value, list):
        if path and "track_id" in str(path[-1]) and all(not isinstance(x, (dict, list)) for x in value):
            yield path, len(value)
        for i, v in enumerate(value):
            yield from id_lists(v, path + (i,))


def pair_steps(key, config, frames, media):
    pp, steps = PostProcessor(), []
    for f, detections in enumerate(frames):
        kwargs = {"input_bytes": pair_image(f)} if media else {}
        result = pp.process(detections, config, stream_key="pair", stream_info=video_info(f, f), **kwargs)
        assert result.is_success(), (result.error_type, result.error_message)
        uc = pp._get_use_case_instance(pp._parse_config(config), "pair")
        for ids in detection_lists(result.data):
            shown = [i for i in ids if i is not None]
            assert len(shown) == len(set(map(repr, shown))), (f"frame {f}: two detections under one identity", ids)
        steps.append(dict(stated({"lists": dict(count_lists(result.data)), "numbers": dict(numbers(result.data)),
                                  "texts": list(texts(result.data)), "summary": result.summary,
                                  "getters": getters(uc)}),
                          ids=dict(id_lists(result.data))))
    return steps


# Use cases whose identities are the caller's ids as given (no merge): P's new id is someone new
# there, so only what a frame shows of itself is compared.
AS_GIVEN = {"queuedesk"}


def of_the_frame(step):
    return {"ids": step["ids"], "numbers": {p: n for p, n in step["numbers"].items()
                                            if any("current" in str(x) for x in p)}}


@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases()])
def test_two_objects_in_one_frame_are_two_identities(key, config, label):
    reused = pair_steps(key, config, [pair_detections(label, f, 1) for f in range(PAIR_FRAMES)], key in MEDIA)
    new = pair_steps(key, config, [pair_detections(label, f, 9) for f in range(PAIR_FRAMES)], key in MEDIA)
    for f in range(PAIR_FRAMES):
        if key in AS_GIVEN:
            assert of_the_frame(reused[f]) == of_the_frame(new[f]), f"frame {f}"
        else:
            assert reused[f] == new[f], f"frame {f}"


# The same with the library's tracker: P (moving 40 px a frame) is missed for a frame and comes
# back 150 px behind its track, where the tracker gives it a new id that the merge joins to P;
# from frame 8 on Q walks ahead, where P's lost track is predicted, and the tracker gives Q P's
# old id. Two objects in view: two identities, in every total and every count of the frame.
WALK_FRAMES, WALK_TOGETHER = 14, 8


def walk_box(who, frame):
    x = 10 + 40 * frame + (20 if who == "q" else -150 if frame > 5 else 0)
    return x, 20, x + 100, 100


def walk_present(frame):
    return (["p"] if frame != 5 else []) + (["q"] if frame >= WALK_TOGETHER else [])


def walk_detections(label, frame):
    out = []
    for who in walk_present(frame) or ["p"]:  # the missed frame holds only what the filter drops
        x0, y0, x1, y1 = walk_box(who, frame)
        out.append({"category": label, "confidence": 0.95 if walk_present(frame) else 0.01,
                    "bounding_box": {"xmin": x0, "ymin": y0, "xmax": x1, "ymax": y1}})
    return out


def walk_image(frame):
    return scene_image(720, walk_present, walk_box, frame)


TOTAL_GETTERS = ("get_total_count", "get_total_counts", "get_total_violation_counts", "get_total_category_counts")


def test_the_walk_is_what_the_library_tracker_gives():
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))
    ids = [[d["track_id"] for d in tracker.update(walk_detections("person", f))] for f in range(WALK_FRAMES)]
    assert ids[4] == [1] and ids[7] == [2] and ids[WALK_TOGETHER] == [2, 1], ids


@pytest.mark.parametrize("key,config,label", [pytest.param(*c, id=c[0]) for c in cases()])
def test_two_objects_the_tracker_named_alike_are_two_identities(key, config, label):
    pp = PostProcessor()
    for f in range(WALK_FRAMES):
        kwargs = {"input_bytes": walk_image(f)} if key in MEDIA else {}
        result = pp.process(walk_detections(label, f), config, stream_key="walk", stream_info=video_info(f, f),
                            **kwargs)
        assert result.is_success(), (result.error_type, result.error_message)
        for ids in detection_lists(result.data):
            shown = [i for i in ids if i is not None]
            assert len(shown) == len(set(map(repr, shown))), (f"frame {f}: two detections under one identity", ids)
        if f < WALK_TOGETHER:
            continue
        for path, n in id_lists(result.data):
            assert n in (0, 2), (f, path, n)
        for path, counts in count_lists(result.data):
            if "total_counts" in path or "current_counts" in path:
                assert sum(counts.values()) == 2, (f, path, counts)
        uc = pp._get_use_case_instance(pp._parse_config(config), "walk")
        for name, value in getters(uc).items():
            if name in TOTAL_GETTERS:
                total = value if isinstance(value, int) else sum(value.values())
                assert total in (0, 2), (f, name, value)
