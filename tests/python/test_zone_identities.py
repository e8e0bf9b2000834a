"""People counting, intrusion and proximity: identities and the counts made from them."""
import pytest

from orvane_analytics.post_processing.core.base import ProcessingStatus
from orvane_analytics.post_processing.usecases import IntrusionUseCase, PeopleCountingUseCase, ProximityUseCase

CASES = [PeopleCountingUseCase, IntrusionUseCase, ProximityUseCase]
ZONES = {"a": [[0, 0], [200, 0], [200, 300], [0, 300]], "b": [[200, 0], [400, 0], [400, 300], [200, 300]]}


def person(x, track_id=None, category="person", y=100):
    d = {"category": category, "confidence": 0.9, "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 40, "ymax": y + 100}}
    if track_id is not None:
        d["track_id"] = track_id
    return d


def video(frame, fps=10):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": fps}}


def run(uc, frames, config):
    """Each frame on its own call; the tracking statistics of the last."""
    stats = None
    for i, dets in enumerate(frames):
        result = uc.process(dets, config, stream_info=video(i))
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        stats = result.data["agg_summary"][str(i)]["tracking_stats"]
    return stats


def counts(records):
    return {r["category"]: r["count"] for r in records}


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("zones", [False, True])
def test_untracked_detections_get_identities_when_tracking(case, zones):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, **({"zone_config": {"zones": ZONES}} if zones else {}))
    # One walks through zone a, one stands in zone b; the detector gives no identities.
    stats = run(uc, [[person(20 + 5 * f), person(300)] for f in range(5)], config)
    assert uc.get_total_count() == 2
    assert counts(stats["total_counts"])["person"] == 2
    assert counts(stats["current_counts"])["person"] == 2
    if case is not ProximityUseCase:
        assert "Total unique people" in stats["human_text"]
    if zones:
        assert uc.get_all_zone_counts() == {"a": {"current": 1, "total": 1}, "b": {"current": 1, "total": 1}}
@pytest.mark.parametrize("case", CASES)
def test_untracked_detections_without_tracking_are_counted_now(case):
    uc = case()
    config = uc.create_default_config(enable_tracking=False, zone_config={"zones": ZONES})
    stats = run(uc, [[person(20), person(300)]] * 2, config)
    assert counts(stats["current_counts"])["person"] == 2
    assert "People Detected" in stats["human_text"] and ": 2" in stats["human_text"]
    assert {z: c["current"] for z, c in uc.get_all_zone_counts().items()} in ({}, {"a": 1, "b": 1})


def walk(frame):
    """One person walks from zone a into zone b; the caller's id switches from 1 to 2 on the way."""
    return [person(160 + 10 * frame, 1 if frame < 3 else 2)]


@pytest.mark.parametrize("case", CASES)
def test_every_total_counts_the_merged_identities(case):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    stats = run(uc, [walk(f) for f in range(6)], config)
    # One person, once in each zone visited and once in the category total.
    assert uc.get_total_count() == 1
    assert uc.get_all_zone_counts() == {"a": {"current": 0, "total": 1}, "b": {"current": 1, "total": 1}}
    assert counts(stats["total_counts"]) == {"person": 1}
    assert counts(stats["current_counts"])["person"] == 1
    assert uc.get_track_ids_info()["total_unique_track_ids"] == 1
    if case is IntrusionUseCase:
        assert uc.get_global_unique_person_count() == 1
    if case is not ProximityUseCase:
        assert "Total unique people in the scene: 1" in stats["human_text"]


def crossing(frame):
    """Track 1 stands at x 20 for frames 0-2 and is lost; at frame 4 two new ids appear on its last box."""
    if frame < 3:
        return [person(20, 1), person(300, 5)]
    if frame == 3:
        return [person(300, 5)]
    return [person(22, 7), person(18, 8, y=102), person(300, 5)]


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("frames", [crossing, walk], ids=["crossing", "walk"])
def test_the_order_of_a_frame_changes_nothing(case, frames):
    results = []
    for order in (lambda dets: dets, lambda dets: dets[::-1]):
        uc = case()
        config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
        stats = run(uc, [order(frames(f)) for f in range(6)], config)
        ids = sorted(d["track_id"] for d in uc.process(order(frames(5)), config, stream_info=video(6))
                     .data["agg_summary"]["6"]["tracking_stats"]["detections"] if "track_id" in d)
        results.append((uc.get_total_count(), uc.get_all_zone_counts(), counts(stats["total_counts"]),
                        sorted(uc.get_track_ids_info()["current_frame_track_ids"]), ids))
    assert results[0] == results[1]


@pytest.mark.parametrize("case", CASES)
def test_a_batch_counts_as_its_frames_one_by_one(case):
    # Track 1 leaves; 25 s later (frame 250 at 10 fps, past every merge window) id 2 appears where it was.
    frames = {f: [person(20, 1)] for f in range(3)}
    frames.update({f: [person(20, 2)] for f in range(250, 253)})
    config = case().create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    one_by_one = case()
    for f, dets in frames.items():
        assert one_by_one.process(dets, config, stream_info=video(f)).is_success()
    batch = case()
    info = {"input_settings": {"start_frame": 0, "end_frame": 252, "original_fps": 10}}
    assert batch.process({str(f): dets for f, dets in frames.items()}, config, stream_info=info).is_success()
    assert one_by_one.get_total_count() == batch.get_total_count() == 2
    assert one_by_one.get_all_zone_counts() == batch.get_all_zone_counts()


def merged_identities(frames, fps, window, threshold):
    """The canonical identities of each frame by the merge rule itself: a new id takes the track
    seen within the window, held by no other detection of its frame, whose last box overlaps its
    box most, at least at the threshold (the first opened of equal overlaps); else it opens its own.
    Known ids of a frame naming one identity: the one it was last seen with (within the window)
    keeps it, else the smallest; each other one opens "<id>~<n>", the n-th such of the stream."""
    tracks, alias, out, refounded = [], {}, [], 0
    for f, dets in enumerate(frames):
        now = f / fps
        for t in list(tracks):
            rivals = sorted({d["track_id"] for d in dets if alias.get(d["track_id"]) == t["id"]})
            if len(rivals) < 2:
                continue
            keeper = t["last"] if abs(now - t["seen"]) <= window and t["last"] in rivals else rivals[0]
            for raw in rivals:
                if raw != keeper:
                    refounded += 1
                    alias[raw] = f"{raw}~{refounded}"
                    tracks.append({"id": alias[raw]})
        held = {alias[d["track_id"]] for d in dets if d["track_id"] in alias}
        for d in sorted(dets, key=lambda d: d["track_id"]):
            raw, b = d["track_id"], d["bounding_box"]
            box = (b["xmin"], b["ymin"], b["xmax"], b["ymax"])
            if raw not in alias:
                near = [t for t in tracks if abs(now - t["seen"]) <= window and t["id"] not in held
                        and iou(box, t["box"]) >= threshold]
                if near:
                    alias[raw] = max(near, key=lambda t: iou(box, t["box"]))["id"]
                else:
                    alias[raw] = raw
                    tracks.append({"id": raw})
                held.add(alias[raw])
            track = next(t for t in tracks if t["id"] == alias[raw])
            track.update(box=box, seen=now, last=raw)
        out.append(sorted({alias[d["track_id"]] for d in dets}, key=str))
    return out


def iou(a, b):
    w = max(0, min(a[2], b[2]) - max(a[0], b[0]))
    h = max(0, min(a[3], b[3]) - max(a[1], b[1]))
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - w * h
    return w * h / union if union else 0.0


@pytest.mark.parametrize("case, window, threshold", [(PeopleCountingUseCase, 10.0, 0.04),
                                                     (IntrusionUseCase, 20.0, 0.001)])
def test_merges_follow_the_rule_over_a_long_crowded_stream(case, window, threshold):
    import random
    rnd = random.Random(7)
    walkers, next_id, frames = [], 1, []
    for _ in range(400):
        if rnd.random() < 0.3 and len(walkers) < 40:
            walkers.append([next_id, rnd.uniform(0, 900), rnd.uniform(0, 500), rnd.uniform(-8, 8), rnd.randint(5, 120)])
            next_id += 1
        dets = []
        for w in walkers:
            w[1] += w[3]
            w[4] -= 1
            if rnd.random() < 0.03:  # the caller's id switches
                w[0], next_id = next_id, next_id + 1
            if rnd.random() > 0.1:  # missed now and then
                dets.append(person(round(w[1]), w[0], y=round(w[2])))
        walkers = [w for w in walkers if w[4] > 0]
        frames.append(dets)
    uc = case()
    config = uc.create_default_config(enable_tracking=True)
    seen = []
    for f, dets in enumerate(frames):
        assert uc.process(dets, config, stream_info=video(f, fps=5)).is_success()
        seen.append(sorted(uc.get_track_ids_info()["current_frame_track_ids"], key=str))
    expected = merged_identities(frames, 5, window, threshold)
    assert seen == expected
    assert uc.get_total_count() == len({i for ids in expected for i in ids}) < next_id - 1


@pytest.mark.parametrize("case", CASES)
def test_a_host_with_reliable_ids_turns_the_merge_off(case):
    # Ten people with their own correct ids use one door at x 100, one every 2 s: by turns one comes in
    # and walks away, one walks up and goes out.
    def at(k, step):
        return 100 + 15 * step if k % 2 == 0 else 100 + 15 * (11 - step)
    frames = [[person(at(k, f - 20 * k), k + 1) for k in range(10) if 0 <= f - 20 * k < 12] for f in range(200)]
    merged, kept = case(), case()
    kept._track_merge_time_window = 0.0
    for uc in (merged, kept):
        config = uc.create_default_config(enable_tracking=True)
        for f, dets in enumerate(frames):
            assert uc.process(dets, config, stream_info=video(f)).is_success()
    # Each one appears where the one before vanished (at the door or at the far end of the walk)
    # within the window: all ten become one identity.
    assert merged.get_total_count() == 1
    assert kept.get_total_count() == 10



def run_one(uc, dets, config, f):
    result = uc.process(dets, config, stream_info=video(f))
    assert result.status == ProcessingStatus.SUCCESS, result.error_message
    return result.data["agg_summary"][str(f)]["tracking_stats"]


def host_tracked(frames):
    """The frames as a host hands them over after the library's own tracker (unconfirmed: None)."""
    from orvane_analytics.post_processing.advanced_tracker import AdvancedTracker, TrackerConfig
    tracker = AdvancedTracker(TrackerConfig(track_high_thresh=0.5, track_low_thresh=0.1, new_track_thresh=0.5))
    return [tracker.update(dets) for dets in frames]


@pytest.mark.parametrize("case", CASES)
def test_a_host_trackers_stream_keeps_its_ids(case):
    # A stays in zone a for 10 frames and is missed in frame 5, where B first appears in zone b: the
    # host's tracker has not confirmed B yet, so frame 5 carries no id at all.
    frames = host_tracked([[person(30, y=100 + f)] * (f != 5) + [person(300, y=100 + f)] * (f >= 5)
                           for f in range(10)])
    assert [d["track_id"] for d in frames[5]] == [None]
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    for f, dets in enumerate(frames):
        stats = run_one(uc, dets, config, f)
        if f == 5:  # B counts in the frame, not among the zone's identities
            assert counts(stats["current_counts"])["person"] == 1
            assert uc.get_zone_tracking_info()["b"]["current_count"] == 0
    assert uc.get_total_count() == 2
    assert {z: c["total"] for z, c in uc.get_all_zone_counts().items()} == {"a": 1, "b": 1}
    assert counts(stats["total_counts"]) == {"person": 2}


@pytest.mark.parametrize("case", CASES)
def test_dropped_ids_are_not_given_by_the_library(case):
    # Ids 1 and 2 for three frames; then two other people, whose ids the detector drops for a frame.
    frames = [[person(20, 1), person(300, 2)]] * 3 + [[person(100, y=200), person(250, y=200)]]
    frames += [[person(100, 3, y=200), person(250, 4, y=200)]] * 2
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    for f, dets in enumerate(frames):
        stats = run_one(uc, dets, config, f)
        if f == 3:
            assert counts(stats["current_counts"])["person"] == 2
            assert uc.get_total_count() == 2
            assert {z: c["current"] for z, c in uc.get_all_zone_counts().items()} == {"a": 0, "b": 0}
    assert uc.get_total_count() == 4
    assert counts(stats["total_counts"]) == {"person": 4}
    assert {z: c["total"] for z, c in uc.get_all_zone_counts().items()} == {"a": 2, "b": 2}
    if case is IntrusionUseCase:
        assert uc.get_global_unique_person_count() == 4


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("later, unique", [
    (person(300, 1), 2),   # another person, with the number the library gave the first one
    (person(32, 7), 1),    # the first person, now with the caller's id
], ids=["another-person", "same-person"])
def test_the_callers_ids_arriving_later_never_meet_the_librarys(case, later, unique):
    frames = [[person(30)]] * 3 + [[later]] * 3
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    for f, dets in enumerate(frames):
        stats = run_one(uc, dets, config, f)
    assert uc.get_total_count() == unique
    assert counts(stats["total_counts"]) == {"person": unique}
    zones = uc.get_zone_tracking_info()
    assert [len(zones[z]["total_track_ids"]) for z in ("a", "b")] == ([1, 1] if unique == 2 else [1, 0])
    assert 7 not in zones["a"]["total_track_ids"]  # merged into the identity the library gave


@pytest.mark.parametrize("case", CASES)
def test_a_zone_counts_its_identities(case):
    # Tracking on, one frame of [id 0, no id] inside zone a.
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    stats = run_one(uc, [person(20, 0), person(120)], config, 0)
    zone = uc.get_zone_tracking_info()["a"]
    assert (zone["current_count"], zone["current_track_ids"]) == (1, [0])
    assert uc.get_all_zone_counts()["a"] == {"current": 1, "total": 1}
    assert counts(stats["current_counts"])["person"] == 2


@pytest.mark.parametrize("case", CASES)
def test_tracking_on_and_off_agree_on_the_callers_ids(case):
    # A host's tracker over people passing by: a newcomer's first sighting has no id, alone in its
    # frame or next to people with ids.
    starts = [0, 9, 14, 25, 30, 41]
    def walker(k, f):
        return person(10 + 70 * k + 3 * (f - starts[k]), y=40 + 25 * k)
    frames = host_tracked([[walker(k, f) for k in range(6) if 0 <= f - starts[k] < 8] for f in range(50)])
    assert [d["track_id"] for d in frames[9]] == [None] and [d["track_id"] for d in frames[14]] == [2, None]
    seen = []
    for tracking in (True, False):
        uc = case()
        config = uc.create_default_config(enable_tracking=tracking, zone_config={"zones": ZONES})
        frame_counts = []
        for f, dets in enumerate(frames):
            stats = run_one(uc, dets, config, f)
            frame_counts.append((counts(stats["current_counts"]), counts(stats["total_counts"]), uc.get_total_count(),
                                 uc.get_all_zone_counts() if case is IntrusionUseCase else None))
        seen.append(frame_counts)
    assert seen[0] == seen[1]


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("zones", [None, {"a": ZONES["a"], "all": [[0, 0], [400, 0], [400, 300], [0, 300]]}],
                         ids=["no-zones", "overlapping-zones"])
def test_every_people_category_is_listed_while_the_frame_has_people(case, zones):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, person_categories=["person", "people"],
                                      **({"zone_config": {"zones": zones}} if zones else {}))
    # One person inside both zones, one in the second only.
    stats = run_one(uc, [person(20, 1), person(300, 2)], config, 0)
    assert [(c["category"], c["count"]) for c in stats["current_counts"]] == [("person", 2), ("people", 0)]
    stats = run_one(uc, [], config, 1)
    assert stats["current_counts"] == []
