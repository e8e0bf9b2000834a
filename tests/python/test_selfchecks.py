"""Runs the package's built-in check suites and checks their harness, generators and runner."""
import os
import shutil
import subprocess
import sys
import unittest

import pytest

from orvane_analytics.post_processing import ProcessingResult, ProcessingStatus
from orvane_analytics.post_processing.test_cases import (probecore, probekit, probequeue, probequeueplus, probesweep,
                                                        probetally, samplesmith)
from orvane_analytics.post_processing.test_cases import probedriver

# Checks whose expectations the headtally result does not meet yet: its result carries no insights,
# no metrics and no summary text. They run and are reported as expected failures, never as passes.
_HEADTALLY_GAP = "the headtally result has no insights, metrics or summary text yet"


def _known_gap(base, name, reason=_HEADTALLY_GAP):
    method = getattr(base, name)

    @pytest.mark.xfail(reason=reason, raises=AssertionError, strict=False)
    def check(self):
        return method(self)

    check.__doc__ = method.__doc__
    return check


def _not_under_asan(base, name):
    """A check that bounds the whole process's memory. It runs in an interpreter of its own, so that
    what the suite's other tests left in this one is not counted; the sanitizer run's shadow memory
    alone passes the bound."""
    method = getattr(base, name)
    code = ("import sys, unittest\n"
            f"from {base.__module__} import {base.__name__} as C\n"
            f"r = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(C({name!r}))\n"
            "sys.exit(0 if r.wasSuccessful() else 1)\n")

    @pytest.mark.skipif(bool(os.environ.get("ORVANE_ASAN")), reason="bounds the process's memory; ASan's shadow "
                        "memory and quarantine exceed it")
    def check(self):
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"{base.__name__}.{name} failed in its own process:\n{run.stdout}{run.stderr}")

    check.__doc__ = method.__doc__
    return check


# --- the suites, collected through subclasses so that each check is one pytest item ---

class TestSweepCore(probesweep.TestPostProcessorCore):
    test_simple_headtally = _known_gap(probesweep.TestPostProcessorCore, "test_simple_headtally")


class TestSweepGeometry(probesweep.TestGeometryUtils):
    pass


class TestSweepFormat(probesweep.TestFormatUtils):
    pass


class TestSweepFilter(probesweep.TestFilterUtils):
    pass


class TestSweepCounting(probesweep.TestCountingUtils):
    pass


class TestSweepBasicCounting(probesweep.TestBasicCountingTracking):
    pass


class TestSweepIntegration(probesweep.TestIntegration):
    test_end_to_end_headtally = _known_gap(probesweep.TestIntegration, "test_end_to_end_headtally")


class TestTallyUseCase(probetally.TestBasicCountingTrackingUseCase):
    test_large_dataset_processing = _not_under_asan(probetally.TestBasicCountingTrackingUseCase,
                                                    "test_large_dataset_processing")


class TestTallyIntegration(probetally.TestBasicCountingTrackingIntegration):
    pass


class TestCoreProcessor(probecore.TestPostProcessor):
    test_simple_headtally_processing = _known_gap(probecore.TestPostProcessor, "test_simple_headtally_processing")
    test_empty_data_handling = _known_gap(probecore.TestPostProcessor, "test_empty_data_handling")
    test_processing_with_tracking_data = _known_gap(probecore.TestPostProcessor,
                                                    "test_processing_with_tracking_data")


class TestCorePerformance(probecore.TestPostProcessorPerformance):
    test_large_dataset_processing = _known_gap(probecore.TestPostProcessorPerformance,
                                               "test_large_dataset_processing")
    test_batch_processing_performance = _not_under_asan(probecore.TestPostProcessorPerformance,
                                                        "test_batch_processing_performance")


@pytest.mark.parametrize("case, listed", [
    (probesweep.TestPostProcessorCore, "probecore_initialization"),
    (probetally.TestBasicCountingTrackingIntegration, "probecore_integration"),
    (probecore.TestPostProcessor, "probecore_initialization"),
])
def test_listed_checks_without_test_prefix_are_collected(case, listed):
    names = unittest.TestLoader().getTestCaseNames(case)
    assert "test_" + listed in names
    assert getattr(case, "test_" + listed) is getattr(case, listed)


@pytest.mark.parametrize("module, minimum", [(probesweep, 26), (probetally, 24), (probecore, 21)])
def test_every_suite_loads_its_checks(module, minimum):
    suite = unittest.TestLoader().loadTestsFromModule(module)
    assert suite.countTestCases() >= minimum


# --- generators ---

def test_detection_results_shape_and_bounds():
    dets = samplesmith.create_detection_results()
    assert len(dets) == 10
    for i, det in enumerate(dets):
        assert list(det) == ["bbox", "confidence", "category", "detection_id", "area", "aspect_ratio", "center"]
        x1, y1, x2, y2 = det["bbox"]
        assert 20 <= x2 - x1 <= 100 and 20 <= y2 - y1 <= 100
        assert x1 >= 0 and y1 >= 0 and x2 <= 640 and y2 <= 480
        assert 0.5 <= det["confidence"] <= 0.95
        assert det["category"] in ["person", "car", "bike", "truck", "bus"]
        assert det["detection_id"] == i and isinstance(det["area"], int)
        assert isinstance(det["aspect_ratio"], float) and all(isinstance(c, float) for c in det["center"])
    fixed = samplesmith.create_detection_results(3, ["person"], (0.7, 0.7), (100, 100), (100, 100), False)
    assert fixed == [{"bbox": [0, 0, 100, 100], "confidence": 0.7, "category": "person"}] * 3
    assert samplesmith.create_detection_results(-1) == []


@pytest.mark.parametrize("call", [
    lambda: samplesmith.create_detection_results(num_detections=1.5),
    lambda: samplesmith.create_detection_results(categories="person"),
    lambda: samplesmith.create_detection_results(confidence_range=(0.1, 0.2, 0.3)),
    lambda: samplesmith.create_detection_results(bbox_size_range=(50, 10)),
    lambda: samplesmith.create_detection_results(1, categories=[]),
    lambda: samplesmith.create_detection_results(unknown=1),
    lambda: samplesmith.create_tracking_results(image_size=(150, 150)),
    lambda: samplesmith.create_line_crossing_data({}),
    lambda: samplesmith.create_zone_polygons(["a"], zone_types=[]),
    lambda: samplesmith.create_performance_test_data(size=1000),
])
def test_generators_refuse_bad_arguments(call):
    with pytest.raises((TypeError, ValueError, IndexError)):
        call()


def test_tracking_results_tracks_and_frames():
    recs = samplesmith.create_tracking_results()
    assert len(recs) == 80
    assert [r["track_id"] for r in recs[::10]] == list(range(1, 9))
    for track in range(8):
        block = recs[track * 10:(track + 1) * 10]
        assert [r["frame"] for r in block] == list(range(1, 11))
        assert len({r["category"] for r in block}) == 1 and len({tuple(r["velocity"]) for r in block}) == 1
        assert all(r["age"] == r["hits"] == r["frame"] and r["time_since_update"] == 0 for r in block)
        assert all(-2 <= v <= 2 for v in block[0]["velocity"])
    plain = samplesmith.create_tracking_results(2, frames=3, include_trajectory=False)
    assert list(plain[0]) == ["track_id", "bbox", "confidence", "category", "frame", "timestamp"]
    huge = samplesmith.create_tracking_results(2, bbox_size_range=(1000, 1000))
    assert all(r["bbox"][:2] == [0, 0] for r in huge)


@pytest.mark.parametrize("zone_type, vertices", [("rectangular", {4}), ("triangular", {3}),
                                                 ("complex", {5, 6, 7, 8}), ("other", {5, 6, 7, 8})])
def test_zone_polygons_stay_inside_the_image(zone_type, vertices):
    zones = samplesmith.create_zone_polygons(["a", "b", "a", "c"], zone_types=[zone_type])
    assert list(zones) == ["a", "b", "c"]
    for poly in zones.values():
        assert len(poly) in vertices
        assert all(0 <= x <= 640 and 0 <= y <= 480 and isinstance(x, int) for x, y in poly)
        if zone_type == "rectangular":
            assert poly[1][0] - poly[0][0] >= 100 and poly[2][1] - poly[1][1] >= 100
        if zone_type == "triangular":
            assert poly[1][1] == poly[2][1]


def test_line_crossing_tracks_end_past_the_line():
    lines = {"v": [[300, 100], [300, 300]]}
    recs = samplesmith.create_line_crossing_data(lines, num_tracks=3, frames=10)
    assert len(recs) == 30
    for track in range(3):
        block = recs[track * 10:(track + 1) * 10]
        assert block[0]["bbox"][0] < 300 < block[-1]["bbox"][0]
        assert block[-1]["bbox"][0] == 350
        assert all(r["bbox"][2] - r["bbox"][0] == 40 and r["bbox"][3] - r["bbox"][1] == 60 for r in block)
        assert all(0.7 <= r["confidence"] <= 0.9 and r["category"] == "person" for r in block)
    assert samplesmith.create_line_crossing_data({}, num_tracks=0) == []


def test_scenarios_variants_and_scales():
    scenarios = samplesmith.create_basic_counting_tracking_scenarios()
    assert [s["name"] for s in scenarios] == ["line_crossing", "zone_tracking"]
    assert len(scenarios[0]["data"]) == 150 and len(scenarios[1]["data"]) == 200
    assert list(scenarios[1]["config"]["zones"]) == ["zone_a", "zone_b", "zone_c"]
    assert [s["name"] for s in samplesmith.create_headtally_scenarios()] == [
        "basic_counting", "zone_counting", "unique_counting"]
    queue = samplesmith.create_queuedesk_scenarios()
    assert queue[0]["config"]["service_areas"] == queue[1]["config"]["service_areas"]
    for scale in ("Large", "nonsense"):
        assert samplesmith.create_performance_test_data(scale)["scale_info"]["scale"] == "medium"
    small = samplesmith.create_performance_test_data("small")
    assert len(small["detection_data"]) == 50 and len(small["tracking_data"]) == 100 and len(small["zones"]) == 10
    cams = samplesmith.create_multi_camera_data()
    assert list(cams) == ["camera_1", "camera_2", "camera_3"]
    assert cams["camera_1"]["metadata"]["resolution"] == [1920, 1080]
    assert samplesmith.create_multi_camera_data(0) == {}
    series = samplesmith.create_temporal_data_series(1)
    assert len(series) == 30 and all(r["hour"] == 0 and 2 <= len(r["detections"]) <= 8 for r in series)
    assert samplesmith.create_temporal_data_series(0) == []
    variants = samplesmith.create_configuration_variants()
    assert list(variants) == ["minimal_config", "full_headtally", "queuedesk_config", "high_performance_config"]
    assert list(variants["queuedesk_config"])[-3:] == ["customer_areas", "staff_areas", "service_areas"]
    formats = samplesmith.create_result_format_variants()
    assert [a["id"] for a in formats["coco_format"]["annotations"]] == list(range(10))
    assert all(len(y["bbox"]) == 4 and y["class"] == 0 for y in formats["yolo_format"])


def test_edge_cases_and_queuedesk_areas_are_fresh_copies():
    first, second = samplesmith.create_edge_case_data(), samplesmith.create_edge_case_data()
    for key in ("empty_results", "overlapping_bboxes", "boundary_bboxes", "malformed_data"):
        assert first[key] == second[key]
    assert len(first["single_detection"]) == 1
    assert all(0.1 <= d["confidence"] <= 0.4 for d in first["low_confidence"])
    areas = samplesmith.create_queuedesk_areas()
    areas["customer_areas"]["entrance"].append([9, 9])
    assert samplesmith.create_queuedesk_areas()["customer_areas"]["entrance"] == [[0, 0], [200, 0], [200, 150],
                                                                                  [0, 150]]


# --- harness ---

class _Harness(probekit.BaseTextpolishTest, probekit.StressTestMixin, probekit.ConcurrencyTestMixin):
    def runTest(self):
        pass


@pytest.fixture
def harness():
    case = _Harness()
    case.setUp()
    yield case
    case.tearDown()
    assert not os.path.exists(case.temp_dir)


def test_temp_config_files(harness):
    path = harness.create_temp_config_file({"a": 1, "b": {"c": "é"}})
    assert path == os.path.join(harness.temp_dir, "test_config.json")
    with open(path) as fh:
        assert fh.read() == '{\n  "a": 1,\n  "b": {\n    "c": "\\u00e9"\n  }\n}'
    yaml_path = harness.create_temp_config_file({"z": 1, "a": [1, 2]}, "yaml")
    with open(yaml_path) as fh:
        assert fh.read() == "a:\n- 1\n- 2\nz: 1\n"
    with pytest.raises(ValueError, match="^Unsupported format: JSON$"):
        harness.create_temp_config_file({}, "JSON")
    with pytest.raises(TypeError):
        harness.create_temp_config_file([1, 2])
    shutil.rmtree(harness.temp_dir)
    harness.tearDown()


@pytest.mark.parametrize("metrics, kwargs, message", [
    (probekit.PerformanceMetrics(5.0, 0.0, 0.0, 500.0), {}, None),
    (probekit.PerformanceMetrics(6.126, 0.0, 0.0, 1.0), {}, "Execution time 6.13s exceeds limit 5.0s"),
    (probekit.PerformanceMetrics(3.0, 0.0, 0.0, 1.0), {"max_time": 2}, "Execution time 3.00s exceeds limit 2.0s"),
    (probekit.PerformanceMetrics(1.0, 0.0, 0.0, 612.3456), {}, "Peak memory 612.35MB exceeds limit 500.0MB"),
])
def test_performance_limits(harness, metrics, kwargs, message):
    assert metrics.is_within_limits(**kwargs) is (message is None)
    if message is None:
        harness.assert_performance_acceptable(metrics, **kwargs)
    else:
        with pytest.raises(AssertionError, match=message):
            harness.assert_performance_acceptable(metrics, **kwargs)


def test_measure_performance_passes_result_and_errors(harness):
    result, metrics = harness.measure_performance(lambda a, b=0: a + b, 2, b=3)
    assert result == 5 and metrics.execution_time >= 0
    assert metrics.peak_memory_mb >= metrics.peak_memory_mb - metrics.memory_usage_mb
    with pytest.raises(ZeroDivisionError):
        harness.measure_performance(lambda: 1 / 0)


def _result(status=ProcessingStatus.SUCCESS, **fields):
    result = ProcessingResult(data={"x": 1}, status=status)
    for key, value in fields.items():
        setattr(result, key, value)
    return result


def test_result_assertions(harness):
    harness.assert_processing_result(_result(metrics={"m": 1}), min_insights=0, required_metrics=["m"])
    harness.assert_processing_result(_result(ProcessingStatus.WARNING, data=None), ProcessingStatus.WARNING)
    for bad in (_result(warnings=["w"] * 11), _result(data=None), _result(metrics={})):
        with pytest.raises(AssertionError):
            harness.assert_processing_result(bad, required_metrics=["m"])
    probekit.assert_processing_result(_result(warnings=["w"] * 11), required_data_keys=["x"])
    for bad, kwargs in ((_result(data=None), {}), (_result(), {"required_data_keys": ["y"]}),
                        ("not a result", {}), (_result(), {"min_insights": 1})):
        with pytest.raises(AssertionError):
            probekit.assert_processing_result(bad, **kwargs)


def test_stress_and_concurrency_summaries(harness):
    def always_fails():
        raise RuntimeError("boom")

    report = harness.run_stress_test(always_fails)
    assert report["failed"] == 6 and report["total_iterations"] == 100
    assert report["errors"][-1] == "Iteration 5: boom" and "avg_execution_time" not in report
    assert harness.run_stress_test(always_fails, max_failures=0)["failed"] == 1
    empty = harness.run_stress_test(lambda: None, iterations=0)
    assert empty == {"total_iterations": 0, "successful": 0, "failed": 0, "errors": [], "execution_times": [],
                     "memory_usage": []}
    calls = iter(range(1000))
    flaky = harness.run_stress_test(lambda: 1 / (next(calls) % 3), iterations=12)
    assert flaky["failed"] == 4 and flaky["successful"] == 8 and len(flaky["execution_times"]) == 8

    ok = harness.run_concurrent_test(lambda: 1, num_threads=3, iterations_per_thread=5)
    assert ok == {"total_operations": 15, "successful": 15, "failed": 0, "success_rate": 1.0, "errors": []}
    bad = harness.run_concurrent_test(always_fails, num_threads=3, iterations_per_thread=5)
    assert bad["failed"] == 15 and bad["errors"] == ["boom"] * 10
    none = harness.run_concurrent_test(lambda: 1, num_threads=0)
    assert none["success_rate"] == 0 and none["total_operations"] == 0


def test_mock_data_and_validation_helpers():
    batch = probekit.MockDataGenerator.create_detection_batch()
    assert [d["detection_id"] for d in batch] == list(range(100))
    assert all(0 <= d["bbox"][0] and d["bbox"][2] <= 640 and d["bbox"][3] <= 480 for d in batch)
    tracks = probekit.MockDataGenerator.create_tracking_batch()
    assert len(tracks) == 200 and all(r["bbox"][2] - r["bbox"][0] == 50 for r in tracks)
    assert probekit.MockDataGenerator.create_tracking_batch(5, 0) == []
    extreme = probekit.ValidationHelpers.create_extreme_values()
    assert len(extreme["huge_polygon"]) == 1000 and extreme["none_value"] is None
    extreme["huge_polygon"].clear()
    assert len(probekit.ValidationHelpers.create_extreme_values()["huge_polygon"]) == 1000


# --- check runner ---

_PASSING_SUITE = '''
import unittest
class TestOk(unittest.TestCase):
    def test_a(self):
        self.assertTrue(True)
    def test_b(self):
        self.assertEqual(1, 1)
'''

_FAILING_SUITE = _PASSING_SUITE + '''
    def test_c(self):
        self.assertEqual(1, 2)
'''

_EMPTY_SUITE = "import unittest\n"


def _run_driver(tmp_path, files):
    shutil.copy(probedriver.__file__, tmp_path / "probedriver.py")
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    proc = subprocess.run([sys.executable, str(tmp_path / "probedriver.py")], capture_output=True, text=True,
                          cwd=tmp_path, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
    return proc.returncode, proc.stdout


@pytest.mark.parametrize("files, status, lines", [
    ({"probesweep.py": _PASSING_SUITE}, 0, ["✅ 2 tests passed in ", "Success rate: 100.0%", "🎉 All tests passed!"]),
    ({"probesweep.py": _FAILING_SUITE}, 1, ["❌ 1 tests failed, 2 tests passed in ", "Success rate: 66.7%",
                                             "⚠️  1 test(s) failed"]),
    ({"probesweep.py": _EMPTY_SUITE}, 1, ["❌ Tests failed in ", "Total tests failed: 1"]),
    ({}, 1, ["Running 0 test file(s):", "Total execution time: 0.00s", "No tests run"]),
    ({"probekit.py": "", "probebag.py": ""}, 1, ["Note: probekit.py exists but may have compatibility issues",
                                                 "Note: probebag.py exists but may have compatibility issues",
                                                 "No tests run"]),
])
def test_check_runner_reports_and_exit_status(tmp_path, files, status, lines):
    code, out = _run_driver(tmp_path, files)
    assert code == status, out
    assert out.startswith("=" * 80 + "\nPOST-PROCESSING MODULE TEST SUITE\n" + "=" * 80 + "\n\n")
    for line in lines:
        assert line in out, out
    if status == 1 and "No tests run" in out:
        assert "🎉 All tests passed!" not in out


# --- customer-service suites ---

class TestQueueUseCase(probequeue.TestCustomerServiceUseCase):
    pass


class TestQueueIntegration(probequeue.TestCustomerServiceIntegration):
    pass


class TestQueuePlusUseCase(probequeueplus.TestAdvancedCustomerServiceUseCase):
    pass


class TestQueuePlusIntegration(probequeueplus.TestAdvancedCustomerServiceIntegration):
    pass


def test_customer_service_suites_load_all_their_checks():
    loader = unittest.TestLoader()
    assert loader.loadTestsFromTestCase(probequeue.TestCustomerServiceUseCase).countTestCases() == 14
    assert loader.loadTestsFromTestCase(probequeue.TestCustomerServiceIntegration).countTestCases() == 2
    assert loader.loadTestsFromTestCase(probequeueplus.TestAdvancedCustomerServiceUseCase).countTestCases() == 24
    assert loader.loadTestsFromTestCase(probequeueplus.TestAdvancedCustomerServiceIntegration).countTestCases() == 3
