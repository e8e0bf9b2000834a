"""The host boundary: PostProcessor.process from Python, next to a json round trip of the same frame.

Leak detection ("dripfind") and people counting ("headtally"), map configuration, stream
information, 20 and 100 detections, one read of result.data per call; and the parts of a call
(conversion in and out, the use case itself). Times are printed as ratios measured in the same run.
"""
import json
import math
import random
import sys
import time

from orvane_analytics.post_processing import PostProcessor, _native

CASES = [
    ("dripfind", {"usecase": "dripfind", "category": "oil_gas", "enable_smoothing": False}),
    ("headtally", {"usecase": "headtally", "category": "general", "confidence_threshold": 0.5,
                   "zone_config": {"zones": {"entrance": [[0, 0], [640, 0], [640, 480], [0, 480]]}}}),
]
FRAMES = 64


def stream(n, usecase, seed=11):
    """FRAMES frames of n objects as a detector hands them over; each object sways about its place
    and is back where it started after FRAMES frames, so the frames can be cycled."""
    rnd = random.Random(seed)
    objects = [(rnd.uniform(0, 1200), rnd.uniform(0, 600), rnd.uniform(5, 30), rnd.uniform(0, 2 * math.pi))
               for _ in range(n)]
    frames = []
    for f in range(FRAMES):
        frame = []
        for i, (x0, y0, amplitude, phase) in enumerate(objects):
            x = x0 + amplitude * math.sin(2 * math.pi * f / FRAMES + phase)
            y = y0 + amplitude / 2 * math.cos(2 * math.pi * f / FRAMES + phase)
            det = {"category": "person" if usecase == "headtally" else ("leak", "oil")[i % 2],
                   "confidence": round(rnd.uniform(0.55, 0.98), 3),
                   "bounding_box": {"xmin": round(x, 1), "ymin": round(y, 1),
                                    "xmax": round(x + 40, 1), "ymax": round(y + 90, 1)}}
            if usecase == "headtally":
                det["track_id"] = i + 1
            frame.append(det)
        frames.append(frame)
    return frames


def per_call(fns, frames, rounds=7, min_time=0.1):
    """Best time of one call of each function; the functions take turns round by round, so a
    busy moment of the shared machine falls on all of them alike."""
    best = {name: float("inf") for name in fns}
    for _ in range(rounds):
        for name, fn in fns.items():
            n, start = 0, time.perf_counter()
            while True:
                for f in frames:
                    fn(f)
                n += len(frames)
                elapsed = time.perf_counter() - start
                if elapsed >= min_time:
                    break
            best[name] = min(best[name], elapsed / n)
    return best


def main():
    print("boundary_bench: per frame, ratios to a json.loads(json.dumps(frame)) round trip, same run")
    worst = 0.0
    for name, config in CASES:
        for n in (20, 100):
            frames = stream(n, name)
            processor = PostProcessor()
            counter = {"i": 0}

            def call(frame):
                counter["i"] += 1
                info = {"input_settings": {"start_frame": counter["i"], "end_frame": counter["i"], "original_fps": 30}}
                return processor.process(frame, config, stream_key="bench", stream_info=info).data

            assert isinstance(call(frames[0]), dict)
            result = processor.process(frames[1], config, stream_key="bench")
            assert result.is_success(), result.error_message
            record = processor._parse_config(config)
            use_case = processor._get_use_case_instance(record, "bench")

            t = per_call({
                "json": lambda f: json.loads(json.dumps(f)),
                "call": call,
                "round": _native.hostfmt.roundtrip,
                "use case": lambda f: use_case.process(f, record, None, None),
            }, frames)
            t_json, t_call, t_round, t_uc = t["json"], t["call"], t["round"], t["use case"]
            ratio = t_call / t_json
            worst = max(worst, ratio)
            print(f"  {name:9s} {n:3d} detections: process + data {ratio:5.2f}x json"
                  f" | frame into the core and back {t_round / t_json:4.2f}x"
                  f" | the use case's process called directly {t_uc / t_json:4.2f}x"
                  f" | json {t_json * 1e6:.1f} us")
    print(f"  worst ratio {worst:.2f} (goal <= 0.40)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
