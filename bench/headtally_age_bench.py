"""People counting as a stream ages: a frame bringing a new identity after 300,000 frames vs one at
the start (flat = 1x), as a ratio measured in one run.

The stream: ten people walk through a 1920 x 1080 view at 30 fps, each new person with a new track
id, so the canonical tracks the use case keeps grow with the stream (about 30,000 after 300,000
frames). The stream ages through single-frame calls (frame-keyed batches with --batch); the
measured frames are single calls, each bringing one new identity far from anyone seen within the
merge window.

    PYTHONPATH=build/python /usr/bin/python3 bench/headtally_age_bench.py [--frames 300000]
"""
import argparse
import os
import time

from orvane_analytics.post_processing.usecases import PeopleCountingUseCase

FPS = 30
PEOPLE = 10
LIFE = 100  # frames a person stays in view


def person(track_id, frame, lane):
    x = 40 + (frame % LIFE) * 18.0
    y = 20 + lane * 100.0
    return {"category": "person", "confidence": 0.9, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 40, "ymax": y + 90}}


def frame_at(frame):
    """Lane k holds its (frame // LIFE)-th walker, entering at a staggered time."""
    out = []
    for lane in range(PEOPLE):
        f = frame + lane * (LIFE // PEOPLE)
        out.append(person(1 + (f // LIFE) * PEOPLE + lane, f, lane))
    return out


def info(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": FPS}}


def measure(uc, config, start, probes=200, rounds=5):
    """Seconds of a single-frame call from `start` bringing a new identity far from anyone seen
    within the merge window: the best round's mean."""
    best = float("inf")
    f = start
    for _ in range(rounds):
        spent = 0.0
        for p in range(probes):
            dets = frame_at(f)
            x = 1500 + (p % 5) * 60
            dets.append({"category": "person", "confidence": 0.9, "track_id": 10**9 + f,
                         "bounding_box": {"xmin": x, "ymin": 1000, "xmax": x + 40, "ymax": 1070}})
            t = time.perf_counter()
            r = uc.process(dets, config, stream_info=info(f))
            spent += time.perf_counter() - t
            assert r.is_success(), r.error_message
            f += 1
        best = min(best, spent / probes)
    return best, f


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--frames", type=int, default=300_000)
    ap.add_argument("--batch", type=int, default=1, help="frames per call while the stream ages (1: single frames)")
    args = ap.parse_args()
    print(f"load: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    uc = PeopleCountingUseCase()
    config = uc.create_default_config(enable_tracking=True)
    for f in range(2000):  # warm up
        assert uc.process(frame_at(f), config, stream_info=info(f)).is_success()
    early, at = measure(uc, config, 2000)
    while at < args.frames and args.batch <= 1:
        assert uc.process(frame_at(at), config, stream_info=info(at)).is_success()
        at += 1
    while at < args.frames:
        n = min(args.batch, args.frames - at)
        r = uc.process({str(f): frame_at(f) for f in range(at, at + n)}, config,
                       stream_info={"input_settings": {"start_frame": at, "end_frame": at + n - 1, "original_fps": FPS}})
        assert r.is_success(), r.error_message
        at += n
    tracks = uc.get_total_count()
    late, _ = measure(uc, config, at)
    print(f"people counting, a frame bringing a new identity: at the start {early * 1e6:7.1f} us, "
          f"after {at:,} frames ({tracks:,} identities) {late * 1e6:7.1f} us: {late / early:.2f}x (flat = 1x)")


if __name__ == "__main__":
    main()
