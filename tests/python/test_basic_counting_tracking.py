import threading

from orvane_analytics.post_processing.core.base import ProcessingContext, ProcessingStatus, registry
from orvane_analytics.post_processing.usecases.basic_counting_tracking import (
    BasicCountingTrackingConfig, BasicCountingTrackingUseCase)


def _tracks(n=20):
    return [{"track_id": i % 4, "bbox": [10 * i, 20, 10 * i + 30, 60], "confidence": 0.8,
             "category": "person" if i % 2 else "car", "frame": i // 4} for i in range(n)]


def test_module_names_and_registration():
    uc = BasicCountingTrackingUseCase()
    assert (uc.name, uc.category) == ("basic_counting_tracking", "general")
    assert BasicCountingTrackingUseCase.__module__ == "orvane_analytics.post_processing.usecases.basic_counting_tracking"
    assert registry.get_use_case("general", "basic_counting_tracking") is BasicCountingTrackingUseCase
    schema = uc.get_config_schema()
    assert schema["type"] == "object"
    assert {"confidence_threshold", "enable_tracking", "zones", "lines"} <= set(schema["properties"])


def test_records_and_defaults():
    cfg = BasicCountingTrackingUseCase().create_default_config(confidence_threshold=0.6, zones={"z": [[0, 0], [5, 0], [5, 5]]})
    assert isinstance(cfg, BasicCountingTrackingConfig)
    assert (cfg.category, cfg.usecase, cfg.confidence_threshold) == ("general", "basic_counting_tracking", 0.6)
    assert BasicCountingTrackingUseCase().create_default_config().validate() == []
    ok = BasicCountingTrackingConfig(confidence_threshold=0.7, target_categories=["person", "car"],
                                     zones={"z": [[0, 0], [10, 0], [10, 10], [0, 10]]})
    assert ok.target_categories == ["person", "car"] and ok.validate() == []
    assert BasicCountingTrackingConfig(confidence_threshold=1.5).validate()


def test_process_keeps_context_and_survives_threads():
    uc = BasicCountingTrackingUseCase()
    cfg = uc.create_default_config(lines={"l": [[100, 0], [100, 100]]})
    ctx = ProcessingContext()
    res = uc.process(_tracks(), cfg, ctx)
    assert res.status == ProcessingStatus.SUCCESS and res.context is ctx
    assert res.metrics["unique_tracks"] == 4 and "l" in res.metrics["line_crossings"]
    assert any("categories" in i.lower() for i in res.insights)
    results = []

    def run():
        for _ in range(20):
            results.append(uc.process(_tracks(), cfg).status)

    threads = [threading.Thread(target=run) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [ProcessingStatus.SUCCESS] * 60
    bad = uc.process([{"bbox": "x"}, {"bbox": [0, 0, 1, 1], "confidence": "high"}], cfg)
    assert bad.error_type == "TypeError" and bad.error_message.startswith("'confidence' of detection 1 is not a number")
    no_box = uc.process([{"confidence": 0.9}, {"bbox": [0, 0, 1, 1], "confidence": 0.9}], cfg)
    assert no_box.status == ProcessingStatus.SUCCESS and len(no_box.warnings) == 1
    beside = uc.process([{"bbox": [0, 0, 1, 1], "confidence": 0.9}, None], cfg)  # skipped beside a detection
    assert beside.status == ProcessingStatus.SUCCESS and beside.warnings == ["Skipped 1 malformed record"]
    assert beside.metrics["total_count"] == 1
    not_a_detection = uc.process([None, "x"], cfg)  # no detection at all
    assert not_a_detection.error_type == "TypeError"
    assert not_a_detection.error_message.startswith("detection 0 is not a dict: got NoneType None; ")
