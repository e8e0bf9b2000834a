"""Check suite of the processor front end."""
import unittest
import os
import time

from .probekit import BaseTextpolishTest, PerformanceMetrics, ResultValidityMixin
from .samplesmith import (
    create_detection_results, create_tracking_results, create_edge_case_data,
    create_performance_test_data,  # noqa: F401
)
# The configuration builders live with the configuration helpers.
from ..core.setupkit import create_headtally_config as _setupkit_headtally_config
from ..core.setupkit import create_queuedesk_config

from orvane_analytics.post_processing import (  # noqa: F401
    PostProcessor, ProcessingStatus, ProcessingContext, PeopleCountingConfig,
)

_LARGE_DETECTIONS = 1000


def _queuedesk_available():
    return "queuedesk" in PostProcessor().list_available_usecases().get("sales", [])


def _require_queuedesk(case):
    if not _queuedesk_available():
        case.skipTest("the customer service use case (queuedesk) is not part of this build")


def create_headtally_config(include_zones=False, include_alerts=False, **kwargs):
    """People counting configuration; the two flags add example zones and a count alert."""
    if include_zones and kwargs.get("zones") is None:
        kwargs["zones"] = {
            "entrance": [[0, 0], [320, 0], [320, 480], [0, 480]],
            "exit": [[320, 0], [640, 0], [640, 480], [320, 480]],
        }
    if include_alerts and kwargs.get("alert_thresholds") is None:
        kwargs["alert_thresholds"] = {"person": 10}
    return _setupkit_headtally_config(**kwargs)


def _config_map(config):
    """A configuration record as a plain map, ready for a configuration file."""
    return config.to_dict() if hasattr(config, "to_dict") else dict(config)


class TestPostProcessor(BaseTextpolishTest, ResultValidityMixin):
    """Test cases for PostProcessor class."""

    def probecore_initialization(self):
        """Check that a new front end starts with zero statistics."""
        processor = PostProcessor()
        stats = processor.get_statistics()
        self.assertIsInstance(stats, dict)
        self.assertEqual(stats["total_processed"], 0)
        self.assertEqual(stats["successful"], 0)
        self.assertEqual(stats["failed"], 0)
        use_cases = processor.list_available_usecases()
        self.assertIsInstance(use_cases, dict)
        self.assertIn("general", use_cases)
        self.assertIn("sales", use_cases)

    # The runner collects only "test" names: this alias makes the check above run.
    test_probecore_initialization = probecore_initialization

    def test_simple_headtally_processing(self):
        """Test simple people counting processing."""
        test_data = create_detection_results(num_detections=10, categories=["person", "car", "bicycle"])
        result = self.processor.process_simple(test_data, usecase="headtally", confidence_threshold=0.5,
                                               enable_tracking=True)
        self.assert_processing_result_valid(result, expected_usecase="headtally", expected_category="general")
        self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        self.assert_insights_generated(result, min_insights=1)
        self.assert_metrics_present(result, ["total_people", "processing_time", "input_format"])

    def test_simple_queuedesk_processing(self):
        """Test simple customer service processing."""
        _require_queuedesk(self)
        test_data = create_detection_results(num_detections=15, categories=["person", "staff", "customer"])
        result = self.processor.process_simple(test_data, usecase="queuedesk", confidence_threshold=0.6,
                                               service_proximity_threshold=100.0)
        self.assert_processing_result_valid(result, expected_usecase="queuedesk", expected_category="sales")
        self.assertIn(result.status, [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING])
        self.assert_insights_generated(result, min_insights=1)

    def test_configuration_based_processing(self):
        """Test processing with configuration objects."""
        data = create_detection_results(num_detections=8)
        config = create_headtally_config(confidence_threshold=0.7, enable_tracking=True, include_zones=True,
                                         include_alerts=True)
        result = self.processor.process(data, config)
        self.assert_processing_result_valid(result, expected_usecase="headtally", expected_category="general")
        self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        if result.metrics.get("zones_analyzed", 0) > 0:
            self.assertIn("zone_metrics", result.metrics)

    def test_file_based_configuration(self):
        """Test processing with configuration files."""
        data = create_detection_results(num_detections=5)
        config = create_headtally_config(confidence_threshold=0.6)
        config_file = self.create_temp_config_file(_config_map(config), "json")
        result = self.processor.process_from_file(data, config_file)
        self.assert_processing_result_valid(result, expected_usecase="headtally", expected_category="general")
        self.assertEqual(result.status, ProcessingStatus.SUCCESS)

    def test_invalid_configuration_handling(self):
        """Test handling of invalid configurations."""
        data = create_detection_results(num_detections=3)
        record = PeopleCountingConfig(category="general", usecase="headtally", confidence_threshold=1.5)
        result = self.processor.process(data, record)
        self.assertIsInstance(result.status, ProcessingStatus)
        if result.status == ProcessingStatus.ERROR:
            self.assertIsNotNone(result.error_message)

    def test_unknown_usecase_handling(self):
        """Test handling of unknown use cases."""
        data = create_detection_results(num_detections=3)
        result = self.processor.process_simple(data, usecase="unknown_usecase", confidence_threshold=0.5)
        self.assertEqual(result.status, ProcessingStatus.ERROR)
        self.assertIsNotNone(result.error_message)
        message = result.error_message.lower()
        self.assertTrue("unknown" in message or "not found" in message)

    def test_empty_data_handling(self):
        """Test handling of empty input data."""
        result = self.processor.process_simple([], usecase="headtally", confidence_threshold=0.5)
        self.assertIsInstance(result.status, ProcessingStatus)
        if result.status == ProcessingStatus.SUCCESS:
            summary = result.summary.lower()
            self.assertTrue("no people" in summary or "no detections" in summary or "empty" in summary)

    def test_malformed_data_handling(self):
        """Test handling of malformed input data."""
        data = create_edge_case_data()
        result = self.processor.process_simple(data, usecase="headtally", confidence_threshold=0.5)
        self.assertIsInstance(result.status, ProcessingStatus)
        if result.status == ProcessingStatus.WARNING:
            self.assertTrue(len(result.warnings) > 0)

    def test_context_propagation(self):
        """Test that processing context is properly propagated."""
        test_data = create_detection_results(num_detections=3)
        context = ProcessingContext(confidence_threshold=0.8, enable_tracking=True, enable_analytics=True,
                                    metadata={"source": "test_camera", "location": "test_location"})
        result = self.processor.process_simple(test_data, usecase="headtally", confidence_threshold=0.8,
                                               context=context)
        self.assertIsNotNone(result.context)
        self.assertEqual(result.context.confidence_threshold, 0.8)
        self.assertTrue(result.context.enable_tracking)
        self.assertTrue(result.context.enable_analytics)
        self.assertEqual(result.context.metadata.get("source"), "test_camera")
        self.assertEqual(result.context.metadata.get("location"), "test_location")

    def test_statistics_tracking(self):
        """Test that processing statistics are tracked correctly."""
        initial_stats = self.processor.get_statistics()
        test_data = create_detection_results(num_detections=3)
        self.processor.process_simple(test_data, usecase="headtally", confidence_threshold=0.5)
        intermediate_stats = self.processor.get_statistics()
        self.assertEqual(intermediate_stats["total_processed"], initial_stats["total_processed"] + 1)
        self.assertEqual(intermediate_stats["successful"], initial_stats["successful"] + 1)
        try:
            self.processor.process_simple(test_data, usecase="unknown_usecase")
        except Exception:
            pass
        final_stats = self.processor.get_statistics()
        self.assertEqual(final_stats["total_processed"], initial_stats["total_processed"] + 1)
        self.assertEqual(final_stats["successful"], initial_stats["successful"] + 1)

    def test_config_template_generation(self):
        """Test configuration template generation."""
        template = self.processor.get_config_template("headtally")
        self.assertIsInstance(template, dict)
        for key in ("confidence_threshold", "enable_tracking", "person_categories"):
            self.assertIn(key, template)
        _require_queuedesk(self)
        template = self.processor.get_config_template("queuedesk")
        self.assertIsInstance(template, dict)
        for key in ("service_proximity_threshold", "staff_categories", "customer_categories"):
            self.assertIn(key, template)

    def test_config_validation(self):
        """Test configuration validation."""
        valid = create_headtally_config(confidence_threshold=0.5)
        self.assertEqual(len(self.processor.validate_config(valid)), 0)
        invalid = PeopleCountingConfig(category="general", usecase="headtally", confidence_threshold=2.0,
                                       time_window_minutes=-5)
        self.assertGreater(len(self.processor.validate_config(invalid)), 0)

    def test_available_usecases_listing(self):
        """Test listing of available use cases."""
        use_cases = self.processor.list_available_usecases()
        self.assertIsInstance(use_cases, dict)
        self.assertIn("general", use_cases)
        self.assertIn("headtally", use_cases["general"])
        _require_queuedesk(self)
        self.assertIn("sales", use_cases)
        self.assertIn("queuedesk", use_cases["sales"])

    def test_supported_usecases_listing(self):
        """Test getting list of supported use case names."""
        supported = self.processor.get_supported_usecases()
        self.assertIsInstance(supported, list)
        self.assertIn("headtally", supported)
        _require_queuedesk(self)
        self.assertIn("queuedesk", supported)

    def test_processing_with_tracking_data(self):
        """Test processing with tracking format data."""
        tracking_data = create_tracking_results(num_tracks=5, categories=["person", "car"])
        result = self.processor.process_simple(tracking_data, usecase="headtally", confidence_threshold=0.5,
                                               enable_tracking=True)
        self.assert_processing_result_valid(result)
        self.assertIn("total_people", result.metrics)
        self.assertIn("processing_time", result.metrics)

    def test_config_save_and_load(self):
        """Test saving and loading configurations."""
        _require_queuedesk(self)
        saved = create_queuedesk_config(confidence_threshold=0.7, service_proximity_threshold=150.0)
        path = os.path.join(self.temp_dir, "queuedesk_config.json")
        self.processor.save_config(saved, path)
        loaded = self.processor.load_config(path)
        self.assertEqual(saved.usecase, loaded.usecase)
        self.assertEqual(saved.category, loaded.category)
        self.assertEqual(saved.confidence_threshold, loaded.confidence_threshold)
        self.assertEqual(saved.service_proximity_threshold, loaded.service_proximity_threshold)

    def test_reset_statistics(self):
        """Test resetting processing statistics."""
        test_data = create_detection_results(num_detections=3)
        self.processor.process_simple(test_data, usecase="headtally")
        stats_before = self.processor.get_statistics()
        self.assertGreater(stats_before["total_processed"], 0)
        self.processor.reset_statistics()
        stats_after = self.processor.get_statistics()
        self.assertEqual(stats_after["total_processed"], 0)
        self.assertEqual(stats_after["successful"], 0)
        self.assertEqual(stats_after["failed"], 0)
        self.assertEqual(stats_after["total_processing_time"], 0.0)


class TestPostProcessorPerformance(BaseTextpolishTest, ResultValidityMixin):
    """Performance tests for PostProcessor."""

    def test_large_dataset_processing(self):
        """Test processing of large datasets."""
        large_data = create_detection_results(num_detections=_LARGE_DETECTIONS)
        result, metrics = self.measure_performance(self.processor.process_simple, large_data, usecase="headtally",
                                                   confidence_threshold=0.5)
        self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        self.assert_performance_acceptable(metrics, max_time=5.0)
        self.assertIn("total_people", result.metrics)
        self.assertIn("processing_time", result.metrics)

    def test_batch_processing_performance(self):
        """Test batch processing performance."""
        batches = [create_detection_results(num_detections=50) for _ in range(10)]
        start = time.time()
        results = [self.processor.process_simple(batch, usecase="headtally", confidence_threshold=0.5)
                   for batch in batches]
        total = time.time() - start
        for result in results:
            self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        memory = self.process.memory_info().rss / 1024 / 1024
        self.assert_performance_acceptable(PerformanceMetrics(total, 0.0, 0.0, memory), max_time=10.0)
        stats = self.processor.get_statistics()
        self.assertEqual(stats["total_processed"], len(batches))
        self.assertEqual(stats["successful"], len(batches))

    def test_memory_usage_stability(self):
        """Test memory usage stability over repeated processing."""
        import psutil
        import os as _os
        proc = psutil.Process(_os.getpid())
        initial = proc.memory_info().rss
        for _ in range(20):
            data = create_detection_results(num_detections=100)
            result = self.processor.process_simple(data, usecase="headtally", confidence_threshold=0.5)
            self.assertEqual(result.status, ProcessingStatus.SUCCESS)
        final = proc.memory_info().rss
        increase = final - initial
        limit = 100 * 1024 * 1024
        message = f"Memory increased by {increase / 1024 / 1024:.2f}MB"
        self.assertLess(increase, limit, message)


def main():
    """Run both classes and print a summary; the result tells whether every check passed."""
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    suite.addTests(loader.loadTestsFromTestCase(TestPostProcessor))
    suite.addTests(loader.loadTestsFromTestCase(TestPostProcessorPerformance))
    runner = unittest.TextTestRunner(verbosity=2)
    start = time.time()
    result = runner.run(suite)
    elapsed = time.time() - start
    print()
    print(f"Test execution completed in {elapsed:.2f} seconds")
    print(f"Tests run: {result.testsRun}")
    print(f"Failures: {len(result.failures)}")
    print(f"Errors: {len(result.errors)}")
    if result.failures:
        print()
        print("Failures:")
        for test, trace in result.failures:
            print(f"- {test}: {trace}")
    if result.errors:
        print()
        print("Errors:")
        for test, trace in result.errors:
            print(f"- {test}: {trace}")
    return result.testsRun > 0 and result.wasSuccessful()


if __name__ == "__main__":
    import sys
    sys.exit(0 if main() else 1)
