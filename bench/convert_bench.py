"""Cost of converting one 50-detection frame from host objects to a value and back."""
import random
import timeit

from orvane_analytics.post_processing import _native


def frame(n=50):
    rnd = random.Random(7)
    out = []
    for i in range(n):
        x, y = rnd.uniform(0, 1800), rnd.uniform(0, 1000)
        out.append({"category": rnd.choice(["person", "car", "bike"]), "confidence": rnd.random(),
                    "bounding_box": {"xmin": x, "ymin": y, "xmax": x + 60, "ymax": y + 120},
                    "track_id": i, "frame_id": 12})
    return out


def main():
    data = frame()
    n = 20000
    t = timeit.timeit(lambda: _native.hostfmt.roundtrip(data), number=n)
    print(f"convert 50-detection frame to value and back: {t / n * 1e6:.2f} us per frame")


if __name__ == "__main__":
    main()
