"""The front end through which the host runs every use case.

`PostProcessor.process` turns a configuration (record, map or file path) into a record, finds or
creates the use-case instance for that configuration and stream, calls it and returns its
`ProcessingResult`; the work is done in the native core.
"""
import logging

from . import usecases as _usecases
from ._native import frontend as _frontend
from .core.base import ProcessingContext, ProcessingResult, ProcessingStatus, registry  # noqa: F401
from .core.config import (BaseConfig, ConfigValidationError, CustomerServiceConfig, IntrusionConfig,  # noqa: F401
                          PeopleCountingConfig, ProximityConfig, config_manager)

logger = logging.getLogger(__name__)

PostProcessor = _frontend.PostProcessor
process_simple = _frontend.process_simple
create_config_template = _frontend.create_config_template
list_available_usecases = _frontend.list_available_usecases
validate_config = _frontend.validate_config

# The use-case types of the registration table, as the use-case index hands them out.
for _name in dict.fromkeys(row[2] for row in _frontend.REGISTRY_ROWS):
    if hasattr(_usecases, _name):
        globals()[_name] = getattr(_usecases, _name)
if hasattr(_usecases, "ShopliftingDetectionConfig"):
    ShopliftingDetectionConfig = _usecases.ShopliftingDetectionConfig
del _name

__all__ = ["PostProcessor", "process_simple", "create_config_template", "list_available_usecases",
           "validate_config"]
