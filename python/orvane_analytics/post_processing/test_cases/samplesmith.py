"""Synthetic model output, zones, scenarios and configurations for the built-in checks.

Every draw comes from the process-wide `random` source; nothing here seeds it.
"""
import math
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../src"))

from orvane_analytics.post_processing import (  # noqa: E402,F401
    AlertConfig,
    CustomerServiceConfig,
    PeopleCountingConfig,
    TrackingConfig,
    ZoneConfig,
)


def _int(value, name):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an integer")
    return value


def _pair(value, name, integers):
    if isinstance(value, (str, bytes, dict)) or not hasattr(value, "__len__") or len(value) < 2:
        raise TypeError(f"{name} must be a pair of {'integers' if integers else 'numbers'}")
    for v in value:
        ok = isinstance(v, int) if integers else isinstance(v, (int, float))
        if isinstance(v, bool) or not ok:
            raise TypeError(f"{name} must be a pair of {'integers' if integers else 'numbers'}")
    return value


def _categories(categories, default):
    if categories is None:
        return list(default)
    if not isinstance(categories, list):
        raise TypeError("categories must be a list or None")
    return categories


def create_detection_results(num_detections=10, categories=None, confidence_range=(0.5, 0.95),
                             bbox_size_range=(20, 100), image_size=(640, 480), include_metadata=True):
    """Create random detections of one frame, each box wholly inside the image."""
    _int(num_detections, "num_detections")
    cats = _categories(categories, ["person", "car", "bike", "truck", "bus"])
    if len(confidence_range) != 2:
        raise TypeError("confidence_range must be exactly two numbers")
    _pair(confidence_range, "confidence_range", False)
    _pair(bbox_size_range, "bbox_size_range", True)
    _pair(image_size, "image_size", True)
    width, height = image_size[0], image_size[1]
    results = []
    for i in range(num_detections):
        w = random.randint(bbox_size_range[0], bbox_size_range[1])
        h = random.randint(bbox_size_range[0], bbox_size_range[1])
        x1 = random.randint(0, width - w)
        y1 = random.randint(0, height - h)
        x2, y2 = x1 + w, y1 + h
        confidence = random.uniform(confidence_range[0], confidence_range[1])
        category = random.choice(cats)
        det = {"bbox": [x1, y1, x2, y2], "confidence": confidence, "category": category}
        if include_metadata:
            det.update({"detection_id": i, "area": w * h, "aspect_ratio": w / h,
                        "center": [(x1 + x2) / 2, (y1 + y2) / 2]})
        results.append(det)
    return results


def create_tracking_results(num_tracks=8, categories=None, frames=10, confidence_range=(0.6, 0.9),
                            bbox_size_range=(30, 80), image_size=(640, 480), include_trajectory=True):
    """Create tracks that drift at a constant velocity plus noise, one record per track and frame."""
    _int(num_tracks, "num_tracks")
    _int(frames, "frames")
    cats = _categories(categories, ["person", "car", "bike"])
    if len(confidence_range) != 2:
        raise TypeError("confidence_range must be exactly two numbers")
    _pair(confidence_range, "confidence_range", False)
    _pair(bbox_size_range, "bbox_size_range", True)
    _pair(image_size, "image_size", True)
    width, height = image_size[0], image_size[1]
    results = []
    for track_id in range(1, num_tracks + 1):
        category = random.choice(cats)
        x0 = random.randint(50, width - 150)
        y0 = random.randint(50, height - 150)
        vx = random.uniform(-2, 2)
        vy = random.uniform(-2, 2)
        w = random.randint(bbox_size_range[0], bbox_size_range[1])
        h = random.randint(bbox_size_range[0], bbox_size_range[1])
        for frame in range(1, frames + 1):
            x = x0 + vx * frame + random.uniform(-5, 5)
            y = y0 + vy * frame + random.uniform(-5, 5)
            x = max(0, min(x, width - w))
            y = max(0, min(y, height - h))
            cw = w + random.randint(-5, 5)
            ch = h + random.randint(-5, 5)
            bbox = [int(x), int(y), int(x + cw), int(y + ch)]
            confidence = random.uniform(confidence_range[0], confidence_range[1])
            rec = {"track_id": track_id, "bbox": bbox, "confidence": confidence, "category": category,
                   "frame": frame, "timestamp": time.time() + frame * 0.033}
            if include_trajectory:
                rec.update({"velocity": [vx, vy], "age": frame, "hits": frame, "time_since_update": 0})
            results.append(rec)
    return results


def create_zone_polygons(zone_names, image_size=(640, 480), zone_types=None):
    """Create zone polygon configurations."""
    _pair(image_size, "image_size", True)
    types = ["rectangular", "triangular", "complex"] if zone_types is None else zone_types
    width, height = image_size[0], image_size[1]
    zones = {}
    for name in zone_names:
        zone_type = random.choice(types)
        if zone_type == "rectangular":
            x1 = random.randint(0, width // 2)
            y1 = random.randint(0, height // 2)
            w = random.randint(100, width // 2)
            h = random.randint(100, height // 2)
            x2, y2 = min(x1 + w, width), min(y1 + h, height)
            polygon = [[x1, y1], [x2, y1], [x2, y2], [x1, y2]]
        elif zone_type == "triangular":
            cx = random.randint(100, width - 100)
            cy = random.randint(100, height - 100)
            radius = random.randint(50, 100)
            d = int(radius * 0.866)
            h = radius // 2
            polygon = [[cx, cy - radius], [cx + d, cy + h], [cx - d, cy + h]]
        else:
            cx = random.randint(150, width - 150)
            cy = random.randint(150, height - 150)
            num_points = random.randint(5, 8)
            polygon = []
            for j in range(num_points):
                angle = 2 * math.pi * j / num_points
                radius = random.randint(50, 100)
                polygon.append([cx + int(radius * math.cos(angle)), cy + int(radius * math.sin(angle))])
        zones[name] = polygon
    return zones


def create_queuedesk_areas():
    """Create customer service area configurations."""
    def rect(left, top, right, bottom):
        return [[left, top], [right, top], [right, bottom], [left, bottom]]

    return {
        "customer_areas": {
            "entrance": rect(0, 0, 200, 150),
            "lobby": rect(50, 150, 350, 300),
            "waiting_area": rect(100, 300, 300, 400),
            "queue": rect(200, 400, 250, 500),
        },
        "staff_areas": {
            "counter": rect(350, 200, 500, 350),
            "office": rect(500, 100, 600, 200),
            "break_room": rect(500, 350, 600, 450),
        },
        "service_areas": {
            "service_desk_1": rect(300, 200, 350, 250),
            "service_desk_2": rect(300, 250, 350, 300),
            "consultation": rect(400, 300, 500, 400),
        },
    }


def create_line_crossing_data(lines, num_tracks=5, frames=20):
    """Create tracking data that crosses specified lines."""
    _int(num_tracks, "num_tracks")
    _int(frames, "frames")
    results = []
    for track_id in range(1, num_tracks + 1):
        line_name = random.choice(list(lines.keys()))
        points = lines[line_name]
        if len(points) < 2 or any(len(p) < 2 for p in points[:2]):
            raise ValueError(f"line {line_name!r} needs two points of two coordinates")
        (x0, y0), (x1, y1) = points[0][:2], points[1][:2]
        start_x = x0 - 50
        start_y = y0 + random.randint(-20, 20)
        end_x = x1 + 50
        end_y = y1 + random.randint(-20, 20)
        for frame in range(1, frames + 1):
            progress = frame / frames
            x = start_x + (end_x - start_x) * progress
            y = start_y + (end_y - start_y) * progress
            results.append({
                "track_id": track_id,
                "bbox": [int(x), int(y), int(x + 40), int(y + 60)],
                "confidence": random.uniform(0.7, 0.9),
                "category": "person",
                "frame": frame,
                "timestamp": time.time() + frame * 0.033,
            })
    return results


def create_headtally_scenarios():
    """Create people-counting check scenarios."""
    basic = create_detection_results(num_detections=15, categories=["person"], confidence_range=[0.6, 0.95])
    zones = create_zone_polygons(["entrance", "lobby", "exit"])
    zone_data = create_detection_results(num_detections=20)
    unique = create_tracking_results(num_tracks=8, frames=15)
    return [
        {"name": "basic_counting", "description": "Basic people counting with simple detections",
         "data": basic, "config": {"confidence_threshold": 0.5, "person_categories": ["person"]}},
        {"name": "zone_counting", "description": "People counting with zone analysis",
         "data": zone_data, "config": {"confidence_threshold": 0.6, "zone_config": {"zones": zones}}},
        {"name": "unique_counting", "description": "Unique people counting with tracking",
         "data": unique, "config": {"confidence_threshold": 0.5, "enable_tracking": True,
                                    "enable_unique_counting": True}},
    ]


def create_queuedesk_scenarios():
    """Create customer-service check scenarios."""
    areas = create_queuedesk_areas()
    basic = create_detection_results(num_detections=25, categories=["person", "staff"])
    queue = create_tracking_results(num_tracks=12, frames=30, categories=["person", "staff"])
    return [
        {"name": "basic_service", "description": "Basic customer service analysis", "data": basic,
         "config": {"confidence_threshold": 0.6, "customer_areas": areas["customer_areas"],
                    "staff_areas": areas["staff_areas"], "service_areas": areas["service_areas"],
                    "staff_categories": ["staff"], "customer_categories": ["person"]}},
        {"name": "queue_analysis", "description": "Customer queue analysis with wait times", "data": queue,
         "config": {"confidence_threshold": 0.5, "enable_tracking": True,
                    "customer_areas": areas["customer_areas"], "service_areas": areas["service_areas"],
                    "max_service_time": 300.0}},
    ]


def create_basic_counting_tracking_scenarios():
    """Create line-crossing and zone-tracking check scenarios."""
    lines = {"entrance_line": [[100, 200], [200, 200]], "exit_line": [[400, 200], [500, 200]]}
    crossing = create_line_crossing_data(lines, num_tracks=6, frames=25)
    zones = create_zone_polygons(["zone_a", "zone_b", "zone_c"])
    tracking = create_tracking_results(num_tracks=10, frames=20)
    return [
        {"name": "line_crossing", "description": "Line crossing detection and counting", "data": crossing,
         "config": {"confidence_threshold": 0.6, "enable_tracking": True, "lines": lines}},
        {"name": "zone_tracking", "description": "Object tracking within zones", "data": tracking,
         "config": {"confidence_threshold": 0.5, "enable_tracking": True, "zones": zones}},
    ]


def create_edge_case_data():
    """Create detection sets at the edges of what a use case must accept."""
    return {
        "empty_results": [],
        "single_detection": create_detection_results(num_detections=1),
        "low_confidence": create_detection_results(num_detections=5, confidence_range=(0.1, 0.4)),
        "high_confidence": create_detection_results(num_detections=5, confidence_range=(0.95, 1.0)),
        "overlapping_bboxes": [
            {"bbox": [100, 100, 200, 200], "confidence": 0.8, "category": "person"},
            {"bbox": [150, 150, 250, 250], "confidence": 0.7, "category": "person"},
            {"bbox": [120, 120, 220, 220], "confidence": 0.9, "category": "person"},
        ],
        "boundary_bboxes": [
            {"bbox": [0, 0, 50, 50], "confidence": 0.8, "category": "person"},
            {"bbox": [590, 430, 640, 480], "confidence": 0.7, "category": "person"},
        ],
        "malformed_data": [
            {"bbox": [100, 100], "confidence": 0.8},
            {"confidence": 0.7, "category": "person"},
            {"bbox": [100, 100, 200, 200]},
        ],
    }


_SCALES = {
    "small": (50, 10, 10),
    "medium": (500, 50, 30),
    "large": (2000, 200, 100),
    "huge": (10000, 1000, 500),
}


def create_performance_test_data(scale="medium"):
    """Create detections, tracks and zones at one of four named scales."""
    if scale not in _SCALES:
        scale = "medium"
    detections, tracks, frames = _SCALES[scale]
    return {
        "detection_data": create_detection_results(num_detections=detections),
        "tracking_data": create_tracking_results(num_tracks=tracks, frames=frames),
        "zones": create_zone_polygons([f"zone_{i}" for i in range(10)]),
        "scale_info": {"scale": scale, "expected_detections": detections, "expected_tracks": tracks,
                       "expected_frames": frames},
    }


def create_multi_camera_data(num_cameras=3):
    """Create one data set per camera."""
    _int(num_cameras, "num_cameras")
    cameras = {}
    for i in range(1, num_cameras + 1):
        num_det = random.randint(10, 30)
        size = [1920, 1080] if i == 1 else [640, 480]
        detections = create_detection_results(num_detections=num_det, image_size=size)
        num_tracks = random.randint(5, 15)
        frames = random.randint(10, 25)
        cameras[f"camera_{i}"] = {
            "detection_data": detections,
            "tracking_data": create_tracking_results(num_tracks=num_tracks, frames=frames),
            "zones": create_zone_polygons([f"cam{i}_zone_{j}" for j in range(3)]),
            "metadata": {"camera_id": i, "location": f"Location_{i}", "resolution": size},
        }
    return cameras


def create_temporal_data_series(duration_minutes=60):
    """Create timed steps whose detection count follows a simulated day."""
    _int(duration_minutes, "duration_minutes")
    base = time.time()
    series = []
    for frame in range(duration_minutes * 30):
        hour = (frame // 30) % 24
        if 9 <= hour <= 17:
            activity = random.uniform(0.7, 1.0)
        elif 6 <= hour <= 9 or 17 <= hour <= 20:
            activity = random.uniform(0.5, 0.8)
        else:
            activity = random.uniform(0.1, 0.4)
        series.append({
            "timestamp": base + 2 * frame,
            "frame": frame,
            "hour": hour,
            "activity_level": activity,
            "detections": create_detection_results(num_detections=int(20 * activity),
                                                   categories=["person", "vehicle"]),
        })
    return series


def create_configuration_variants():
    """Create named configuration maps, from a minimal one to full use-case configurations."""
    variants = {"minimal_config": {"confidence_threshold": 0.5}}
    variants["full_headtally"] = {
        "confidence_threshold": 0.6,
        "enable_tracking": True,
        "enable_unique_counting": True,
        "time_window_minutes": 30,
        "person_categories": ["person", "people"],
        "zone_config": {"zones": create_zone_polygons(["entrance", "lobby", "exit"])},
        "alert_config": {"count_thresholds": {"person": 50}, "occupancy_thresholds": {"lobby": 20}},
    }
    queuedesk = {
        "confidence_threshold": 0.7,
        "enable_tracking": True,
        "customer_categories": ["customer", "person"],
        "staff_categories": ["staff", "employee"],
        "service_proximity_threshold": 150.0,
        "max_service_time": 600.0,
    }
    queuedesk.update(create_queuedesk_areas())
    variants["queuedesk_config"] = queuedesk
    variants["high_performance_config"] = {"confidence_threshold": 0.8, "batch_size": 100, "max_objects": 500,
                                           "enable_analytics": False}
    return variants


def create_result_format_variants():
    """Render one synthetic detection list in four result layouts."""
    detections = create_detection_results(num_detections=10)
    tracks = create_tracking_results(num_tracks=5, frames=8)
    annotations = []
    yolo = []
    for i, det in enumerate(detections):
        x1, y1, x2, y2 = det["bbox"]
        annotations.append({"id": i, "image_id": 1, "category_id": 1, "bbox": det["bbox"],
                            "area": (x2 - x1) * (y2 - y1), "iscrowd": 0, "score": det["confidence"]})
        yolo.append({"class": 0, "confidence": det["confidence"],
                     "bbox": [(x1 + x2) / 2 / 640, (y1 + y2) / 2 / 480, (x2 - x1) / 640, (y2 - y1) / 480]})
    return {
        "coco_format": {
            "images": [{"id": 1, "width": 640, "height": 480, "file_name": "test.jpg"}],
            "annotations": annotations,
            "categories": [{"id": 1, "name": "person"}],
        },
        "yolo_format": yolo,
        "tracking_format": tracks,
        "custom_format": {
            "detections": detections,
            "metadata": {"timestamp": time.time(), "source": "test_camera", "resolution": [640, 480]},
        },
    }
