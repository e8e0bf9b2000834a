"""The front end as the host sees it: exact argument types, host use cases and records, logging."""
import dataclasses
import hashlib
import logging
import pathlib

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing import _native, processor, usecases

CATEGORY = "fe_testing"


class Probe(pp.BaseProcessor):
    """A host use case that records how it was called; behaves by the data it gets."""

    seen = []

    def __init__(self):
        super().__init__("headtally")
        self.category = CATEGORY
        self.calls = 0

    def process(self, *args):
        Probe.seen.append(args)
        self.calls += 1
        data = args[0]
        if data == "raise_key":
            raise KeyError("k")
        if data == "interrupt":
            raise KeyboardInterrupt()
        if data == "base_exc":
            raise Stop()
        if data == "dict":
            return {"not": "a result"}
        if data == "slow":
            _native.clock.advance(0.25)
        result = self.create_result({"calls": self.calls}, self.name, self.category, args[2])
        result.processing_time = 99.0
        return result


class Stop(BaseException):
    pass


class Odd:
    pass


@pytest.fixture(autouse=True)
def probe_row():
    pp.registry.register_use_case(CATEGORY, "headtally", Probe)
    Probe.seen.clear()
    yield


def cfg(**settings):
    return {"usecase": "headtally", "category": CATEGORY, **settings}


def test_entry_types_are_checked_before_anything_runs():
    p = pp.PostProcessor()

    class MyStr(str):
        pass

    cases = [
        (dict(input_bytes=bytearray(b"x")), "input_bytes", "bytes", "bytearray"),
        (dict(stream_key=MyStr("s")), "stream_key", "str", "MyStr"),
        (dict(stream_key=5), "stream_key", "str", "int"),
        (dict(stream_info=[]), "stream_info", "dict", "list"),
        (dict(input_bytes="x", stream_info=[]), "input_bytes", "bytes", "str"),
    ]
    for kwargs, name, expected, given in cases:
        with pytest.raises(TypeError) as e:
            p.process([], cfg(), **kwargs)
        assert str(e.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {given})"
    with pytest.raises(TypeError):
        p.process([])
    with pytest.raises(TypeError):
        p.process([], cfg(), None, None, None, None, None)
    with pytest.raises(TypeError):
        p.process([], cfg(), bogus=1)
    assert p.get_statistics()["total_processed"] == 0 and Probe.seen == []


def test_process_takes_its_arguments_by_position_or_name():
    p = pp.PostProcessor()
    info = {"input_settings": {"start_frame": 3, "end_frame": 3}}
    calls = [
        lambda: p.process([], cfg(), None, None, "k", info),
        lambda: p.process([], cfg(), stream_info=info, stream_key="k"),
        lambda: p.process(config=cfg(), data=[], stream_key="k", stream_info=info),
        lambda: processor.PostProcessor.process(p, [], cfg(), None, None, "k", info),
    ]
    assert [call().data for call in calls] == [{"calls": n} for n in range(1, 5)]
    assert [(args[0], args[3]) for args in Probe.seen] == [([], info)] * 4
    for call, message in [
        (lambda: p.process([]), "process() missing required argument 'config'"),
        (lambda: p.process(config=cfg()), "process() missing required argument 'data'"),
        (lambda: p.process([], cfg(), data=[]), "process() got multiple values for argument 'data'"),
        (lambda: p.process([], cfg(), bogus=1), "process() got an unexpected keyword argument 'bogus'"),
        (lambda: p.process([], cfg(), None, None, None, None, None), "process() takes at most 6 arguments (7 given)"),
        (lambda: processor.PostProcessor.process(object(), [], cfg()), "process() must be called on a PostProcessor"),
    ]:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == message


def test_host_use_case_is_cached_per_content_and_stream(caplog):
    caplog.set_level(logging.DEBUG, logger="orvane_analytics.post_processing.processor")
    p = pp.PostProcessor()
    assert [r.getMessage() for r in caplog.records] == ["Registered use cases with registry"]
    assert p.process([1], cfg(), stream_key="a").data == {"calls": 1}
    assert p.process([1], cfg(), stream_key="a").data == {"calls": 2}
    assert p.process([1], cfg(), stream_key="b").data == {"calls": 1}
    assert p.process([1], cfg()).data == {"calls": 1}
    assert p.process([1], cfg(), stream_key="").data == {"calls": 2}
    keys = p.get_cache_stats()["cache_keys"]
    assert len(keys) == 3
    messages = [r.getMessage() for r in caplog.records]
    assert f"Cached new use case instance for key: {keys[0]}" in messages
    assert f"Using cached use case instance for key: {keys[0]}" in messages
    # The cached host object keeps its own attributes.
    assert p._get_use_case_instance(p._parse_config(cfg()), "a").calls == 2
    p.clear_use_case_cache()
    assert caplog.records[-1].getMessage() == "Cleared use case instance cache"
    assert p.process([1], cfg(), stream_key="a").data == {"calls": 1}


def test_configuration_record_path_and_caller_objects_reach_the_use_case(tmp_path):
    p = pp.PostProcessor()
    rec = pp.PeopleCountingConfig(usecase="headtally", category=CATEGORY, confidence_threshold=0.3)
    ctx = pp.ProcessingContext()
    data = [{"bbox": [0, 0, 1, 1]}]
    result = p.process(data, rec, context=ctx, stream_info={"camera_info": {"id": 1}})
    data_seen, config_seen, context_seen, info_seen = Probe.seen[-1]
    assert config_seen is rec and context_seen is ctx and result.context is ctx
    assert data_seen == data and info_seen == {"camera_info": {"id": 1}}
    assert p._parse_config(rec) is rec

    path = tmp_path / "c.json"
    p.save_config(rec, path)
    for given in (path, str(path)):
        assert p.process([], given).is_success()
        assert Probe.seen[-1][1].confidence_threshold == 0.3
    assert p.get_cache_stats()["cached_instances"] == 1  # equal content, one instance

    # A new context for every call without one.
    p.process([], rec)
    p.process([], rec)
    assert isinstance(Probe.seen[-1][2], pp.ProcessingContext) and Probe.seen[-1][2] is not Probe.seen[-2][2]


def test_failures_become_error_results(fixed_clock, caplog):
    p = pp.PostProcessor()
    cases = [
        (["x"], [1], "Unsupported config type: <class 'list'>", "ValueError"),
        ([], {"category": CATEGORY}, "Configuration dict must contain 'usecase' key", "ValueError"),
        ([], {"usecase": None}, "Configuration dict must contain 'usecase' key", "ValueError"),
        ([], Odd(), f"Unsupported config type: <class '{__name__}.Odd'>", "ValueError"),
        ([], pp.AlertConfig(), "Unsupported config type: <class "
         "'orvane_analytics.post_processing.core.config.AlertConfig'>", "ValueError"),
        ([], {"usecase": "headtally", "category": "nowhere"}, "Use case 'nowhere/headtally' not found", "ValueError"),
        ("raise_key", cfg(), "'k'", "KeyError"),
        ("dict", cfg(), "'dict' object has no attribute 'processing_time'", "AttributeError"),
        ([], cfg(index_to_category={1, 2}), "Object of type set is not JSON serializable", "TypeError"),
        ([], cfg(index_to_category=Odd()), "Object of type Odd is not JSON serializable", "TypeError"),
    ]
    caplog.set_level(logging.ERROR, logger="orvane_analytics.post_processing.processor")
    for data, config, message, kind in cases:
        r = p.process(data, config)
        assert (r.status, r.error_message, r.error_type) == (pp.ProcessingStatus.ERROR, message, kind), message
        assert r.summary == "Processing failed: " + message
        assert r.data["events"][0]["application_name"] == "Post Processing"
        assert r.usecase == "" and r.category == ""
    record = caplog.records[-1]
    assert record.getMessage() == "Processing failed: Object of type Odd is not JSON serializable"
    assert record.exc_info and record.exc_info[0] is TypeError
    key_record = [r for r in caplog.records if r.getMessage() == "Processing failed: 'k'"][0]
    assert key_record.exc_info[0] is KeyError
    stats = p.get_statistics()
    assert (stats["total_processed"], stats["failed"]) == (len(cases), len(cases))

    r = p.process("slow", cfg())
    assert r.is_success() and r.processing_time == 0.25


def test_exceptions_outside_exception_pass_uncounted():
    p = pp.PostProcessor()
    with pytest.raises(KeyboardInterrupt):
        p.process("interrupt", cfg())
    with pytest.raises(Stop):
        p.process("base_exc", cfg())
    with pytest.raises(KeyboardInterrupt):
        p.process_simple("interrupt", "headtally", CATEGORY)
    assert p.get_statistics()["total_processed"] == 0


def test_base_config_is_looked_up_when_called(monkeypatch):
    p = pp.PostProcessor()
    rec = pp.PeopleCountingConfig(usecase="headtally", category=CATEGORY)
    monkeypatch.setattr(processor, "BaseConfig", pp.AlertConfig)
    r = p.process([], rec)
    assert r.error_message == ("Unsupported config type: <class "
                               "'orvane_analytics.post_processing.core.config.PeopleCountingConfig'>")
    assert p.validate_config(rec) == ["Invalid configuration type: <class "
                                      "'orvane_analytics.post_processing.core.config.PeopleCountingConfig'>"]


def test_cache_key_of_a_host_record_uses_its_own_to_dict():
    @dataclasses.dataclass
    class Slim(pp.PeopleCountingConfig):
        def to_dict(self):
            return {"usecase": self.usecase, "category": self.category, "confidence_threshold": 0.5,
                    "index_to_category": {10: "car", 2: "person"}}

    text = ('{"category": "general", "config_data": {"category": "general", "confidence_threshold": 0.5, '
            '"index_to_category": {"2": "person", "10": "car"}, "usecase": "headtally"}, '
            '"stream_key": "test_camera", "usecase": "headtally"}')
    p = pp.PostProcessor()
    rec = Slim(usecase="headtally", category="general")
    assert p._generate_cache_key(rec, "test_camera") == hashlib.md5(text.encode()).hexdigest()
    with pytest.raises(TypeError, match=r"expected str, got int"):
        p._generate_cache_key(rec, 3)


def test_error_result_argument_checks_and_processing_time():
    p = pp.PostProcessor()
    for args, name, given in [((None,), "message", "NoneType"), (("m", 1), "error_type", "int"),
                              (("m", "E", None), "usecase", "NoneType"), (("m", "E", "", None), "category", "NoneType")]:
        with pytest.raises(TypeError) as e:
            p._create_error_result(*args)
        assert str(e.value) == f"Argument '{name}' has incorrect type (expected str, got {given})"
    ctx = pp.ProcessingContext()
    for pt, expected in [(1.25, 1.25), (0, 0.0), (None, 0.0)]:
        ctx.processing_time = pt
        assert p._create_error_result("m", context=ctx).processing_time == expected
    r = p._create_error_result("m", "E", "license_plate_monitor", "c")
    assert r.data["events"][0]["application_name"] == "License_Plate_Monitor Processing"
    assert r.error_type == "E" and r.category == "c"
    assert p._create_error_result("m").error_type == "ProcessingError"


def test_update_statistics_counts_by_success():
    p = pp.PostProcessor()
    for t, status in [(0.5, None), (0.25, None), (0.25, None), (1.0, pp.ProcessingStatus.ERROR)]:
        p._update_statistics(pp.ProcessingResult(status=status, processing_time=t))
    s = p.get_statistics()
    assert [s[k] for k in ("total_processed", "successful", "failed", "total_processing_time", "success_rate",
                           "failure_rate", "average_processing_time")] == [4, 3, 1, 2.0, 0.75, 0.25, 0.5]
    with pytest.raises(AttributeError):
        p._update_statistics({})


def test_process_simple(caplog):
    p = pp.PostProcessor()
    r = p.process_simple([1], "headtally", CATEGORY, stream_key="s", confidence_threshold=0.6)
    assert r.is_success() and Probe.seen[-1][1].confidence_threshold == 0.6
    assert p.process_simple([1], "headtally", CATEGORY, stream_key="s", confidence_threshold=0.6).data == {"calls": 2}
    # No category: "general" is inferred; the registry row is elsewhere, so process reports it.
    r = p.process_simple([1], "zonebreach")
    assert r.error_message == "Use case 'general/zonebreach' not found"
    caplog.set_level(logging.ERROR, logger="orvane_analytics.post_processing.processor")
    r = p.process_simple([1], "nope", "", extra=1)
    assert (r.error_message, r.error_type, r.usecase, r.category) == (
        "Unsupported use case: nope", "ValueError", "nope", "general")
    assert caplog.records[-1].getMessage() == "Simple processing failed: Unsupported use case: nope"
    assert p.get_statistics()["total_processed"] == 3

    for args, kwargs, message in [
        ((42,), {}, "Argument 'usecase' has incorrect type (expected str, got int)"),
        (("headtally", 1), {}, "Argument 'category' has incorrect type (expected str, got int)"),
        (("headtally",), {"stream_info": ()}, "Argument 'stream_info' has incorrect type (expected dict, got tuple)"),
    ]:
        with pytest.raises(TypeError) as e:
            p.process_simple([], *args, **kwargs)
        assert str(e.value) == message


@pytest.mark.parametrize("simple", [lambda *a: pp.PostProcessor().process_simple(*a), pp.process_simple],
                         ids=["method", "module"])
def test_process_simple_answers_a_key_or_category_with_a_lone_surrogate(simple):
    # A text the core cannot hold meets the error of a key or category it does not know.
    r = simple([], "head\udcfftally")
    assert (r.error_type, r.error_message, r.usecase) == (
        "ValueError", "Unsupported use case: head\\udcfftally", "head\\udcfftally")
    for category in ("gen\udcffral", "gen\ud800ral"):
        r = simple([], "headtally", category)
        assert not r.is_success() and r.error_type == "ValueError", r.error_message
        assert "not found" in r.error_message and "\\ud" in r.error_message


@pytest.mark.parametrize("call", [
    lambda key: pp.PostProcessor().get_config_template(key),
    lambda key: pp.PostProcessor().create_config(key),
    lambda key: pp.create_config_template(key),
], ids=["get_config_template", "create_config", "create_config_template"])
def test_config_methods_answer_a_key_with_a_lone_surrogate_as_an_unknown_key(call):
    for key in ("nope", "head\udcfftally"):
        with pytest.raises(ValueError, match=r"^Unsupported use case: "):
            call(key)
    with pytest.raises(ValueError, match=r"^Unsupported use case: head\\udcfftally$"):
        call("head\udcfftally")


def test_create_config_takes_a_category_with_a_lone_surrogate_as_any_other():
    assert pp.PostProcessor().create_config("headtally", "gen\udcffral").category == "gen\\udcffral"


def test_module_process_simple_starts_fresh_every_call():
    ctx = pp.ProcessingContext()
    first = pp.process_simple([1], "headtally", CATEGORY, stream_key="s", context=ctx)
    second = pp.process_simple([1], "headtally", CATEGORY, stream_key="s")
    assert first.data == second.data == {"calls": 1}
    assert Probe.seen[0][2] is ctx
    with pytest.raises(TypeError, match="expected str, got int"):
        pp.process_simple([], 42)
    with pytest.raises(TypeError, match=r"Argument 'stream_key' has incorrect type \(expected str, got int\)"):
        pp.process_simple([], "headtally", stream_key=1)


def test_process_from_file(tmp_path, caplog):
    p = pp.PostProcessor()
    path = tmp_path / "c.yaml"
    path.write_text(f"usecase: headtally\ncategory: {CATEGORY}\nconfidence_threshold: 0.7\n")
    assert p.process_from_file([], path, stream_key="s").is_success()
    assert Probe.seen[-1][1].confidence_threshold == 0.7
    caplog.set_level(logging.ERROR, logger="orvane_analytics.post_processing.processor")
    r = p.process_from_file([], tmp_path / "missing.json")
    assert r.error_message.startswith("Failed to process with config file: [Errno 2]")
    assert (r.usecase, r.category) == ("", "")
    assert caplog.records[-1].getMessage().startswith("File-based processing failed: [Errno 2]")
    r = p.process_from_file([], 3)
    assert r.error_message == "Failed to process with config file: expected str, bytes or os.PathLike object, not int"
    assert p.get_statistics()["total_processed"] == 1
    with pytest.raises(TypeError):
        p.process_from_file([], path, confidence_threshold=0.1)


def test_process_takes_a_str_or_path_and_process_from_file_every_path_form(tmp_path):
    import os
    import pathlib
    p = pp.PostProcessor()
    path = tmp_path / "c.yaml"
    path.write_text(f"usecase: headtally\ncategory: {CATEGORY}\nconfidence_threshold: 0.7\n")

    class PathLike:
        def __init__(self, to):
            self.to = to

        def __fspath__(self):
            return self.to

    class Text(str):
        pass

    forms = {"str": str(path), "str subclass": Text(path), "Path": path, "bytes": os.fsencode(path),
             "PurePath": pathlib.PurePath(path), "os.PathLike of str": PathLike(str(path)),
             "os.PathLike of bytes": PathLike(os.fsencode(path))}
    for name, form in forms.items():
        Probe.seen.clear()
        r = p.process_from_file([], form)
        assert r.is_success(), (name, r.error_message)
        assert Probe.seen[-1][1].confidence_threshold == 0.7, name
        r = p.process([], form)
        if name in ("str", "str subclass", "Path"):
            assert r.is_success(), (name, r.error_message)
            assert Probe.seen[-1][1].confidence_threshold == 0.7, name
        else:  # a configuration of no supported kind, whatever it names
            assert (r.error_type, r.error_message) == ("ValueError", f"Unsupported config type: {type(form)}"), name
    assert p.process([], os.fsencode(path)).error_message == "Unsupported config type: <class 'bytes'>"
    r = p.process_from_file([], PathLike(3))
    assert (r.error_type, r.error_message) == (
        "TypeError", "Failed to process with config file: expected PathLike.__fspath__() to return str or bytes, not int")


def test_validate_config():
    class Rec(pp.PeopleCountingConfig):
        answer = None

        def validate(self):
            return self.answer

    cases = [
        ({}, ["Configuration must specify 'usecase'"]),
        ({"usecase": ""}, ["Configuration must specify 'usecase'"]),
        ([], ["Invalid configuration type: <class 'list'>"]),
        ("headtally", ["Invalid configuration type: <class 'str'>"]),
        (None, ["Invalid configuration type: <class 'NoneType'>"]),
        ({"usecase": "headtally", "category": "general", "confidence_threshold": 0.5}, []),
        ({"usecase": "headtally", "confidence_threshold": 2}, ["confidence_threshold must be between 0.0 and 1.0"]),
        ({"usecase": "nope"}, ["Configuration validation failed: Unsupported use case: nope"]),
        ({"usecase": "headtally", "bogus": 1}, ["Configuration validation failed: PeopleCountingConfig.__init__() "
                                                "got an unexpected keyword argument 'bogus'"]),
        (pp.PeopleCountingConfig(usecase="headtally"), []),
    ]
    p = pp.PostProcessor()
    for config, expected in cases:
        assert p.validate_config(config) == expected, config
        assert pp.validate_config(config) == expected, config
    rec = Rec(usecase="headtally")
    for answer, expected in [([], []), (None, None), (("a",), ["Configuration validation failed: Expected list, "
                                                               "got tuple"])]:
        Rec.answer = answer
        assert p.validate_config(rec) == expected
    with pytest.raises(TypeError):
        p.validate_config({}, extra=1)


def test_configuration_and_catalogue_operations(tmp_path):
    p = pp.PostProcessor()
    rec = p.create_config("headtally", confidence_threshold=0.4)
    assert isinstance(rec, pp.PeopleCountingConfig) and (rec.category, rec.confidence_threshold) == ("general", 0.4)
    for call, message in [
        (lambda: p.create_config("headtally", category=None),
         "Argument 'category' has incorrect type (expected str, got NoneType)"),
        (lambda: p.create_config(5), "Argument 'usecase' has incorrect type (expected str, got int)"),
        (lambda: p.get_config_template(None), "Argument 'usecase' has incorrect type (expected str, got NoneType)"),
        (lambda: p.save_config(rec, tmp_path / "x", format=1),
         "Argument 'format' has incorrect type (expected str, got int)"),
        (lambda: pp.create_config_template(b"x"), "Argument 'usecase' has incorrect type (expected str, got bytes)"),
    ]:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == message
    path = tmp_path / "rec.json"
    assert p.save_config(rec, path) is None
    assert p.load_config(path) == rec and p.load_config(str(path)) == rec
    with pytest.raises(OSError):
        p.load_config(tmp_path / "missing.json")
    assert p.get_config_template("headtally")["confidence_threshold"] == 0.5
    assert pp.create_config_template("headtally") == p.get_config_template("headtally")
    assert p.get_supported_usecases() == pp.config_manager.list_supported_usecases()
    listed = p.list_available_usecases()
    assert "headtally" in listed[CATEGORY] and pp.list_available_usecases() == listed
    with pytest.raises(ValueError, match="Use case 'general/nope' not found"):
        p.get_use_case_schema("nope")
    # Left out, the category is the key's registry row's; given, it must be a text.
    with pytest.raises(TypeError, match=r"Argument 'category' has incorrect type \(expected str, got NoneType\)"):
        p.get_use_case_schema("headtally", None)
    assert p.get_use_case_schema("headtally", CATEGORY) == pp.BaseProcessor("x").get_config_schema()

    class Listy(Probe):
        def get_config_schema(self):
            return ["not", "a", "map"]

    pp.registry.register_use_case(CATEGORY, "listy", Listy)
    with pytest.raises(TypeError, match="Expected dict, got list"):
        p.get_use_case_schema("listy", CATEGORY)


def test_registration_and_module_bindings():
    p = pp.PostProcessor()
    p._register_use_cases()
    assert p.get_statistics()["total_processed"] == 0
    rows = _native.frontend.REGISTRY_ROWS
    assert len(rows) == 69 and len({r[1] for r in rows}) == 69
    for category, key, name in rows:
        cls = getattr(usecases, name, None)
        if cls is not None:
            assert pp.registry.get_use_case(category, key) is cls
            assert getattr(processor, name) is cls
    assert processor.logger.name == "orvane_analytics.post_processing.processor"
    assert pp.PostProcessor is processor.PostProcessor
    assert pp.PostProcessor.__module__ == "orvane_analytics.post_processing.processor"
    for name in ("process_simple", "create_config_template", "list_available_usecases", "validate_config"):
        assert getattr(pp, name) is getattr(processor, name)


MEDIA = [name for name in ("ColorDetectionUseCase", "FlareAnalysisUseCase", "LicensePlateMonitorUseCase")
         if hasattr(usecases, name)]


@pytest.mark.skipif(not MEDIA, reason="no media use case is built yet")
@pytest.mark.parametrize("base_name", MEDIA)
def test_host_subclass_of_a_media_use_case_gets_the_bytes(base_name):
    base = getattr(usecases, base_name)

    class Media(base):
        def process(self, data, config, input_bytes, context, stream_info):
            Probe.seen.append((data, config, input_bytes, context, stream_info))
            return pp.ProcessingResult(data={"n": len(input_bytes)})

    pp.registry.register_use_case(CATEGORY, "media_probe", Media)
    r = pp.PostProcessor().process([], pp.PeopleCountingConfig(usecase="media_probe", category=CATEGORY),
                                   input_bytes=b"abc")
    assert r.is_success() and r.data == {"n": 3} and Probe.seen[-1][2] == b"abc"


def test_input_bytes_are_dropped_for_plain_use_cases():
    pp.PostProcessor().process([], cfg(), input_bytes=b"abc")
    assert len(Probe.seen[-1]) == 4
