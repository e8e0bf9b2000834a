"""Heap a plate stream holds for long texts read again and again: ten tracks reading one 1 MB text
on each of 100 frames, then 200 frames without reads (the tracks gone). Figures are the growth of
the C heap in use (glibc's mallinfo2), for comparing two builds of the package:

    PYTHONPATH=build/python /usr/bin/python3 bench/plate_memory_bench.py
"""
import logging
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from heap import heap_in_use  # noqa: E402
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorUseCase  # noqa: E402


def main():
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


if __name__ == "__main__":
    main()
