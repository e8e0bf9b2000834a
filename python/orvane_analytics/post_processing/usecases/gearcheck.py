"""PPE compliance: violations of the frame and distinct violators since the start."""

from .._native.usecases import PPEComplianceUseCase
from ..core.config import record_class

PPEComplianceConfig = record_class("PPEComplianceConfig")

__all__ = ["PPEComplianceConfig", "PPEComplianceUseCase"]
