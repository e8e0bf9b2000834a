"""Check suite of the basic counting-and-tracking use case."""
import unittest
import time  # noqa: F401
from typing import Dict, List, Any  # noqa: F401
import tempfile  # noqa: F401
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../src"))

from orvane_analytics.post_processing import (  # noqa: E402,F401
    PostProcessor, ProcessingResult, ProcessingStatus, ProcessingContext, BasicCountingTrackingUseCase,
    BaseConfig,
)
from orvane_analytics.post_processing.usecases.basic_counting_tracking import (  # noqa: E402,F811
    BasicCountingTrackingUseCase, BasicCountingTrackingConfig,
)
from orvane_analytics.post_processing.core.config import TrackingConfig, AlertConfig  # noqa: E402,F401

from .probekit import BaseTextpolishTest, StressTestMixin, ConcurrencyTestMixin  # noqa: E402
from .samplesmith import (  # noqa: E402
    create_detection_results, create_tracking_results, create_zone_polygons, create_line_crossing_data,
    create_basic_counting_tracking_scenarios, create_edge_case_data, create_performance_test_data,
)

_STRESS_ITERATIONS = 50


class TestBasicCountingTrackingUseCase(BaseTextpolishTest, StressTestMixin):
    """Test BasicCountingTrackingUseCase functionality."""

    def setUp(self):
        """A new use case and its configuration for each check."""
        super().setUp()
        self.use_case = BasicCountingTrackingUseCase()
        self.basic_config = BasicCountingTrackingConfig(confidence_threshold=0.5, enable_tracking=True)

    def test_use_case_initialization(self):
        """Test use case initialization."""
        self.assertEqual(self.use_case.name, "basic_counting_tracking")
        self.assertEqual(self.use_case.category, "general")
        self.assertIsNotNone(self.use_case.get_config_schema())

    def test_config_schema_validation(self):
        """Test configuration schema validation."""
        schema = self.use_case.get_config_schema()
        self.assertIn("type", schema)
        self.assertEqual(schema["type"], "object")
        self.assertIn("properties", schema)
        properties = schema["properties"]
        for name in ("confidence_threshold", "enable_tracking", "zones", "lines"):
            self.assertIn(name, properties)

    def test_default_config_creation(self):
        """Test default configuration creation."""
        config = self.use_case.create_default_config()
        self.assertIsInstance(config, BasicCountingTrackingConfig)
        self.assertEqual(config.category, "general")
        self.assertEqual(config.usecase, "basic_counting_tracking")
        self.assertIsNotNone(config.confidence_threshold)
        errors = config.validate()
        self.assertEqual(len(errors), 0, f"Default config validation failed: {errors}")

    def test_config_with_overrides(self):
        """Test configuration creation with overrides."""
        config = self.use_case.create_default_config(
            confidence_threshold=0.7, enable_tracking=True,
            zones={"entrance": [[0, 0], [100, 0], [100, 100], [0, 100]]})
        self.assertEqual(config.confidence_threshold, 0.7)
        self.assertTrue(config.enable_tracking)
        self.assertIn("entrance", config.zones)

    def test_basic_detection_processing(self):
        """Test basic detection processing."""
        data = create_detection_results(num_detections=15, categories=["person", "car"],
                                        confidence_range=(0.6, 0.9))
        result = self.use_case.process(data, self.basic_config)
        self.assert_processing_result(result, expected_status=ProcessingStatus.SUCCESS, min_insights=1,
                                      required_metrics=["total_count", "category_counts"])
        self.assertIn("total_count", result.metrics)
        self.assertIn("category_counts", result.metrics)
        self.assertGreater(result.metrics["total_count"], 0)

    def test_tracking_processing(self):
        """Test tracking data processing."""
        data = create_tracking_results(num_tracks=8, frames=15, categories=["person", "vehicle"])
        config = self.use_case.create_default_config(confidence_threshold=0.5, enable_tracking=True)
        result = self.use_case.process(data, config)
        self.assert_processing_result(result, min_insights=1)
        self.assertIn("unique_tracks", result.metrics)
        self.assertIn("track_duration_stats", result.metrics)
        self.assertGreater(result.metrics["unique_tracks"], 0)

    def test_zone_based_counting(self):
        """Test zone-based counting functionality."""
        data = create_detection_results(num_detections=20)
        zones = create_zone_polygons(["entrance", "lobby", "exit"])
        config = self.use_case.create_default_config(confidence_threshold=0.5, zones=zones)
        result = self.use_case.process(data, config)
        self.assert_processing_result(result, min_insights=1)
        self.assertIn("zone_analysis", result.metrics)
        zone_analysis = result.metrics["zone_analysis"]
        for zone_name in zones:
            self.assertIn(zone_name, zone_analysis)

    def test_line_crossing_detection(self):
        """Test line crossing detection."""
        lines = {"entrance_line": [[100, 200], [200, 200]], "exit_line": [[400, 200], [500, 200]]}
        data = create_line_crossing_data(lines, num_tracks=6, frames=25)
        config = self.use_case.create_default_config(confidence_threshold=0.5, enable_tracking=True, lines=lines)
        result = self.use_case.process(data, config)
        self.assert_processing_result(result, min_insights=1)
        self.assertIn("line_crossings", result.metrics)
        line_crossings = result.metrics["line_crossings"]
        for line_name in lines:
            self.assertIn(line_name, line_crossings)

    def test_combined_zones_and_lines(self):
        """Test processing with both zones and lines."""
        data = create_tracking_results(num_tracks=10, frames=20)
        zones = create_zone_polygons(["zone_a", "zone_b"])
        lines = {"crossing_line": [[200, 100], [200, 300]]}
        config = self.use_case.create_default_config(confidence_threshold=0.5, enable_tracking=True, zones=zones,
                                                     lines=lines)
        result = self.use_case.process(data, config)
        self.assert_processing_result(result, min_insights=2)
        self.assertIn("zone_analysis", result.metrics)
        self.assertIn("line_crossings", result.metrics)

    def test_confidence_filtering(self):
        """Test confidence threshold filtering."""
        low = create_detection_results(num_detections=10, confidence_range=(0.2, 0.4))
        high = create_detection_results(num_detections=10, confidence_range=(0.7, 0.9))
        data = low + high
        config = self.use_case.create_default_config(confidence_threshold=0.6)
        result = self.use_case.process(data, config)
        self.assert_processing_result(result)
        count_high_threshold = result.metrics["total_count"]
        config_low = self.use_case.create_default_config(confidence_threshold=0.1)
        result_low = self.use_case.process(data, config_low)
        count_low_threshold = result_low.metrics["total_count"]
        self.assertLessEqual(count_high_threshold, count_low_threshold)

    def test_empty_data_handling(self):
        """Test handling of empty input data."""
        result = self.use_case.process([], self.basic_config)
        self.assert_processing_result(result)
        self.assertEqual(result.metrics["total_count"], 0)
        self.assertIn("No objects detected", result.insights)

    def test_malformed_data_handling(self):
        """Test handling of malformed input data."""
        data = create_edge_case_data()["malformed_data"]
        result = self.use_case.process(data, self.basic_config)
        self.assertIn(result.status, [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING, ProcessingStatus.ERROR])
        if result.status == ProcessingStatus.SUCCESS:
            self.assertGreaterEqual(len(result.warnings), 1)

    def test_large_dataset_processing(self):
        """Test processing of large datasets."""
        data = create_performance_test_data("large")["detection_data"]
        result, metrics = self.measure_performance(self.use_case.process, data, self.basic_config)
        self.assert_processing_result(result)
        self.assert_performance_acceptable(metrics, max_time=10.0, max_memory_mb=1000.0)

    def test_stress_testing(self):
        """Test stress testing with multiple iterations."""
        def test_iteration():
            data = create_detection_results(50)
            result = self.use_case.process(data, self.basic_config)
            self.assert_processing_result(result)
            return result

        report = self.run_stress_test(test_iteration, iterations=_STRESS_ITERATIONS, max_failures=5)
        self.assertGreaterEqual(report["successful"], _STRESS_ITERATIONS - 5)
        self.assertLessEqual(report["failed"], 5)
        if report["execution_times"]:
            self.assertLess(report["avg_execution_time"], 2.0)

    def test_scenarios_from_data_generator(self):
        """Test predefined scenarios from data generator."""
        for scenario in create_basic_counting_tracking_scenarios():
            with self.subTest(scenario=scenario["name"]):
                config = self.use_case.create_default_config(**scenario["config"])
                result = self.use_case.process(scenario["data"], config)
                self.assert_processing_result(result, min_insights=1)
                if scenario["name"] == "line_crossing":
                    self.assertIn("line_crossings", result.metrics)
                elif scenario["name"] == "zone_tracking":
                    self.assertIn("zone_analysis", result.metrics)

    def test_processing_context_usage(self):
        """Test processing with custom context."""
        data = create_detection_results(num_detections=10)
        context = ProcessingContext(confidence_threshold=0.6, enable_tracking=True, enable_counting=True,
                                    metadata={"test_id": "context_test"})
        result = self.use_case.process(data, self.basic_config, context)
        self.assert_processing_result(result)
        self.assertIsNotNone(result.context)
        self.assertEqual(result.context.metadata["test_id"], "context_test")

    def test_summary_generation(self):
        """Test summary generation."""
        data = create_detection_results(num_detections=15)
        result = self.use_case.process(data, self.basic_config)
        self.assert_processing_result(result)
        self.assertIsNotNone(result.summary)
        self.assertGreater(len(result.summary), 0)
        summary = result.summary.lower()
        self.assertTrue(any(word in summary for word in ("detected", "counted", "objects")),
                        f"Summary should contain meaningful information: {result.summary}")

    def test_insights_generation(self):
        """Test insight generation."""
        data = create_detection_results(num_detections=25, categories=["person", "vehicle"])
        result = self.use_case.process(data, self.basic_config)
        self.assert_processing_result(result, min_insights=1)
        text = " ".join(result.insights).lower()
        self.assertTrue(any(word in text for word in ("detected", "counted", "objects", "categories")),
                        "Insights should contain meaningful information")

    def test_metrics_completeness(self):
        """Test that all expected metrics are present."""
        data = create_tracking_results(num_tracks=5, frames=10)
        zones = create_zone_polygons(["test_zone"])
        config = self.use_case.create_default_config(confidence_threshold=0.5, enable_tracking=True, zones=zones)
        result = self.use_case.process(data, config)
        for key in ("total_count", "category_counts", "unique_tracks", "zone_analysis", "processing_info"):
            self.assertIn(key, result.metrics, f"Missing expected metric: {key}")

    def test_invalid_configuration(self):
        """Test handling of invalid configuration."""
        invalid_config = BasicCountingTrackingConfig(confidence_threshold=1.5, enable_tracking=True)
        errors = invalid_config.validate()
        self.assertGreater(len(errors), 0)
        data = create_detection_results(5)
        result = self.use_case.process(data, invalid_config)
        self.assertIn(result.status, [ProcessingStatus.ERROR, ProcessingStatus.WARNING])


class TestBasicCountingTrackingIntegration(BaseTextpolishTest, ConcurrencyTestMixin):
    """Integration tests for BasicCountingTrackingUseCase."""

    def setUp(self):
        """A new front end for each check."""
        super().setUp()
        self.use_case = BasicCountingTrackingUseCase()

    def probecore_integration(self):
        """Test integration with the processor front end."""
        data = create_detection_results(10)
        result = self.processor.process_simple(data, "basic_counting_tracking", confidence_threshold=0.5,
                                               enable_tracking=True)
        self.assert_processing_result(result)

    # The runner collects only "test" names: this alias makes the check above run.
    test_probecore_integration = probecore_integration

    def test_concurrent_processing(self):
        """Test concurrent processing on one use-case instance."""
        def process_data():
            data = create_detection_results(20)
            config = self.use_case.create_default_config(confidence_threshold=0.5)
            return self.use_case.process(data, config)

        result = self.run_concurrent_test(process_data, num_threads=3, iterations_per_thread=5)
        self.assertGreaterEqual(result["success_rate"], 0.9)
        self.assertEqual(result["failed"], 0)

    def test_configuration_file_integration(self):
        """Test processing with a configuration file."""
        config_dict = {
            "category": "general",
            "usecase": "basic_counting_tracking",
            "confidence_threshold": 0.6,
            "enable_tracking": True,
            "zones": create_zone_polygons(["test_zone"]),
        }
        config_file = self.create_temp_config_file(config_dict, "json")
        data = create_detection_results(15)
        result = self.processor.process_from_file(data, config_file)
        self.assert_processing_result(result)

    def test_memory_stability(self):
        """Test that repeated processing does not grow memory."""
        initial_memory = self.process.memory_info().rss / 1024 / 1024
        for _ in range(10):
            data = create_detection_results(100)
            config = self.use_case.create_default_config(confidence_threshold=0.5)
            result = self.use_case.process(data, config)
            self.assert_processing_result(result)
        final_memory = self.process.memory_info().rss / 1024 / 1024
        memory_increase = final_memory - initial_memory
        self.assertLess(memory_increase, 100.0, f"Memory increased by {memory_increase:.2f}MB, possible memory leak")


if __name__ == "__main__":
    _program = unittest.main(exit=False)
    # A run that executed no check, or had a failing one, ends with a non-zero status.
    sys.exit(0 if _program.result.testsRun > 0 and _program.result.wasSuccessful() else 1)
