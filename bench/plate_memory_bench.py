"""Heap a plate stream holds for long texts read again and again: ten tracks reading one 1 MB text
on each of 100 frames, then 200 frames without reads (the tracks gone). Figures are the growth of
the C heap in use (glibc's mallinfo2), for comparing two builds of the package. Then the peak
memory of a process running crowds of boxes through `process`: N overlapping boxes on alternate
frames, smoothing off, each box read (N growing; a child process each, its peak resident size):

    PYTHONPATH=build/python /usr/bin/python3 bench/plate_memory_bench.py [--crowds N ...]

Peaks of --crowds 5000 10000, one run: this build 183 / 214 MB, f896391 182 / 211 MB, 1cb631f
1038 / 1783 MB (its pair list of every new box and held one).
"""
import logging
import os
import random
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from heap import heap_in_use  # noqa: E402
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorUseCase  # noqa: E402


class OneText:
    """A host reader reading every crop as one text."""

    def readtext(self, image, **kw):
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], "7ABC123", 0.9)]

    def detect(self, image, **kw):
        return ([], [])

    def recognize(self, image, **kw):
        return []


def crowd(n, frames=8):
    """`frames` calls, every other one (from the second) with `n` boxes of 60 x 20 drawn about one
    spot (each overlapping all the others), the others with none; the peak resident size after
    them, in MB."""
    import cv2
    import numpy as np
    from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
    from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorConfig

    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = OneText()
    cfg = LicensePlateMonitorConfig(country="us", enable_smoothing=False)
    image = cv2.imencode(".png", np.full((360, 640), 200, np.uint8))[1].tobytes()
    rng = random.Random(1)
    for f in range(frames):
        dets = []
        for _ in range(n if f % 2 == 1 else 0):
            x, y = rng.uniform(100, 130), rng.uniform(100, 108)
            dets.append({"category": "License_Plate", "confidence": 0.9,
                         "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 60, "ymax": y + 20}})
        uc.process(dets, cfg, image, None, {"input_settings": {"start_frame": f, "end_frame": f}})
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        logging.disable(logging.CRITICAL)
        print(f"{crowd(int(sys.argv[2])):.0f}")
        return
    crowds = [int(a) for a in sys.argv[sys.argv.index("--crowds") + 1:]] if "--crowds" in sys.argv else []
    logging.disable(logging.CRITICAL)
    uc = LicensePlateMonitorUseCase()
    text = "A" * 2**20
    start = heap_in_use()
    for _ in range(100):
        uc._update_plate_texts([{"track_id": t, "plate_text": text} for t in range(10)])
    read = heap_in_use()
    for _ in range(200):
        uc._update_plate_texts([])
    gone = heap_in_use()
    print(f"ten tracks re-reading a 1 MB text 100 times: +{(read - start) / 2**20:.1f} MB; "
          f"after 200 frames without reads: +{(gone - start) / 2**20:.1f} MB")
    for n in crowds:
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", str(n)], capture_output=True,
                             text=True)
        # The child's last line (the frames' reports print before it).
        peak = out.stdout.split()[-1] + " MB" if out.returncode == 0 else out.stderr.strip().splitlines()[-1]
        print(f"{n} overlapping boxes on alternate frames through process, smoothing off: peak {peak}")


if __name__ == "__main__":
    main()
