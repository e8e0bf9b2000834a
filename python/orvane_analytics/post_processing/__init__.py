"""Post-processing of computer-vision model outputs."""
from . import _native  # noqa: F401  (loads the core and bridges its logging)

# Core framework
from .core.base import (BaseProcessor, ConfigProtocol, ProcessingContext, ProcessingResult,  # noqa: F401
                        ProcessingStatus, ResultFormat, registry)
from .core.config import (AlertConfig, BaseConfig, ConfigValidationError, CustomerServiceConfig,  # noqa: F401
                          IntrusionConfig, PeopleCountingConfig, ProximityConfig, TrackingConfig, ZoneConfig,
                          config_manager)

# Front end
from .processor import (PostProcessor, create_config_template, list_available_usecases,  # noqa: F401
                        process_simple, validate_config)
