"""Counts that agree, over every registered use case through the front end.

One synthetic stream per use case: objects arriving over six frames, one walking from the left zone
into the right one, one whose caller id switches midway, and a second object joining next to the
walker (overlap 1/3) while the walker is still seen. The use cases that track by themselves also
get the stream without track ids.
The same stream with each frame's detections in another order gives the same counts; the counts a
result states in its payload, its texts and the use case's getters agree; no zone total exceeds the
unique count; totals never go down.
"""
import re

import cv2
import numpy as np
import pytest

from orvane_analytics.post_processing import PostProcessor

MEDIA = {"huescan", "video_color_classification", "stackglow", "license_plate_monitor"}
ZONE_CASES = {"headtally", "zonebreach", "nearwatch"}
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
        x0, y0, x1, y1 = box(tid, frame)
        det = {"category": label, "confidence": 0.95,
               "bounding_box": {"xmin": x0, "ymin": y0, "xmax": x1, "ymax": y1}}
        if ids:
            det["track_id"] = 6 if tid == 2 and frame >= 3 else tid  # the caller's id of 2 switches
        out.append(det)
    return out


def frame_image(frame):
    image = np.full((240, 320, 3), 235, np.uint8)
    for tid in present(frame):
        x0, y0, x1, y1 = box(tid, frame)
        image[y0:y1, x0:x1] = COLOURS[tid]
    return cv2.imencode(".png", image)[1].tobytes()


def label_of(template):
    for field in ("violation_categories", "target_weapon_categories", "target_defect_categories",
                  "target_categories"):
        if template.get(field):
            return template[field][0]
    return "person"


def table():
    pp = PostProcessor()
    rows = []
    for category, keys in pp.list_available_usecases().items():
        for key in keys:
            template = pp.get_config_template(key) if key != "basic_counting_tracking" else {}
            config = {"usecase": key, "category": category}
            if key in ZONE_CASES:
                config.update(enable_tracking=True, zone_config={"zones": ZONES})
            elif key == "basic_counting_tracking":
                config["zones"] = ZONES
            for ids in (True, False) if key in SELF_TRACKING else (True,):
                name = key if ids else key + "-no_ids"
                marks = [pytest.mark.xfail(reason=KNOWN[name], strict=True)] if name in KNOWN else []
                rows.append(pytest.param(key, config, label_of(template), ids, id=name, marks=marks))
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


def numbers(value, path=()):
    """Every count-like number of a payload, by its path."""
    if isinstance(value, dict):
        for k, v in value.items():
            yield from numbers(v, path + (frame_free(path, k),))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from numbers(v, path + (i,))
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        name = str(path[-1]).lower() if path else ""
        if any(word in name for word in ("count", "total", "unique")) and "time" not in name:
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
