"""Ctrl-C during the plate counter's work on a large frame of reads: the exception comes out of the
call part way through the frame, and the counter goes on from what it had read."""
import os
import signal

import pytest

from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorUseCase
from signal_reads import run_by_the_library, signal_once_read

READS = 5_000 if os.environ.get("ORVANE_ASAN") else 30_000
CALLING = []  # holds True while the call runs: a signal that comes after it raises nothing


def ctrl_c(signum, frame):
    if CALLING:
        raise KeyboardInterrupt  # as the host's own handler of SIGINT does


def fleet(last=None):
    """One frame of a fleet's plates, each on a track of its own (one edit from its neighbours)."""
    frame = [{"track_id": i + 1, "plate_text": "7A%06d" % i} for i in range(READS)]
    if last is not None:
        frame[-1]["signal"] = last
    return frame


def test_ctrl_c_cuts_off_a_large_frame_of_reads_and_the_counter_goes_on():
    frame = fleet(signal_once_read())  # read last of the frame: pending once the reads are taken in
    uc = LicensePlateMonitorUseCase()
    previous = signal.signal(signal.SIGALRM, ctrl_c)
    try:
        CALLING.append(True)
        with pytest.raises(KeyboardInterrupt) as raised:
            uc._update_plate_texts(frame)
    finally:
        CALLING.clear()
        signal.signal(signal.SIGALRM, previous)
    assert run_by_the_library(raised.value)
    cut = uc.get_total_counts()["License_Plate"]
    assert cut < READS
    # The frame read again: the cars counted before the cut are those cars, the others counted now.
    uc._update_plate_texts(fleet())
    assert uc.get_total_counts()["License_Plate"] == READS
