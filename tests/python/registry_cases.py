"""Every registered use case as the suites and benches that go over all of them call it: its key,
a configuration with zones where it takes them, and a label of the objects it counts."""
from orvane_analytics.post_processing import PostProcessor

MEDIA = {"huescan", "video_color_classification", "stackglow", "license_plate_monitor"}
ZONE_CASES = {"headtally", "zonebreach", "nearwatch"}


def label_of(template):
    for field in ("violation_categories", "target_weapon_categories", "target_defect_categories",
                  "target_categories"):
        if template.get(field):
            return template[field][0]
    return "person"


def use_cases(zones, tracking=False, only=()):
    """(key, configuration, label) of every registered use case (those named in `only`, when
    given); the zone use cases get `zones` (and, with `tracking`, tracking on)."""
    pp = PostProcessor()
    for category, keys in pp.list_available_usecases().items():
        for key in keys:
            if only and key not in only:
                continue
            template = pp.get_config_template(key) if key != "basic_counting_tracking" else {}
            config = {"usecase": key, "category": category}
            if key in ZONE_CASES:
                if tracking:
                    config["enable_tracking"] = True
                config["zone_config"] = {"zones": zones}
            elif key == "basic_counting_tracking":
                config["zones"] = zones
            yield key, config, label_of(template)


# A zone over the whole view, for the use cases that take zones.
HALL = {"hall": [[0, 0], [1000, 0], [1000, 1000], [0, 1000]]}
# The use cases that read the caller's ids (list and map ids are refused there).
ID_READERS = ("headtally", "zonebreach", "nearwatch", "queuedesk", "advanced_queuedesk")


def id_readers():
    """(key, configuration, label) of each use case that reads the caller's ids, and of basic
    counting with tracking on (it skips the ids it cannot read)."""
    yield from use_cases(HALL, tracking=True, only=ID_READERS)
    yield "basic_counting_tracking", {"usecase": "basic_counting_tracking", "category": "general",
                                      "enable_tracking": True}, "person"


def walker(label, track_id, step, confidence=0.9):
    """A person `step` strides (20 px) along a corridor."""
    x = 100 + 20 * step
    return {"category": label, "confidence": confidence, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": 100, "xmax": x + 40, "ymax": 200}}
