"""Configuration helpers: record builders, zone polygons, examples and templates."""
from .config import (PeopleCountingConfig, CustomerServiceConfig, IntrusionConfig,  # noqa: F401
                     ProximityConfig, ZoneConfig, TrackingConfig, AlertConfig, config_manager)
from .._native import setupkit as _sk


def create_headtally_config(confidence_threshold=0.5, zones=None, person_categories=None,
                            enable_tracking=False, time_window_minutes=60, alert_thresholds=None,
                            category="general", **kwargs):
    """People counting configuration."""
    return _sk.headtally(confidence_threshold, zones, person_categories, enable_tracking,
                         time_window_minutes, alert_thresholds, category, kwargs)


def create_zonebreach_config(confidence_threshold=0.5, zones=None, person_categories=None,
                             enable_tracking=False, time_window_minutes=60, alert_thresholds=None,
                             category="security", **kwargs):
    """Intrusion detection configuration."""
    return _sk.zonebreach(confidence_threshold, zones, person_categories, enable_tracking,
                          time_window_minutes, alert_thresholds, category, kwargs)


def create_nearwatch_config(confidence_threshold=0.5, zones=None, person_categories=None,
                            enable_tracking=False, time_window_minutes=60, alert_thresholds=None,
                            category="general", **kwargs):
    """Proximity detection configuration."""
    return _sk.nearwatch(confidence_threshold, zones, person_categories, enable_tracking,
                         time_window_minutes, alert_thresholds, category, kwargs)


def create_queuedesk_config(confidence_threshold=0.5, customer_areas=None, staff_areas=None,
                            service_areas=None, staff_categories=None, customer_categories=None,
                            service_proximity_threshold=100.0, enable_tracking=True, enable_alerts=False,
                            category="sales", **kwargs):
    """Customer service configuration."""
    return _sk.queuedesk(confidence_threshold, customer_areas, staff_areas, service_areas, staff_categories,
                         customer_categories, service_proximity_threshold, enable_tracking, enable_alerts,
                         category, kwargs)


def create_advanced_queuedesk_config(customer_areas, staff_areas, service_areas=None, staff_categories=None,
                                     customer_categories=None, service_proximity_threshold=100.0,
                                     max_service_time=1800.0, tracking_method="kalman", enable_analytics=True,
                                     confidence_threshold=0.6, alert_thresholds=None, category="sales",
                                     **kwargs):
    """Advanced customer service configuration with journey analysis."""
    return _sk.advanced_queuedesk(customer_areas, staff_areas, service_areas, staff_categories,
                                  customer_categories, service_proximity_threshold, max_service_time,
                                  tracking_method, enable_analytics, confidence_threshold, alert_thresholds,
                                  category, kwargs)


def create_basic_counting_tracking_config(confidence_threshold=0.5, target_categories=None, zones=None,
                                          enable_tracking=True, tracking_method="kalman", max_age=30,
                                          min_hits=3, count_thresholds=None, zone_thresholds=None,
                                          alert_cooldown=60.0, enable_unique_counting=True, **kwargs):
    """Basic counting and tracking configuration."""
    _sk.check_basic_counting_tracking(confidence_threshold, target_categories, zones, tracking_method, max_age,
                                      min_hits, count_thresholds, zone_thresholds, alert_cooldown)
    from ..usecases.basic_counting_tracking import BasicCountingTrackingConfig  # noqa: F401
    return _sk.basic_counting_tracking(confidence_threshold, target_categories, zones, enable_tracking,
                                       tracking_method, max_age, min_hits, count_thresholds, zone_thresholds,
                                       alert_cooldown, enable_unique_counting, kwargs)


def create_zone_from_bbox(x, y, width, height):
    """Rectangle polygon from a box."""
    return _sk.create_zone_from_bbox(x, y, width, height)


def create_polygon_zone(points):
    """Polygon of reals from point pairs."""
    return _sk.create_polygon_zone(points)


def validate_zone_polygon(polygon):
    """(valid, reason) for a polygon."""
    return _sk.validate_zone_polygon(polygon)


_BUILDERS = {
    "headtally": create_headtally_config,
    "zonebreach": create_zonebreach_config,
    "nearwatch": create_nearwatch_config,
    "queuedesk": create_queuedesk_config,
    "advanced_queuedesk": create_advanced_queuedesk_config,
    "basic_counting_tracking": create_basic_counting_tracking_config,
}


def create_config_from_template(usecase, template_file=None, **kwargs):
    """A record from a template file with overrides, or from the use case's builder."""
    if type(usecase) is not str:
        raise TypeError(f"Argument 'usecase' has incorrect type (expected str, got {type(usecase).__name__})")
    if template_file:
        config = config_manager.load_from_file(template_file)
        if kwargs:
            settings = config.to_dict()
            settings.update(kwargs)
            config = config_manager.create_config(usecase, **dict(settings))
        return config
    builder = _BUILDERS.get(usecase)
    if builder is None:
        raise ValueError(f"Unsupported use case: {usecase}")
    return builder(**dict(kwargs))


def get_use_case_examples():
    """One example configuration map per use case."""
    return _sk.get_use_case_examples()


def create_retail_store_zones(store_width=1000.0, store_height=600.0, entrance_width=200.0, checkout_width=300.0):
    """Entrance, shopping area and checkout strips."""
    return _sk.create_retail_store_zones(store_width, store_height, entrance_width, checkout_width)


def create_office_zones(office_width=800.0, office_height=600.0, reception_height=150.0):
    """Reception band, waiting area and work area."""
    return _sk.create_office_zones(office_width, office_height, reception_height)
