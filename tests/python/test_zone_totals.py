"""Zone totals of the people counting texts: the zone line, the payload and the zone counters agree."""
import re

import pytest

from orvane_analytics.post_processing.core.base import ProcessingStatus
from orvane_analytics.post_processing.usecases import PeopleCountingUseCase, ProximityUseCase

ZONES = {
    "left": [[0, 0], [200, 0], [200, 300], [0, 300]],
    "right": [[200, 0], [400, 0], [400, 300], [200, 300]],
    "empty": [[1000, 1000], [1100, 1000], [1100, 1100], [1000, 1100]],
}


def person(track_id, x):
    return {"category": "person", "confidence": 0.9, "track_id": track_id,
            "bounding_box": {"xmin": x, "ymin": 100, "xmax": x + 40, "ymax": 200}}


def frame_people(frame):
    """Track 1 walks from the left zone into the right one; 2 stays left; 3 arrives right at frame 2."""
    people = [person(1, 60 + 50 * frame), person(2, 20)]
    if frame >= 2:
        people.append(person(3, 320))
    return people


def zone_lines(text):
    return dict(re.findall(r"- Zone name: (\w+)\n\t\t- Total count in zone: (-?\d+)", text))


@pytest.mark.parametrize("case", [PeopleCountingUseCase, ProximityUseCase])
def test_zone_line_payload_and_counters_agree(case):
    uc = case()
    config = uc.create_default_config(enable_tracking=True, zone_config={"zones": ZONES})
    for frame in range(6):
        info = {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 10}}
        result = uc.process(frame_people(frame), config, stream_info=info)
        assert result.status == ProcessingStatus.SUCCESS, result.error_message
        stats = result.data["agg_summary"][str(frame)]["tracking_stats"]
        counters = uc.get_all_zone_counts()
        shown = zone_lines(stats["human_text"])
        assert shown == {zone: str(c["total"]) for zone, c in counters.items()}, stats["human_text"]
        assert shown["empty"] == "0"
        # The people total is the unique people (track 1 visits both zones), never a zone's total below it.
        assert {c["category"]: c["count"] for c in stats["total_counts"]} == {"person": uc.get_total_count()}
        assert all(c["total"] <= uc.get_total_count() for c in counters.values())
    assert {z: c["total"] for z, c in uc.get_all_zone_counts().items()} == {"left": 2, "right": 2, "empty": 0}
