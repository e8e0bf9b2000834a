"""Advanced customer service analytics: queues, staff management, service areas, customer
journeys and business intelligence on top of the customer-service analyses."""
from ..core.config import AlertConfig, CustomerServiceConfig, TrackingConfig  # noqa: F401
from .._native.usecases import AdvancedCustomerServiceUseCase

__all__ = ["AdvancedCustomerServiceUseCase", "CustomerServiceConfig"]
