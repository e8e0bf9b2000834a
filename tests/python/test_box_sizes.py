"""Boxes of any finite size: a box far larger than the others is merged, indexed and looked up like
any other, and no call hangs on it."""
import json
import os
import subprocess
import sys

import pytest

# Every use case, three frames of three small boxes beside one box of side SIDE whose far corner
# is at (-3e5, -3e5); a call that hangs ends the process with the stacks of its threads.
EVERY_USE_CASE = r"""
import contextlib, faulthandler, io, json, sys
import cv2, numpy as np
from orvane_analytics.post_processing import _native
from registry_cases import MEDIA, use_cases
faulthandler.dump_traceback_later(60, exit=True)
side = float(sys.argv[1])
image = cv2.imencode(".jpg", np.zeros((32, 32, 3), np.uint8))[1].tobytes()
built_in = {key for _, key, _ in _native.frontend.REGISTRY_ROWS} | {"basic_counting_tracking"}
def box(x1, y1, x2, y2):
    return {"xmin": x1, "ymin": y1, "xmax": x2, "ymax": y2}
outcomes = {}
for key, config, label in use_cases({"hall": [[0, 0], [1000, 0], [1000, 1000], [0, 1000]]}, only=built_in):
    from orvane_analytics.post_processing import PostProcessor
    frame = [{"category": label, "confidence": 0.9, "track_id": i + 1,
              "bounding_box": box(100 + 60 * i, 100, 140 + 60 * i, 140)} for i in range(3)]
    frame.append({"category": label, "confidence": 0.9, "track_id": 9,
                  "bounding_box": box(-3e5 - side, -3e5 - side, -3e5, -3e5)})
    processor = PostProcessor()
    with contextlib.redirect_stdout(io.StringIO()):
        results = [processor.process(frame, config, stream_key="huge", stream_info={"frame": f},
                                     input_bytes=image if key in MEDIA else None) for f in range(3)]
    outcomes[key] = [r.error_message for r in results if not r.is_success()]
print(json.dumps(outcomes))
"""


@pytest.mark.parametrize("side", [2.0**38, 3e11, 2.0**40], ids=["2^38", "3e11", "2^40"])
def test_a_box_of_any_size_beside_small_ones_ends_every_call_in_every_use_case(side):
    """The cells such a box covers are more than a 64-bit count holds once multiplied: the
    index looks it up through the boxes themselves, and every use case answers each frame."""
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([os.path.dirname(__file__), *sys.path])}
    proc = subprocess.run([sys.executable, "-c", EVERY_USE_CASE, repr(side)], capture_output=True, text=True,
                          timeout=600, env=env)
    assert proc.returncode == 0, proc.stderr[-3000:]
    outcomes = json.loads(proc.stdout.splitlines()[-1])
    assert len(outcomes) >= 70
    assert {key: failed for key, failed in outcomes.items() if failed} == {}
