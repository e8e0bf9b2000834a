#!/usr/bin/env python3
"""Licence-plate monitoring on drawn frames, through PostProcessor with the frames' image bytes.

Two cars stop at a gate one after the other; the "detector" gives each frame one plate box. Each
frame is drawn with OpenCV, encoded as PNG and handed to the front end with its detections
(`input_bytes=`): the use case reads the plate's text from the image, and counts each car once.
Each frame's line shows the plates read on it; the tracking text of the last frame closes it.

    PYTHONPATH=build/python /usr/bin/python3 examples/plate_reader.py
"""
import contextlib
import io

import cv2
import numpy as np

from orvane_analytics.post_processing import PostProcessor

CONFIG = {"usecase": "license_plate_monitor", "category": "license_plate_monitor"}
PLATE = {"xmin": 40, "ymin": 20, "xmax": 360, "ymax": 100}  # where the detector finds the plate
CARS = ["4321", "8765"]  # plate texts, 4 frames each
FRAMES_PER_CAR = 4
FPS = 2


def draw(text):
    """A grey frame holding a white plate with `text` on it, as PNG bytes."""
    image = np.full((120, 400, 3), 80, np.uint8)
    cv2.rectangle(image, (PLATE["xmin"], PLATE["ymin"]), (PLATE["xmax"], PLATE["ymax"]), (245, 245, 245), -1)
    cv2.putText(image, text, (120, 80), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
    ok, encoded = cv2.imencode(".png", image)
    assert ok
    return encoded.tobytes()


def main():
    processor = PostProcessor()
    entry = None
    for number in range(len(CARS) * FRAMES_PER_CAR):
        image = draw(CARS[number // FRAMES_PER_CAR])
        detections = [{"category": "License_Plate", "confidence": 0.9, "bounding_box": PLATE}]
        info = {"input_settings": {"start_frame": number, "end_frame": number, "original_fps": FPS}}
        with contextlib.redirect_stdout(io.StringIO()):  # the use case prints the stream information
            result = processor.process(detections, CONFIG, stream_key="gate", stream_info=info, input_bytes=image)
        if not result.is_success():
            raise SystemExit(f"frame {number}: {result.error_type}: {result.error_message}")
        (entry,) = result.data["agg_summary"].values()
        plates = [d.get("plate_text") for d in entry["tracking_stats"]["detections"]]
        print(f"frame {number:2d}: read {plates}")
    print()
    print(entry["tracking_stats"]["human_text"])


if __name__ == "__main__":
    main()
