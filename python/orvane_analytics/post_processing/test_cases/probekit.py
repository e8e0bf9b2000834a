"""Shared toolkit of the built-in check suites: base class, measurements, mock data, stress and
concurrency helpers."""
import json
import os
import queue
import random
import shutil
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass

import psutil
import yaml

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../src"))

from orvane_analytics.post_processing import (  # noqa: E402,F401
    BaseConfig,
    CustomerServiceConfig,
    PeopleCountingConfig,
    PostProcessor,
    ProcessingContext,
    ProcessingResult,
    ProcessingStatus,
)

_MB = 1024 * 1024


def _rss_mb(process):
    return process.memory_info().rss / 1024 / 1024


@dataclass
class PerformanceMetrics:
    """One measured call."""
    execution_time: float
    memory_usage_mb: float
    cpu_usage_percent: float
    peak_memory_mb: float

    def is_within_limits(self, max_time=5.0, max_memory_mb=500.0):
        """Whether the time and memory stayed within the limits."""
        return self.execution_time <= max_time and self.peak_memory_mb <= max_memory_mb


class BaseTextpolishTest(unittest.TestCase):
    """Base of the check classes: a front end and a private folder per check."""

    def setUp(self):
        """A new front end and an empty temporary folder for each check."""
        self.processor = PostProcessor()
        self.temp_dir = tempfile.mkdtemp()
        # Also runs when a derived set-up fails or skips the check, which leaves out tearDown.
        self.addCleanup(self._remove_temp_dir)
        self.start_time = time.time()
        self.process = psutil.Process(os.getpid())
        self.initial_memory = _rss_mb(self.process)

    def tearDown(self):
        """Remove the temporary folder."""
        self._remove_temp_dir()

    def _remove_temp_dir(self):
        if os.path.exists(self.temp_dir):
            shutil.rmtree(self.temp_dir)

    def measure_performance(self, func, *args, **kwargs):
        """Call func and return its result with the time, memory and processor use it took."""
        start_time = time.time()
        start_memory = _rss_mb(self.process)
        start_cpu = self.process.cpu_percent()
        result = func(*args, **kwargs)
        end_time = time.time()
        end_memory = _rss_mb(self.process)
        end_cpu = self.process.cpu_percent()
        metrics = PerformanceMetrics(
            execution_time=end_time - start_time,
            memory_usage_mb=end_memory - start_memory,
            cpu_usage_percent=(end_cpu + start_cpu) / 2,
            peak_memory_mb=end_memory if end_memory > start_memory else start_memory,
        )
        return result, metrics

    def assert_processing_result(self, result, expected_status=ProcessingStatus.SUCCESS, min_insights=0,
                                 max_warnings=10, required_metrics=None):
        """Fail unless the result has the expected status, insights and fields."""
        self.assertIsInstance(result, ProcessingResult)
        self.assertEqual(result.status, expected_status)
        if expected_status == ProcessingStatus.SUCCESS:
            self.assertIsNotNone(result.data)
            self.assertGreaterEqual(len(result.insights), min_insights)
            self.assertLessEqual(len(result.warnings), max_warnings)
            if required_metrics:
                for name in required_metrics:
                    self.assertIn(name, result.metrics)
        elif expected_status == ProcessingStatus.ERROR:
            self.assertIsNotNone(result.error_message)
            self.assertIsNotNone(result.error_type)

    def assert_config_valid(self, config):
        """Fail when the configuration reports problems."""
        errors = config.validate()
        self.assertEqual(len(errors), 0, f"Configuration validation failed: {errors}")

    def create_temp_config_file(self, config, format="json"):
        """Write the configuration to a JSON or YAML file in the temporary folder; returns its path."""
        if not isinstance(config, dict):
            raise TypeError("config must be a dict")
        if format == "json":
            path = os.path.join(self.temp_dir, "test_config.json")
            with open(path, "w") as fh:
                json.dump(config, fh, indent=2)
        elif format == "yaml":
            path = os.path.join(self.temp_dir, "test_config.yaml")
            with open(path, "w") as fh:
                yaml.dump(config, fh, default_flow_style=False)
        else:
            raise ValueError(f"Unsupported format: {format}")
        return path

    def assert_performance_acceptable(self, metrics, max_time=5.0, max_memory_mb=500.0):
        """Fail when the measured time or memory exceeds the limits."""
        execution_time = metrics.execution_time
        peak_memory = metrics.peak_memory_mb
        self.assertLessEqual(execution_time, max_time,
                             f"Execution time {execution_time:.2f}s exceeds limit {float(max_time)!r}s")
        self.assertLessEqual(peak_memory, max_memory_mb,
                             f"Peak memory {peak_memory:.2f}MB exceeds limit {float(max_memory_mb)!r}MB")


class StressTestMixin:
    """Runs one check function many times in a row."""

    def run_stress_test(self, test_func, iterations=100, max_failures=5):
        """Call test_func repeatedly; returns the successes, failures and times."""
        results = {"total_iterations": iterations, "successful": 0, "failed": 0, "errors": [],
                   "execution_times": [], "memory_usage": []}
        for i in range(iterations):
            try:
                start_time = time.time()
                process = psutil.Process(os.getpid())
                start_memory = _rss_mb(process)
                test_func()
                end_time = time.time()
                end_memory = _rss_mb(process)
                results["successful"] += 1
                results["execution_times"].append(end_time - start_time)
                results["memory_usage"].append(end_memory - start_memory)
            except Exception as exc:
                results["failed"] += 1
                results["errors"].append(f"Iteration {i}: {exc}")
                if results["failed"] > max_failures:
                    break
        times = results["execution_times"]
        if times:
            results["avg_execution_time"] = sum(times) / len(times)
            results["max_execution_time"] = max(times)
            results["min_execution_time"] = min(times)
        memory = results["memory_usage"]
        if memory:
            results["avg_memory_usage"] = sum(memory) / len(memory)
            results["max_memory_usage"] = max(memory)
        return results


class ValidationHelpers:
    """Fixed invalid and extreme inputs."""

    @staticmethod
    def create_invalid_bbox():
        """A box whose corners are swapped."""
        return [100, 100, 50, 50]

    @staticmethod
    def create_invalid_polygon():
        """A polygon of two points."""
        return [[0, 0], [100, 0]]

    @staticmethod
    def create_invalid_confidence():
        """A confidence above 1."""
        return 1.5

    @staticmethod
    def create_empty_detection_results():
        """An empty detection list."""
        return []

    @staticmethod
    def create_malformed_detection_results():
        """Detections with a short box, no box and a text confidence."""
        return [{"bbox": [0, 0, 100]}, {"confidence": 0.8}, {"bbox": [0, 0, 100, 100], "confidence": "high"}]

    @staticmethod
    def create_extreme_values():
        """Extreme boxes, confidences, polygons and empty values, by name."""
        return {
            "huge_bbox": [0, 0, 999999, 999999],
            "tiny_bbox": [0, 0, 1, 1],
            "negative_coords": [-100, -100, 100, 100],
            "zero_confidence": 0.0,
            "max_confidence": 1.0,
            "huge_polygon": [[k, k] for k in range(1000)],
            "empty_string": "",
            "none_value": None,
        }


class ConcurrencyTestMixin:
    """Calls one check function from several threads at once."""

    def run_concurrent_test(self, test_func, num_threads=5, iterations_per_thread=10):
        """Call test_func from several threads; returns the successes, failures and times."""
        results_queue = queue.Queue()
        threads = []

        def worker():
            thread_results = []
            for _ in range(iterations_per_thread):
                try:
                    thread_results.append(("success", test_func()))
                except Exception as exc:
                    thread_results.append(("error", str(exc)))
            results_queue.put(thread_results)

        for _ in range(num_threads):
            thread = threading.Thread(target=worker)
            threads.append(thread)
            thread.start()
        for thread in threads:
            thread.join()
        all_results = []
        while not results_queue.empty():
            all_results.extend(results_queue.get())
        successful = sum(1 for status, _ in all_results if status == "success")
        failed = sum(1 for status, _ in all_results if status == "error")
        errors = [payload for status, payload in all_results if status == "error"]
        total = len(all_results)
        return {"total_operations": total, "successful": successful, "failed": failed,
                "success_rate": successful / total if total > 0 else 0, "errors": errors[:10]}


class MockDataGenerator:
    """Random batches of mock detections and tracks."""

    @staticmethod
    def create_detection_batch(batch_size=100):
        """batch_size random detections."""
        categories = ["person", "car", "bike", "truck", "bus"]
        batch = []
        for i in range(batch_size):
            w = random.randint(20, 200)
            h = random.randint(20, 200)
            x = random.randint(0, 640 - w)
            y = random.randint(0, 480 - h)
            batch.append({"bbox": [x, y, x + w, y + h], "confidence": random.uniform(0.3, 0.95),
                          "category": random.choice(categories), "detection_id": i})
        return batch

    @staticmethod
    def create_tracking_batch(num_tracks=20, frames=10):
        """Random tracked detections of num_tracks tracks over frames frames."""
        categories = ["person", "car", "bike"]
        batch = []
        for track_id in range(1, num_tracks + 1):
            for frame in range(1, frames + 1):
                base_x = 100 + 20 * track_id
                base_y = 100 + 15 * track_id
                x = base_x + frame * random.randint(-5, 5)
                y = base_y + frame * random.randint(-5, 5)
                batch.append({"track_id": track_id, "bbox": [x, y, x + 50, y + 80],
                              "confidence": random.uniform(0.5, 0.9), "category": random.choice(categories),
                              "frame": frame, "timestamp": time.time() + frame * 0.033})
        return batch


class ResultValidityMixin:
    """Result assertions shared by the processor and customer-service suites."""

    def assert_processing_result_valid(self, result, expected_usecase=None, expected_category=None):
        """The result is a well-formed, non-error result, of the expected use case and category when given."""
        self.assertIsInstance(result, ProcessingResult)
        self.assertIn(result.status, [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING],
                      f"processing failed: {result.error_message}")
        self.assertIsNotNone(result.data)
        self.assertIsInstance(result.metrics, dict)
        self.assertIsInstance(result.insights, list)
        if result.status == ProcessingStatus.WARNING:
            self.assertGreater(len(result.warnings), 0, "a warning result names no warning")
        if expected_usecase is not None:
            self.assertEqual(result.usecase, expected_usecase)
        if expected_category is not None:
            self.assertEqual(result.category, expected_category)

    def assert_insights_generated(self, result, min_insights=1):
        """The result carries at least `min_insights` insight texts."""
        self.assertIsInstance(result.insights, list)
        self.assertGreaterEqual(len(result.insights), min_insights)
        for insight in result.insights:
            self.assertIsInstance(insight, str)

    def assert_metrics_present(self, result, metric_names):
        """Every named metric is a key of the result's metrics."""
        for name in metric_names:
            self.assertIn(name, result.metrics)


def assert_processing_result(result, expected_status=ProcessingStatus.SUCCESS, min_insights=0,
                             required_data_keys=None):
    """Check a processing result; raises AssertionError on the first mismatch."""
    if not isinstance(result, ProcessingResult):
        raise AssertionError(f"expected a ProcessingResult, got {type(result).__name__}")
    if result.status != expected_status:
        raise AssertionError(f"status {result.status} != {expected_status}")
    if expected_status == ProcessingStatus.SUCCESS:
        if result.data is None:
            raise AssertionError("result data is None")
        if len(result.insights) < min_insights:
            raise AssertionError(f"{len(result.insights)} insights, expected at least {min_insights}")
        if required_data_keys:
            for key in required_data_keys:
                if key not in result.data:
                    raise AssertionError(f"{key!r} missing from result data")
    elif expected_status == ProcessingStatus.ERROR:
        if result.error_message is None:
            raise AssertionError("error_message is None")
        if result.error_type is None:
            raise AssertionError("error_type is None")
