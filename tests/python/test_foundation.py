import json
import logging
import math
import sys

import pytest

from orvane_analytics.post_processing import _native

hf = _native.hostfmt

SAMPLES = [
    None, True, False, 0, -7, 2**62, 0.1, 12.0, 1e-05, 1e16, 1e15, -0.0, 2.675, float("inf"),
    "plain", "it's", 'say "hi"', "tab\tnew\nline\\", "é😀", b"\x00ab'", [], (), (1,), (1, "a"),
    {"a": 1, 2: [1.5, None], (1, 2): {"n": {}}}, {1, 2, 3}, set(), [[], {}, ()],
]


@pytest.mark.parametrize("value", SAMPLES, ids=repr)
def test_round_trip_keeps_kind_and_repr(value):
    back = hf.roundtrip(value)
    assert type(back) is type(value)
    assert back == value
    assert hf.repr(value) == repr(value)
    if isinstance(value, dict):
        assert [type(k) for k in back] == [type(k) for k in value]


def test_texts_of_every_short_length_come_back_exact():
    # Lengths around the word sizes, texts differing in one byte, non-ASCII ones,
    # each twice (the second time from the kept host strings); keys come back interned.
    texts = []
    for n in range(0, 40):
        base = "".join(chr(97 + (i * 7) % 26) for i in range(n))
        texts += [base, base[:-1] + "Z" if n else "Z", "é" + base, "😀" + base]
    texts = list(dict.fromkeys(texts))
    for _ in range(2):
        back = hf.roundtrip({t: t for t in texts})
        assert list(back.items()) == [(t, t) for t in texts]
        for k in back:
            if k.isascii() and len(k) > 1:  # single characters are the host's own shared ones
                assert sys.intern(k) is k


def test_keys_compare_as_host():
    back = hf.roundtrip({1: "a", 1.0: "b", True: "c", "1": "d"})
    assert back == {1: "c", "1": "d"}
    assert type(next(iter(back))) is int


def test_numpy_and_unconvertible_values():
    np = pytest.importorskip("numpy")
    assert hf.roundtrip({"c": np.float32(0.5), "i": np.int64(3), "a": np.arange(3)}) == {
        "c": 0.5, "i": 3, "a": [0, 1, 2]}
    with pytest.raises(TypeError, match="cannot convert a value of type 'object'"):
        hf.roundtrip([object()])
    with pytest.raises(OverflowError, match="int too large to convert to a 64-bit integer in 'n': 1180591620717411303424"):
        hf.roundtrip({"n": [2**70]})


@pytest.mark.parametrize("x,nd", [(2.675, 2), (0.125, 2), (0.375, 2), (2.5, 0), (-1.5, 0),
                                  (1234.5678, 1), (0.045, 2), (1e-07, 3)])
def test_round_half_even(x, nd):
    assert hf.round(x, nd) == round(x, nd)


@pytest.mark.parametrize("value,format_spec", [(5, "02d"), (0.25, ".1f"), (1.005, ".2f"), (3.14159, "06.2f"),
                                        (-2.5, "06.2f"), (0.256, ".1%"), (0.5, "%"), (7, ".1f"),
                                        (1234567, ","), ("ab", ">4"), (2.0, ""), (True, ""),
                                        (12.5, ".0f"), (1e20, ".2f")])
def test_format_specs(value, format_spec):
    assert hf.format(value, format_spec) == format(value, format_spec)


@pytest.mark.parametrize("text", ["license_plate_monitor", "headtally", "they're 2nd", "ALL caps", ""])
def test_case_rules(text):
    assert hf.title(text) == text.title()
    assert hf.capitalize(text) == text.capitalize()


@pytest.mark.parametrize("value", [
    {"b": 1, "a": [1.5, None, True], "c": {"z": "é", "y": float("nan")}},
    {10: "car", 2: "person"}, [1e-05, 1e16, -0.0, float("-inf")], "😀\x7f\x1f",
])
def test_json_matches_host(value):
    assert hf.to_json(value, sort_keys=True) == json.dumps(value, sort_keys=True)
    assert hf.to_json(value, indent=2) == json.dumps(value, indent=2)


def test_json_reading_and_errors():
    text = '{"a": [1, 2.5, "\\u00e9", null], "b": {"c": NaN}}'
    back = hf.from_json(text)
    assert repr(back) == repr(json.loads(text))
    for bad in ['{"a": }', "[1, 2", '{"a" 1}', "1 2"]:
        with pytest.raises(ValueError) as ours:
            hf.from_json(bad)
        with pytest.raises(ValueError) as host:
            json.loads(bad)
        assert str(ours.value) == str(host.value)


def test_yaml_round_trip():
    yaml = pytest.importorskip("yaml")
    value = {"usecase": "headtally", "n": 3, "r": 0.5, "s": "yes", "none": None, "l": [1, "two"]}
    assert yaml.safe_load(hf.to_yaml(value)) == value
    assert hf.from_yaml(yaml.safe_dump(value)) == value


def test_time_forms():
    t = 1741356309.25
    assert hf.strftime(t, "%Y-%m-%d-%H:%M:%S.%f UTC") == "2025-03-07-14:05:09.250000 UTC"
    assert hf.strptime("2025:03:07 14:05:09", "%Y:%m:%d %H:%M:%S") == 1741356309.0
    with pytest.raises(ValueError, match="does not match format"):
        hf.strptime("07/03/2025", "%Y:%m:%d %H:%M:%S")


def test_errors_map_to_host_kinds():
    for kind in ["ValueError", "TypeError", "AttributeError", "ZeroDivisionError", "RuntimeError",
                 "OSError", "ImportError", "IndexError"]:
        with pytest.raises(getattr(__builtins__, kind, None) or eval(kind)) as info:
            hf.raise_error(kind, "boom")
        assert type(info.value).__name__ == kind and str(info.value) == "boom"
    with pytest.raises(KeyError) as info:
        hf.raise_key_error("frame_id")
    assert info.value.args == ("frame_id",)
    assert str(info.value) == "'frame_id'"


def test_logging_bridge(caplog):
    name = "orvane_analytics.post_processing.processor"
    with caplog.at_level(logging.INFO, logger=name):
        hf.log(name, 10, "hidden debug")
        hf.log(name, 30, "Processing failed: x")
    assert [(r.name, r.levelname, r.getMessage()) for r in caplog.records] == [
        (name, "WARNING", "Processing failed: x")]


def test_print_goes_to_host_stdout(capsys):
    hf.host_print("banner line")
    assert capsys.readouterr().out == "banner line\n"


def test_clock_can_be_fixed(fixed_clock):
    assert fixed_clock.now() == 1741356309.0
    fixed_clock.advance(1.5)
    assert fixed_clock.now() == 1741356310.5
    assert math.isfinite(fixed_clock.now())


def test_real_forms_match_host_on_random_values():
    import random
    import struct
    rnd = random.Random(11)
    values = [struct.unpack("d", struct.pack("Q", rnd.getrandbits(64)))[0] for _ in range(2000)]
    values += [rnd.uniform(-1e4, 1e4) for _ in range(2000)] + [round(rnd.uniform(0, 100), rnd.randint(0, 4))
                                                               for _ in range(2000)]
    for v in values:
        assert hf.repr(v) == repr(v)
        if math.isfinite(v) and abs(v) < 1e15:
            for format_spec in (".1f", ".2f", "06.2f", ".1%"):
                assert hf.format(v, format_spec) == format(v, format_spec), (v, format_spec)
            for nd in (0, 1, 2, 3):
                assert hf.round(v, nd) == round(v, nd), (v, nd)
