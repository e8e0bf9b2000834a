"""PostProcessor.process from Python for leak detection frames of 1, 20 and 100 detections."""
import timeit

from orvane_analytics.post_processing import PostProcessor


def frame(n, f):
    out = []
    for i in range(n):
        x, y = (i % 10) * 60 + f % 20, (i // 10) * 60
        out.append({"bounding_box": {"xmin": x, "ymin": y, "xmax": x + 40, "ymax": y + 40}, "category": 0,
                    "confidence": 0.6 + 0.003 * (i % 100)})
    return out


def main():
    info = {"input_settings": {"start_frame": 1, "end_frame": 1, "original_fps": 30}}
    for n in (1, 20, 100):
        pp = PostProcessor()
        config = {"usecase": "dripfind", "category": "oil_gas", "enable_smoothing": False}
        frames = [frame(n, f) for f in range(64)]
        state = {"i": 0}

        def call():
            state["i"] += 1
            pp.process(frames[state["i"] % 64], config, stream_key="bench", stream_info=info)

        call()
        reps = 2000 if n < 100 else 400
        t = min(timeit.repeat(call, number=reps, repeat=3)) / reps
        print(f"PostProcessor.process, leak, {n:3d} detections: {t * 1e6:8.1f} us per frame")


if __name__ == "__main__":
    main()
