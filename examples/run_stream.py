"""Run a short synthetic detection stream through PostProcessor.process and print each frame.

Three people walk across a 640x480 scene (one left to right, one right to left, one slowly
down the middle) while a parked car stays put. Each frame's detections go to the front end with
one configuration and one stream key, so every call reaches the same cached use-case instance.
At the end the whole stream goes through once more as one frame-keyed batch, which lets the use
case follow each track across the counting line.

    make run
"""
import math

from orvane_analytics.post_processing import PostProcessor, ProcessingStatus

FRAMES = 24
WIDTH, HEIGHT = 640, 480

CONFIG = {
    "usecase": "basic_counting_tracking",
    "category": "general",
    "confidence_threshold": 0.5,
    "zones": {"entrance": [[400, 200], [640, 200], [640, 480], [400, 480]]},
    "lines": {"midline": [[320, 0], [320, 480]]},
}


def person(track_id, frame, start_x, speed, y, confidence):
    x = start_x + speed * frame
    # A person walks with a small vertical sway; boxes are 40x100 pixels.
    sway = 4 * math.sin(frame / 2.0 + track_id)
    return {
        "category": "person",
        "confidence": confidence,
        "track_id": track_id,
        "frame_id": frame,
        "bbox": [round(x, 1), round(y + sway, 1), round(x + 40, 1), round(y + sway + 100, 1)],
    }


def make_stream():
    """Frame number -> detections of that frame."""
    stream = {}
    for f in range(FRAMES):
        dets = [
            person(1, f, 20, 24, 300, 0.91),                 # left to right, through the entrance zone
            person(2, f, 580, -22, 120, 0.84),               # right to left, above the zone
            {"category": "car", "confidence": 0.88, "track_id": 7, "frame_id": f,
             "bbox": [60, 380, 220, 470]},                   # parked
        ]
        if 6 <= f < 18:                                      # enters late, leaves early
            dets.append(person(3, f - 6, 300, 3, 200 + 10 * (f - 6), 0.77))
        if f % 5 == 0:                                       # a weak detection the filter drops
            dets.append({"category": "person", "confidence": 0.2, "frame_id": f, "bbox": [500, 20, 520, 60]})
        stream[f] = dets
    return stream


def describe(frame, result):
    if result.status is not ProcessingStatus.SUCCESS:
        return f"frame {frame:2d}: {result.status.value}: {result.error_message}"
    data = result.data
    counts = ", ".join(f"{k}={v}" for k, v in data["category_counts"].items()) or "nothing"
    zones = ", ".join(f"{name}: {z['count']}" for name, z in data.get("zone_analysis", {}).items())
    return (f"frame {frame:2d}: {data['total_count']} counted ({counts}); in zone {zones}; "
            f"{result.processing_time * 1e6:.0f} us")


def main():
    processor = PostProcessor()
    stream = make_stream()

    print(f"Use case: {CONFIG['usecase']}, {FRAMES} frames, stream 'lobby-cam'")
    for frame, detections in stream.items():
        result = processor.process(detections, CONFIG, stream_key="lobby-cam",
                                   stream_info={"camera_info": {"camera_name": "lobby"}})
        print(describe(frame, result))

    batch = processor.process(stream, CONFIG, stream_key="lobby-cam")
    print()
    print("Whole stream as one batch:", batch.summary)
    for text in batch.insights:
        print("  -", text)
    for name, line in batch.data.get("line_crossings", {}).items():
        print(f"  line '{name}': {line['crossings']} crossings by tracks {line['tracks']}")

    stats = processor.get_statistics()
    print()
    print(f"Calls: {stats['total_processed']} ({stats['successful']} successful, {stats['failed']} failed), "
          f"cached instances: {stats['cache_stats']['cached_instances']}, "
          f"average {stats['average_processing_time'] * 1e6:.0f} us per call")
    return 0 if stats["failed"] == 0 else 1


if __name__ == "__main__":
    raise SystemExit(main())
