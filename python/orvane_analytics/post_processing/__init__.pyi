# Type stubs of orvane_analytics.post_processing, written by scripts/gen_stubs.py from the built package.
from typing import Any
from ._native.core import config_manager as config_manager
from ._native.filters import calculate_counting_summary as calculate_counting_summary
from ._native.filters import convert_to_coco_format as convert_to_coco_format
from ._native.filters import convert_to_yolo_format as convert_to_yolo_format
from ._native.filters import count_objects_by_category as count_objects_by_category
from ._native.filters import count_objects_in_zones as count_objects_in_zones
from ._native.filters import filter_by_categories as filter_by_categories
from ._native.filters import filter_by_confidence as filter_by_confidence
from ._native.frontend import create_config_template as create_config_template
from ._native.frontend import list_available_usecases as list_available_usecases
from ._native.frontend import process_simple as process_simple
from ._native.frontend import validate_config as validate_config
from ._native.shapekit import calculate_distance as calculate_distance
from ._native.shapekit import calculate_iou as calculate_iou
from ._native.shapekit import denormalize_bbox as denormalize_bbox
from ._native.shapekit import get_bbox_area as get_bbox_area
from ._native.shapekit import get_bbox_center as get_bbox_center
from ._native.shapekit import line_segments_intersect as line_segments_intersect
from ._native.shapekit import normalize_bbox as normalize_bbox
from ._native.shapekit import point_in_polygon as point_in_polygon
from .core.base import BaseProcessor as BaseProcessor
from .core.base import ConfigProtocol as ConfigProtocol
from .core.base import ProcessingContext as ProcessingContext
from .core.base import ProcessingResult as ProcessingResult
from .core.base import ProcessingStatus as ProcessingStatus
from .core.base import ResultFormat as ResultFormat
from .core.config import AlertConfig as AlertConfig
from .core.config import BaseConfig as BaseConfig
from .core.config import ConfigValidationError as ConfigValidationError
from .core.config import CustomerServiceConfig as CustomerServiceConfig
from .core.config import IntrusionConfig as IntrusionConfig
from .core.config import PeopleCountingConfig as PeopleCountingConfig
from .core.config import ProximityConfig as ProximityConfig
from .core.config import TrackingConfig as TrackingConfig
from .core.config import ZoneConfig as ZoneConfig
from .processor import PostProcessor as PostProcessor
from .usecases.basic_counting_tracking import BasicCountingTrackingConfig as BasicCountingTrackingConfig
from .usecases.basic_counting_tracking import BasicCountingTrackingUseCase as BasicCountingTrackingUseCase
from .utils.format_utils import match_results_structure as match_results_structure

registry: Any
