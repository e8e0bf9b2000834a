import dataclasses
import json

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core import base, config


def test_package_index_hands_out_the_framework():
    assert pp.BaseProcessor is base.BaseProcessor
    assert pp.PeopleCountingConfig is config.PeopleCountingConfig
    assert pp.ResultFormat.OBJECT_TRACKING == "object_tracking"
    assert pp.ResultFormat.OBJECT_TRACKING.value == "object_tracking"
    assert pp.ProcessingStatus.ERROR.value == "error"


def test_records_are_real_classes_with_fresh_defaults():
    a, b = pp.PeopleCountingConfig(usecase="headtally"), pp.PeopleCountingConfig()
    a.person_categories.append("staff")
    assert b.person_categories == ["person", "people"]
    assert isinstance(a, pp.BaseConfig) and not isinstance(pp.AlertConfig(), pp.BaseConfig)
    assert dataclasses.is_dataclass(a)
    with pytest.raises(TypeError, match="unexpected keyword argument 'zonez'"):
        pp.ZoneConfig(zonez={})
    assert pp.CustomerServiceConfig().tracking_config is not pp.CustomerServiceConfig().tracking_config
    assert type(pp.CustomerServiceConfig().tracking_config) is pp.TrackingConfig


def test_to_dict_and_validate():
    cfg = pp.PeopleCountingConfig(usecase="headtally", zone_config=pp.ZoneConfig(zones={"a": [[0, 0], [1, 0]]}),
                                  confidence_threshold=2)
    d = cfg.to_dict()
    assert d["zone_config"] == {"zones": {"a": [[0, 0], [1, 0]]}}
    assert list(d)[:3] == ["category", "usecase", "confidence_threshold"]
    assert cfg.validate() == ["confidence_threshold must be between 0.0 and 1.0",
                              "zone 'a' must have at least 3 points"]

    @dataclasses.dataclass
    class Custom(pp.PeopleCountingConfig):
        extra: int = 3

        def validate(self):
            return super().validate() + (["extra too big"] if self.extra > 5 else [])

    c = Custom(usecase="headtally", extra=9)
    assert c.to_dict()["extra"] == 9
    assert c.validate() == ["extra too big"]


def test_config_manager_round_trip(tmp_path):
    cm = pp.config_manager
    rec = cm.create_config("headtally", category="general", confidence_threshold=0.3,
                           alert_config={"count_thresholds": {"all": 5}})
    assert isinstance(rec, pp.PeopleCountingConfig) and isinstance(rec.alert_config, pp.AlertConfig)
    for fmt in ("json", "yaml"):
        path = tmp_path / f"cfg.{fmt}"
        assert cm.save_to_file(rec, path, fmt)
        back = cm.load_from_file(path)
        assert back == rec
        back2 = cm.load_from_file(str(path))
        assert back2.to_dict() == rec.to_dict()
    assert json.loads((tmp_path / "cfg.json").read_text())["usecase"] == "headtally"
    with pytest.raises(ValueError, match="Unsupported use case: nope"):
        cm.create_config("nope")
    assert "headtally" in cm.list_supported_usecases()
    assert cm.get_config_template("headtally")["confidence_threshold"] == 0.5


def test_host_use_case_registers_and_runs():
    class Counter(pp.BaseProcessor):
        def __init__(self):
            super().__init__("counter_test")
            self.category = "testing"

        def process(self, data, config, context=None, stream_info=None):
            return self.create_result({"n": len(data), "cfg": type(config).__name__}, self.name, self.category,
                                      context)

    pp.registry.register_use_case("testing", "counter_test", Counter)
    pp.registry.register_use_case("testing", "counter_test", Counter)
    assert pp.registry.get_use_case("testing", "counter_test") is Counter
    assert pp.registry.list_use_cases()["testing"] == ["counter_test"]
    assert pp.registry.get_use_case("testing", "absent") is None
    uc = Counter()
    ctx = pp.ProcessingContext()
    res = uc.process([1, 2], pp.BaseConfig(usecase="counter_test"), ctx)
    assert res.is_success() and res.data == {"n": 2, "cfg": "BaseConfig"} and res.context is ctx
    assert uc.logger.name == "orvane_analytics.post_processing.core.base"


def test_result_fields_and_warnings():
    r = pp.ProcessingResult(data={"a": 1}, status=pp.ProcessingStatus.ERROR, usecase="u", category="c",
                            error_message="m", error_type="ValueError", summary="s")
    assert not r.is_success() and r.status is pp.ProcessingStatus.ERROR
    r.add_warning("w")
    assert r.warnings == ["w"] and r.processing_time == 0.0 and r.insights == [] and r.metrics == {}
    ctx = pp.ProcessingContext(confidence_threshold=0.4, enable_tracking=True, metadata={"k": 1})
    assert (ctx.confidence_threshold, ctx.enable_tracking, ctx.metadata) == (0.4, True, {"k": 1})
    assert ctx.processing_time is None
    ctx.mark_completed()
    assert ctx.processing_time >= 0.0


def test_base_processor_argument_checks():
    bp = pp.BaseProcessor("x")
    with pytest.raises(TypeError, match=r"Argument 'stream_info' has incorrect type \(expected dict, got list\)"):
        bp.process([], None, None, [])
    with pytest.raises(NotImplementedError):
        bp.process([], None)
    assert bp.get_config_schema()["type"] == "object"


def test_native_classes_carry_their_bare_names_like_host_classes():
    from orvane_analytics.post_processing.usecases import LeakDetectionUseCase
    with pytest.raises(AttributeError, match="^'LeakDetectionUseCase' object has no attribute 'nothing'$"):
        LeakDetectionUseCase().nothing
    with pytest.raises(TypeError, match=r"expected dict, got ProcessingContext\)"):
        pp.BaseProcessor("x").process([], None, None, pp.ProcessingContext())
