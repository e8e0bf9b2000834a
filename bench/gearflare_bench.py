"""Cost of one call of the PPE compliance use case (20 violation detections of 30, tracked) and
of the flare analysis use case (a 640 x 480 JPEG with 8 flares; a 30-frame 320 x 240 MJPG clip
with 2 flares per frame)."""
import os
import tempfile
import time

import cv2
import numpy as np

from orvane_analytics.post_processing.usecases import (FlareAnalysisConfig, FlareAnalysisUseCase,
                                                       PPEComplianceConfig, PPEComplianceUseCase)


def per_call(fn, min_time=1.0):
    fn()
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < min_time:
        fn()
        n += 1
    return (time.perf_counter() - start) / n


def ppe_frame():
    dets = []
    for i in range(30):
        x = (i % 10) * 60
        y = (i // 10) * 150
        dets.append({"category": i % 6, "confidence": 0.9,
                     "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 50, "ymax": y + 120}})
    return dets


def image_bytes():
    img = np.zeros((480, 640, 3), np.uint8)
    for i in range(8):
        img[:, i * 80:(i + 1) * 80] = (0, (i * 30) % 256, 255)
    return cv2.imencode(".jpg", img)[1].tobytes()


def clip_bytes():
    path = os.path.join(tempfile.mkdtemp(), "clip.avi")
    w = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 30.0, (320, 240))
    frame = np.zeros((240, 320, 3), np.uint8)
    frame[:, :160] = (0, 128, 255)
    frame[:, 160:] = (0, 255, 255)
    for _ in range(30):
        w.write(frame)
    w.release()
    with open(path, "rb") as f:
        return f.read()


def main():
    ppe, ppe_cfg, dets = PPEComplianceUseCase(), PPEComplianceConfig(), ppe_frame()
    print(f"ppe frame (30 detections, 15 violations): {per_call(lambda: ppe.process(dets, ppe_cfg)) * 1e6:.1f} us")

    flare, cfg = FlareAnalysisUseCase(), FlareAnalysisConfig(enable_smoothing=False)
    flares = [{"category": i % 2, "confidence": 0.9,
               "bounding_box": {"xmin": i * 80 + 5, "ymin": 40, "xmax": i * 80 + 75, "ymax": 440}} for i in range(8)]
    image = image_bytes()
    print(f"flare still image (8 flares): {per_call(lambda: flare.process(flares, cfg, image)) * 1e3:.2f} ms")
    clip = clip_bytes()
    two = [{"category": 0, "confidence": 0.9, "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 150, "ymax": 230}},
           {"category": 1, "confidence": 0.9, "bounding_box": {"xmin": 170, "ymin": 10, "xmax": 310, "ymax": 230}}]
    print(f"flare video (30 frames x 2 flares): {per_call(lambda: flare.process(two, cfg, clip)) * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
