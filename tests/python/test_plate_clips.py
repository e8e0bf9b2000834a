"""Plates drawn in seeded clips and read by the library's own recogniser through `process`: each
clip's count against the cars drawn, and against the per-track rule on the same reads."""
import pytest

import plate_clips

CLIPS = plate_clips.clips()

# Clips the counter misses today: its count, the per-track rule's, the truth.
MISSES = {}

TWINS = str.maketrans("OBIS", "0815")


def folded(text):
    return text.translate(TWINS)


@pytest.fixture(scope="module")
def scores():
    return {}


def score_of(scores, name):
    if name not in scores:
        scores[name] = plate_clips.run(CLIPS[name])
    return scores[name]


def clip_params():
    for name in CLIPS:
        marks = [pytest.mark.xfail(strict=True, raises=AssertionError, reason=MISSES[name])] if name in MISSES else []
        yield pytest.param(name, id=name, marks=marks)


@pytest.mark.parametrize("name", clip_params())
def test_clip_counts_its_cars(scores, name):
    # Within 5 % of the cars drawn (one car in a small clip), never more cars wrong than the per-track
    # rule on the same reads, no total falling.
    s = score_of(scores, name)
    wrong = abs(s.ours - s.truth)
    within = (wrong <= max(1, int(0.05 * s.truth)), wrong <= abs(s.track_rule - s.truth), s.fell)
    assert within == (True, True, False), f"ours {s.ours}, per-track rule {s.track_rule}, truth {s.truth}"


@pytest.mark.parametrize("name", CLIPS)
def test_each_plate_drawn_is_read(scores, name):
    # The recogniser reads every car's plate whole at least once, or but for one character (glyph
    # twins alike): the truth is within reach.
    s = score_of(scores, name)
    read = {folded(t) for f in s.reads for _, t in f}

    def within_one(plate):
        return any(len(t) == len(plate) and sum(a != b for a, b in zip(t, plate)) <= 1 for t in read)

    assert [c.plate for c in CLIPS[name].cars if not within_one(folded(c.plate))] == []


def test_clips_are_drawn_from_their_seeds():
    again = plate_clips.clips()
    for name, clip in CLIPS.items():
        for n in (0, clip.frames // 2):
            a, b = plate_clips.draw(clip, n), plate_clips.draw(again[name], n)
            assert (a[0] == b[0]).all() and a[1] == b[1]
