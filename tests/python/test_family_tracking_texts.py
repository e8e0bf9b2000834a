import logging
import pytest

from orvane_analytics.post_processing import processor as pp
from orvane_analytics.post_processing.usecases import (
    CarDamageConfig,
    CarDamageDetectionUseCase,
    CropWeedDetectionConfig,
    CropWeedDetectionUseCase,
    DistractedDriverConfig,
    DistractedDriverUseCase,
    EmergencyVehicleConfig,
    EmergencyVehicleUseCase,
    LeakDetectionConfig,
    ShopliftingDetectionConfig,
    UnderwaterPlasticConfig,
    UnderwaterPlasticUseCase,
    WeaponDetectionConfig,
    WeaponDetectionUseCase,
)


def det(x, category, conf=0.9):
    return {"bounding_box": {"xmin": x, "ymin": 10, "xmax": x + 40, "ymax": 50}, "category": category,
            "confidence": conf}


def video(frame):
    return {"input_settings": {"start_frame": frame, "end_frame": frame, "original_fps": 30}}


STT = "Tracking Statistics:\nCURRENT FRAME @ 00:00:1.0\n{cur}TOTAL SINCE 00:00:00\n{tot}"
# key, registry category, result category, CASE_TYPE, version, label of class 1, incident header, level,
# tracking text of the first frame (three detections: class 1 twice, class 0 once), of an empty frame.
MEMBERS = [
    ("sirenspot", "traffic", "sirenspot", "traffic", "1.2", "FireEngineOn", "INCIDENTS", "low",
     STT.format(cur="\tFireEngineOn: 2\n\tAmbulanceOff: 1\n", tot="\tAmbulanceOff: 1\n\tFireEngineOn: 2\n"),
     STT.format(cur="", tot="\tAmbulanceOff: 1\n\tFireEngineOn: 2\n")),
    ("sproutsort", "agriculture", "agriculture", "sproutsort", "1.2", "BroWeed", "INCIDENTS", "low",
     STT.format(cur="\tBroWeed: 2\n", tot="\tBroWeed: 2\n"), STT.format(cur="", tot="\tBroWeed: 2\n")),
    ("armsscan", "security", "security", "armsscan", "1.0", "bluntweapon", "WEAPON", "critical",
     "Tracking Statistics:\nCURRENT FRAME @ 00:00:1.0\n\t- 2 Bluntweapon incident(s) detected\n\n"
     "TOTAL SINCE 00:00:00\n\t2 bluntweapon [s] Detected\n\n",
     "Tracking Statistics:\nCURRENT FRAME @ 00:00:1.0\n\t- No weapon[s] detected\n\n"
     "TOTAL SINCE 00:00:00\n\t2 bluntweapon [s] Detected\n\n"),
    ("gazedrift", "automobile", "automobile", "gazedrift", "1.3", "hair and makeup", "INCIDENTS", "low",
     STT.format(cur="\thair and makeup: 2\n\tdrinking: 1\n", tot="\tdrinking: 1\n\thair and makeup: 2\n"),
     STT.format(cur="", tot="\tdrinking: 1\n\thair and makeup: 2\n")),
    ("bayfinder", "parking_space", "parking_space", "bayfinder", "1.3", "free", "INCIDENTS", "low",
     STT.format(cur="Parking Space Detected - \n\tfree: 2\n", tot="Total Parking Space Detected - \n\tfree: 2\n"),
     STT.format(cur="Parking Space Detected - \n", tot="Total Parking Space Detected - \n\tfree: 2\n")),
    ("pilferwatch", "security", "security", "pilferwatch", "1.3", "shoplifting", "INCIDENTS", "low",
     STT.format(cur="Shoplifting Detected - \n\tshoplifting: 2\n\tnot_shoplifting: 1\n",
                tot="Total Shoplifting Detected - \n\tnot_shoplifting: 1\n\tshoplifting: 2\n"),
     STT.format(cur="Shoplifting Detected - \n",
                tot="Total Shoplifting Detected - \n\tnot_shoplifting: 1\n\tshoplifting: 2\n")),
    ("dentscan", "car_damage", "car_damage", "dentscan", "1.3", "damaged window", "INCIDENTS", "low",
     STT.format(cur="Car Damage Detected - \n\tdamaged window: 2\n\tdamaged door: 1\n",
                tot="Total Car Damage Detected - \n\tdamaged door: 1\n\tdamaged window: 2\n"),
     STT.format(cur="Car Damage Detected - \n",
                tot="Total Car Damage Detected - \n\tdamaged door: 1\n\tdamaged window: 2\n")),
    ("seadebris", "environmental", "environmental", "seadebris", "1.3", "pbottle", "INCIDENTS", "low",
     STT.format(cur="\tpbottle: 2\n\tpbag: 1\n", tot="\tpbag: 1\n\tpbottle: 2\n"),
     STT.format(cur="", tot="\tpbag: 1\n\tpbottle: 2\n")),
]


@pytest.mark.parametrize("key,registry,category,case_type,version,label,header,level,text,empty_text", MEMBERS,
                         ids=[m[0] for m in MEMBERS])
def test_member_stream_through_post_processor(fixed_clock, key, registry, category, case_type, version, label,
                                              header, level, text, empty_text):
    p = pp.PostProcessor()
    cfg = {"usecase": key, "category": registry,
           "alert_config": {"count_thresholds": {label: 1}, "alert_type": ["email"], "alert_value": ["a@b.c"]}}
    frame = [det(0, 1), det(100, 1), det(200, 0)]
    results = [p.process(data, cfg, stream_key="s", stream_info=video(30)) for data in (frame, frame, [])]
    assert [(r.usecase, r.category, r.is_success()) for r in results] == [(key, category, True)] * 3
    first, second, last = (r.data["agg_summary"]["30"] for r in results)

    alert_line = "Alerts: {'email': 'a@b.c'} sent @ 00:00:1.0"
    assert first["alerts"] == [{"alert_type": ["email"], "alert_id": f"alert_{label}_30",
                                "incident_category": case_type, "threshold_level": 1, "ascending": True,
                                "settings": {"email": "a@b.c"}}]
    inc = first["incidents"]
    incident_text = f"{header} DETECTED @ 00:00:1.0:\n\tSeverity Level: ('{case_type}', '{level}')"
    assert (inc["incident_id"], inc["incident_type"], inc["severity_level"]) == (f"{case_type}_30", case_type, level)
    assert inc["human_text"] == incident_text
    ts = first["tracking_stats"]
    assert ts["human_text"] == text + alert_line
    assert ts["alert_settings"][0]["incident_category"] == case_type
    assert first["business_analytics"] == {}
    assert first["human_text"] == {"Application Name": case_type, "Application Version": version,
                                   "Incidents:": "\n\t" + incident_text + "\n",
                                   "Tracking Statistics:": "\t" + text + alert_line + "\n"}
    # The same objects again: no new identities.
    assert second["tracking_stats"]["total_counts"] == ts["total_counts"]
    assert last["incidents"] == {} and last["alerts"] == []
    assert last["tracking_stats"]["human_text"] == empty_text + "Alerts: None"


def test_emergency_vehicle_names_and_tables():
    uc = EmergencyVehicleUseCase()
    assert (uc.name, uc.category, uc.CASE_TYPE, uc.CASE_VERSION) == ("sirenspot", "sirenspot", "traffic", "1.2")
    assert uc.target_categories == ["AmbulanceOff", "FireEngineOn", "AmbulanceOn", "FireEngineOff"]
    assert list(EmergencyVehicleUseCase.CATEGORY_DISPLAY) == ["AmbulanceOff", "FireEngineOn", "FireEngineOff",
                                                              "AmbulanceOn"]
    cfg = EmergencyVehicleConfig()
    assert cfg.confidence_threshold == 0.6 and cfg.index_to_category[2] == "AmbulanceOn"
    r = uc.process([det(0, 2)], LeakDetectionConfig())
    assert (r.is_success(), r.error_message, r.usecase, r.category) == (False, "Invalid config type", "sirenspot",
                                                                        "sirenspot")
    # Detection entries carry only category and box; truthy mask keys only when present.
    e = uc.process([det(0, 2)], cfg).data["agg_summary"]["None"]
    assert e["tracking_stats"]["detections"] == [{"category": "AmbulanceOn", "bounding_box": det(0, 2)["bounding_box"]}]


NORMALISED = [
    ("'maize'", "Maize", None),
    ("MAIZE", "Maize", None),
    ("broweed", "BroWeed", None),
    ("  narweed \t", "NarWeed", None),
    ("plants", "plants", "Unrecognized category 'plants' normalized to 'plants'"),
    ("PLANTS", "plants", "Unrecognized category 'PLANTS' normalized to 'plants'"),
    ("plantss", "plants", "Unrecognized category 'plantss' normalized to 'plants'"),
    ("\"'Maize'\"", "'Maize'", "Unrecognized category '\"'Maize'\"' normalized to ''Maize''"),
    ("'\"Maize\"'", "Maize", None),
    (2, 2, "Invalid category type: int, returning as-is"),
    (None, None, "Invalid category type: NoneType, returning as-is"),
]


def test_crop_weed_normalises_copies_and_prints(caplog, capsys):
    uc = CropWeedDetectionUseCase()
    caplog.set_level(logging.WARNING)
    for given, expected, warning in NORMALISED:
        caplog.clear()
        assert uc._normalize_category(given) == expected
        assert [r.getMessage() for r in caplog.records] == ([warning] if warning else []), given

    cfg = CropWeedDetectionConfig(index_to_category={}, enable_smoothing=False)
    assert CropWeedDetectionConfig().target_categories == ["BroWeed", "Maize", "NarWeed"]
    data = [det(0, "'maize'"), det(100, "weed", 0.2), {"bounding_box": [0, 0, 1, 1], "confidence": 0.9}]
    capsys.readouterr()
    e = uc.process(data, cfg).data["agg_summary"]["None"]
    printed = capsys.readouterr().out
    assert printed.startswith("Detections after confidence filtering: [{") and printed.count("\n") == 1
    assert "'category': 'Maize'" in printed and "'category': None" in printed and "weed" not in printed
    assert data[0]["category"] == "'maize'" and "category" not in data[2]  # the caller's maps are untouched
    assert e["tracking_stats"]["current_counts"] == [{"category": "Maize", "count": 1}]
    assert e["tracking_stats"]["detections"][0] == {"category": "Maize", "bounding_box": data[0]["bounding_box"],
                                                    "masks": None, "segmentation": None, "mask": None}


def test_weapon_warnings_and_tracking_text(caplog):
    caplog.set_level(logging.WARNING)
    cfg = WeaponDetectionConfig(enable_smoothing=False)
    assert not hasattr(cfg, "target_categories") and cfg.weapon_categories[0] == "billete"
    uc = WeaponDetectionUseCase()
    e = uc.process([det(0, 3), det(100, 3), det(200, 4), det(300, 0), det(400, 6)], cfg).data["agg_summary"]["None"]
    assert [r.getMessage() for r in caplog.records] == [
        "ALERT: gun detected at 00:00:00.00", "ALERT: gun detected at 00:00:00.00",
        "ALERT: knife detected at 00:00:00.00", "ALERT: pistol detected at 00:00:00.00"]
    text = e["tracking_stats"]["human_text"].split("\n")
    assert text[2:5] == ["\t- 2 Gun incident(s) detected", "\t- 1 Knife incident(s) detected",
                         "\t- 1 Pistol incident(s) detected"]
    assert text[-1] == "Alerts: None" and text[-2] == "" and text[5] == ""

    # The configured list decides the warnings and the frame lines; the instance's labels still decide the filter.
    caplog.clear()
    only_gun = WeaponDetectionConfig(enable_smoothing=False, target_weapon_categories=["gun"])
    e = WeaponDetectionUseCase().process([det(0, 4), det(100, 3)], only_gun).data["agg_summary"]["None"]
    assert [r.getMessage() for r in caplog.records] == ["ALERT: gun detected at 00:00:00.00"]
    assert e["tracking_stats"]["current_counts"] == [{"category": "knife", "count": 1}, {"category": "gun", "count": 1}]
    assert e["tracking_stats"]["human_text"].split("\n")[2] == "\t- 1 Gun incident(s) detected"

    # No weapon list: no filter, no warning, and the frame still completes.
    caplog.clear()
    none = WeaponDetectionConfig(enable_smoothing=False, target_weapon_categories=None)
    e = WeaponDetectionUseCase().process([det(0, 0), det(100, 3)], none).data["agg_summary"]["None"]
    assert caplog.records == []
    assert e["tracking_stats"]["human_text"].split("\n")[2] == "\t- No weapon[s] detected"
    assert e["incidents"]["severity_level"] == "low"


def test_exact_stream_information_and_front_end_names():
    class Info(dict):
        pass

    for uc, cfg in ((DistractedDriverUseCase(), DistractedDriverConfig()),
                    (UnderwaterPlasticUseCase(), UnderwaterPlasticConfig()),
                    (CarDamageDetectionUseCase(), CarDamageConfig())):
        with pytest.raises(TypeError, match=r"expected dict, got Info"):
            uc.process([], cfg, None, Info())
    assert EmergencyVehicleUseCase().process([], EmergencyVehicleConfig(), None, Info(video(3))).is_success()
    assert pp.ShopliftingDetectionConfig is ShopliftingDetectionConfig
    assert isinstance(pp.config_manager.create_config("dentscan", category="car_damage"), CarDamageConfig)
    assert UnderwaterPlasticUseCase.CATEGORY_DISPLAY["G-Bottle"] == "gbottle"
