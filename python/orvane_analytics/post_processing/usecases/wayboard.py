"""Traffic sign monitoring use case."""

from .._native.usecases import TrafficSignMonitoringUseCase
from ..core.config import record_class

TrafficSignMonitoringConfig = record_class("TrafficSignMonitoringConfig")

__all__ = ["TrafficSignMonitoringConfig", "TrafficSignMonitoringUseCase"]
