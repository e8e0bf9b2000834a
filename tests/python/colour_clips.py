"""Small video clips for the colour tests, written with OpenCV (MJPG in AVI)."""
import cv2
import numpy as np

RED_BGR = (0, 0, 255)
BLUE_BGR = (255, 0, 0)

# Boxes well inside the two halves of a 64 x 48 frame.
LEFT = {"xmin": 4, "ymin": 4, "xmax": 28, "ymax": 44}
RIGHT = {"xmin": 36, "ymin": 4, "xmax": 60, "ymax": 44}


def make_clip(path, frames=4, fps=10.0, size=(64, 48)):
    """Left half red, right half blue, `frames` frames; returns the file's bytes."""
    w, h = size
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), fps, (w, h))
    assert writer.isOpened()
    frame = np.zeros((h, w, 3), np.uint8)
    frame[:, : w // 2] = RED_BGR
    frame[:, w // 2:] = BLUE_BGR
    for _ in range(frames):
        writer.write(frame)
    writer.release()
    return path.read_bytes()
