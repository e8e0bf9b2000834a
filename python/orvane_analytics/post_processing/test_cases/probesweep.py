"""
Comprehensive test suite for post processing module.

This module provides comprehensive test coverage for all post processing functionality
with correct API usage and data formats.
"""

import unittest
import time  # noqa: F401
import tempfile
import json  # noqa: F401
import os
from typing import Dict, List, Any  # noqa: F401
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../src"))

from orvane_analytics.post_processing import (  # noqa: E402,F401
    PostProcessor, ProcessingContext, ProcessingStatus, ProcessingResult,
    PeopleCountingConfig, CustomerServiceConfig,
    point_in_polygon, get_bbox_center, calculate_distance, calculate_iou,
    get_bbox_area, normalize_bbox, denormalize_bbox, line_segments_intersect,
    convert_to_coco_format, convert_to_yolo_format, match_results_structure,
    filter_by_confidence, filter_by_categories, count_objects_by_category,
    count_objects_in_zones, calculate_counting_summary,
)
from orvane_analytics.post_processing.usecases.basic_counting_tracking import (  # noqa: E402
    BasicCountingTrackingUseCase, BasicCountingTrackingConfig,
)

_PASSING = [ProcessingStatus.SUCCESS, ProcessingStatus.WARNING]


class TestPostProcessorCore(unittest.TestCase):
    """Test core PostProcessor functionality."""

    def setUp(self):
        """Set up test environment."""
        self.processor = PostProcessor()
        self.temp_dir = tempfile.mkdtemp()

    def tearDown(self):
        """Clean up test environment."""
        import shutil
        if os.path.exists(self.temp_dir):
            shutil.rmtree(self.temp_dir)

    def probecore_initialization(self):
        """Test PostProcessor initialization."""
        processor = PostProcessor()
        self.assertIsNotNone(processor)
        stats = processor.get_statistics()
        self.assertEqual(stats["total_processed"], 0)
        self.assertEqual(stats["successful"], 0)
        self.assertEqual(stats["failed"], 0)

    # The runner collects only "test" names: this alias makes the check above run.
    test_probecore_initialization = probecore_initialization

    def test_simple_headtally(self):
        """Test simple people counting processing."""
        detections = [
            {"bbox": [10, 20, 50, 60], "confidence": 0.8, "category": "person"},
            {"bbox": [100, 100, 150, 200], "confidence": 0.9, "category": "person"},
            {"bbox": [200, 200, 250, 300], "confidence": 0.7, "category": "car"},
        ]
        result = self.processor.process_simple(detections, "headtally", confidence_threshold=0.6)
        self.assertIsInstance(result, ProcessingResult)
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)
        self.assertGreater(len(result.insights), 0)

    def test_headtally_with_zones(self):
        """Test people counting with zone configuration."""
        detections = [
            {"bbox": [25, 25, 75, 75], "confidence": 0.8, "category": "person"},
            {"bbox": [125, 125, 175, 175], "confidence": 0.9, "category": "person"},
        ]
        zones = {
            "entrance": [[0, 0], [100, 0], [100, 100], [0, 100]],
            "lobby": [[100, 100], [200, 100], [200, 200], [100, 200]],
        }
        result = self.processor.process_simple(detections, "headtally", confidence_threshold=0.5,
                                               zone_config={"zones": zones})
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)

    def test_configuration_creation(self):
        """Test configuration creation."""
        config = self.processor.create_config("headtally", confidence_threshold=0.7, enable_tracking=True)
        self.assertIsInstance(config, PeopleCountingConfig)
        self.assertEqual(config.confidence_threshold, 0.7)
        self.assertTrue(config.enable_tracking)

    def test_statistics_tracking(self):
        """Test processing statistics tracking."""
        detections = [{"bbox": [10, 20, 50, 60], "confidence": 0.8, "category": "person"}]
        for _ in range(3):
            self.processor.process_simple(detections, "headtally")
        stats = self.processor.get_statistics()
        self.assertEqual(stats["total_processed"], 3)
        self.assertGreaterEqual(stats["successful"], 0)


class TestGeometryUtils(unittest.TestCase):
    """Test geometry utility functions."""

    def test_point_in_polygon(self):
        """Test point in polygon detection."""
        polygon = [(0, 0), (100, 0), (100, 100), (0, 100)]
        self.assertTrue(point_in_polygon((50, 50), polygon))
        self.assertTrue(point_in_polygon((10, 10), polygon))
        self.assertTrue(point_in_polygon((90, 90), polygon))
        self.assertFalse(point_in_polygon((150, 50), polygon))
        self.assertFalse(point_in_polygon((50, 150), polygon))
        self.assertFalse(point_in_polygon((-10, 50), polygon))

    def test_get_bbox_center(self):
        """Test bounding box center calculation."""
        self.assertEqual(get_bbox_center([10, 20, 50, 60]), (30.0, 40.0))
        self.assertEqual(get_bbox_center({"xmin": 10, "ymin": 20, "xmax": 50, "ymax": 60}), (30.0, 40.0))

    def test_calculate_distance(self):
        """Test distance calculation."""
        self.assertEqual(calculate_distance((0, 0), (3, 4)), 5.0)

    def test_calculate_iou(self):
        """Test IoU calculation with dict format."""
        box1 = {"xmin": 0, "ymin": 0, "xmax": 100, "ymax": 100}
        box2 = {"xmin": 0, "ymin": 0, "xmax": 100, "ymax": 100}
        self.assertEqual(calculate_iou(box1, box2), 1.0)
        box1 = {"xmin": 0, "ymin": 0, "xmax": 50, "ymax": 50}
        box2 = {"xmin": 100, "ymin": 100, "xmax": 150, "ymax": 150}
        self.assertEqual(calculate_iou(box1, box2), 0.0)
        box1 = {"xmin": 0, "ymin": 0, "xmax": 100, "ymax": 100}
        box2 = {"xmin": 50, "ymin": 50, "xmax": 150, "ymax": 150}
        iou = calculate_iou(box1, box2)
        self.assertGreater(iou, 0.0)
        self.assertLess(iou, 1.0)

    def test_get_bbox_area(self):
        """Test bounding box area calculation."""
        self.assertEqual(get_bbox_area({"xmin": 0, "ymin": 0, "xmax": 100, "ymax": 50}), 5000.0)

    def test_normalize_denormalize_bbox(self):
        """Test bbox normalization and denormalization."""
        bbox = {"xmin": 100, "ymin": 200, "xmax": 300, "ymax": 400}
        image_width, image_height = 640, 480
        normalized = normalize_bbox(bbox, image_width, image_height)
        self.assertAlmostEqual(normalized["xmin"], 100 / image_width, places=7)
        self.assertAlmostEqual(normalized["ymin"], 200 / image_height, places=7)
        denormalized = denormalize_bbox(normalized, image_width, image_height)
        self.assertAlmostEqual(denormalized["xmin"], 100, places=7)
        self.assertAlmostEqual(denormalized["ymin"], 200, places=7)

    def test_line_segments_intersect(self):
        """Test line segment intersection detection."""
        self.assertTrue(line_segments_intersect((0, 0), (100, 100), (0, 100), (100, 0)))
        self.assertFalse(line_segments_intersect((0, 0), (50, 50), (100, 100), (150, 150)))


class TestFormatUtils(unittest.TestCase):
    """Test format utility functions."""

    def test_match_results_structure(self):
        """Test result structure matching."""
        detections = [{"bbox": [0, 0, 100, 100], "confidence": 0.8, "category": "person"}]
        self.assertEqual(match_results_structure(detections).value, "detection")
        classification = {"category": "person", "confidence": 0.8}
        self.assertEqual(match_results_structure(classification).value, "classification")

    def test_convert_to_coco_format(self):
        """Test conversion to COCO format."""
        detections = [
            {"bounding_box": {"xmin": 10, "ymin": 20, "xmax": 50, "ymax": 60}, "confidence": 0.8,
             "category": "person"},
            {"bounding_box": {"xmin": 100, "ymin": 100, "xmax": 150, "ymax": 200}, "confidence": 0.9,
             "category": "car"},
        ]
        converted = convert_to_coco_format(detections)
        self.assertEqual(len(converted), 2)
        first = converted[0]
        self.assertIn("bbox", first)
        self.assertIn("score", first)
        self.assertIn("category", first)
        self.assertEqual(first["score"], 0.8)
        self.assertEqual(first["category"], "person")

    def test_convert_to_yolo_format(self):
        """Test conversion to YOLO format."""
        detections = [{"bounding_box": {"xmin": 10, "ymin": 20, "xmax": 50, "ymax": 60}, "confidence": 0.8,
                       "category": "person"}]
        converted = convert_to_yolo_format(detections)
        self.assertEqual(len(converted), 1)
        self.assertEqual(len(converted[0]), 6)


class TestFilterUtils(unittest.TestCase):
    """Test filter utility functions."""

    def test_filter_by_confidence(self):
        """Test confidence-based filtering."""
        detections = [
            {"bbox": [0, 0, 100, 100], "confidence": 0.9, "category": "person"},
            {"bbox": [100, 100, 200, 200], "confidence": 0.3, "category": "person"},
            {"bbox": [200, 200, 300, 300], "confidence": 0.7, "category": "car"},
        ]
        filtered = filter_by_confidence(detections, 0.5)
        self.assertEqual(len(filtered), 2)
        confidences = [d["confidence"] for d in filtered]
        self.assertNotIn(0.3, confidences)

    def test_filter_by_categories(self):
        """Test category-based filtering."""
        detections = [
            {"bbox": [0, 0, 100, 100], "confidence": 0.8, "category": "person"},
            {"bbox": [100, 100, 200, 200], "confidence": 0.8, "category": "car"},
            {"bbox": [200, 200, 300, 300], "confidence": 0.8, "category": "bike"},
        ]
        filtered = filter_by_categories(detections, ["person", "car"])
        self.assertEqual(len(filtered), 2)
        categories = [d["category"] for d in filtered]
        self.assertIn("person", categories)
        self.assertIn("car", categories)
        self.assertNotIn("bike", categories)


def _zone_detections():
    return [
        {"bbox": [25, 25, 75, 75], "confidence": 0.8, "category": "person"},
        {"bbox": [125, 25, 175, 75], "confidence": 0.7, "category": "person"},
        {"bbox": [225, 225, 275, 275], "confidence": 0.9, "category": "car"},
    ]


class TestCountingUtils(unittest.TestCase):
    """Test counting utility functions."""

    def test_count_objects_by_category(self):
        """Test object counting by category."""
        detections = [
            {"bbox": [0, 0, 100, 100], "confidence": 0.8, "category": "person"},
            {"bbox": [100, 100, 200, 200], "confidence": 0.8, "category": "person"},
            {"bbox": [200, 200, 300, 300], "confidence": 0.8, "category": "car"},
        ]
        counts = count_objects_by_category(detections)
        self.assertEqual(counts["person"], 2)
        self.assertEqual(counts["car"], 1)

    def test_count_objects_in_zones(self):
        """Test zone-based object counting."""
        detections = _zone_detections()
        zones = {
            "zone1": [[0, 0], [100, 0], [100, 100], [0, 100]],
            "zone2": [[100, 0], [200, 0], [200, 100], [100, 100]],
        }
        zone_counts = count_objects_in_zones(detections, zones)
        self.assertIn("zone1", zone_counts)
        self.assertIn("zone2", zone_counts)
        self.assertIn("person", zone_counts["zone1"])
        self.assertEqual(zone_counts["zone1"]["person"], 1)

    def test_calculate_counting_summary(self):
        """Test comprehensive counting summary."""
        detections = _zone_detections()
        zones = {"zone1": [[0, 0], [100, 0], [100, 100], [0, 100]]}
        summary = calculate_counting_summary(detections, zones=zones)
        self.assertIn("total_objects", summary)
        self.assertIn("by_category", summary)
        self.assertEqual(summary["total_objects"], 3)
        self.assertEqual(summary["by_category"]["person"], 2)
        self.assertEqual(summary["by_category"]["car"], 1)


def _two_people():
    return [
        {"bbox": [25, 25, 75, 75], "confidence": 0.8, "category": "person"},
        {"bbox": [125, 125, 175, 175], "confidence": 0.9, "category": "person"},
    ]


class TestBasicCountingTracking(unittest.TestCase):
    """Test basic counting tracking use case."""

    def setUp(self):
        """A new use case for each check."""
        self.use_case = BasicCountingTrackingUseCase()
        self.processor = PostProcessor()

    def test_config_creation(self):
        """Test BasicCountingTrackingConfig creation."""
        config = BasicCountingTrackingConfig(
            confidence_threshold=0.7,
            target_categories=["person", "car"],
            zones={"entrance": [[0, 0], [100, 0], [100, 100], [0, 100]]},
        )
        self.assertEqual(config.confidence_threshold, 0.7)
        self.assertEqual(config.target_categories, ["person", "car"])
        self.assertIn("entrance", config.zones)
        errors = config.validate()
        self.assertEqual(len(errors), 0, f"Config validation failed: {errors}")

    def test_basic_processing(self):
        """Test basic counting tracking processing."""
        detections = _two_people()
        config = BasicCountingTrackingConfig(confidence_threshold=0.5, target_categories=["person"])
        context = ProcessingContext()
        result = self.use_case.process(detections, config, context)
        self.assertIsInstance(result, ProcessingResult)
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)

    def test_zone_based_processing(self):
        """Test zone-based processing."""
        detections = _two_people()
        config = BasicCountingTrackingConfig(
            confidence_threshold=0.5,
            target_categories=["person"],
            zones={
                "zone1": [[0, 0], [100, 0], [100, 100], [0, 100]],
                "zone2": [[100, 100], [200, 100], [200, 200], [100, 200]],
            },
        )
        result = self.use_case.process(detections, config)
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)
        if "zone_analysis" in result.data:
            self.assertIsInstance(result.data["zone_analysis"], dict)


class TestIntegration(unittest.TestCase):
    """Test integration scenarios."""

    def setUp(self):
        """A new front end for each check."""
        self.processor = PostProcessor()
        self.temp_dir = tempfile.mkdtemp()

    def tearDown(self):
        """Clean up test environment."""
        import shutil
        if os.path.exists(self.temp_dir):
            shutil.rmtree(self.temp_dir)

    def test_end_to_end_headtally(self):
        """Test end-to-end people counting scenario."""
        detections = [
            {"bbox": [50, 50, 100, 150], "confidence": 0.85, "category": "person"},
            {"bbox": [200, 100, 250, 200], "confidence": 0.92, "category": "person"},
            {"bbox": [300, 50, 400, 100], "confidence": 0.78, "category": "car"},
            {"bbox": [450, 150, 500, 250], "confidence": 0.65, "category": "person"},
        ]
        zones = {
            "entrance": [[0, 0], [150, 0], [150, 300], [0, 300]],
            "lobby": [[150, 0], [400, 0], [400, 300], [150, 300]],
            "exit": [[400, 0], [550, 0], [550, 300], [400, 300]],
        }
        result = self.processor.process_simple(detections, "headtally", confidence_threshold=0.7,
                                               zone_config={"zones": zones}, person_categories=["person"])
        self.assertIn(result.status, _PASSING)
        self.assertIsNotNone(result.data)
        self.assertGreater(len(result.insights), 0)
        self.assertGreaterEqual(result.processing_time, 0)

    def test_configuration_file_workflow(self):
        """Test configuration file save/load workflow."""
        config = self.processor.create_config("headtally", confidence_threshold=0.8, enable_tracking=True)
        config_path = os.path.join(self.temp_dir, "test_config.json")
        self.processor.save_config(config, config_path)
        self.assertTrue(os.path.exists(config_path))
        loaded = self.processor.load_config(config_path)
        self.assertEqual(loaded.confidence_threshold, 0.8)
        self.assertEqual(loaded.enable_tracking, True)

    def test_multiple_use_cases(self):
        """Test processing with multiple use cases."""
        detections = _two_people()
        first = self.processor.process_simple(detections, "headtally", confidence_threshold=0.5)
        self.assertIn(first.status, _PASSING)
        second = self.processor.process_simple(detections, "basic_counting_tracking", confidence_threshold=0.5,
                                               target_categories=["person"])
        self.assertIn(second.status, _PASSING)
        self.assertIsNotNone(first.data)
        self.assertIsNotNone(second.data)


if __name__ == "__main__":
    _program = unittest.main(verbosity=2, exit=False)
    # A run that executed no check, or had a failing one, ends with a non-zero status.
    _result = _program.result
    sys.exit(0 if _result.testsRun > 0 and _result.wasSuccessful() else 1)
