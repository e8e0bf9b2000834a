"""Package index."""

# Geometry, tracks, box smoothing and the shared filter, format and counting functions.
from .shapekit import (  # noqa: F401
    calculate_bbox_overlap,
    calculate_distance,
    calculate_iou,
    denormalize_bbox,
    get_bbox_area,
    get_bbox_bottom25_center,
    get_bbox_center,
    line_segments_intersect,
    normalize_bbox,
    point_in_polygon,
)
from .pathkit import (  # noqa: F401
    analyze_track_movements,
    detect_line_crossings,
    filter_tracks_by_duration,
    track_objects_in_zone,
)
from .calmkit import (  # noqa: F401
    BBoxSmoothingConfig,
    BBoxSmoothingTracker,
    bbox_smoothing,
    create_bbox_smoothing_tracker,
    create_default_smoothing_config,
)
from .format_utils import (  # noqa: F401
    convert_to_coco_format,
    convert_to_yolo_format,
    match_results_structure,
)
from .filter_utils import filter_by_categories, filter_by_confidence  # noqa: F401
from .counting_utils import (  # noqa: F401
    calculate_counting_summary,
    count_objects_by_category,
    count_objects_in_zones,
)

# Colour extraction and the video colour classifier (tintkit)
from .tintkit import VideoColorClassifier, extract_major_colors, process_video_with_huescan  # noqa: F401,E402

# Category mapping, counting and alerting kits.
from .labelkit import CategoryMappingLibrary, apply_category_mapping, create_category_mapper  # noqa: E402,F401
from .tallykit import CountingLibrary, calculate_bbox_fingerprint, clean_expired_tracks  # noqa: E402,F401
from .warnkit import (  # noqa: E402,F401
    AlertingLibrary,
    SimpleAlerter,
    check_dwell_time_alert,
    check_threshold_alert,
    check_zone_occupancy_alert,
    trigger_alerts,
)
