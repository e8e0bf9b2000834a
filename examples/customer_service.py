#!/usr/bin/env python3
"""Customer service analytics on a short synthetic stream, through PostProcessor.

A counter with one member of staff behind it; two customers walk up to it one after the other,
are served, and leave. Each frame's detections (with the host's track ids) go to the front end
under one stream key, and each frame's line shows the people in the customer and staff areas, the
service interactions and the customers seen so far. The summary text of the last frame closes it.

    PYTHONPATH=build/python /usr/bin/python3 examples/customer_service.py
"""
from orvane_analytics.post_processing import PostProcessor

CONFIG = {
    "usecase": "queuedesk",
    "category": "sales",
    "confidence_threshold": 0.5,
    "customer_areas": {"queue": [[0, 200], [400, 200], [400, 480], [0, 480]]},
    "staff_areas": {"counter": [[0, 0], [400, 0], [400, 200], [0, 200]]},
    "service_areas": {"desk": [[100, 120], [300, 120], [300, 300], [100, 300]]},
}
FPS = 10


def box(x, y, w=50, h=110):
    return {"xmin": x, "ymin": y, "xmax": x + w, "ymax": y + h}


def frame(number):
    """The staff member (id 1) at the counter; customer 2 on frames 0-19, customer 3 on 15-34."""
    people = [{"category": "staff", "confidence": 0.95, "track_id": 1, "bounding_box": box(170, 100)}]
    for track_id, start in ((2, 0), (3, 15)):
        step = number - start
        if 0 <= step < 20:
            # Walks up to the counter for 9 frames, is served there, then walks away.
            y = 400 - 25 * min(step, 9) if step < 14 else 175 + 30 * (step - 13)
            people.append({"category": "customer", "confidence": 0.9, "track_id": track_id,
                           "bounding_box": box(180 + 10 * (track_id - 2), y)})
    return people


def main():
    processor = PostProcessor()
    result = None
    for number in range(35):
        info = {"input_settings": {"start_frame": number, "end_frame": number, "original_fps": FPS}}
        result = processor.process(frame(number), CONFIG, stream_key="counter-cam", stream_info=info)
        if not result.is_success():
            raise SystemExit(f"frame {number}: {result.error_type}: {result.error_message}")
        data = result.data
        served = [c for i in data["service_interactions"] for c in i["customers"]]
        print(f"frame {number:2d}: {data['area_analysis']['total_people']} people, "
              f"{data['customer_count']} customers so far, serving {len(served)} now")
    print()
    print(result.summary)


if __name__ == "__main__":
    main()
