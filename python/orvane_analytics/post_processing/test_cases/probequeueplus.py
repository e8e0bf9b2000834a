"""Check suite of the advanced customer-service use case, called directly."""
import sys
import time
import unittest

from ..core.base import ProcessingContext, ProcessingStatus
from ..core.config import CustomerServiceConfig, AlertConfig
from .probekit import BaseTextpolishTest, ResultValidityMixin
from .samplesmith import create_detection_results, create_tracking_results, create_queuedesk_areas  # noqa: F401
from ..usecases.advanced_queuedesk import AdvancedCustomerServiceUseCase

_GROUPS = ("customer_queue_analytics", "staff_management", "service_area_analytics", "business_intelligence")


def create_large_dataset(count, categories):
    """A large detection input: `count` generated detections over `categories`."""
    return create_detection_results(count, categories)


def _insight_text(result):
    return " ".join(result.insights).lower()


class TestAdvancedCustomerServiceUseCase(BaseTextpolishTest, ResultValidityMixin):
    """Test AdvancedCustomerServiceUseCase functionality."""

    def setUp(self):
        """A new use case and its configuration for each check."""
        super().setUp()
        self.use_case = AdvancedCustomerServiceUseCase()
        self.areas = create_queuedesk_areas()
        self.config = CustomerServiceConfig(
            customer_areas=self.areas["customer_areas"],
            staff_areas=self.areas["staff_areas"],
            service_areas=self.areas["service_areas"],
            staff_categories=["staff", "employee"],
            customer_categories=["customer", "person"],
            confidence_threshold=0.5,
        )

    def _area_config(self, **last):
        return CustomerServiceConfig(customer_areas=self.areas["customer_areas"],
                                     staff_areas=self.areas["staff_areas"],
                                     service_areas=self.areas["service_areas"],
                                     customer_categories=["customer"], staff_categories=["staff"], **last)

    def test_use_case_initialization(self):
        """Test use case initialization."""
        self.assertEqual(self.use_case.name, "advanced_queuedesk")
        self.assertEqual(self.use_case.category, "sales")
        for attribute in ("logger", "customer_occupancy", "staff_occupancy", "service_occupancy",
                          "customer_journey", "staff_availability", "JOURNEY_STATES"):
            self.assertTrue(hasattr(self.use_case, attribute), attribute)

    def test_get_config_schema(self):
        """Test configuration schema retrieval."""
        schema = self.use_case.get_config_schema()
        self.assertEqual(schema["type"], "object")
        self.assertIn("properties", schema)
        properties = schema["properties"]
        for key in ("confidence_threshold", "customer_areas", "staff_areas", "service_areas", "staff_categories",
                    "customer_categories", "service_proximity_threshold", "enable_journey_analysis",
                    "enable_queue_analytics"):
            self.assertIn(key, properties)
        self.assertEqual(properties["confidence_threshold"]["default"], 0.5)
        self.assertEqual(properties["service_proximity_threshold"]["default"], 100.0)

    def test_create_default_config(self):
        """Test default config creation."""
        config = self.use_case.create_default_config()
        self.assertIsInstance(config, CustomerServiceConfig)
        self.assertEqual(config.category, "sales")
        self.assertEqual(config.usecase, "advanced_queuedesk")
        self.assertEqual(config.confidence_threshold, 0.5)
        self.assertIs(config.enable_tracking, True)
        self.assertEqual(config.staff_categories, ["staff", "employee"])
        self.assertEqual(config.customer_categories, ["customer", "person"])

    def test_create_default_config_with_overrides(self):
        """Test default config creation with overrides."""
        customer_areas = {"lobby": [[0, 0], [100, 0], [100, 100], [0, 100]]}
        config = self.use_case.create_default_config(category="retail", confidence_threshold=0.8,
                                                     customer_areas=customer_areas,
                                                     service_proximity_threshold=150.0)
        self.assertEqual(config.category, "retail")
        self.assertEqual(config.confidence_threshold, 0.8)
        self.assertEqual(config.customer_areas, customer_areas)
        self.assertEqual(config.service_proximity_threshold, 150.0)

    def test_process_mixed_detection_data_success(self):
        """Test processing of mixed staff and customer detections."""
        staff = create_detection_results(num_detections=3, categories=["staff"], confidence_range=(0.7, 0.9))
        customers = create_detection_results(num_detections=8, categories=["customer", "person"],
                                             confidence_range=(0.6, 0.9))
        # Staff stand near the top-left corner, customers just beyond them.
        for i, det in enumerate(staff):
            det["bbox"] = [[10, 10, 50, 50], [60, 60, 100, 100]][i % 2]
        for i, det in enumerate(customers):
            det["bbox"] = [[110, 110, 150, 150], [160, 160, 200, 200]][i % 2]
        data = []
        data.extend(staff)
        data.extend(customers)
        result = self.use_case.process(data, self.config)
        self.assert_processing_result_valid(result)
        self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        self.assertEqual(result.usecase, "advanced_queuedesk")
        for key in ("customer_queue_analytics", "staff_management", "service_area_analytics",
                    "customer_journey_analytics", "business_intelligence"):
            self.assertIn(key, result.data)
        staff_count = result.data["staff_management"]["total_staff_present"]
        customer_count = result.data["customer_queue_analytics"]["total_customers"]
        self.assertGreater(staff_count, 0)
        self.assertGreater(customer_count, 0)

    def test_process_tracking_data_with_journey_analysis(self):
        """Test processing of tracking data with journey analysis."""
        tracks = create_tracking_results(num_tracks=5, categories=["customer", "staff"], frames=10)
        config = CustomerServiceConfig(customer_areas=self.areas["customer_areas"],
                                       staff_areas=self.areas["staff_areas"],
                                       service_areas=self.areas["service_areas"], staff_categories=["staff"],
                                       customer_categories=["customer"], enable_tracking=True)
        result = self.use_case.process(tracks, config)
        self.assert_processing_result_valid(result)
        journey = result.data["customer_journey_analytics"]
        for key in ("active_journeys", "completed_journeys", "journey_states"):
            self.assertIn(key, journey)
        if journey["active_journeys"] > 0:
            self.assertIsInstance(journey["journey_states"], dict)

    def _check_group(self, result, group_name, keys, bound_key, map_keys):
        self.assert_processing_result_valid(result)
        group = result.data[group_name]
        for key in keys:
            self.assertIn(key, group)
        self.assertGreaterEqual(group[bound_key], 0)
        for key in map_keys:
            self.assertIsInstance(group[key], dict)

    def test_process_with_queue_analytics(self):
        """Test customer queue analytics."""
        data = create_detection_results(num_detections=15, categories=["customer", "person"],
                                        confidence_range=(0.6, 0.9))
        config = CustomerServiceConfig(customer_areas=self.areas["customer_areas"],
                                       staff_areas=self.areas["staff_areas"],
                                       service_areas=self.areas["service_areas"],
                                       customer_categories=["customer", "person"], staff_categories=["staff"],
                                       enable_queue_analytics=True)
        result = self.use_case.process(data, config)
        self._check_group(result, "customer_queue_analytics",
                          ("total_customers", "customers_by_area", "average_wait_time", "queue_length_by_area"),
                          "total_customers", ("customers_by_area",))

    def test_process_with_staff_management_analytics(self):
        """Test staff management analytics."""
        data = []
        data.extend(create_detection_results(num_detections=4, categories=["staff", "employee"],
                                             confidence_range=(0.7, 0.9)))
        data.extend(create_detection_results(num_detections=12, categories=["customer"],
                                             confidence_range=(0.6, 0.9)))
        result = self.use_case.process(data, self.config)
        self._check_group(result, "staff_management",
                          ("total_staff_present", "staff_by_area", "staff_availability", "staff_efficiency",
                           "active_services"),
                          "total_staff_present", ("staff_by_area", "staff_availability"))

    def test_process_with_service_area_analytics(self):
        """Test service area analytics."""
        data = create_detection_results(num_detections=20, categories=["customer", "staff"],
                                        confidence_range=(0.6, 0.9))
        result = self.use_case.process(data, self.config)
        self._check_group(result, "service_area_analytics",
                          ("total_service_interactions", "service_areas_occupancy", "average_service_time",
                           "service_efficiency"),
                          "total_service_interactions", ("service_areas_occupancy",))

    def test_process_with_business_intelligence(self):
        """Test business intelligence analytics."""
        data = create_detection_results(num_detections=30, categories=["customer", "staff"],
                                        confidence_range=(0.6, 0.9))
        result = self.use_case.process(data, self.config)
        self.assert_processing_result_valid(result)
        bi = result.data["business_intelligence"]
        for key in ("customer_to_staff_ratio", "service_capacity_utilization", "peak_occupancy_times",
                    "customer_flow_patterns", "service_bottlenecks"):
            self.assertIn(key, bi)
        self.assertIsInstance(bi["customer_to_staff_ratio"], (int, float))
        self.assertIsInstance(bi["service_capacity_utilization"], (int, float))
        self.assertIsInstance(bi["peak_occupancy_times"], dict)

    def test_process_with_alerts(self):
        """Test alert generation."""
        alert_config = AlertConfig(occupancy_thresholds={"customer_area": 15, "service_area": 8},
                                   dwell_time_threshold=300.0, service_time_threshold=600.0, alert_cooldown=60.0)
        config = self._area_config(alert_config=alert_config)
        data = create_detection_results(num_detections=25, categories=["customer", "staff"])
        result = self.use_case.process(data, config)
        self.assert_processing_result_valid(result)
        alerts = result.data.get("alerts")
        if isinstance(alerts, list) and alerts:
            alert = alerts[0]
            for key in ("type", "message", "timestamp"):
                self.assertIn(key, alert)
            self.assertIn(alert["type"], ["occupancy_threshold", "service_time", "dwell_time"])

    def test_process_empty_data(self):
        """Test processing of empty input."""
        result = self.use_case.process([], self.config)
        self.assert_processing_result_valid(result)
        self.assertEqual(result.data["customer_queue_analytics"]["total_customers"], 0)
        self.assertEqual(result.data["staff_management"]["total_staff_present"], 0)
        self.assertEqual(result.data["service_area_analytics"]["total_service_interactions"], 0)
        self.assertGreaterEqual(len(result.insights), 1)
        self.assertTrue("No activity detected" in result.summary or "No objects detected" in result.summary)

    def test_process_invalid_data_format(self):
        """Test processing of input of the wrong kind."""
        result = self.use_case.process("not_a_list_or_dict", self.config)
        self.assertEqual(result.status, ProcessingStatus.ERROR)
        self.assertIsNotNone(result.error_message)
        self.assertTrue("Invalid data format" in result.error_message
                        or "Failed to process" in result.error_message)

    def test_customer_journey_state_transitions(self):
        """Test customer journey state transitions."""
        tracking_data = [
            {"track_id": 1, "bbox": [10, 10, 50, 50], "confidence": 0.8, "category": "customer", "frame_id": 1},
            {"track_id": 1, "bbox": [60, 60, 100, 100], "confidence": 0.8, "category": "customer", "frame_id": 2},
            {"track_id": 1, "bbox": [110, 110, 150, 150], "confidence": 0.8, "category": "customer",
             "frame_id": 3},
        ]
        result = self.use_case.process(tracking_data, self._area_config(enable_journey_analysis=True))
        self.assert_processing_result_valid(result)
        journey = result.data["customer_journey_analytics"]
        self.assertIn("active_journeys", journey)
        if journey["active_journeys"] > 0:
            self.assertIn("journey_states", journey)

    def test_staff_efficiency_calculation(self):
        """Test staff efficiency calculation."""
        staff_data = [
            {"bbox": [10, 10, 50, 50], "confidence": 0.9, "category": "staff", "track_id": 101},
            {"bbox": [200, 200, 240, 240], "confidence": 0.9, "category": "staff", "track_id": 102},
        ]
        customer_data = [
            {"bbox": [15, 15, 45, 45], "confidence": 0.8, "category": "customer", "track_id": 201},
            {"bbox": [25, 25, 55, 55], "confidence": 0.8, "category": "customer", "track_id": 202},
            {"bbox": [205, 205, 235, 235], "confidence": 0.8, "category": "customer", "track_id": 203},
        ]
        detection_data = []
        detection_data.extend(staff_data)
        detection_data.extend(customer_data)
        result = self.use_case.process(detection_data, self._area_config(service_proximity_threshold=50.0))
        self.assert_processing_result_valid(result)
        staff = result.data["staff_management"]
        self.assertIn("staff_efficiency", staff)
        self.assertIsInstance(staff["staff_efficiency"], dict)

    def test_service_nearwatch(self):
        """Test service proximity between staff and customers."""
        detection_data = [
            {"bbox": [100, 100, 140, 140], "confidence": 0.9, "category": "staff", "track_id": 1},
            {"bbox": [110, 110, 150, 150], "confidence": 0.8, "category": "customer", "track_id": 2},
            {"bbox": [300, 300, 340, 340], "confidence": 0.8, "category": "customer", "track_id": 3},
        ]
        result = self.use_case.process(detection_data, self._area_config(service_proximity_threshold=80.0))
        self.assert_processing_result_valid(result)
        self.assertGreaterEqual(result.data["service_area_analytics"]["total_service_interactions"], 0)

    def test_peak_occupancy_tracking(self):
        """Test peak occupancy tracking."""
        detection_data = create_detection_results(num_detections=40, categories=["customer", "staff"],
                                                  confidence_range=(0.6, 0.9))
        result = self.use_case.process(detection_data, self.config)
        self.assert_processing_result_valid(result)
        self.assertIsInstance(result.data["business_intelligence"]["peak_occupancy_times"], dict)
        _ = result.data["customer_queue_analytics"]["total_customers"] > 0  # read only: a missing count errors

    def test_customer_flow_patterns(self):
        """Test customer flow pattern analysis."""
        tracking_data = []
        for track_id in range(1, 6):
            for frame in range(1, 4):
                x_offset = frame * 50
                y_offset = track_id * 30
                tracking_data.append({"track_id": track_id,
                                      "bbox": [x_offset, y_offset, x_offset + 40, y_offset + 40],
                                      "confidence": 0.8, "category": "customer", "frame_id": frame})
        result = self.use_case.process(tracking_data, self._area_config(enable_journey_analysis=True))
        self.assert_processing_result_valid(result)
        self.assertIsInstance(result.data["business_intelligence"]["customer_flow_patterns"], dict)
        _ = result.data["customer_queue_analytics"]["total_customers"] > 0  # read only: a missing count errors

    def test_process_with_context(self):
        """Test processing with a caller's context."""
        data = create_detection_results(10, ["customer", "staff"])
        context = ProcessingContext(input_size=len(data), confidence_threshold=0.5, enable_tracking=True,
                                    enable_analytics=True,
                                    metadata={"location": "retail_store", "camera_id": "cam_01"})
        result = self.use_case.process(data, self.config, context)
        self.assert_processing_result_valid(result)
        self.assertEqual(result.context, context)
        self.assertGreater(result.processing_time, 0)
        self.assertIsNotNone(result.context.processing_time)

    def test_process_performance_large_dataset(self):
        """Test processing of a large input within the time bound."""
        data = create_large_dataset(500, ["customer", "staff"])
        start = time.time()
        result = self.use_case.process(data, self.config)
        elapsed = time.time() - start
        self.assert_processing_result_valid(result)
        self.assertLess(elapsed, 10.0)
        for key in _GROUPS:
            self.assertIn(key, result.data)
        self.assertIn("processing_time", result.metrics)
        self.assertGreater(result.metrics["processing_time"], 0)

    def test_insights_generation_comprehensive(self):
        """Test insight generation."""
        data = create_detection_results(num_detections=35, categories=["customer", "staff"],
                                        confidence_range=(0.6, 0.9))
        result = self.use_case.process(data, self.config)
        self.assert_processing_result_valid(result)
        self.assertGreaterEqual(len(result.insights), 1)
        text = _insight_text(result)
        self.assertTrue(any(word in text for word in ("customer", "customers", "service", "staff")))
        if result.data["customer_queue_analytics"]["total_customers"] > 0:
            self.assertGreater(len(result.insights), 1)

    def test_metrics_calculation_comprehensive(self):
        """Test metric calculation."""
        data = create_detection_results(25, ["customer", "staff"])
        result = self.use_case.process(data, self.config)
        self.assert_processing_result_valid(result)
        self.assertTrue(hasattr(result, "metrics"))
        self.assertIsInstance(result.metrics, dict)
        for name in ("total_objects_processed", "unique_categories", "processing_time", "customer_count",
                     "staff_count", "service_interactions", "analytics_computed"):
            if name in result.metrics:
                self.assertGreaterEqual(result.metrics[name], 0)

    def test_error_handling_malformed_areas(self):
        """Test processing with a malformed area polygon."""
        config = CustomerServiceConfig(customer_areas={"invalid_area": [[0, 0], [100]]},
                                       staff_areas=self.areas["staff_areas"],
                                       service_areas=self.areas["service_areas"], customer_categories=["customer"],
                                       staff_categories=["staff"])
        data = create_detection_results(5, ["customer"])
        result = self.use_case.process(data, config)
        self.assertIn(result.status, [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING, ProcessingStatus.ERROR])
        if result.status == ProcessingStatus.WARNING:
            self.assertGreaterEqual(len(result.warnings), 1)
        elif result.status == ProcessingStatus.ERROR:
            self.assertIsNotNone(result.error_message)

    def test_memory_stability_advanced(self):
        """Test repeated processing on one instance."""
        data = create_detection_results(100, ["customer", "staff"])
        for _ in range(5):
            result = self.use_case.process(data, self.config)
            self.assert_processing_result_valid(result)
            for key in _GROUPS:
                self.assertIn(key, result.data)


class TestAdvancedCustomerServiceIntegration(BaseTextpolishTest, ResultValidityMixin):
    """Integration tests for AdvancedCustomerServiceUseCase."""

    def setUp(self):
        """A new front end and its configuration for each check."""
        super().setUp()
        self.use_case = AdvancedCustomerServiceUseCase()
        self.areas = create_queuedesk_areas()

    def _scenario(self, staff, customers, **config_fields):
        data = []
        for track_id, bbox, confidence in staff:
            data.append({"bbox": bbox, "confidence": confidence, "category": "staff", "track_id": track_id})
        data.extend(create_detection_results(**customers))
        config = CustomerServiceConfig(category=config_fields.pop("category"),
                                       customer_areas=self.areas["customer_areas"],
                                       staff_areas=self.areas["staff_areas"],
                                       service_areas=self.areas["service_areas"], **config_fields)
        result = self.use_case.process(data, config)
        self.assert_processing_result_valid(result)
        return result

    def _assert_insight_words(self, result, words):
        text = _insight_text(result)
        self.assertTrue(any(word in text for word in words))

    def test_end_to_end_retail_store_scenario(self):
        """Test end-to-end retail store customer service scenario."""
        result = self._scenario(
            [(101, [50, 50, 90, 90], 0.9), (102, [250, 250, 290, 290], 0.9), (103, [450, 450, 490, 490], 0.9)],
            {"num_detections": 20, "categories": ["customer"], "confidence_range": (0.6, 0.9)},
            category="retail", customer_categories=["customer"], staff_categories=["staff"],
            service_proximity_threshold=100.0, enable_journey_analysis=True, enable_queue_analytics=True,
            alert_config=AlertConfig(occupancy_thresholds={"customer_area": 15}, service_time_threshold=300.0))
        self.assertEqual(result.category, "retail")
        self.assertGreater(result.data["customer_queue_analytics"]["total_customers"], 0)
        self.assertEqual(result.data["staff_management"]["total_staff_present"], 3)
        self.assertGreater(result.data["business_intelligence"]["customer_to_staff_ratio"], 0)
        self.assertIsInstance(result.data["business_intelligence"]["service_capacity_utilization"], (int, float))
        self._assert_insight_words(result, ("customer", "staff", "service", "retail"))

    def test_end_to_end_bank_branch_scenario(self):
        """Test end-to-end bank branch customer service scenario."""
        result = self._scenario(
            [(201, [100, 100, 140, 140], 0.95), (202, [300, 100, 340, 140], 0.95)],
            {"num_detections": 12, "categories": ["customer", "person"], "confidence_range": (0.7, 0.9)},
            category="banking", customer_categories=["customer", "person"], staff_categories=["staff"],
            service_proximity_threshold=80.0, max_service_time=900.0, enable_journey_analysis=True,
            enable_queue_analytics=True,
            alert_config=AlertConfig(occupancy_thresholds={"customer_area": 10}, service_time_threshold=600.0,
                                     dwell_time_threshold=1200.0))
        self.assertEqual(result.category, "banking")
        queue = result.data["customer_queue_analytics"]
        staff = result.data["staff_management"]
        self.assertGreater(queue["total_customers"], 0)
        self.assertEqual(staff["total_staff_present"], 2)
        self.assertGreater(result.data["business_intelligence"]["customer_to_staff_ratio"], 0)
        self._assert_insight_words(result, ("customer", "service", "wait", "staff"))

    def test_end_to_end_restaurant_scenario(self):
        """Test end-to-end restaurant customer service scenario."""
        result = self._scenario(
            [(301, [150, 150, 190, 190], 0.9), (302, [350, 350, 390, 390], 0.9), (303, [50, 350, 90, 390], 0.9)],
            {"num_detections": 25, "categories": ["customer", "person"], "confidence_range": (0.6, 0.9)},
            category="restaurant", customer_categories=["customer", "person"], staff_categories=["staff"],
            service_proximity_threshold=120.0, max_service_time=3600.0, buffer_time=5.0,
            enable_journey_analysis=True, enable_queue_analytics=True)
        self.assertEqual(result.category, "restaurant")
        self.assertGreater(result.data["customer_queue_analytics"]["total_customers"], 0)
        self.assertEqual(result.data["staff_management"]["total_staff_present"], 3)
        self.assertIn("total_service_interactions", result.data["service_area_analytics"])
        self.assertGreater(result.data["business_intelligence"]["customer_to_staff_ratio"], 0)
        self.assertIsInstance(result.data["business_intelligence"]["service_capacity_utilization"], (int, float))
        self._assert_insight_words(result, ("customer", "staff", "service", "dining"))


if __name__ == "__main__":
    _program = unittest.main(verbosity=2, exit=False)
    # A run that executed no check, or had a failing one, ends with a non-zero status.
    sys.exit(0 if _program.result.testsRun > 0 and _program.result.wasSuccessful() else 1)
