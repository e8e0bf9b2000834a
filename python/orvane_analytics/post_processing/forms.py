"""The shapes of what goes in and comes out, as typed maps for type checkers and editors.

    from orvane_analytics.post_processing.forms import Detection

    frame: list[Detection] = [{"category": "person", "confidence": 0.9,
                               "bounding_box": {"xmin": 10, "ymin": 20, "xmax": 50, "ymax": 80}}]

At run time these are plain dicts; the type stubs of the package use them for the arguments and
results whose shape is known.
"""
import os
import pathlib
from typing import TYPE_CHECKING, Any, Mapping, Optional, Sequence, TypeAlias, TypedDict, Union

if TYPE_CHECKING:
    from .core.config import BaseConfig

Number: TypeAlias = Union[int, float]


class CornerBox(TypedDict):
    """A box by its corners: {"xmin", "ymin", "xmax", "ymax"}."""

    xmin: Number
    ymin: Number
    xmax: Number
    ymax: Number


class PointBox(TypedDict):
    """A box by its corner points: {"x1", "y1", "x2", "y2"}."""

    x1: Number
    y1: Number
    x2: Number
    y2: Number


class XYWHBox(TypedDict):
    """A box by its top-left corner and size: corners (x, y) and (x + width, y + height)."""

    x: Number
    y: Number
    width: Number
    height: Number


BoundingBox: TypeAlias = Union[CornerBox, PointBox, XYWHBox]


class DetectionFields(TypedDict, total=False):
    """The fields of a detection other than its track identity."""

    category: Union[str, int]  # a label, or a class index that index_to_category names
    confidence: Number
    bounding_box: BoundingBox
    bbox: Union[Sequence[Number], BoundingBox]  # also read by some steps: [x1, y1, x2, y2]
    frame_id: Union[int, str]
    masks: Any
    segmentation: Any
    mask: Any


class Detection(DetectionFields, total=False):
    """One detection of a frame, as a detector's output is handed in."""

    track_id: Union[int, str, None]


# A detection as the tracker hands it back: "track_id" is its confirmed track (an int), or None. It is
# a Detection, so the tracker's answer goes on to every use case as the frame's detections.
TrackedDetection: TypeAlias = Detection


# One frame's detections, and a frame-keyed batch (frame index as a decimal text, "0" for one image).
Frame: TypeAlias = Sequence[Detection]
FrameBatch: TypeAlias = Mapping[str, Sequence[Detection]]
# What process() takes as data: a frame, a batch, or maps built at run time.
ModelOutput: TypeAlias = Union[Frame, FrameBatch, Sequence[Mapping[str, Any]], Mapping[str, Any], None]
# What the tracker takes.
TrackerInput: TypeAlias = Sequence[Union[Detection, Mapping[str, Any]]]


class InnerStreamInfo(TypedDict, total=False):
    """The stream time of a live stream."""

    stream_time: str  # "2025-03-07-14:05:09.000000 UTC"


class InputSettings(TypedDict, total=False):
    """Frame numbers and frame rate of a call."""

    start_frame: Union[int, str, None]  # "na" for a live stream
    end_frame: Union[int, str, None]
    original_fps: Number
    stream_info: InnerStreamInfo


class StreamInfo(TypedDict, total=False):
    """The stream information of a call (stream_info=)."""

    input_settings: InputSettings
    camera_info: Mapping[str, Any]


# stream_info= of a call: the typed form, or a map built at run time.
StreamInfoInput: TypeAlias = Union[StreamInfo, Mapping[str, Any]]
# A JSON or YAML configuration file, named as open() takes a name.
ConfigPath: TypeAlias = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# The configuration of the front end: a record, a map holding "usecase", or a file path as a str or
# a Path (process_from_file takes every ConfigPath).
ConfigInput: TypeAlias = Union["BaseConfig", Mapping[str, Any], str, pathlib.Path]

# The settings of the configuration records, as a host writes them.
# A zone map: zone (or line) name -> polygon, a list of [x, y] points.
ZoneMap: TypeAlias = Mapping[str, Sequence[Sequence[float]]]
# An alert map: zone or category name -> threshold.
ThresholdMap: TypeAlias = Mapping[str, float]
# index_to_category: a detector's class index -> label.
LabelMap: TypeAlias = Mapping[Union[int, str], str]


class ZoneConfigMap(TypedDict, total=False):
    """ZoneConfig's fields as a map (zone_config={"zones": ...})."""

    zones: ZoneMap


class AlertConfigMap(TypedDict, total=False):
    """AlertConfig's fields as a map (alert_config={"occupancy_thresholds": ...})."""

    count_thresholds: Optional[ThresholdMap]
    occupancy_thresholds: Optional[ThresholdMap]
    alert_type: Sequence[str]
    alert_value: Sequence[str]
    service_time_threshold: Optional[float]
    dwell_time_threshold: Optional[float]
    alert_cooldown: float


class TrackingConfigMap(TypedDict, total=False):
    """TrackingConfig's fields as a map (tracking_config={"max_age": ...})."""

    tracking_method: str
    max_age: int
    min_hits: int
    iou_threshold: float
    target_classes: Optional[Sequence[str]]
    use_appearance_features: bool
    appearance_threshold: float

__all__ = ["Number", "CornerBox", "PointBox", "XYWHBox", "BoundingBox", "DetectionFields", "Detection",
           "TrackedDetection", "Frame", "FrameBatch", "ModelOutput", "TrackerInput", "InnerStreamInfo",
           "InputSettings", "StreamInfo", "StreamInfoInput", "ConfigPath", "ConfigInput", "ZoneMap", "ThresholdMap",
           "LabelMap", "ZoneConfigMap", "AlertConfigMap", "TrackingConfigMap"]
