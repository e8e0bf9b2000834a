"""Licence-plate monitoring: plates drawn with OpenCV, read from image and clip bytes."""
import glob
import logging
import os
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import cv2
import numpy as np
import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing.core.config import AlertConfig, BaseConfig
from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor
from orvane_analytics.post_processing.usecases.tagreader import (
    LicensePlateMonitorConfig,
    LicensePlateMonitorUseCase,
)

PLATE_A = {"xmin": 40, "ymin": 40, "xmax": 281, "ymax": 121}
PLATE_B = {"xmin": 320, "ymin": 150, "xmax": 521, "ymax": 231}


def draw_plates(plates, size=(260, 560)):
    """A grey scene with light plates carrying dark text; plates: [(box, text)]."""
    img = np.full(size + (3,), 80, np.uint8)
    for box, text in plates:
        cv2.rectangle(img, (box["xmin"], box["ymin"]), (box["xmax"] - 1, box["ymax"] - 1), (245, 245, 245), -1)
        (w, _), _ = cv2.getTextSize(text, cv2.FONT_HERSHEY_SIMPLEX, 1.6, 3)
        x = (box["xmin"] + box["xmax"] - w) // 2
        cv2.putText(img, text, (x, box["ymax"] - 20), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
    return img


def png(img):
    ok, buf = cv2.imencode(".png", img)
    assert ok
    return buf.tobytes()


def mjpg_clip(frames, fps=25):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.avi")
        h, w = frames[0].shape[:2]
        writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), fps, (w, h))
        for f in frames:
            writer.write(f)
        writer.release()
        with open(path, "rb") as fh:
            return fh.read()


class WidthReader:
    """Stand-in reader: the text of a crop (or its list of (text, confidence) reads) is chosen by
    the crop's width."""

    def __init__(self, by_width):
        self.by_width = by_width
        self.shapes = []

    def readtext(self, image, **kw):
        self.shapes.append(image.shape)
        reads = self.by_width.get(image.shape[1], [])
        if isinstance(reads, str):
            reads = [(reads, 0.9)]
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], text, conf) for text, conf in reads]

    def detect(self, image, **kw):
        return ([], [])

    def recognize(self, image, **kw):
        return []


def with_reader(by_width):
    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = EasyOCRExtractor(lang=["en"])
    uc.ocr_extractor.reader = WidthReader(by_width)
    return uc


def det(box, conf=0.9, cat=0, **extra):
    d = {"category": cat, "confidence": conf, "bounding_box": dict(box)}
    d.update(extra)
    return d


def frame(result):
    (key, entry), = result.data["agg_summary"].items()
    return key, entry


@pytest.fixture
def temp_clips(tmp_path, monkeypatch):
    """The clip files the reader leaves in a temporary folder of the test's own."""
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    return lambda: set(glob.glob(os.path.join(tmp_path, "orvane_plate_*")))


# ---------------------------------------------------------------- still images


def test_image_plates_read_by_the_text_engine_end_to_end(capsys):
    img = draw_plates([(PLATE_A, "123456"), (PLATE_B, "7890")])
    uc = LicensePlateMonitorUseCase()
    # The image processed twice: both plates count on the first call, and once each.
    for _ in range(2):
        result = uc.process([det(PLATE_A), det(PLATE_B, conf=0.8)], LicensePlateMonitorConfig(), png(img))
        assert "\t- Total Detected: 2\n\t- Unique License Plates:\n\t\t- 123456\n\t\t- 7890\n" in \
            frame(result)[1]["tracking_stats"]["human_text"]
    assert result.status.value == "success"
    key, entry = frame(result)
    assert key == "None"
    assert uc._tracked_plate_texts == {1: "123456", 2: "7890"}
    assert uc.get_total_counts() == {"License_Plate": 2}
    stats = entry["tracking_stats"]
    assert [d["plate_text"] for d in stats["detections"]] == ["123456", "7890"]
    assert stats["human_text"] == (
        "CURRENT FRAME @ 00:00:00.00:\n"
        "\t- 2 License_Plate detected\n"
        "\t- License Plates: 123456, 7890\n"
        "\n"
        "TOTAL SINCE 00:00:00:\n"
        "\t- Total Detected: 2\n"
        "\t- Unique License Plates:\n"
        "\t\t- 123456\n"
        "\t\t- 7890\n"
        "Alerts: None")
    assert entry["human_text"] == (
        "Application Name: license_plate_monitor\nApplication Version: 1.3\n"
        "Incidents: \n\tINCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('license_plate_monitor', 'low')\n"
        "Tracking Statistics: \t" + stats["human_text"])
    assert entry["business_analytics"] == {} and entry["alerts"] == []
    assert entry["incidents"]["incident_id"] == "license_plate_monitor_current_frame"
    assert "STREAM INFO-------------------------------\nNone\n" in capsys.readouterr().out


# ---------------------------------------------------------------- plates cut with a detector's margin

BODIES = {"grey": (80, 80, 80), "red": (40, 35, 170)}  # blue-green-red
MARGINS = [2, 3, 4, 6, 9, 13, 20]
SCENES = [(body, border) for body in BODIES for border in (False, True)]


def plate_on_body(text, body, border):
    """A light plate with dark characters, with or without a dark border, on a vehicle body;
    the image and the plate's box."""
    img = np.full((240, 520, 3), BODIES[body], np.uint8)
    (w, h), _ = cv2.getTextSize(text, cv2.FONT_HERSHEY_SIMPLEX, 1.6, 3)
    pw, ph = w + 50, h + 44
    x0, y0 = (520 - pw) // 2, (240 - ph) // 2
    cv2.rectangle(img, (x0, y0), (x0 + pw - 1, y0 + ph - 1), (245, 245, 245), -1)
    if border:
        cv2.rectangle(img, (x0, y0), (x0 + pw - 1, y0 + ph - 1), (20, 20, 20), 4)
    cv2.putText(img, text, (x0 + 25, y0 + 22 + h), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (0, 0, 0), 3)
    return img, {"xmin": x0, "ymin": y0, "xmax": x0 + pw, "ymax": y0 + ph}


def widened(box, m):
    return {"xmin": box["xmin"] - m, "ymin": box["ymin"] - m, "xmax": box["xmax"] + m, "ymax": box["ymax"] + m}


@pytest.fixture(scope="module")
def engine():
    return EasyOCRExtractor(lang=["en", "ar"])


@pytest.mark.parametrize("text,country", [("123456", "qatar"), ("ABC1234", "us"), ("KA01AB1234", "india")])
@pytest.mark.parametrize("body,border", SCENES)
def test_plate_read_through_a_detector_margin(engine, text, country, body, border):
    img, plate = plate_on_body(text, body, border)
    cfg = LicensePlateMonitorConfig(country=country)
    read = []
    for m in (2, 20):
        uc = LicensePlateMonitorUseCase()
        uc.ocr_extractor = engine
        _, entry = frame(uc.process([det(widened(plate, m))], cfg, png(img)))
        read.append(entry["tracking_stats"]["detections"][0]["plate_text"])
    assert read == [text] * 2


@pytest.mark.parametrize("text,country,expected", [
    ("ABC 1234", "us", "ABC1234"),
    ("MH 12 AB 1234", "india", "MH12AB1234"),
    ("12 345", "qatar", "12345"),
    ("AB12 CDE", "eu", "AB-12CDE"),  # the European hyphen rule, on the whole plate
    ("ABC 1234", None, "ABC1234"),
])
def test_plate_with_blanks_is_read_whole(engine, text, country, expected):
    img, plate = plate_on_body(text, "grey", True)
    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = engine
    _, entry = frame(uc.process([det(widened(plate, 6))], LicensePlateMonitorConfig(country=country), png(img)))
    assert entry["tracking_stats"]["detections"][0]["plate_text"] == expected


# A plate text of n characters in each format's form, as read (and as passed, when it is passed).
PLATE_OF_LENGTH = {
    "qatar": lambda n: "7" * n,
    "india": lambda n: {7: "MH1A123", 8: "MH1A1234", 10: "MH12AB1234", 11: "MH12ABC1234"}[n],
    "us": lambda n: "A" * n,
    "eu": lambda n: "2" + "Z" * (n - 1),
    "another": lambda n: "A" * (n - 1) + "1",
}


def documented_plate_lengths():
    """{country: (shortest, longest)} of the plate formats' table in docs/use-cases.md."""
    page = (Path(__file__).resolve().parents[2] / "docs" / "use-cases.md").read_text()
    rows = re.findall(r'^\| (?:`"(\w+)"`|(another)) \|.*\| (\d+) to (\d+) \|$', page, re.M)
    return {named or other: (int(lo), int(hi)) for named, other, lo, hi in rows}


@pytest.mark.parametrize("country", PLATE_OF_LENGTH)
def test_a_plate_format_passes_the_lengths_the_use_case_page_gives(country):
    # Only what the format passes reaches the plate counter: a text just past either end never does.
    shortest, longest = documented_plate_lengths()[country]
    uc = with_reader({})
    uc.ocr_extractor.reader = reader = TextReader()
    cfg = LicensePlateMonitorConfig(country="generic" if country == "another" else country)
    img = png(draw_plates([(PLATE_A, "X")]))
    passed = {}
    for n in filter(None, (shortest - 1, shortest, longest, longest + 1)):
        reader.text = PLATE_OF_LENGTH[country](n)
        _, entry = frame(uc.process([det(PLATE_A)], cfg, img))
        passed[n] = entry["tracking_stats"]["detections"][0].get("plate_text")
    assert passed == {n: PLATE_OF_LENGTH[country](n) if shortest <= n <= longest else None for n in passed}


def plate_with_far_words(words, seal):
    """A bordered plate on a grey body whose words stand two and a half text heights apart, a
    seal (a ring) or nothing between them; the image and the plate's box."""
    font, scale, thick = cv2.FONT_HERSHEY_SIMPLEX, 1.6, 3
    h = cv2.getTextSize("0", font, scale, thick)[0][1]
    gap = int(2.5 * h)
    widths = [cv2.getTextSize(w, font, scale, thick)[0][0] for w in words]
    pw, ph = sum(widths) + gap * (len(words) - 1) + 50, h + 44
    img = np.full((240, pw + 120, 3), BODIES["grey"], np.uint8)
    x0, y0 = 60, (240 - ph) // 2
    cv2.rectangle(img, (x0, y0), (x0 + pw - 1, y0 + ph - 1), (245, 245, 245), -1)
    cv2.rectangle(img, (x0, y0), (x0 + pw - 1, y0 + ph - 1), (20, 20, 20), 4)
    x = x0 + 25
    for i, (w, width) in enumerate(zip(words, widths)):
        cv2.putText(img, w, (x, y0 + 22 + h), font, scale, (0, 0, 0), thick)
        x += width
        if seal and i + 1 < len(words):
            cv2.circle(img, (x + gap // 2, y0 + ph // 2), h // 3, (150, 60, 30), 2)
        x += gap
    return img, {"xmin": x0, "ymin": y0, "xmax": x0 + pw, "ymax": y0 + ph}


@pytest.mark.parametrize("words,country,expected", [
    (["ABC", "1234"], "us", "ABC1234"),
    (["MH12", "AB", "1234"], "india", "MH12AB1234"),
    (["12", "345"], "qatar", "12345"),
])
@pytest.mark.parametrize("seal", [True, False])
def test_plate_words_far_apart_are_one_text(engine, words, country, expected, seal):
    img, plate = plate_with_far_words(words, seal)
    uc = LicensePlateMonitorUseCase()
    uc.ocr_extractor = engine
    _, entry = frame(uc.process([det(widened(plate, 6))], LicensePlateMonitorConfig(country=country), png(img)))
    assert entry["tracking_stats"]["detections"][0]["plate_text"] == expected


@pytest.mark.parametrize("body,border", SCENES)
def test_extractor_reads_plate_regions_with_a_margin(engine, body, border):
    img, plate = plate_on_body("ABC1234", body, border)
    boxes = [[b["xmin"], b["ymin"], b["xmax"], b["ymax"]] for b in (widened(plate, m) for m in MARGINS)]
    # Grey as the plate reader hands it over; colour once.
    images = [cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)] + ([cv2.cvtColor(img, cv2.COLOR_BGR2RGB)] if border else [])
    for image in images:
        reads = engine.extract(image, bboxes=boxes)
        assert [r["text"] for r in reads] == ["ABC 1234"] * len(MARGINS)
        # Each read's box lies on the characters, in pixels of the whole image.
        for r in reads:
            xs, ys = [p[0] for p in r["bounding_box"]], [p[1] for p in r["bounding_box"]]
            assert plate["xmin"] + 10 <= min(xs) and max(xs) <= plate["xmax"] - 10
            assert plate["ymin"] + 10 <= min(ys) and max(ys) <= plate["ymax"] - 10


def test_crops_without_a_plate_text_say_why_at_debug_level(caplog, engine):
    caplog.set_level(logging.DEBUG, logger="orvane_analytics.post_processing.usecases.tagreader")
    lead = "No plate text for detection "
    img = png(draw_plates([(PLATE_A, "X"), (PLATE_B, "Y")]))
    uc = with_reader({241: "ABC 1234", 201: [("1234", 0.2), ("XY", 0.95)]})
    uc.process([det(PLATE_A), det(PLATE_B), det({"xmin": 0, "ymin": 0, "xmax": 30, "ymax": 20})],
               LicensePlateMonitorConfig(enable_smoothing=False), img)
    assert [m for m in caplog.messages if m.startswith(lead)] == [
        lead + "det_0 in frame 0: read 'ABC 1234' (confidence 0.9), which fails the Qatar plate format (1 to 6 digits)",
        lead + "det_1 in frame 0: read '1234' (confidence 0.2), below the reading threshold 0.3; "
               "read 'XY' (confidence 0.95), which fails the Qatar plate format (1 to 6 digits)",
        lead + "det_2 in frame 0: nothing read in the 30x20 crop"]
    # A crop with a valid text, or a region with formats of its own, as the engine reads them.
    caplog.clear()
    img, plate = plate_on_body("ABC1234", "red", True)
    for country in ("us", "india", None):
        uc = LicensePlateMonitorUseCase()
        uc.ocr_extractor = engine
        uc.process([det(widened(plate, 6))], LicensePlateMonitorConfig(country=country), png(img))
    assert [m for m in caplog.messages if m.startswith(lead)] == [
        lead + "det_0 in frame 0: read 'ABC 1234' (confidence 0.441), which fails the Indian plate format "
               "(state code, 1 or 2 digits, 1 or 2 letters, 4 digits)"]


def test_image_reading_records_gate_and_fallbacks():
    img = draw_plates([(PLATE_A, "111"), (PLATE_B, "222")])
    uc = with_reader({241: "111", 201: "22 2"})
    cfg = LicensePlateMonitorConfig()
    data = [
        det(PLATE_A, conf=0.87654, cat="License_Plate", track_id=4),
        det(PLATE_B, conf=0.6, cat="License_Plate", id=7),
        det(PLATE_B, conf=0.59),                                           # under the threshold
        {"category": "License_Plate", "bbox": PLATE_B},                      # no confidence: read, recorded 0.0
        {"category": "x", "bounding_box": None, "bbox": PLATE_A, "confidence": 1},  # null box wins: skipped
        {"confidence": 1, "bounding_box": {"x1": 0, "y1": 0, "x2": 9, "y2": 9}},    # unreadable under auto
    ]
    records = uc._analyze_ocr_in_image(data, png(img), cfg)
    assert records == [
        {"frame_id": "0", "timestamp": 0.0, "category": "License_Plate", "confidence": 0.877, "plate_text": "111",
         "bbox": PLATE_A, "detection_id": "det_0", "track_id": 4},
        {"frame_id": "0", "timestamp": 0.0, "category": "License_Plate", "confidence": 0.6, "plate_text": "222",
         "bbox": PLATE_B, "detection_id": 7, "track_id": None},
        {"frame_id": "0", "timestamp": 0.0, "category": "License_Plate", "confidence": 0.0, "plate_text": "222",
         "bbox": PLATE_B, "detection_id": "det_2", "track_id": None},
    ]
    # The reader sees the grey crop of each read box.
    assert uc.ocr_extractor.reader.shapes == [(81, 241), (81, 201), (81, 201)]
    # Nothing read, or nothing valid: the record stays, without a text.
    uc = with_reader({241: "NOT A PLATE"})
    assert [r["plate_text"] for r in uc._analyze_ocr_in_image([det(PLATE_A), det(PLATE_B)], png(img), cfg)] == [None, None]
    assert uc._analyze_ocr_in_image([], png(img), cfg) == []


@pytest.mark.parametrize("data", [b"not an image at all", b"\x89PNG\r\n\x1a\n broken"])
def test_undecodable_image_is_an_error_result(data):
    uc = with_reader({})
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(), data)
    assert r.status.value == "error"
    assert r.error_message == "Failed to decode image from bytes" and r.error_type == "RuntimeError"
    assert uc._total_frame_counter == 0


def test_refusals_before_any_step():
    uc = LicensePlateMonitorUseCase()
    r = uc.process([], {"confidence_threshold": 0.5})
    assert r.error_message == "Invalid configuration type for license plate monitoring" and r.context is None
    for missing in (None, b""):
        r = uc.process([], LicensePlateMonitorConfig(), missing)
        assert r.error_message == "input_bytes (video/image) is required for license plate monitoring"
        assert r.context is not None
    assert uc.ocr_extractor is None and uc._total_frame_counter == 0
    with pytest.raises(TypeError, match="input_bytes"):
        uc.process([], LicensePlateMonitorConfig(), "bytes?")
    with pytest.raises(TypeError, match="stream_info"):
        uc.process([], LicensePlateMonitorConfig(), b"x", None, [])


NAN_REFUSED = "cannot name an identity: NaN equals nothing, not even itself"
BAD_TRACK_IDS = [
    pytest.param(float("nan"), ValueError, "track_id nan " + NAN_REFUSED, id="nan"),
    pytest.param((7, float("nan")), ValueError, "track_id (7, nan) " + NAN_REFUSED, id="tuple-with-nan"),
    pytest.param([7], TypeError, "track_id [7] cannot name an identity: unhashable type: 'list'", id="list"),
    pytest.param({"id": 7}, TypeError, "track_id {'id': 7} cannot name an identity: unhashable type: 'dict'",
                 id="dict"),
    pytest.param(7 + 1j, TypeError, "cannot convert a value of type 'complex'", id="complex"),
    pytest.param(2 ** 64, OverflowError, "int too large to convert to a 64-bit integer in 'track_id': "
                 + str(2 ** 64), id="past-64-bits"),
]


@pytest.mark.parametrize("track_id,kind,message", BAD_TRACK_IDS)
def test_track_ids_that_name_no_track_are_refused(track_id, kind, message):
    img = png(draw_plates([(PLATE_A, "ABC")]))
    cfg = LicensePlateMonitorConfig(country=None)
    uc = with_reader({241: "ABC123"})
    assert uc.process([det(PLATE_A, track_id=1)], cfg, img).is_success()
    stored = (uc.get_total_counts(), uc._tracked_plate_texts, uc._total_frame_counter)
    assert stored == ({"License_Plate": 1}, {1: "ABC123"}, 1)
    # Among good detections: the call is an error result, and nothing stored changes.
    r = uc.process([det(PLATE_A, track_id=1), det(PLATE_B, track_id=track_id)], cfg, img)
    assert (r.status.value, r.error_type, r.error_message) == ("error", kind.__name__, message)
    assert r.context is not None
    with pytest.raises(kind) as e:
        uc._update_plate_texts([{"track_id": 1, "plate_text": "ABC123"}, {"track_id": track_id, "plate_text": "XYZ9"}])
    assert str(e.value) == message
    assert (uc.get_total_counts(), uc._tracked_plate_texts, uc._total_frame_counter) == stored
    assert uc.process([det(PLATE_A, track_id=1)], cfg, img).is_success()
    assert uc.get_total_counts() == {"License_Plate": 1}


def test_front_end_dispatches_media_bytes():
    img = draw_plates([(PLATE_A, "55")])
    p = pp.PostProcessor()
    cfg = p.create_config("license_plate_monitor", category="license_plate_monitor")
    assert isinstance(cfg, LicensePlateMonitorConfig)
    r = p.process([det(PLATE_A)], cfg, input_bytes=png(img), stream_info={"input_settings": {
        "start_frame": 12, "end_frame": 12, "stream_time": "2025-08-19-04:22:47.187574 UTC"}})
    key, entry = frame(r)
    assert key == "12"
    assert entry["tracking_stats"]["detections"][0]["plate_text"] == "55"
    assert entry["tracking_stats"]["human_text"].startswith("CURRENT FRAME @ 2025-08-19-04:22:47.18 UTC:\n")
    assert entry["incidents"]["incident_id"] == "license_plate_monitor_12"


def test_frame_numbers_given_as_texts_are_read():
    # Equal start and end frames given as texts name the frame, as integers do.
    uc = with_reader({241: "9"})
    img = draw_plates([(PLATE_A, "9")])
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(), png(img), None,
                   {"input_settings": {"start_frame": "12", "end_frame": "12"}})
    assert r.status.value == "success" and frame(r)[0] == "12"
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(), png(img), None,
                   {"input_settings": {"start_frame": 12, "end_frame": 15}})
    assert frame(r)[0] == "None"


# ---------------------------------------------------------------- clips


def test_clip_frames_by_step_and_rate_and_the_file_is_removed(temp_clips):
    frames = [draw_plates([(PLATE_A, "4321")]) for _ in range(10)]
    clip = mjpg_clip(frames)
    uc = with_reader({241: "4321"})
    assert uc._is_video_bytes(clip)
    before = temp_clips()
    # While the clip is read, its file lies in the temporary folder.
    reader, during = uc.ocr_extractor.reader, []
    readtext = reader.readtext
    reader.readtext = lambda image, **kw: during.append(len(temp_clips())) or readtext(image, **kw)
    cfg = LicensePlateMonitorConfig(frame_skip=3, fps=30)
    records = uc._analyze_ocr_in_video([det(PLATE_A), det(PLATE_A, id="p7")], clip, cfg)
    assert [(r["frame_id"], r["timestamp"], r["detection_id"]) for r in records] == [
        ("0", 0.0, "det_0"), ("0", 0.0, "p7"), ("3", 0.1, "det_2"), ("3", 0.1, "p7"),
        ("6", 0.2, "det_4"), ("6", 0.2, "p7"), ("9", 0.3, "det_6"), ("9", 0.3, "p7")]
    assert {r["plate_text"] for r in records} == {"4321"}
    # The clip's own rate serves when none is configured; a step of 0 reads every frame.
    records = uc._analyze_ocr_in_video([det(PLATE_A)], clip, LicensePlateMonitorConfig(fps=0, frame_skip=0))
    assert [r["timestamp"] for r in records][:3] == [0.0, 0.04, 0.08]
    # A frame-keyed map gives each frame its own detections.
    records = uc._analyze_ocr_in_video({"0": [det(PLATE_A)], "2": [det(PLATE_A)], "3": None}, clip,
                                       LicensePlateMonitorConfig())
    assert [r["frame_id"] for r in records] == ["0", "2"]
    assert during and set(during) == {1}
    assert temp_clips() == before == set()


def test_clip_end_to_end_with_the_text_engine(temp_clips):
    frames = [draw_plates([(PLATE_A, "246810")]) for _ in range(4)]
    uc = LicensePlateMonitorUseCase()
    before = temp_clips()
    clip = mjpg_clip(frames)
    for _ in range(2):  # the clip read twice: one car, listed as its latest frame read it
        r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(frame_skip=2), clip)
        _, entry = frame(r)
        assert entry["tracking_stats"]["detections"][0]["plate_text"] == "246810"
        assert "\t- Total Detected: 1\n\t- Unique License Plates:\n\t\t- 246810\n" in entry["tracking_stats"]["human_text"]
    assert uc._tracked_plate_texts == {1: "246810"}
    assert temp_clips() == before


def test_clip_that_cannot_be_opened(temp_clips):
    uc = with_reader({})
    before = temp_clips()
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(), b"RIFF\x00\x00\x00\x00AVI garbage" * 3)
    assert r.error_message == "Failed to open video file" and r.error_type == "RuntimeError"
    assert temp_clips() == before


def test_media_kind():
    img = png(draw_plates([]))
    uc = LicensePlateMonitorUseCase()
    assert not uc._is_video_bytes(img)
    assert not uc._is_video_bytes(cv2.imencode(".jpg", draw_plates([]))[1].tobytes())
    assert uc._is_video_bytes(b"\x00\x00\x00\x18ftypmp42" + b"\x00" * 40)
    assert not uc._is_video_bytes(b"RIFF\x10\x00\x00\x00WEBPVP8 " + b"\x00" * 40)
    with pytest.raises(TypeError):
        uc._is_video_bytes(None)


# ---------------------------------------------------------------- texts, tracks and counts


def test_texts_onto_detections_by_track_then_box():
    uc = LicensePlateMonitorUseCase()
    box = {"xmin": 10, "ymin": 20, "xmax": 50, "ymax": 40}
    records = [
        {"plate_text": "OLD", "track_id": 7, "bbox": {"xmin": 0}},
        {"plate_text": "NEW", "track_id": 7, "bbox": {"xmin": 0}},
        {"plate_text": "BOX", "track_id": None, "bbox": box},
        {"plate_text": "ZERO", "track_id": 0, "bbox": {}},
        {"plate_text": "", "track_id": 9, "bbox": box},
        {"plate_text": None, "track_id": 8, "bbox": box},
    ]
    dets = [
        {"track_id": 7, "bounding_box": {"xmin": 99, "ymin": 99, "xmax": 120, "ymax": 120}},
        {"bounding_box": {"ymax": 40, "xmax": 50.0, "ymin": 20, "xmin": 10}},
        {"track_id": 3, "bounding_box": dict(box)},
        {"track_id": 7, "bounding_box": dict(box)},
        {"track_id": 0, "bounding_box": {"xmin": 1}},
        {"track_id": 9, "bounding_box": {"xmin": 2}, "plate_text": "stale"},
    ]
    out = uc._update_detections_with_ocr(dets, records)
    assert [d["plate_text"] for d in out] == ["NEW", "BOX", "BOX", "NEW", "ZERO", None]
    with pytest.raises(TypeError, match="ocr_analysis"):
        uc._update_detections_with_ocr([], None)


def test_longest_text_per_track_and_distinct_plates():
    uc = LicensePlateMonitorUseCase()
    # A longer read of the plate replaces it; a misread of the same length leaves the first.
    for text in ("ABC", "ABCD", "ABCD", "ABCO"):
        uc._update_plate_texts([{"track_id": 3, "plate_text": text}, {"track_id": None, "plate_text": "LONGER"}])
    assert uc._tracked_plate_texts == {3: "ABCD"}
    uc._update_plate_texts([{"track_id": 0, "plate_text": "ABCD"}, {"track_id": 5, "plate_text": ""}])
    assert uc.get_total_counts() == {"License_Plate": 1}
    # Another plate read steadily on the same track counts apart; the track shows the plate it
    # read last.
    for _ in range(3):
        uc._update_plate_texts([{"track_id": 3, "plate_text": "WXYZ"}])
    assert uc._tracked_plate_texts == {3: "WXYZ", 0: "ABCD"} and uc.get_total_counts() == {"License_Plate": 2}
    uc.reset_plate_tracking()
    assert uc.get_total_counts() == {"License_Plate": 0} and uc._total_frame_counter == 0
    uc._update_plate_texts([{"track_id": 3, "plate_text": "WXYZ"}])
    assert uc.get_total_counts() == {"License_Plate": 1}


def reads(track, text, n=1):
    """n frames on which one track reads one text (an empty text: the track is not read)."""
    return [{track: text} if text else {}] * n


def plates_since_start(uc):
    """The "Total Detected" count and the plates listed under it."""
    stats = uc._generate_tracking_stats({"total_counts": uc.get_total_counts()}, [], LicensePlateMonitorConfig(),
                                        None, None)[0]
    lines = stats["human_text"].split("\n")
    total, = [int(line.split(": ")[1]) for line in lines if line.startswith("\t- Total Detected: ")]
    return total, [line[4:] for line in lines if line.startswith("\t\t- ")]


A, A2, B, C, MIS = "7ABC123", "7ABC124", "7ABC125", "XYZ5678", "7A8C12"
BE, END8 = "7AEC123", "7ABC128"  # A with its B read as E, with its last 3 read as 8
GATE = reads(1, "", 30)  # 6 s without a plate at 5 frames a second
HOUR = reads(1, "", 5 * 3600)
AFTER = 100  # frames without reads after a row: past the tracker's reach, so nothing is left to count


def frames_through_process(frames):
    """Feeds one row through `process`: slot 1 is a plate at PLATE_A, slot 2 one at PLATE_B."""
    uc = with_reader({})
    uc.ocr_extractor.reader = reader = WidthReader({})
    cfg = LicensePlateMonitorConfig(country="us")
    img = png(draw_plates([(PLATE_A, "X"), (PLATE_B, "Y")]))
    boxes = {1: PLATE_A, 2: PLATE_B}
    for n, f in enumerate(frames):
        reader.by_width = {boxes[slot]["xmax"] - boxes[slot]["xmin"]: text for slot, text in f.items()}
        result = uc.process([det(boxes[slot]) for slot in f], cfg, img, None,
                            {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 5}})
        assert result.is_success(), result.error_message
        yield uc


def frames_read(frames):
    uc = LicensePlateMonitorUseCase()
    for f in frames:
        uc._update_plate_texts([{"track_id": t, "plate_text": text} for t, text in f.items()])
        yield uc


# (reads, plates since the start, also through `process`)
PLATE_ROWS = [
    # A misread on one frame among many reads of the plate, wherever it falls.
    (reads(1, A, 5) + reads(1, MIS) + reads(1, A, 5), [A], False),
    (reads(1, MIS) + reads(1, A, 10), [A], False),
    (reads(1, A, 10) + reads(1, MIS), [A], False),
    # Misreads on several scattered frames, the same misread twice in a row among them.
    ((reads(1, A, 4) + reads(1, MIS)) * 3 + reads(1, A, 2) + reads(1, MIS, 2) + reads(1, A, 4), [A], False),
    # Two misreads alternating after the plate; a near text recurring among the plate's reads and
    # read more than it at last: one car read two ways, listed as it is read most.
    (reads(1, A, 5) + [{1: BE}, {1: END8}] * 2 + [{1: BE}], [A], True),
    (reads(1, A, 3) + (reads(1, BE, 2) + reads(1, A)) * 3 + reads(1, BE, 2), [BE], True),
    # Partial reads (one text held in the other) are one plate, kept as the longest read; a
    # partial read held in two texts counts for neither.
    (reads(1, "678") + reads(1, "6789", 4), ["6789"], False),
    (reads(1, "BC1234") + reads(1, "ABC1234") + reads(1, "BC1234"), ["ABC1234"], False),
    # Read steadily as two texts, one held in the other: two cars.
    (reads(1, "678", 3) + reads(1, "", 5) + reads(2, "6789", 3), ["678", "6789"], False),
    (reads(1, "1111", 4) + reads(1, "91111") + reads(1, "01111", 20), ["01111"], False),
    (reads(1, "7ABC12", 4) + reads(1, END8) + reads(1, A, 4), [A], True),  # cut at the frame's edge, entering
    # A plate held in a longer one read an hour apart, and two plates held in one read.
    (reads(1, "123", 5) + HOUR + reads(2, "XYZ1234", 5), ["123", "XYZ1234"], False),
    (reads(1, "1234", 5) + reads(2, "5678", 5) + reads(3, "12345678"), ["1234", "5678"], False),
    # The next cars at a gate, read steadily after the reads of the car before stopped, one
    # character apart: one track (the merge joined them) or one track each.
    (reads(1, A, 5) + GATE + reads(1, A2, 5) + GATE + reads(1, B, 5), [A, A2, B], False),
    (reads(1, A, 5) + GATE + reads(2, A2, 5) + GATE + reads(3, B, 5), [A, A2, B], False),
    (reads(1, A, 20) + reads(1, A2, 20), [A, A2], True),
    # A near misread once between the plate's reads, then read in a row, the box in view: the car
    # read two ways, listed as the row's text.
    (reads(1, A, 10) + reads(1, BE) + reads(1, A, 10) + reads(1, BE, 20), [BE], False),
    (reads(1, A, 20) + reads(2, A2, 20) + reads(3, B, 20), [A, A2, B], False),
    (reads(1, A, 5) + reads(1, C, 3), [A, C], False),
    (reads(1, A, 5) + GATE + reads(1, C, 2) + reads(1, "XYZ5G78") + reads(1, C, 2), [A, C], False),
    # One car seen twice, on one track or on two.
    (reads(1, A, 5) + reads(1, "", 100) + reads(1, A, 5), [A], False),
    (reads(1, A, 5) + reads(1, "", 100) + reads(2, A, 5), [A], False),
    (reads(1, A, 20) + reads(1, "", 30) + reads(2, A, 20), [A], False),
    # Two cars side by side with near plates, or one plate held in the other.
    ([{1: A, 2: A2}] * 8, [A, A2], False),
    ([{1: A, 2: BE}] * 20, [A, BE], True),
    ([{1: "678", 2: "6789"}] * 5, ["678", "6789"], False),
    ([{1: A}] * 2 + [{1: A, 2: MIS}] * 3, [MIS, A], False),
    # A car lost by the tracker and found again under a new id, misread first; misread on the
    # frame it was lost for.
    (reads(1, A, 10) + reads(1, "", 5) + reads(2, MIS) + reads(2, A, 10), [A], False),
    (reads(1, A, 5) + reads(1, "", 5) + reads(2, MIS, 2) + reads(2, A, 3), [A], False),
    (reads(1, A, 10) + reads(2, MIS) + reads(3, A, 10), [A], False),
    # A still image; cars driving by on tracks of their own, read once, near plates included.
    ([{1: "12345", 2: "678"}], ["12345", "678"], True),
    (reads(1, "1234") + reads(2, "5634"), ["1234", "5634"], False),
    # The next car at a gate one character apart, read fewer than 10 times, and the cars after it.
    (reads(1, A, 9) + reads(1, A2, 9), [A, A2], False),
    (reads(1, A, 5) + reads(1, A2, 5) + reads(1, "4XYZ789", 5), ["4XYZ789", A, A2], False),
    (reads(1, "4321", 4) + reads(1, "4322", 4) + reads(1, "8765", 4), ["4321", "4322", "8765"], True),
    # A new track reading a near text steadily, then a listed plate: a car of its own, then that car.
    (reads(1, A, 10) + reads(2, BE, 3) + reads(2, A, 10), [A, BE], False),
    # A plate and a longer text holding it, each read steadily; both read again after the reach.
    (reads(1, "1234", 5) + reads(2, "12345", 5) + reads(1, "", 100) + reads(3, "1234", 5), ["1234", "12345"], False),
    # A tracker switch between near plates.
    (reads(2, "123458", 3) + reads(2, "123457") + [{1: "123456", 2: "123457", 3: "123458"}] * 23,
     ["123456", "123457", "123458"], False),
]


@pytest.mark.parametrize("frames,plates,through_process", PLATE_ROWS)
def test_one_plate_per_car(frames, plates, through_process):
    for feed in [frames_read] + [frames_through_process] * through_process:
        seen = []
        for uc in feed(frames + reads(1, "", AFTER)):
            seen.append(plates_since_start(uc))
        counts = [total for total, _ in seen]
        # A count since the start never falls, nor passes the cars there were.
        assert counts == sorted(counts), feed.__name__
        assert seen[-1] == (len(plates), plates), feed.__name__
        assert uc.get_total_counts() == {"License_Plate": len(plates)}


def frames_at_spots(frames):
    """Feeds frames through `process`: each frame a list of (box, text) plates; the reader tells a
    crop's text by its width."""
    uc = with_reader({})
    uc.ocr_extractor.reader = reader = WidthReader({})
    cfg = LicensePlateMonitorConfig(country="us")
    for n, plates in enumerate(frames):
        reader.by_width = {b["xmax"] - b["xmin"]: text for b, text in plates}
        img = png(draw_plates([(b, "X") for b, _ in plates]))
        result = uc.process([det(b) for b, _ in plates], cfg, img, None,
                            {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": 10}})
        assert result.is_success(), result.error_message
        yield uc


def spot(x, y, width=200):
    return {"xmin": x, "ymin": y, "xmax": x + width, "ymax": y + 60}


DRIVE_BY = ["4KXM071", "8RTW352", "2HBN649", "6PLC813", "1ZDF577", "9GQS204", "3VJA968", "5YEU430"]

# Frames read one at a time (or through `process`), then frames without reads; the cars there were.
EVIDENCE_ROWS = [
    # A cut read of a car ties no later car to it; nor does a read of one or two characters.
    (reads(1, "7XY9876", 4) + reads(1, "7XY987") + reads(2, "7XY9871", 5), 2),
    (reads(1, A, 4) + reads(1, "7AB") + reads(1, A, 4) + reads(2, A2, 9) + reads(3, B, 9), 3),
    (reads(1, "5") + reads(1, "123456", 3) + reads(2, "987654", 3) + reads(3, "555000", 3), 3),
    # A car read three times hides no near car read steadily on a track of its own.
    (reads(1, A, 3) + reads(2, A2, 20), 2),
    # Seen again after the reach, first read cut or one character off; found again after a break.
    (reads(1, A, 10) + reads(1, "", 500) + reads(2, "7ABC12") + reads(2, A, 10), 1),
    (reads(1, A, 10) + reads(1, "", 10) + reads(2, END8) + reads(2, A, 10), 1),
    (reads(1, A) + reads(1, "", 2) + reads(2, END8) + reads(2, A, 5), 1),
    # Two neighbours swapped are one edit.
    (reads(1, "21345") + reads(1, "12345", 10), 1),
    # Short plates: a near one read twice, and one held in a longer plate read steadily.
    (reads(1, "123") + reads(2, "124", 2), 2),
    (reads(1, "12345", 5) + reads(1, "", 30) + reads(2, "234", 3), 2),
    # One plate in two boxes on every frame (a detector's double box): one car, "Total Detected: 1".
    ([{1: A, 2: A}] * 5, 1),
]


@pytest.mark.parametrize("frames,cars", EVIDENCE_ROWS)
def test_evidence_ties_reads_to_plates_only(frames, cars):
    counts = [total for total, _ in map(plates_since_start, frames_read(frames + reads(1, "", AFTER)))]
    assert counts == sorted(counts) and counts[-1] == cars


# Through `process`, with the library's tracker: (frames of (box, text) plates, counts after each
# frame to check, at the end).
PIPELINE_ROWS = [
    # Three photos of three plates at different places on one stream.
    ([[(spot(20, 20), "7ABC123")], [(spot(300, 150, 210), "XYZ5678")], [(spot(100, 180, 220), "KLM9012")]],
     [1, 2, 3]),
    # One plate in two boxes (a detector's double box).
    ([[(spot(40, 40), A), (spot(44, 42, 204), A)]] * 5, [1] * 5),
] + [
    # Eight cars driving by one spot one after another, each in view two or three frames (in view
    # one frame each, they are one-offs on the one track the tracker follows).
    ([[(spot(40, 40), plate)] for plate in DRIVE_BY for _ in range(n)], None)
    for n in (2, 3)
]


@pytest.mark.parametrize("frames,counts", PIPELINE_ROWS)
def test_plates_counted_through_the_tracker(frames, counts):
    seen = []
    for uc in frames_at_spots(frames + [[]] * AFTER):
        seen.append(plates_since_start(uc)[0])
    if counts:
        assert seen[:len(counts)] == counts
    assert seen == sorted(seen)
    cars = len({text for plates in frames for _, text in plates})
    assert seen[-1] == cars and plates_since_start(uc) == (cars, sorted({t for p in frames for _, t in p}))


WARM = [[(spot(20, 20, 150), "9GQS204")]] * 3  # a car before: the tracker's first frame confirms at once


# Through `process`: a car read before the tracker confirms its track (its first sightings), then
# on it; the cars there were.
SIGHTING_ROWS = [
    # Driving up too fast for the tracker to follow, misread, then standing at the gate.
    (WARM + [[(spot(0, 150, 150), "4KXM074")], [(spot(200, 150, 150), "4KXM071")], [(spot(400, 150, 150), "4KXM071")]]
     + [[(spot(400, 150, 150), "4KXM071")]] * 6, 2),
    # Misread on its first sighting, unread on the next, then read steadily on its track.
    (WARM + [[(spot(300, 150, 150), "4KXM074")], [(spot(300, 150, 150), "")], [(spot(300, 150, 150), "")]]
     + [[(spot(300, 150, 150), "4KXM071")]] * 6, 2),
]


@pytest.mark.parametrize("frames,cars", SIGHTING_ROWS)
def test_first_sightings_read_on_the_track_they_become(frames, cars):
    for uc in frames_at_spots(frames + [[]] * AFTER):
        pass
    assert uc.get_total_counts() == {"License_Plate": cars}


def test_a_car_counts_on_the_frame_it_is_read():
    uc = LicensePlateMonitorUseCase()
    uc._update_plate_texts([{"track_id": 1, "plate_text": A}])
    assert plates_since_start(uc) == (1, [A])
    uc._update_plate_texts([{"track_id": 1, "plate_text": A}, {"track_id": 2, "plate_text": "1234"}])
    assert plates_since_start(uc) == (2, ["1234", A])


def test_a_car_found_again_on_new_tracks_misread_first_counts_once():
    # One car read 60 times, misread now and then, the tracker giving it a new track every 3-10 reads.
    twice = []
    for seed in range(200):
        rng = random.Random(seed)
        p, track, left, frames = rng.uniform(0.2, 0.3), 1, rng.randint(3, 10), []
        for _ in range(60):
            if left == 0:
                track, left = track + 1, rng.randint(3, 10)
            left -= 1
            frames.append({track: rng.choice([BE, END8, "7ABG123"]) if rng.random() < p else A})
        for uc in frames_read(frames + reads(1, "", AFTER)):
            pass
        if uc.get_total_counts() != {"License_Plate": 1}:
            twice.append(seed)
    # A new track reading one misread three times first is a car of its own, as the next car one
    # character apart read three times on a track of its own is (here 4 in 200 cars).
    assert len(twice) <= 4, twice


MISREADS = {1: [BE], 3: [BE, END8, "7ABG123"]}


@pytest.mark.parametrize("variants", sorted(MISREADS))
@pytest.mark.parametrize("p", [0.2, 0.3])
def test_a_car_misread_at_random_counts_once(variants, p):
    twice = []
    for seed in range(40):
        rng = random.Random(seed)
        frames = [{1: rng.choice(MISREADS[variants]) if rng.random() < p else A} for _ in range(30)]
        for uc in frames_read(frames + reads(1, "", AFTER)):
            pass
        if uc.get_total_counts() != {"License_Plate": 1}:
            twice.append(seed)
    assert twice == []


LONG_TEXTS_CHILD = r"""
import resource, sys
from orvane_analytics.post_processing.usecases.tagreader import LicensePlateMonitorConfig, LicensePlateMonitorUseCase
uc = LicensePlateMonitorUseCase()
uc._update_plate_texts([{"track_id": 9, "plate_text": "1234"}])
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + 256 * 2**20, resource.getrlimit(resource.RLIMIT_AS)[1]))
n = int(sys.argv[1])
a, b = "A1" * (n // 2), "B2" * (n // 2)
for _ in range(5):
    uc._update_plate_texts([{"track_id": 1, "plate_text": a}, {"track_id": 2, "plate_text": b}])
uc._update_plate_texts([{"track_id": 3, "plate_text": a + "X"}, {"track_id": 4, "plate_text": a[:-1] + "Z"}])
uc._update_plate_texts([{"track_id": 5, "plate_text": a}])
stats = uc._generate_tracking_stats({"total_counts": uc.get_total_counts()}, [], LicensePlateMonitorConfig(), None,
                                    None)[0]
listed = [line[4:] for line in stats["human_text"].split("\n") if line.startswith("\t\t- ")]
print(uc.get_total_counts()["License_Plate"], listed == sorted(["1234", a, b, a + "X", a[:-1] + "Z"]))
"""


def test_texts_of_any_length_cost_about_their_length():
    # Texts far longer than a plate, in a child with 256 MiB of room: each is a car of its own,
    # found again when read the same.
    proc = subprocess.run([sys.executable, "-c", LONG_TEXTS_CHILD, str(10**5)], capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split("\n")[-2] == "5 True"


class TextReader(WidthReader):
    """Stand-in reader: every crop reads the text set last (nothing when it is empty)."""

    def __init__(self):
        super().__init__({})
        self.text = ""

    def readtext(self, image, **kw):
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], self.text, 0.9)] if self.text else []


def test_cars_stopping_one_after_another_at_one_spot():
    # Each car is seen 5 frames (with partial and misread reads), then 6 s without plates:
    # the identity merge joins the cars into one track, which holds each plate apart.
    uc = with_reader({})
    uc.ocr_extractor.reader = reader = TextReader()
    cfg = LicensePlateMonitorConfig(country="us")
    img = png(draw_plates([(PLATE_A, "X")]))
    fps, n = 30, 0
    cars = [["ABC123", "ABC1234", "A8C1234", "ABC1234", "BC1234"],
            ["XYZ5678"] * 5,
            ["KLM901", "KLM9012", "KLM9012", "K1M9012", "KLM9012"]]
    for reads in cars:
        for text in reads + [""] * (6 * fps):
            reader.text = text
            r = uc.process([det(PLATE_A)] if text else [], cfg, img, None,
                           {"input_settings": {"start_frame": n, "end_frame": n, "original_fps": fps}})
            n += 1
            if text:
                last = r
    # One track: it shows the plate it read last.
    assert uc.get_total_counts() == {"License_Plate": 3} and uc._tracked_plate_texts == {1: "KLM9012"}
    stats = frame(last)[1]["tracking_stats"]
    assert stats["human_text"].split("TOTAL SINCE")[1].split("\n")[1:6] == [
        "\t- Total Detected: 3", "\t- Unique License Plates:", "\t\t- ABC1234", "\t\t- KLM9012", "\t\t- XYZ5678"]
    assert stats["detections"][0]["plate_text"] == "KLM9012"


def test_frame_counts_by_distinct_track_or_box():
    uc = LicensePlateMonitorUseCase()
    box = {"xmin": 1, "ymin": 1, "xmax": 5, "ymax": 5}
    dets = [
        {"category": "License_Plate", "confidence": 0.9, "bounding_box": box, "track_id": 4},
        {"category": "License_Plate", "confidence": 0.8, "bounding_box": box, "track_id": 4, "masks": [1]},
        {"category": "License_Plate", "confidence": None, "bounding_box": box},
        {"category": "License_Plate", "confidence": 0.7, "bounding_box": dict(box, xmax=6)},
        {"category": "License_Plate", "bounding_box": box},  # no confidence: skipped
    ]
    summary = uc._count_categories(dets, LicensePlateMonitorConfig())
    assert summary["total_count"] == 3 and summary["per_category_count"] == {"License_Plate": 3}
    assert len(summary["detections"]) == 4
    assert summary["detections"][0] == {"bounding_box": box, "category": "License_Plate", "confidence": 0.9,
                                        "track_id": 4, "frame_id": None, "masks": [], "plate_text": None}
    assert summary["detections"][1]["masks"] == [1]
    assert uc._count_categories([], None) == {"total_count": 0, "per_category_count": {}, "detections": []}


def test_canonical_identity_and_masks():
    uc = LicensePlateMonitorUseCase()
    a = {"xmin": 10, "ymin": 10, "xmax": 50, "ymax": 30}
    assert uc._merge_or_register_track(7, a) == 7
    assert uc._merge_or_register_track(9, {"xmin": 12, "ymin": 10, "xmax": 52, "ymax": 30}) == 7
    assert uc._merge_or_register_track(11, {"xmin": 500, "ymin": 500, "xmax": 520, "ymax": 520}) == 11
    assert uc._track_aliases == {7: 7, 9: 7, 11: 11}
    assert uc._compute_iou([0, 0, 10, 10], [5, 5, 15, 15]) == pytest.approx(25 / 175)
    assert uc._compute_iou({"x": 0, "y": 0, "width": 10, "height": 10}, [0, 0, 10, 10]) == 1.0
    processed = [{"bounding_box": [0, 0, 10, 10]}, {"bounding_box": [0, 0, 10, 10]}, {"bbox": [0, 0, 10, 10]}]
    raw = [{"bounding_box": [0, 0, 10, 10], "mask": "M"}]
    out = uc._attach_masks_to_detections(processed, raw)
    assert [d.get("masks") for d in out] == ["M", ["EMPTY"], ["EMPTY"]]


# ---------------------------------------------------------------- reports


def test_alerts_incidents_and_trend_over_calls():
    uc = with_reader({241: "1", 201: "2"})
    img = png(draw_plates([(PLATE_A, "1"), (PLATE_B, "2")]))
    cfg = LicensePlateMonitorConfig(alert_config=AlertConfig(count_thresholds={"all": 1, "License_Plate": 5},
                                                             alert_type=["email", "sms"], alert_value=["JSON"]))
    r = uc.process([det(PLATE_A), det(PLATE_B)], cfg, img, None, {"input_settings": {"start_frame": 37,
                                                                                     "end_frame": 37}})
    _, entry = frame(r)
    assert entry["alerts"] == [{"alert_type": ["email", "sms"], "alert_id": "alert_all_37",
                                "incident_category": "license_plate_monitor", "threshold_level": 1,
                                "ascending": True, "settings": {"email": "JSON"}}]
    # Divisor 1: a total of 2 is at the top of the scale.
    assert entry["incidents"]["severity_level"] == "critical"
    assert uc._ascending_alert_list == [3]
    assert entry["tracking_stats"]["human_text"].endswith("Alerts: {'email': 'JSON'}")
    assert entry["tracking_stats"]["alert_settings"][0]["threshold_level"] == {"all": 1, "License_Plate": 5}
    # A zero "all" threshold never divides.
    cfg0 = LicensePlateMonitorConfig(alert_config=AlertConfig(count_thresholds={"all": 0}))
    r = uc.process([det(PLATE_A)], cfg0, img)
    assert frame(r)[1]["incidents"]["severity_level"] == "critical"
    # No plates: an empty incident, history grows by 0.
    r = uc.process([], cfg, img)
    assert frame(r)[1]["incidents"] == {} and uc._ascending_alert_list == [3, 3, 0]
    assert frame(r)[1]["tracking_stats"]["human_text"].startswith("CURRENT FRAME @ 00:00:00.00:\n\t- No detections\n")


def test_summary_of_empty_lists():
    uc = LicensePlateMonitorUseCase()
    assert uc._generate_summary({}, [], [], [], []) == [
        "Application Name: license_plate_monitor\nApplication Version: 1.3\nSummary: No Summary Data"]
    assert uc._generate_summary({}, [{}], [], [], [])[0].endswith("Incidents: \n\tNo incidents detected")


def test_clock_texts(capsys):
    uc = LicensePlateMonitorUseCase()
    video = {"input_settings": {"start_frame": 0, "stream_time": "2025-08-19-04:22:47.187574 UTC"}}
    assert uc._get_current_timestamp_str(video) == "2025-08-19-04:22:47.18 UTC"
    assert uc._get_current_timestamp_str(video, precision=True) == "2025-08-19-04:22:47.18 UTC"
    assert ("CURRENTTTT TIME------------------------------- 2025-08-19-04:22:47.187574 UTC"
            in capsys.readouterr().out)
    live = {"input_settings": {"start_frame": "na", "stream_info": {"stream_time": "2025-08-19-04:22:47.987654 UTC"}}}
    assert uc._get_current_timestamp_str(live) == "2025:08:19 04:22:47"
    assert uc._get_current_timestamp_str({"input_settings": {"start_frame": "NA"}}) == "NA"
    # Start clock: the first stream time, replaced only at start frame 1.
    assert uc._get_start_timestamp_str(None) == "00:00:00" and uc.start_timer is None
    assert uc._get_start_timestamp_str(video) == "2025-08-19-04:22:47.18 UTC"
    later = {"input_settings": {"start_frame": "1", "stream_time": "2025-09-01-00:00:00.5 UTC"}}
    assert uc._get_start_timestamp_str(later) == "2025-08-19-04:22:47.18 UTC"
    later["input_settings"]["start_frame"] = 1
    assert uc._get_start_timestamp_str(later, precision=True) == "2025-09-01-00:00:00.50 UTC"
    # Video clock: rounded seconds carry into the minutes.
    assert [uc._format_timestamp_for_video(t) for t in (0, 125, 3725.25, 59.94, 59.96, 360000)] == [
        "00:00:0.0", "00:02:5.0", "01:02:5.2", "00:00:59.9", "00:01:0.0", "100:00:0.0"]
    assert uc._format_timestamp_for_stream(3600.9999996) == "1970:01:01 01:00:01"
    assert uc._get_tracking_start_time() == "N/A"


def test_fixed_clock_tracking_start(fixed_clock):
    uc = LicensePlateMonitorUseCase()
    uc._set_tracking_start_time()
    assert uc._get_tracking_start_time() == "2025-03-07-14:05:09.00 UTC"


# ---------------------------------------------------------------- record, instance and module


def test_record_defaults_and_instance_state():
    a, b = LicensePlateMonitorConfig(), LicensePlateMonitorConfig()
    assert isinstance(a, BaseConfig)
    a.language.append("fr")
    a.index_to_category[1] = "x"
    assert b.language == ["en", "ar"] and b.index_to_category == {0: "License_Plate"}
    assert (b.confidence_threshold, b.frame_skip, b.fps, b.bbox_format, b.country) == (0.6, 1, None, "auto", "qatar")
    uc = LicensePlateMonitorUseCase()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == (
        "license_plate_monitor", "license_plate_monitor", "license_plate_monitor", "1.3")
    assert uc.target_categories == ["License_Plate"] and uc.current_incident_end_timestamp == "N/A"
    assert uc.ocr_extractor is None and uc.tracker is None and uc.smoothing_tracker is None
    assert LicensePlateMonitorUseCase.CATEGORY_DISPLAY == {"License_Plate": "License Plate"}


def test_smoothing_settings_fail_only_with_smoothing_on():
    uc = with_reader({})
    img = png(draw_plates([]))
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(smoothing_window_size=0, enable_smoothing=False), img)
    assert r.status.value == "success" and uc.smoothing_tracker is None
    r = uc.process([det(PLATE_A)], LicensePlateMonitorConfig(smoothing_window_size=0), img)
    assert r.error_message == "window_size must be positive, got 0"


def test_null_threshold_reads_every_crop_without_a_tracker(caplog):
    uc = with_reader({241: "31"})
    img = png(draw_plates([(PLATE_A, "31")]))
    with caplog.at_level("WARNING"):
        r = uc.process([det(PLATE_A, conf=0.1)],
                       LicensePlateMonitorConfig(confidence_threshold=None, enable_smoothing=False), img)
    assert r.status.value == "success" and uc.tracker is None
    assert frame(r)[1]["tracking_stats"]["detections"][0]["plate_text"] == "31"
    # With smoothing on, the smoothing takes 0.5 as its threshold.
    r = uc.process([det(PLATE_A, conf=0.9)], LicensePlateMonitorConfig(confidence_threshold=None), img)
    assert r.status.value == "success" and uc.smoothing_tracker.config.confidence_threshold == 0.5
    assert any(m.startswith("AdvancedTracker failed: ") for m in caplog.messages)


def test_resets_keep_objects_and_log_in_order(caplog):
    uc = with_reader({241: "77"})
    uc.reset_tracker()
    uc.process([det(PLATE_A)], LicensePlateMonitorConfig(), png(draw_plates([(PLATE_A, "77")])))
    tracker, extractor = uc.tracker, uc.ocr_extractor
    with caplog.at_level("INFO"):
        uc.reset_all_tracking()
    assert [m for m in caplog.messages if "reset" in m] == [
        "AdvancedTracker reset for new tracking session", "Plate tracking state reset", "All plate tracking state reset"]
    assert uc.tracker is not None and uc.ocr_extractor is extractor and tracker is not None
    assert uc.get_total_counts() == {"License_Plate": 0} and uc._canonical_tracks != {}


def test_module_load_writes_nothing_unless_a_guarded_import_fails():
    env = dict(os.environ)
    code = "import orvane_analytics.post_processing.usecases.tagreader"
    ok = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert ok.returncode == 0 and ok.stdout == ""
    blocked = ("import sys; sys.modules['orvane_analytics.post_processing.ocr.preprocessing'] = None\n" + code)
    bad = subprocess.run([sys.executable, "-c", blocked], env=env, capture_output=True, text=True)
    assert bad.stdout == "test" + "-" * 49 + "\n"
    assert bad.returncode != 0 and "BaseConfig" in bad.stderr
