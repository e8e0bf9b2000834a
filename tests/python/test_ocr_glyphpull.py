import numpy as np
import pytest

from orvane_analytics.post_processing import _native
from orvane_analytics.post_processing.ocr.glyphpull import EasyOCRExtractor

READTEXT_KEYS = ["decoder", "beamWidth", "batch_size", "workers", "allowlist", "blocklist", "detail",
                 "paragraph", "min_size", "rotation_info", "contrast_ths", "adjust_contrast",
                 "text_threshold", "low_text", "link_threshold", "canvas_size", "mag_ratio", "slope_ths",
                 "ycenter_ths", "height_ths", "width_ths", "add_margin"]


class FakeReader:
    """Answers every readtext call with the next prepared answer and records the call."""

    def __init__(self, *answers):
        self.answers = list(answers)
        self.calls = []

    def readtext(self, image, **kw):
        self.calls.append(("readtext", image, kw))
        return self.answers.pop(0) if self.answers else []

    def detect(self, image, **kw):
        self.calls.append(("detect", image, kw))
        return ([[1, 2, 3, 4]], [])

    def recognize(self, image, **kw):
        self.calls.append(("recognize", image, kw))
        return [([[0, 0], [1, 0], [1, 1], [0, 1]], "X", 0.5)]


def with_reader(*answers):
    ex = EasyOCRExtractor(lang="en")
    ex.reader = FakeReader(*answers)
    return ex, ex.reader


BOX = [[0, 0], [4, 0], [4, 2], [0, 2]]
IMG = np.zeros((100, 120, 3), np.uint8)


def test_defaults_and_accelerator_query():
    ex = EasyOCRExtractor()
    assert ex.lang == ["en", "hi", "ar"]
    assert ex.model_storage_directory is None and ex.reader is None
    assert (ex.download_enabled, ex.detector, ex.recognizer, ex.verbose) == (True, True, True, False)
    assert _native.ocr.gpu_available() is False
    assert ex.gpu is False and EasyOCRExtractor(gpu=True).gpu is False


def test_reader_made_once_and_retried_after_failure():
    ex = EasyOCRExtractor(lang="zz")
    with pytest.raises(ValueError, match="zz is not supported"):
        ex.extract(IMG)
    assert ex.reader is None
    ex.lang = "en"
    assert ex.extract(IMG) == []  # a blank image holds no text
    reader = ex.reader
    assert isinstance(reader, _native.ocr.TextReader)
    ex.extract(IMG)
    assert ex.reader is reader
    with pytest.raises(OSError, match="nothing is downloaded"):
        EasyOCRExtractor(lang="en", model_storage_directory="/nonexistent").setup()


def test_whole_image_forms():
    reads = [(BOX, "AB", 0.9), (BOX, "CD", 0.5)]
    ex, fake = with_reader(reads, ["raw", 1], [(BOX, "AB")])
    assert ex.extract(IMG) == [{"text": "AB", "confidence": 0.9, "bounding_box": BOX},
                               {"text": "CD", "confidence": 0.5, "bounding_box": BOX}]
    name, image, kw = fake.calls[0]
    assert image is IMG and list(kw) == READTEXT_KEYS
    assert kw["beamWidth"] == 5 and kw["canvas_size"] == 2560 and kw["rotation_info"] is None
    assert ex.extract(IMG, detail=0.0) == ["raw", 1]
    with pytest.raises(ValueError, match=r"not enough values to unpack \(expected 3, got 2\)"):
        ex.extract(IMG, paragraph=True)


def test_region_form_crops_and_rebases():
    ex, fake = with_reader([(BOX, "A", 0.9), (BOX, "B", 0.8)], [(BOX, "C", 0.7), (BOX, "D", 0.6)])
    out = ex.extract(IMG, bboxes=[[10.9, 20.2, 50.7, 60.1], [0, 0, 5, 5], [10, 20, 10, 50], [130, 0, 140, 9]])
    assert [r["text"] for r in out] == ["A", "B", "C", "D"]
    assert out[0]["bounding_box"] == [[10, 20], [14, 20], [14, 22], [10, 22]]
    assert out[2]["bounding_box"] == BOX
    shapes = [image.shape for _, image, _ in fake.calls]
    assert shapes == [(40, 40, 3), (5, 5, 3)]  # empty crops cost no reader call

    ex, fake = with_reader()
    assert ex.extract(IMG, bboxes=[]) == [] and fake.calls == []
    ex, fake = with_reader([(BOX, "A", 0.9)])
    with pytest.raises(ValueError, match=r"not enough values to unpack \(expected 4, got 3\)"):
        ex.extract(IMG, bboxes=[[0, 0, 5, 5], [1, 2, 3]])
    with pytest.raises(ValueError, match="invalid literal for int"):
        ex.extract(IMG, bboxes=[[0, 0, "x", 5]])


def test_raw_region_form_keeps_fixed_lists_only():
    reads = [(BOX, "A", 0.9), (BOX, "B"), [BOX, "C", 0.5], "D", (BOX,), (BOX, "E", 1, 2), ()]
    ex, _ = with_reader(reads)
    out = ex.extract(IMG, bboxes=[[5, 6, 50, 60]], detail=0)
    moved = [[5, 6], [9, 6], [9, 8], [5, 8]]
    assert out == [(moved, "A", 0.9), (moved, "B")]
    assert all(type(r) is tuple for r in out)
    ex, _ = with_reader([(5, "A", 0.9)])
    with pytest.raises(TypeError):
        ex.extract(IMG, bboxes=[[0, 0, 9, 9]], detail=0)


def test_detect_and_recognize_forward_keywords():
    ex, fake = with_reader()
    assert ex.detect_text_regions(IMG) == ([[1, 2, 3, 4]], [])
    assert list(fake.calls[0][2]) == ["min_size", "text_threshold", "low_text", "link_threshold",
                                      "canvas_size", "mag_ratio", "slope_ths", "ycenter_ths",
                                      "height_ths", "width_ths", "add_margin", "optimal_num_chars"]
    ex.recognize_from_regions(IMG, [[0, 5, 0, 5]], None, beam_width=3)
    kw = fake.calls[1][2]
    assert list(kw) == ["horizontal_list", "free_list", "decoder", "beamWidth", "batch_size", "workers",
                        "allowlist", "blocklist", "detail", "paragraph", "contrast_ths", "adjust_contrast"]
    assert kw["beamWidth"] == 3 and kw["horizontal_list"] == [[0, 5, 0, 5]]


@pytest.mark.parametrize("image,error,match", [
    ([[0, 1], [2, 3]], TypeError, "numpy.ndarray, got list"),
    (np.zeros((4, 4), np.float64), TypeError, "uint8 pixels, got dtype float64"),
    (np.zeros((4, 4), bool), TypeError, "uint8"),
    (np.zeros(16, np.uint8), ValueError, "got 1 dimensions"),
    (np.zeros((4, 4, 2), np.uint8), ValueError, "1, 3 or 4 channels, got 2"),
])
def test_image_checks(image, error, match):
    ex, _ = with_reader()
    with pytest.raises(error, match=match):
        ex.extract(image)


# ---- reading real plates through Tesseract ----

cv2 = pytest.importorskip("cv2")


def draw_plate(text, scale=2.5, thick=5):
    """Dark text on a light plate with a border; words stand a third of the text height apart."""
    font = cv2.FONT_HERSHEY_DUPLEX
    words = text.split(" ")
    sizes = [cv2.getTextSize(w, font, scale, thick)[0] for w in words]
    th = max(h for _, h in sizes)
    gap = th // 3
    w, h = sum(s[0] for s in sizes) + gap * (len(words) - 1) + 80, th + 70
    img = np.full((h, w, 3), 235, np.uint8)
    cv2.rectangle(img, (4, 4), (w - 5, h - 5), (30, 30, 30), 3)
    x = 40
    for word, (ww, _) in zip(words, sizes):
        cv2.putText(img, word, (x, 30 + th), font, scale, (20, 20, 20), thick, cv2.LINE_AA)
        x += ww + gap
    return img


@pytest.fixture(scope="module")
def english():
    ex = EasyOCRExtractor(lang=["en"])
    ex.setup()
    return ex


@pytest.mark.parametrize("drawn,region,expected", [
    ("ABC 1234", "us", "ABC1234"),
    ("XYZ7890", "us", "XYZ7890"),
    ("MH12CN1234", "india", "MH12CN1234"),
    ("12345", "qatar", "12345"),
    ("K-XY123", "eu", "K-XY123"),
])
def test_plate_images_read_and_cleaned(english, drawn, region, expected):
    from orvane_analytics.post_processing.ocr.textpolish import TextPostprocessor

    reads = english.extract(draw_plate(drawn), detail=1, paragraph=False)
    assert reads and all(0.0 <= r["confidence"] <= 1.0 and len(r["bounding_box"]) == 4 for r in reads)
    results = TextPostprocessor().postprocess([r["text"] for r in reads], [r["confidence"] for r in reads],
                                              task="license_plate", region=region, confidence_threshold=0.3)
    assert [r.text for r in results if r.valid] == [expected]


def test_plate_in_a_larger_frame(english):
    frame = np.full((300, 600, 3), 90, np.uint8)
    plate = draw_plate("XYZ7890")
    h, w = plate.shape[:2]
    frame[120:120 + h, 150:150 + w] = plate
    out = english.extract(frame, bboxes=[[150, 120, 150 + w, 120 + h]])
    assert [r["text"] for r in out] == ["XYZ7890"]
    xs = [p[0] for p in out[0]["bounding_box"]]
    ys = [p[1] for p in out[0]["bounding_box"]]
    assert 150 <= min(xs) < max(xs) <= 150 + w and 120 <= min(ys) < max(ys) <= 120 + h
    assert english.extract(frame, bboxes=[[150, 120, 150 + w, 120 + h]], detail=0) == []  # texts are no fixed lists

    hl, fl = english.detect_text_regions(plate)
    assert fl == [] and len(hl) == 1
    assert [r[1] for r in english.recognize_from_regions(plate, hl, None)] == ["XYZ7890"]
    assert english.extract(plate, detail=0) == ["XYZ7890"]
    assert english.extract(np.rot90(plate).copy(), rotation_info=[90, 180, 270], detail=0) == ["XYZ7890"]


def scene(texts, size=(300, 900)):
    """Black texts on white; texts: [(x, baseline y, text)]."""
    img = np.full(size + (3,), 255, np.uint8)
    for x, y, t in texts:
        cv2.putText(img, t, (x, y), cv2.FONT_HERSHEY_SIMPLEX, 1.2, (0, 0, 0), 2)
    return img


@pytest.mark.parametrize("texts,kw,expected", [
    # A line is one read, however wide its word spaces; texts far apart on a row, or on
    # separate rows, are reads of their own.
    ([(10, 100, "OPEN 24 HOURS"), (500, 100, "EXIT")], {}, ["OPEN 24 HOURS", "EXIT"]),
    ([(10, 100, "STOP"), (10, 200, "SLOW")], {}, ["STOP", "SLOW"]),
    # width_ths joins reads side by side on one row, never rows.
    ([(10, 100, "OPEN 24 HOURS"), (500, 100, "EXIT")], {"width_ths": 50}, ["OPEN 24 HOURS EXIT"]),
    ([(10, 100, "STOP"), (10, 200, "SLOW")], {"width_ths": 50}, ["STOP", "SLOW"]),
])
def test_reads_are_lines_of_text(english, texts, kw, expected):
    assert [r["text"] for r in english.extract(scene(texts), **kw)] == expected
