"""Configuration records and the configuration manager.

Each record type is described once in the native core (fields, defaults, checks); this module
makes one dataclass per description, so records are plain host objects.
"""
import dataclasses
import functools
import typing
from typing import Any, Dict, List

from .. import forms as _forms
from .._native import core as _core

config_manager = _core.config_manager


class ConfigValidationError(Exception):
    """A configuration that failed its checks."""


def _to_dict(self) -> Dict[str, Any]:
    """The record as a map of its fields, nested records as maps."""
    return _core.record_to_dict(self)


def _validate(self) -> List[str]:
    """The problems of the record's settings; empty when it is valid."""
    return _core.record_validate(self)


_classes: Dict[str, type] = {}

# Records that the core describes without a text of their own.
_DOCS = {
    "LeafConfig": "Configuration for leaf detection.",
    "LeafDiseaseDetectionConfig": "Configuration for leaf disease detection.",
    "EmergencyVehicleConfig": "Configuration for emergency vehicle detection.",
    "AbandonedObjectConfig": "Configuration for abandoned object detection.",
    "VehicleMonitoringConfig": "Configuration for vehicle monitoring.",
}


def _annotation(type_text):
    """The field type the core states as a text, made from typing's names, the forms and the records."""
    names = {**vars(typing), **vars(_forms), **_classes}
    return eval(type_text, names)  # noqa: S307 -- texts of the core's own record descriptions


def _default(name, field):
    """A field's default: the value itself when it cannot change (help() then shows it), else a factory."""
    value = _core.record_default(name, field)
    if value is None or isinstance(value, (bool, int, float, str)):
        return dataclasses.field(default=value)
    return dataclasses.field(default_factory=functools.partial(_core.record_default, name, field))


def _make(name, base, module, doc, fields, types):
    bases = (_classes[base],) if base else ()
    field_list = [(f, _annotation(t), _default(name, f)) for f, t in zip(fields, types)]
    own = dict(zip(fields, types))
    namespace = {"__orv_record__": name,
                 "__orv_field_types__": {**(_classes[base].__orv_field_types__ if base else {}), **own}}
    if not base:
        namespace.update(to_dict=_to_dict, validate=_validate)
    cls = dataclasses.make_dataclass(name, field_list, bases=bases, namespace=namespace)
    cls.__module__ = module
    cls.__doc__ = doc or _DOCS.get(name) or f"Configuration record {name}, with its defaults."
    _classes[name] = cls
    _core.register_record_class(name, cls)
    return cls


def record_class(name: str) -> type:
    """The host class of a record type described in the core."""
    if name not in _classes:
        for t in _core.record_types():
            if t[0] not in _classes:
                _make(*t)
    return _classes[name]


BaseConfig = record_class("BaseConfig")
AlertConfig = record_class("AlertConfig")
ZoneConfig = record_class("ZoneConfig")
TrackingConfig = record_class("TrackingConfig")
PeopleCountingConfig = record_class("PeopleCountingConfig")
IntrusionConfig = record_class("IntrusionConfig")
ProximityConfig = record_class("ProximityConfig")
CustomerServiceConfig = record_class("CustomerServiceConfig")

__all__ = ["BaseConfig", "AlertConfig", "ZoneConfig", "TrackingConfig", "PeopleCountingConfig",
           "IntrusionConfig", "ProximityConfig", "CustomerServiceConfig", "ConfigValidationError",
           "config_manager", "record_class"]
