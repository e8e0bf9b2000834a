import logging
import subprocess
import sys

import pytest

from orvane_analytics.post_processing.ocr.textpolish import PostprocessResult, TextPostprocessor

INFO, WARNING = logging.INFO, logging.WARNING


@pytest.fixture
def tp():
    return TextPostprocessor()


def records(caplog):
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "TextPostprocessor"]


# (processor, text, result, level, lead-in); None as level: no message at all.
PLATES = [
    # Qatar: valid, letters misread for digits repaired, rejected (never a dropped letter)
    ("qatar", " 1 23-45 ", "12345", INFO, "Processed Qatar license plate: '"),
    ("qatar", "\u0661\u0662\u0663\u0664\u0665", "\u0661\u0662\u0663\u0664\u0665", INFO, "Processed Qatar license plate: '"),
    ("qatar", "12O45", "12045", INFO, "Processed Qatar license plate: '"),
    ("qatar", "1S 3B", "1538", INFO, "Processed Qatar license plate: '"),
    ("qatar", "QA 12O45", None, WARNING, "Invalid Qatar license plate format: '"),
    ("qatar", "12X45", None, WARNING, "Invalid Qatar license plate format: '"),
    ("qatar", "1234567", None, WARNING, "Invalid Qatar license plate format: '"),
    ("qatar", "\u00b2", None, WARNING, "Invalid Qatar license plate format: '"),
    ("qatar", "", None, WARNING, "Invalid Qatar license plate format: '"),
    # US: letters of a standard plate are never turned into digits
    ("us", "CEF 1234", "CEF1234", INFO, "Processed US license plate (standard format): '"),
    ("us", "123-CEFH", "123CEFH", INFO, "Processed US license plate (standard format): '"),
    ("us", "ABC1234", "ABC1234", INFO, "Processed US license plate (standard format): '"),
    ("us", "HELLO", "HELLO", INFO, "Processed US license plate (vanity/other format): '"),
    ("us", "kmx-9", "KMX9", INFO, "Processed US license plate (vanity/other format): '"),
    ("us", "A", None, WARNING, "Invalid US license plate format: '"),
    ("us", "123456789", None, WARNING, "Invalid US license plate format: '"),
    ("us", "\u00c9COLE1", None, WARNING, "Invalid US license plate format: '"),
    # India: state codes and series letters stay letters; misread district digits repaired
    ("india", "MH 12 CN 1234", "MH12CN1234", INFO, "Processed Indian license plate: '"),
    ("india", "MH-12-CN-1234", "MH12CN1234", INFO, "Processed Indian license plate: '"),
    ("india", "mh12cn1234", "MH12CN1234", INFO, "Processed Indian license plate: '"),
    ("india", "MH1CN1234", "MH1CN1234", INFO, "Processed Indian license plate: '"),
    ("india", "MH12AB1234", "MH12AB1234", INFO, "Processed Indian license plate: '"),
    ("india", "KA01MN1234", "KA01MN1234", INFO, "Processed Indian license plate: '"),
    ("india", "DL3CAB1234", None, WARNING, "Invalid Indian license plate format: '"),
    ("india", "KAO 1MN9876", "KA01MN9876", INFO, "Processed Indian license plate: '"),
    ("india", "MHI2CN12S4", "MH12CN1254", INFO, "Processed Indian license plate: '"),
    ("india", "0D12AB1234", "OD12AB1234", INFO, "Processed Indian license plate: '"),
    ("india", "XX12CN1234", None, WARNING, "Invalid Indian license plate format: '"),
    ("india", "MH12CN1", None, WARNING, "Invalid Indian license plate format: '"),
    # Europe
    ("eu", "K-XY 123", "K-XY123", INFO, "Processed German license plate: '"),
    ("eu", "KXY123", "KXY-123", INFO, "Processed generic European license plate: '"),
    ("eu", "AB12CDE", "AB-12CDE", INFO, "Processed generic European license plate: '"),
    ("eu", "CHOOKEN", "CH00KEN", INFO, "Processed UK license plate: '"),
    ("eu", "HN-123-MK", "HN-123-MK", INFO, "Processed French license plate: '"),
    ("eu", "1234 XYK", "1234XYK", INFO, "Processed French license plate: '"),
    ("eu", "1234XYZ", "1234XYZ", INFO, "Processed French license plate: '"),
    ("eu", "MX-IZS-KN", "MX-125-KN", INFO, "Processed French license plate: '"),
    ("eu", "MX123KN", "MX-123KN", INFO, "Processed generic European license plate: '"),
    ("eu", "ABC", None, WARNING, "Invalid European license plate format: '"),
    ("eu", "ZZZ", None, WARNING, "Invalid European license plate format: '"),
    ("eu", "12345", None, WARNING, "Invalid European license plate format: '"),
    # Format detection (no region)
    ("generic", "abc", "ABC", INFO, "Processed US license plate (vanity/other format): '"),
    ("generic", "12345", "12345", INFO, "Processed US license plate (vanity/other format): '"),
    ("generic", "5", None, WARNING, "Invalid US license plate format: '"),
    ("generic", "123456ABC", None, WARNING, "Invalid Qatar license plate format: '"),
    ("generic", "12-34", "1234", None, None),
    ("generic", "123456789", "123456789", None, None),
    ("generic", "A-1", None, WARNING, "Could not identify license plate format: '"),
    ("generic", "ABCDEFGHIJK", None, WARNING, "Could not identify license plate format: '"),
    ("generic", "", None, WARNING, "Could not identify license plate format: '"),
]


@pytest.mark.parametrize("region,text,expected,level,lead", PLATES, ids=lambda v: repr(v))
def test_plate_table(tp, caplog, region, text, expected, level, lead):
    fn = tp._process_license_plate if region == "generic" else getattr(tp, "_process_license_plate_" + region)
    caplog.set_level(logging.INFO)
    assert fn(text) == expected
    logged = records(caplog)
    if level is None:
        assert logged == []
        return
    received = text.upper().replace(" ", "") if region == "generic" else text
    tail = f"{received}' -> '{expected}'" if expected is not None else f"{received}'"
    assert logged == [(level, lead + tail)]


def test_generic_detection_hands_over_normalised_text(tp, caplog):
    caplog.set_level(logging.INFO)
    assert tp._process_license_plate("mh 12 cn 1234") == "MH12CN1234"
    assert records(caplog) == [(INFO, "Processed Indian license plate: 'MH12CN1234' -> 'MH12CN1234'")]


def test_region_member_picks_processor(tp):
    tp.region = "QATAR"
    assert tp._process_license_plate("5") == "5"
    tp.region = "uk"
    assert tp._process_license_plate("5") is None  # detected as US, too short
    tp.region = ""
    assert tp._process_license_plate("abc") == "ABC"


def test_substitution_table_is_read_at_every_call(tp):
    subs = tp.char_substitutions
    assert list(subs.items())[:7] == [("O", "0"), ("o", "0"), ("I", "1"), ("Z", "2"), ("A", "4"),
                                      ("L", "1"), ("AV", "AV")]
    assert len(subs) == 13
    assert tp._process_license_plate_qatar("12X45") is None
    tp.char_substitutions = {**subs, "X": "7"}
    assert tp._process_license_plate_qatar("12X45") == "12745"
    assert list(tp.task_processors) == ["license_plate", "license_plate_india", "license_plate_us",
                                        "license_plate_eu", "license_plate_qatar"]


def test_postprocess_pairs_and_threshold(tp, caplog):
    caplog.set_level(logging.DEBUG)
    assert tp.postprocess([], [0.9]) == []
    assert tp.postprocess(["a"], []) == []
    assert caplog.records == []
    out = tp.postprocess(["a", "b", "c"], [0.25, 0.2499])
    assert out == [("a", 0.25, True), (None, 0.2499, False)]
    assert isinstance(out[0], PostprocessResult) and out[1].valid is False
    assert records(caplog) == [
        (logging.DEBUG, "Text processed successfully: 'a' -> 'a'"),
        (logging.DEBUG, "Text 'b' rejected: confidence 0.2499 below threshold 0.25"),
    ]


def test_postprocess_keeps_confidence_objects(tp):
    np = pytest.importorskip("numpy")
    conf = np.float32(0.75)
    out = tp.postprocess(["x", "y"], [conf, 1], confidence_threshold=0)
    assert out[0].confidence is conf and out[1].confidence == 1 and type(out[1].confidence) is int
    with pytest.raises(TypeError, match="'<' not supported between instances of 'NoneType' and 'float'"):
        tp.postprocess(["x"], [None])


@pytest.mark.parametrize("text,cleaned", [
    ("  two  words ", "two words"),
    ("a\tb", "ab"),
    ("a\u00a0b", "ab"),
    ("x\u200by\n", "xy"),
    ("   ", ""),
    ("", ""),
])
def test_clean_text(tp, text, cleaned):
    assert tp._clean_text(text) == cleaned


def test_cleanup_and_rejection_paths(tp, caplog):
    caplog.set_level(logging.DEBUG)
    assert tp.postprocess(["  two  words "], [0.9]) == [("two words", 0.9, True)]
    assert records(caplog)[-1] == (logging.DEBUG, "Text processed successfully: '  two  words ' -> 'two words'")
    assert tp.postprocess(["   "], [0.9], task="license_plate") == [(None, 0.9, False)]
    assert records(caplog)[-1] == (logging.DEBUG, "Text '   ' rejected during processing")
    assert tp.postprocess([" a "], [0.9], cleanup=False) == [(" a ", 0.9, True)]
    assert tp.postprocess([""], [0.9], cleanup=False) == [(None, 0.9, False)]


def test_task_and_region_dispatch(tp, caplog):
    caplog.set_level(logging.INFO)
    assert tp.postprocess(["12O45"], [0.9], task="license_plate", region="Qatar") == [("12045", 0.9, True)]
    assert [m for _, m in records(caplog)] == ["Processed Qatar license plate: '12O45' -> '12045'"]
    caplog.clear()
    assert tp.postprocess(["abc"], [0.9], task="license_plate", region="UK") == [("ABC", 0.9, True)]
    assert records(caplog) == [
        (INFO, "Processed US license plate (vanity/other format): 'ABC' -> 'ABC'"),
        (WARNING, "Region 'UK' not supported, using generic license plate processor"),
    ]
    for region in (None, ""):
        caplog.clear()
        tp.postprocess(["abc"], [0.9], task="license_plate", region=region)
        assert [lvl for lvl, _ in records(caplog)] == [INFO]
    caplog.clear()
    assert tp.postprocess(["mh12cn1234"], [0.9], task="license_plate_india", region="qatar")[0].text == "MH12CN1234"
    assert tp.postprocess(["mh12cn1234"], [0.9], region="qatar")[0].text == "mh12cn1234"
    caplog.clear()
    assert tp.postprocess([" x  y "], [0.9], task="ocr") == [("x y", 0.9, True)]
    assert records(caplog) == [(WARNING, "Task 'ocr' not supported, skipping task-specific processing")]


def test_custom_processors(tp, caplog):
    caplog.set_level(logging.INFO)
    seen = []

    def shout(text):
        seen.append(text)
        return text.upper() + "!"

    tp.add_task_processor("license_plate_mars", shout)
    assert records(caplog) == [(INFO, "Added new task processor: license_plate_mars")]
    caplog.clear()
    assert tp.postprocess([" ab "], [0.9], task="license_plate", region="MaRs") == [("AB!", 0.9, True)]
    assert seen == ["ab"] and records(caplog) == []
    assert list(tp.task_processors)[-1] == "license_plate_mars" and tp.task_processors["license_plate_mars"] is shout

    tp.add_task_processor("license_plate_Venus", shout)
    assert tp.postprocess(["ab"], [0.9], task="license_plate", region="Venus")[0].text == "AB"  # generic
    assert tp.postprocess(["ab"], [0.9], task="license_plate_Venus")[0].text == "AB!"

    tp.add_task_processor("license_plate_qatar", lambda t: None)
    assert list(tp.task_processors).index("license_plate_qatar") == 4
    assert tp.postprocess(["123"], [0.9], task="license_plate_qatar") == [(None, 0.9, False)]
    tp.add_task_processor("empty", lambda t: "")
    assert tp.postprocess(["123"], [0.9], task="empty") == [(None, 0.9, False)]

    def boom(text):
        raise RuntimeError("processor failed")

    tp.add_task_processor("boom", boom)
    with pytest.raises(RuntimeError, match="processor failed"):
        tp.postprocess(["a", "b"], [0.9, 0.9], task="boom")


@pytest.mark.parametrize("s1,s2,expected", [
    ("", "", 1.0), ("", "abc", 0.0), ("same", "same", 1.0),
    ("license_plate", "license_plate_us", 13 / 16), ("license_plate_us", "license_plate_eu", 14 / 16),
    ("qatar", "india", 0.0), ("kitten", "sitting", 1 - 3 / 7),
])
def test_string_similarity(tp, s1, s2, expected):
    assert tp._string_similarity(s1, s2) == pytest.approx(expected)
    assert tp._string_similarity(s2, s1) == tp._string_similarity(s1, s2)


def test_construction_configures_process_log_format():
    code = (
        "import logging\n"
        "from orvane_analytics.post_processing.ocr.textpolish import TextPostprocessor\n"
        "TextPostprocessor(logging.DEBUG)\n"
        "TextPostprocessor(logging.ERROR)\n"
        "TextPostprocessor().postprocess(['a'], [0.1])\n"
    )
    res = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    line = res.stderr.strip()
    assert line.endswith(" - TextPostprocessor - DEBUG - Text 'a' rejected: confidence 0.1 below threshold 0.25")
    assert __import__("re").match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - ", line)
