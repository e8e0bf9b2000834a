"""Glyph twins (O/0, B/8, I/1, S/5) through the plate reader: texts read with either twin are one
plate, and a plate is shown in the form it was read as most."""
import pytest

from orvane_analytics.post_processing.usecases.tagreader import (
    LicensePlateMonitorConfig,
    LicensePlateMonitorUseCase,
)


def read(uc, rows):
    """Feeds rows of (track, text, frames): the text read on that track that many frames in a row."""
    for track, text, n in rows:
        for _ in range(n):
            uc._update_plate_texts([{"track_id": track, "plate_text": text}])


def listed(uc):
    """The plates a report lists since the start, in its order."""
    summary = {"total_count": 0, "per_category_count": {}, "total_counts": uc.get_total_counts(), "detections": []}
    text = uc._generate_tracking_stats(summary, [], LicensePlateMonitorConfig())[0]["human_text"]
    lines = text.split("\t- Unique License Plates:\n")[1].split("\n") if "Unique License Plates" in text else []
    return [line[len("\t\t- "):] for line in lines if line.startswith("\t\t- ")]


# Reads, then the count, each track's plate and the plates listed.
SHOWN = [
    # Read most as the twin letters: shown so, though the digits came first.
    pytest.param([(1, "K1EV8", 2), (1, "KIEVB", 4)], 1, {1: "KIEVB"}, ["KIEVB"], id="letters-read-most"),
    # The digits read most before the first letter: their reads before it are counted too.
    pytest.param([(1, "K1EV8", 5), (1, "KIEVB", 3)], 1, {1: "K1EV8"}, ["K1EV8"], id="digits-read-most-first"),
    # Read as often each way: the form read that often first stays shown.
    pytest.param([(1, "K1EV8", 3), (2, "KIEVB", 3)], 1, {1: "K1EV8", 2: "K1EV8"}, ["K1EV8"], id="a-tie-on-two-tracks"),
    pytest.param([(1, "KIEVB", 3), (2, "K1EV8", 3)], 1, {1: "KIEVB", 2: "KIEVB"}, ["KIEVB"],
                 id="a-tie-letters-first"),
    # Read in digits long before the first letter, past the window of reads kept: the car's reads count.
    pytest.param([(1, "K1EV8", 3), (1, "", 100), (2, "KIEVB", 2)], 1, {1: "K1EV8", 2: "K1EV8"}, ["K1EV8"],
                 id="digits-read-most-long-before"),
    pytest.param([(1, "K1EV8", 3), (1, "", 100), (2, "KIEVB", 5)], 1, {1: "KIEVB", 2: "KIEVB"}, ["KIEVB"],
                 id="letters-read-most-long-after"),
    # Mixed forms: the one form read most of three.
    pytest.param([(1, "S0B1", 2), (1, "5OB1", 3), (1, "508I", 1)], 1, {1: "5OB1"}, ["5OB1"], id="three-forms"),
    # A plate without twins and one with them: the listed order is that of the forms shown.
    pytest.param([(1, "OAAA", 3), (2, "1ZZZ", 3)], 2, {1: "OAAA", 2: "1ZZZ"}, ["1ZZZ", "OAAA"], id="order-of-shown"),
    # Other scripts are never folded: a Cyrillic О is not the digit 0.
    pytest.param([(1, "КО7123", 3), (2, "К07123", 3)], 2, {1: "КО7123", 2: "К07123"}, ["К07123", "КО7123"],
                 id="cyrillic-o-untouched"),
    pytest.param([(1, "KO7123", 3), (2, "K07123", 3)], 1, {1: "KO7123", 2: "KO7123"}, ["KO7123"], id="latin-o-folds"),
    # Texts of other lengths than plates (the reader looks at them in other ways).
    pytest.param([(1, "B", 3), (2, "8", 3)], 1, {1: "B", 2: "B"}, ["B"], id="one-character"),
    pytest.param([(1, "ABCDEFGHJKLMNPQRSTUV", 3), (2, "ABCDEFGHJKLMNPQR5TUV", 3)], 1,
                 {1: "ABCDEFGHJKLMNPQRSTUV", 2: "ABCDEFGHJKLMNPQRSTUV"}, ["ABCDEFGHJKLMNPQRSTUV"], id="twenty-characters"),
]


@pytest.mark.parametrize("rows,cars,tracked,plates", SHOWN)
def test_glyph_twins_are_one_plate_shown_as_read_most(rows, cars, tracked, plates):
    uc = LicensePlateMonitorUseCase()
    read(uc, rows)
    assert (uc.get_total_counts(), uc._tracked_plate_texts, listed(uc)) == ({"License_Plate": cars}, tracked, plates)


@pytest.mark.parametrize("form", ["KIEVB", "kiev-B"])
def test_a_plate_read_again_long_after_keeps_the_form_it_is_shown_as(form):
    # The car read most in letters, then not for a long while, other cars read once each (with
    # twin letters too); read again in digits, it stays shown as it was read most until the
    # digits are read more often.
    uc = LicensePlateMonitorUseCase()
    read(uc, [(1, form, 4), (1, "K1EV8", 1)])
    for n in range(400):
        read(uc, [(100 + n, f"ZS{n:05d}", 1)])
    read(uc, [(2, "K1EV8", 3)])
    assert form in listed(uc) and uc._tracked_plate_texts[2] == form
    read(uc, [(2, "K1EV8", 1)])
    assert "K1EV8" in listed(uc) and form not in listed(uc) and uc._tracked_plate_texts[2] == "K1EV8"


def test_plate_tracking_reset_forgets_the_forms():
    uc = LicensePlateMonitorUseCase()
    read(uc, [(1, "KIEVB", 3)])
    uc.reset_plate_tracking()
    read(uc, [(1, "K1EV8", 1)])
    assert uc._tracked_plate_texts == {1: "K1EV8"} and listed(uc) == ["K1EV8"]


def test_a_frame_refused_half_way_leaves_none_of_its_reads_behind():
    # Frames whose second detection has no track id that names one: refused, after their first
    # read was taken in. The car read once in digits, then twice in letters: shown in letters.
    uc = LicensePlateMonitorUseCase()
    read(uc, [(1, "K1EV8", 1)])
    for text in ["K1EV8"] * 5 + ["KIEVB"]:
        with pytest.raises(ValueError):
            uc._update_plate_texts([{"track_id": 1, "plate_text": text}, {"track_id": float("nan"), "plate_text": "X"}])
    read(uc, [(1, "KIEVB", 2)])
    assert (uc.get_total_counts(), uc._tracked_plate_texts, listed(uc)) == ({"License_Plate": 1}, {1: "KIEVB"}, ["KIEVB"])
