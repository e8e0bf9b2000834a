"""Package index."""

# People counting
from .headtally import PeopleCountingUseCase  # noqa: E402,F401

# Detection family: leak, gas leak and the stand-ins that run the common pipeline.
from .dripfind import LeakDetectionConfig, LeakDetectionUseCase  # noqa: E402,F401
from .fumefind import GasLeakDetectionConfig, GasLeakDetectionUseCase  # noqa: E402,F401
from .standins import *  # noqa: E402,F401,F403

# Licence-plate monitoring
from .tagreader import LicensePlateMonitorConfig, LicensePlateMonitorUseCase  # noqa: E402,F401
