"""Post-processing of computer-vision model outputs.

Hand each frame's model output (detections, segmentations, tracks) to a use case and get back a
`ProcessingResult`: counts per category for the frame and since the start of the stream, stable
track identities, zone occupancy, alerts, incidents with a severity, tracking statistics and a
readable summary.

    from orvane_analytics.post_processing import PostProcessor

    processor = PostProcessor()
    result = processor.process(detections, {"usecase": "headtally", "category": "general"},
                               stream_key="cam-1")
    if result.is_success():
        print(result.data["agg_summary"])

`PostProcessor.process` runs any registered use case (`list_available_usecases()` names them) and
keeps one instance per configuration and stream key; the use-case classes (`usecases`) can also be
called directly, one instance per stream. `utils` holds the geometry, tracking, smoothing,
counting, alerting, category-mapping and colour functions the use cases share.
"""
from . import _native  # noqa: F401  (loads the core and bridges its logging; main interpreter only)

# Core framework
from .core.base import (BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult,  # noqa: F401
                        ProcessingStatus, ResultFormat, registry)
from .core.config import (AlertConfig, BaseConfig, ConfigValidationError, CustomerServiceConfig,  # noqa: F401
                          IntrusionConfig, PeopleCountingConfig, ProximityConfig, TrackingConfig, ZoneConfig,
                          config_manager)

# Front end
from .processor import (PostProcessor, create_config_template, list_available_usecases,  # noqa: F401
                        process_simple, validate_config)

# Shared utilities and the basic counting-and-tracking use case, as the built-in check suites take them.
from .utils import (  # noqa: E402,F401
    calculate_counting_summary, calculate_distance, calculate_iou, convert_to_coco_format, convert_to_yolo_format,
    count_objects_by_category, count_objects_in_zones, denormalize_bbox, filter_by_categories,
    filter_by_confidence, get_bbox_area, get_bbox_center, line_segments_intersect, match_results_structure,
    normalize_bbox, point_in_polygon,
)
from .usecases.basic_counting_tracking import (  # noqa: E402,F401
    BasicCountingTrackingConfig, BasicCountingTrackingUseCase,
)
