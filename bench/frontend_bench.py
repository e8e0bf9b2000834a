"""Cost of one PostProcessor.process call from Python (cache hit, 20 detections), next to the
use case's own process call on the same input.

Uses the native basic counting-and-tracking use case when it is built, else a trivial host use
case (then the "use case" line is mostly the cost of calling back into Python).
"""
import time

import orvane_analytics.post_processing as pp


class TrivialUseCase(pp.BaseProcessor):
    """Stand-in when no native use case is registered: counts the detections."""

    def __init__(self):
        super().__init__("bench_trivial")
        self.category = "bench"

    def process(self, data, config, context=None, stream_info=None):
        return self.create_result({"total_count": len(data)}, self.name, self.category, context)


def detections(n=20):
    return [{"category": "person" if i % 3 else "car", "confidence": 0.5 + (i % 5) / 10, "track_id": i,
             "bbox": [10.0 * i, 20.0, 10.0 * i + 40, 120.0]} for i in range(n)]


def per_call(fn, min_time=0.5):
    fn()
    n, start = 0, time.perf_counter()
    while True:
        for _ in range(200):
            fn()
        n += 200
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            return elapsed / n


def main():
    processor = pp.PostProcessor()
    native = pp.registry.get_use_case("general", "basic_counting_tracking")
    if native is not None:
        label = "native basic_counting_tracking"
        record = pp.config_manager.create_config("basic_counting_tracking", category="general")
        map_config = {"usecase": "basic_counting_tracking", "category": "general"}
        use_case = native()
    else:
        label = "trivial host use case (no native use case built)"
        pp.registry.register_use_case("bench", "bench_trivial", TrivialUseCase)
        record = pp.BaseConfig(usecase="bench_trivial", category="bench")
        map_config = None
        use_case = TrivialUseCase()

    data = detections()
    ctx = pp.ProcessingContext()
    assert processor.process(data, record, stream_key="cam").is_success()

    rows = [
        ("use case's own process", per_call(lambda: use_case.process(data, record, ctx))),
        ("PostProcessor.process, record config", per_call(lambda: processor.process(data, record, stream_key="cam"))),
    ]
    if map_config is not None:
        rows.append(("PostProcessor.process, map config",
                     per_call(lambda: processor.process(data, map_config, stream_key="cam"))))
    rows.append(("  _generate_cache_key alone", per_call(lambda: processor._generate_cache_key(record, "cam"))))

    print(f"frontend_bench: one call, 20 detections, cache hit; use case: {label}")
    base = rows[0][1]
    for name, t in rows:
        extra = f"  (+{(t - base) * 1e6:.1f} us over the use case)" if name.startswith("PostProcessor") else ""
        print(f"  {name:<40s} {t * 1e6:8.1f} us{extra}")
    stats = processor.get_statistics()
    assert stats["cache_stats"]["cached_instances"] == 1, stats["cache_stats"]


if __name__ == "__main__":
    main()
