"""Cost of one colour-detection call: a 640 x 480 JPEG with 8 and 100 detections, and a 30-frame
320 x 240 MJPG clip (every frame analysed, 2 detections per frame). Standard output of the
use case's trace lines is discarded while timing. Last, a stream of the image with eight new
track ids a call: the time of a call once 4,000 identities were seen, its colour table printed
into a buffer, and with the host's standard output off (sys.stdout None: nothing is formatted)."""
import contextlib
import io
import os
import sys
import tempfile
import time

import cv2
import numpy as np

from orvane_analytics.post_processing.usecases import ColorDetectionConfig, ColorDetectionUseCase


def image_bytes():
    img = np.zeros((480, 640, 3), np.uint8)
    for i in range(8):
        img[:, i * 80:(i + 1) * 80] = ((i * 40) % 256, (i * 90) % 256, (255 - i * 30) % 256)
    return cv2.imencode(".jpg", img)[1].tobytes()


def clip_bytes():
    path = os.path.join(tempfile.mkdtemp(), "clip.avi")
    w = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 30.0, (320, 240))
    frame = np.zeros((240, 320, 3), np.uint8)
    frame[:, :160] = (0, 0, 255)
    frame[:, 160:] = (255, 0, 0)
    for _ in range(30):
        w.write(frame)
    w.release()
    with open(path, "rb") as f:
        return f.read()


def per_call(fn, min_time=1.0):
    with contextlib.redirect_stdout(io.StringIO()):
        fn()
        n, start = 0, time.perf_counter()
        while time.perf_counter() - start < min_time:
            fn()
            n += 1
        return (time.perf_counter() - start) / n


def main():
    cfg = ColorDetectionConfig(usecase="huescan", category="visual_appearance")
    uc = ColorDetectionUseCase()
    img = image_bytes()
    dets = [{"category": "car", "confidence": 0.9, "bounding_box": {"xmin": i * 80 + 5, "ymin": 10, "xmax": i * 80 + 75,
                                                                      "ymax": 470}} for i in range(8)]
    t = per_call(lambda: uc.process(dets, cfg, img))
    print(f"huescan image call (640x480 JPEG, 8 boxes): {t * 1e3:.2f} ms")
    many = [{"category": "car", "confidence": 0.9,
             "bounding_box": {"xmin": (i % 10) * 64 + 2, "ymin": (i // 10) * 48 + 2, "xmax": (i % 10) * 64 + 60,
                              "ymax": (i // 10) * 48 + 44}} for i in range(100)]
    t = per_call(lambda: uc.process(many, cfg, img))
    print(f"huescan image call (640x480 JPEG, 100 boxes): {t * 1e3:.2f} ms")
    t = per_call(lambda: uc._analyze_colors_in_image(dets, img, cfg))
    print(f"huescan image analysis only:               {t * 1e3:.2f} ms")
    clip = clip_bytes()
    vdets = [{"category": "car", "confidence": 0.9, "bounding_box": {"xmin": 10, "ymin": 10, "xmax": 150, "ymax": 230}},
             {"category": "bus", "confidence": 0.9, "bounding_box": {"xmin": 170, "ymin": 10, "xmax": 310, "ymax": 230}}]
    t = per_call(lambda: uc.process(vdets, cfg, clip))
    print(f"huescan video call (30 frames 320x240, 2 boxes/frame): {t * 1e3:.2f} ms")

    for label, quiet in (("printed into a buffer", False), ("standard output off", True)):
        stream = ColorDetectionUseCase()
        calls = []
        saved = sys.stdout
        sys.stdout = None if quiet else io.StringIO()
        try:
            for k in range(500):
                ids = [dict(d, track_id=8 * k + i) for i, d in enumerate(dets)]
                start = time.perf_counter()
                stream.process(ids, cfg, img)
                calls.append(time.perf_counter() - start)
                if not quiet:
                    sys.stdout.seek(0)
                    sys.stdout.truncate()
        finally:
            sys.stdout = saved
        first, last = sum(calls[:20]) / 20, sum(calls[-20:]) / 20
        print(f"huescan stream, {label}: {first * 1e3:.2f} ms a call at first, {last * 1e3:.2f} ms after 4,000 ids")


if __name__ == "__main__":
    main()
