"""Check suite of the customer-service use case, reached through the processor front end."""
import sys
import time
import unittest

from .probekit import BaseTextpolishTest, ResultValidityMixin
from .samplesmith import create_detection_results, create_tracking_results
from ..core.setupkit import create_queuedesk_config

from orvane_analytics.post_processing import (  # noqa: F401
    ProcessingStatus, CustomerServiceConfig, TrackingConfig, PostProcessor, ProcessingResult,
)

_PASSING = [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING]


def queuedesk_available():
    """True when the front end's registry holds the customer-service use case."""
    return "queuedesk" in PostProcessor().list_available_usecases().get("sales", [])


class CustomerServiceChecks(BaseTextpolishTest, ResultValidityMixin):
    """Shared fixture of the customer-service suite."""

    # Checks that only build and validate configuration records need no use case.
    _RECORD_ONLY = ("test_queuedesk_config_validation", "test_queuedesk_tracking_config_validation")

    def setUp(self):
        """A new front end and the customer-service configuration for each check."""
        if self._testMethodName not in self._RECORD_ONLY and not queuedesk_available():
            self.skipTest("the customer service use case (queuedesk) is not part of this build")
        super().setUp()


class TestCustomerServiceUseCase(CustomerServiceChecks):
    """Test cases for customer service use case."""

    def test_basic_queuedesk_processing(self):
        """Test basic customer service processing."""
        data = create_detection_results(num_detections=10, categories=["person", "staff", "customer"],
                                        confidence_range=(0.6, 0.9))
        config = create_queuedesk_config(confidence_threshold=0.5, service_proximity_threshold=50.0)
        result = self.processor.process(data, config)
        self.assert_processing_result_valid(result, expected_usecase="queuedesk")
        self.assertIn(result.status, _PASSING)
        for key in ("customer_to_staff_ratio", "service_coverage", "interaction_rate"):
            self.assertIn(key, result.metrics)
        self.assert_insights_generated(result, min_insights=1)

    def test_queuedesk_with_areas(self):
        """Test customer service processing with area utilization."""
        data = create_detection_results(num_detections=8, categories=["staff", "customer", "person"])
        config = create_queuedesk_config(confidence_threshold=0.6, service_proximity_threshold=100.0)
        result = self.processor.process(data, config)
        self.assertIn(result.status, _PASSING)
        self.assertIn("area_utilization", result.metrics)
        area_utilization = result.metrics["area_utilization"]
        self.assertIsInstance(area_utilization, dict)
        if "customer_areas" in area_utilization:
            self.assertIsInstance(area_utilization["customer_areas"], (int, float))
        if "service_areas" in area_utilization:
            self.assertIsInstance(area_utilization["service_areas"], (int, float))

    def test_queuedesk_with_tracking(self):
        """Test customer service processing with tracking data."""
        data = create_tracking_results(num_tracks=10, categories=["staff", "customer", "person"])
        result = self.processor.process_simple(data, usecase="queuedesk", confidence_threshold=0.6,
                                               enable_tracking=True, staff_categories=["staff"],
                                               customer_categories=["customer", "person"], max_service_time=1200.0)
        self.assert_processing_result_valid(result)
        self.assertIn(result.status, _PASSING)
        self.assertIn("customer_to_staff_ratio", result.metrics)
        self.assertIn("service_coverage", result.metrics)

    def test_queuedesk_proximity_analysis(self):
        """Test proximity-based service analysis."""
        data = create_detection_results(num_detections=8, categories=["staff", "customer"])
        for i, det in enumerate(data):
            if i < 4:
                det["category"] = "staff"
                det["bbox"] = [500 + 20 * i, 100, 550 + 20 * i, 200]
            else:
                det["category"] = "customer"
                det["bbox"] = [480 + 30 * (i - 4), 150, 520 + 30 * (i - 4), 230]
        result = self.processor.process_simple(data, usecase="queuedesk", confidence_threshold=0.5,
                                               service_proximity_threshold=100.0, staff_categories=["staff"],
                                               customer_categories=["customer"])
        self.assertIn(result.status, _PASSING)
        self.assertIn("customer_to_staff_ratio", result.metrics)
        self.assertIn("service_coverage", result.metrics)

    def test_queuedesk_staff_utilization(self):
        """Test staff utilization analysis."""
        data = create_detection_results(num_detections=15, categories=["staff"] * 5 + ["customer"] * 10)
        config = create_queuedesk_config(confidence_threshold=0.6, service_proximity_threshold=100.0)
        result = self.processor.process(data, config)
        self.assertIn(result.status, _PASSING)
        self.assertIn("staff_utilization", result.metrics)
        self.assertIn("customer_to_staff_ratio", result.metrics)
        utilization = result.metrics["staff_utilization"]
        self.assertIsInstance(utilization, (int, float))
        self.assertGreaterEqual(utilization, 0.0)

    def test_queuedesk_queue_analysis(self):
        """Test queue management analysis."""
        data = [{"bbox": [500, 100, 550, 200], "confidence": 0.9, "category": "staff", "category_id": 0}]
        for x, y in [[450, 150], [400, 150], [350, 150], [300, 150], [250, 150]]:
            data.append({"bbox": [x, y, x + 40, y + 80], "confidence": 0.8, "category": "customer",
                         "category_id": 1})
        result = self.processor.process_simple(data, usecase="queuedesk", confidence_threshold=0.5,
                                               service_proximity_threshold=150.0, staff_categories=["staff"],
                                               customer_categories=["customer"], buffer_time=2.0)
        self.assertIn(result.status, _PASSING)
        self.assertIn("customer_to_staff_ratio", result.metrics)

    def test_queuedesk_service_time_analysis(self):
        """Test service time analysis with tracking data."""
        data = []
        staff = {"track_id": 1, "category": "staff", "points": [], "start_frame": 0, "end_frame": 100,
                 "is_active": True, "total_frames": 100}
        for f in range(100):
            staff["points"].append({"frame_id": f, "track_id": 1, "bbox": [500, 100, 550, 200], "confidence": 0.9,
                                    "category": "staff", "timestamp": time.time() + f})
        data.append(staff)
        customer = {"track_id": 2, "category": "customer", "points": [], "start_frame": 10, "end_frame": 60,
                    "is_active": False, "total_frames": 50}
        for f in range(50):
            x = 300 + 4 * f if f <= 30 else 530 - 4 * (f - 30)
            customer["points"].append({"frame_id": f + 10, "track_id": 2, "bbox": [x, 150, x + 40, 230],
                                       "confidence": 0.8, "category": "customer",
                                       "timestamp": time.time() + f + 10})
        data.append(customer)
        result = self.processor.process_simple(data, usecase="queuedesk", confidence_threshold=0.5,
                                               enable_tracking=True, service_proximity_threshold=100.0,
                                               max_service_time=1800.0, staff_categories=["staff"],
                                               customer_categories=["customer"])
        self.assertIn(result.status, _PASSING)
        self.assertIn("customer_to_staff_ratio", result.metrics)

    def test_queuedesk_config_validation(self):
        """Test customer service configuration validation."""
        config = CustomerServiceConfig(
            category="sales", usecase="queuedesk", confidence_threshold=0.6, service_proximity_threshold=100.0,
            staff_categories=["staff", "employee"], customer_categories=["customer", "person"],
            customer_areas={"waiting": [[0, 0], [100, 0], [100, 100], [0, 100]]},
            staff_areas={"counter": [[200, 0], [300, 0], [300, 100], [200, 100]]},
            service_areas={"desk": [[150, 150], [250, 150], [250, 250], [150, 250]]},
        )
        self.assertEqual(len(config.validate()), 0)
        faulty = [
            CustomerServiceConfig(category="sales", usecase="queuedesk", service_proximity_threshold=-50.0),
            CustomerServiceConfig(category="sales", usecase="queuedesk", max_service_time=-100.0),
            CustomerServiceConfig(category="sales", usecase="queuedesk", staff_categories=[]),
            CustomerServiceConfig(category="sales", usecase="queuedesk", customer_categories=[]),
            CustomerServiceConfig(category="sales", usecase="queuedesk",
                                  customer_areas={"invalid": [[0, 0], [100, 100]]}),
        ]
        for record in faulty:
            self.assertGreater(len(record.validate()), 0)

    def test_queuedesk_tracking_config_validation(self):
        """Test tracking configuration validation."""
        config = TrackingConfig(tracking_method="kalman", max_age=30, min_hits=3, iou_threshold=0.3,
                                target_classes=["staff", "customer"])
        self.assertEqual(len(config.validate()), 0)
        faulty = [
            TrackingConfig(tracking_method="invalid_method"),
            TrackingConfig(max_age=-5),
            TrackingConfig(min_hits=0),
            TrackingConfig(iou_threshold=1.5),
        ]
        for record in faulty:
            self.assertGreater(len(record.validate()), 0)

    def test_queuedesk_alerts(self):
        """Test customer service alerts and optimization opportunities."""
        data = create_detection_results(num_detections=20, categories=["person", "customer"],
                                        confidence_range=(0.7, 0.9))
        config = create_queuedesk_config(confidence_threshold=0.6, service_proximity_threshold=30.0)
        result = self.processor.process(data, config)
        self.assertIn(result.status, _PASSING)
        self.assertIn("optimization_opportunities", result.metrics)
        opportunities = result.metrics["optimization_opportunities"]
        self.assertIsInstance(opportunities, list)
        self.assertGreater(len(opportunities), 0)

    def test_queuedesk_empty_data(self):
        """Test customer service processing of empty input."""
        result = self.processor.process_simple([], usecase="queuedesk", confidence_threshold=0.6)
        self.assertIn(result.status, _PASSING)
        self.assertTrue("no" in result.summary.lower() or "empty" in result.summary.lower()
                        or "zero" in result.summary.lower())
        self.assertIsInstance(result.metrics, dict)

    def test_queuedesk_performance(self):
        """Test customer service processing performance."""
        data = create_detection_results(num_detections=500, categories=["staff", "customer", "person", "employee"])
        start = time.time()
        result = self.processor.process_simple(data, usecase="queuedesk", confidence_threshold=0.6,
                                               service_proximity_threshold=100.0)
        elapsed = time.time() - start
        self.assertIn(result.status, _PASSING)
        self.assertLess(elapsed, 3.0)
        self.assertGreaterEqual(result.processing_time, 0)

    def test_queuedesk_insights_generation(self):
        """Test customer service insight generation."""
        data = create_detection_results(num_detections=25, categories=["staff"] * 5 + ["customer"] * 20)
        config = create_queuedesk_config(confidence_threshold=0.6, service_proximity_threshold=100.0)
        result = self.processor.process(data, config)
        self.assert_insights_generated(result, min_insights=2)
        insights = result.insights
        has_staff = any("staff" in insight.lower() for insight in insights)
        has_customer = any("customer" in insight.lower() for insight in insights)
        self.assertTrue(has_staff or has_customer)
        self.assertTrue(any("service" in insight.lower() for insight in insights))

    def test_queuedesk_metrics_completeness(self):
        """Test that all customer service metrics are present."""
        data = create_detection_results(num_detections=15, categories=["staff", "customer", "person"])
        config = create_queuedesk_config(confidence_threshold=0.6, enable_tracking=True,
                                         service_proximity_threshold=100.0)
        result = self.processor.process(data, config)
        self.assertIn(result.status, _PASSING)
        for name in ("customer_to_staff_ratio", "service_coverage", "interaction_rate", "staff_utilization",
                     "area_utilization", "service_quality_score", "attention_score", "overall_performance"):
            self.assertIn(name, result.metrics)
        self.assertIn("optimization_opportunities", result.metrics)
        self.assertIsInstance(result.metrics["optimization_opportunities"], list)


class TestCustomerServiceIntegration(CustomerServiceChecks):
    """Integration tests for customer service with other components."""

    def test_queuedesk_config_serialization(self):
        """Test saving a customer service configuration to a file and loading it back."""
        written = create_queuedesk_config(confidence_threshold=0.7, service_proximity_threshold=120.0)
        path = self.create_temp_config_file(written.to_dict())
        loaded = self.processor.load_config(path)
        for field in ("usecase", "category", "confidence_threshold", "service_proximity_threshold",
                      "staff_categories", "customer_categories"):
            self.assertEqual(getattr(written, field), getattr(loaded, field))

    def test_queuedesk_error_recovery(self):
        """Test customer service processing of a malformed box."""
        mixed_quality_data = [
            {"bbox": [10, 10, 50, 100], "confidence": 0.9, "category": "staff"},
            {"bbox": [100, 100, 140, 200], "confidence": 0.8, "category": "customer"},
            {"bbox": [200, 200, 190, 190], "confidence": 0.9, "category": "person"},
            {"bbox": [300, 300, 340, 400], "confidence": 0.7, "category": "customer"},
        ]
        result = self.processor.process_simple(mixed_quality_data, usecase="queuedesk", confidence_threshold=0.5,
                                               staff_categories=["staff"], customer_categories=["customer", "person"])
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)
        self.assertIsInstance(result.metrics, dict)


if __name__ == "__main__":
    _program = unittest.main(verbosity=2, exit=False)
    # A run that executed no check, or had a failing one, ends with a non-zero status.
    sys.exit(0 if _program.result.testsRun > 0 and _program.result.wasSuccessful() else 1)
