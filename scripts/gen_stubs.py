#!/usr/bin/python3
"""Write the type stubs (.pyi) of orvane_analytics from the built package.

Run with the staged package on the path, from the checkout:

    PYTHONPATH=build/python /usr/bin/python3 scripts/gen_stubs.py [OUT_DIR]

Every module of the package (the extension's submodules included) gets a stub next to its source
under python/ (or OUT_DIR). Each class and function is written once, in the stub of the module
that defines it (its __module__); the other modules re-export it by name. Signatures come from
inspect; the types are Any except for those below, where the runtime cannot tell: the shapes of
detections, batches, stream information and configurations come from the module `forms` (typed
maps), whose stub is its own source. The configuration records' fields take the types the core
states for them (the record classes' __orv_field_types__, texts over the names of `forms`).
"""
import dataclasses
import enum
import importlib
import inspect
import os
import pkgutil
import re
import sys
import types

ROOT = "orvane_analytics"
PACKAGE = "orvane_analytics.post_processing"
NATIVE = PACKAGE + "._native"

# Return types worth stating: (method or function name) -> (type text, module it comes from).
RESULT = ("ProcessingResult", PACKAGE + ".core.base")
RETURNS = {
    "process": RESULT,
    "process_simple": RESULT,
    "process_from_file": RESULT,
    "create_result": RESULT,
    "create_error_result": RESULT,
    "is_success": ("bool", None),
    "to_dict": ("Dict[str, Any]", None),
    "validate": ("List[str]", None),
    "validate_config": ("List[str]", None),
    "save_config": ("None", None),
    "get_config_template": ("Dict[str, Any]", None),
    "create_config_template": ("Dict[str, Any]", None),
    "get_use_case_schema": ("Dict[str, Any]", None),
    "get_config_schema": ("Dict[str, Any]", None),
    "list_available_usecases": ("Dict[str, List[str]]", None),
    "get_supported_usecases": ("List[str]", None),
    "get_statistics": ("Dict[str, Any]", None),
    "get_cache_stats": ("Dict[str, Any]", None),
    "clear_use_case_cache": ("None", None),
    "reset_statistics": ("None", None),
    "mark_completed": ("None", None),
    "add_warning": ("None", None),
    "__init__": ("None", None),
}
# Property types worth stating: name -> (type text, ((module, class), ...) it names).
TRACKER = PACKAGE + "._native.tracker"
CALMKIT = PACKAGE + "._native.calmkit"
PROPERTIES = {
    "tracker": ("Optional[AdvancedTracker]", ((TRACKER, "AdvancedTracker"),)),
    "smoothing_tracker": ("Optional[BBoxSmoothingTracker]", ((CALMKIT, "BBoxSmoothingTracker"),)),
    "current_incident_end_timestamp": ("str", ()),
    "CASE_TYPE": ("str", ()),
    "CASE_VERSION": ("str", ()),
    "name": ("str", ()),
    "category": ("str", ()),
    "usecase": ("str", ()),
    "status": ("ProcessingStatus", ((PACKAGE + ".core.base", "ProcessingStatus"),)),
    "processing_time": ("float", ()),
    "error_message": ("Optional[str]", ()),
    "error_type": ("Optional[str]", ()),
    "warnings": ("List[str]", ()),
    "insights": ("List[Any]", ()),
    # The identity merge's settings, which a host sets on the instance it calls.
    "_track_merge_time_window": ("float", ()),
    "_track_merge_iou_threshold": ("float", ()),
}
# Properties with a leading underscore that the stubs state: settings a host is told to set.
PRIVATE_SETTINGS = {"_track_merge_time_window", "_track_merge_iou_threshold"}
PARAMS = {
    "input_bytes": "Optional[bytes]",
    "stream_key": "Optional[str]",
    "stream_info": "Optional[StreamInfoInput]",
    "usecase": "str",
    "context": "Optional[ProcessingContext]",
    "config_file": "ConfigPath",
    "file_path": "ConfigPath",
}
# The typed maps of `forms` (the shapes the runtime cannot tell), and the records of the configuration.
FORMS = PACKAGE + ".forms"
FORM_NAMES = ("ModelOutput", "StreamInfoInput", "ConfigInput", "ConfigPath", "TrackerInput", "Detection",
              "ZoneMap", "ThresholdMap", "LabelMap", "ZoneConfigMap", "AlertConfigMap", "TrackingConfigMap")
CONFIG_MODULE = PACKAGE + ".core.config"
# Parameter types of one function or method: (class or None, function, parameter) -> type text;
# a class of None stands for any class and for module functions.
OWNED_PARAMS = {
    (None, "process", "data"): "ModelOutput",
    (None, "process_simple", "data"): "ModelOutput",
    (None, "process_from_file", "data"): "ModelOutput",
    ("PostProcessor", "process", "config"): "ConfigInput",
    ("PostProcessor", "validate_config", "config"): "ConfigInput",
    (None, "validate_config", "config"): "ConfigInput",
    (None, "process", "config"): "BaseConfig",
    ("AdvancedTracker", "update", "detections"): "TrackerInput",
    (None, "process_simple", "category"): "Optional[str]",
    ("PostProcessor", "create_config", "category"): "Optional[str]",
    ("PostProcessor", "get_use_case_schema", "category"): "str",
    ("AdvancedTracker", "__init__", "tracker_config"): "TrackerConfig",
}
# Return types of one class's methods.
OWNED_RETURNS = {
    ("AdvancedTracker", "update"): "List[Detection]",
    ("AdvancedTracker", "reset"): "None",
}
# Property types of one native class: (class, property) -> type text.
OWNED_PROPERTIES = {
    ("ProcessingResult", "data"): "Dict[str, Any]",
    ("ProcessingResult", "summary"): "str",
    ("ProcessingResult", "context"): "Optional[ProcessingContext]",
    ("ProcessingResult", "metrics"): "Dict[str, Any]",
    ("ProcessingResult", "human_text"): "Any",
    ("ProcessingResult", "predictions"): "Any",
    ("ProcessingContext", "metadata"): "Dict[str, Any]",
    ("ProcessingContext", "completed"): "bool",
    ("ProcessingContext", "start_time"): "float",
    ("ProcessingContext", "end_time"): "Optional[float]",
    **{("TrackerConfig", name): "float" for name in (
        "track_high_thresh", "track_low_thresh", "new_track_thresh", "match_thresh", "low_match_thresh",
        "new_match_thresh", "confirm_score", "occluded_track_thresh", "lost_margin")},
    ("TrackerConfig", "track_buffer"): "int",
    ("TrackerConfig", "fuse_score"): "bool",
}
# Where the names used in the type texts above come from.
TYPE_HOMES = {**{name: FORMS for name in FORM_NAMES}, "BaseConfig": CONFIG_MODULE,
              **{name: CONFIG_MODULE for name in ("ZoneConfig", "AlertConfig", "TrackingConfig")},
              "ProcessingContext": PACKAGE + ".core.base", "TrackerConfig": PACKAGE + "._native.tracker"}
# Modules that are their own stub: typed definitions that the runtime holds as plain dicts.
VERBATIM = {FORMS}


def modules():
    """Names of every module of the package, the extension's submodules included."""
    root = importlib.import_module(ROOT)
    names = [ROOT] + [m.name for m in pkgutil.walk_packages(root.__path__, ROOT + ".")]
    importlib.import_module(NATIVE)
    names += [n for n, m in sys.modules.items() if n.startswith(NATIVE + ".") and isinstance(m, types.ModuleType)]
    return sorted(set(names))


HOMES = {}  # id(object) -> the module whose stub defines it


def home(obj):
    return HOMES.get(id(obj), getattr(obj, "__module__", None))


def find_homes(all_modules):
    """Each class and function is defined in its __module__ when that module hands it out under its
    own name, else in the first module that does."""
    first = {}
    for modname in all_modules:
        module = sys.modules[modname]
        for name in public_names(module):
            obj = vars(module)[name]
            if isinstance(obj, type) or callable(obj) and hasattr(obj, "__module__"):
                if getattr(obj, "__name__", None) == name:
                    first.setdefault(id(obj), modname)
                    if modname == getattr(obj, "__module__", None):
                        first[id(obj)] = modname
                        HOMES[id(obj)] = modname
    for key, modname in first.items():
        HOMES.setdefault(key, modname)


def is_public(name):
    return not name.startswith("_")


def foreign_ok(obj):
    """False for classes and functions that another library defines (imported for the module's own use)."""
    if isinstance(obj, types.ModuleType):
        return obj.__name__.startswith(ROOT)
    if isinstance(obj, (type, types.FunctionType, types.BuiltinFunctionType)) or callable(obj):
        return (getattr(obj, "__module__", None) or "").startswith(ROOT)
    return True


def public_names(module):
    """The names a module hands out: its __all__, or every name without a leading underscore."""
    names = getattr(module, "__all__", None)
    names = [n for n in vars(module) if is_public(n)] if names is None else [n for n in names if n in vars(module)]
    # Submodules are left out: they are attributes only once something has imported them.
    return [n for n in names if foreign_ok(vars(module)[n]) and not (
        isinstance(vars(module)[n], types.ModuleType) and vars(module)[n].__name__ == f"{module.__name__}.{n}")]


class Stub:
    def __init__(self, modname, all_modules):
        self.modname = modname
        self.all_modules = all_modules
        self.imports = {}  # (module, name) -> alias
        self.typing = {"Any"}
        self.lines = []
        self.defined = set()

    def rel(self, target):
        """`target` as a relative import from this stub's module."""
        here = self.modname.split(".")
        is_pkg = any(m.startswith(self.modname + ".") for m in self.all_modules)
        base = here if is_pkg else here[:-1]
        there = target.split(".")
        common = 0
        while common < min(len(base), len(there)) and base[common] == there[common]:
            common += 1
        dots = "." * (len(base) - common + 1)
        return dots + ".".join(there[common:])

    def need(self, type_text, module):
        if module and module != self.modname:
            self.imports.setdefault((module, type_text), None)  # for the types only: not handed out
        for t in ("Dict", "List", "Optional", "Union", "Mapping", "Sequence"):
            if t + "[" in type_text:
                self.typing.add(t)
        for name, home_module in TYPE_HOMES.items():
            if re.search(rf"\b{name}\b", type_text) and home_module != self.modname and name not in self.defined:
                self.imports.setdefault((home_module, name), None)

    def ref(self, cls):
        """A class named in a base list: imported when it lives elsewhere."""
        if cls.__module__ == "builtins":
            return cls.__name__
        if not cls.__module__.startswith(ROOT):
            self.imports[(cls.__module__, cls.__name__)] = cls.__name__
            return cls.__name__
        if cls.__module__ != self.modname:
            alias = cls.__name__
            if alias in self.defined:  # a base of the same name as the class built on it
                alias = "_" + cls.__module__.rsplit(".", 1)[1] + "_" + alias
            self.imports[(cls.__module__, cls.__name__)] = alias
            return alias
        return cls.__name__

    def signature(self, name, obj, method=False, owner=None, param_types=None):
        try:
            sig = inspect.signature(obj)
        except (TypeError, ValueError):
            return "(self, *args: Any, **kwargs: Any)" if method else "(*args: Any, **kwargs: Any)", "Any"
        parts, kind = [], None
        params = list(sig.parameters.values())
        for i, p in enumerate(params):
            if kind == p.POSITIONAL_ONLY and p.kind != p.POSITIONAL_ONLY:
                parts.append("/")
            if p.kind == p.KEYWORD_ONLY and kind not in (p.KEYWORD_ONLY, p.VAR_POSITIONAL):
                parts.append("*")
            kind = p.kind
            if method and i == 0 and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD):
                parts.append(p.name)
                continue
            ann = (param_types or {}).get(p.name) or OWNED_PARAMS.get((owner, name, p.name)) or \
                OWNED_PARAMS.get((None, name, p.name)) or PARAMS.get(p.name, "Any")
            self.need(ann, None)
            text = {p.VAR_POSITIONAL: "*", p.VAR_KEYWORD: "**"}.get(p.kind, "") + f"{p.name}: {ann}"
            if p.default is not p.empty:
                text += " = ..."
            parts.append(text)
        if kind == inspect.Parameter.POSITIONAL_ONLY:
            parts.append("/")
        ret, mod = (OWNED_RETURNS[(owner, name)], None) if (owner, name) in OWNED_RETURNS else \
            RETURNS.get(name, ("Any", None))
        self.need(ret, mod)
        return "(" + ", ".join(parts) + ")", ret

    def function(self, name, obj, indent="", method=False, decorator=None, override=False, owner=None,
                 param_types=None):
        params, ret = self.signature(name, obj, method, owner, param_types)
        if decorator:
            self.lines.append(f"{indent}@{decorator}")
        ignore = "  # type: ignore[override]" if override else ""
        self.lines.append(f"{indent}def {name}{params} -> {ret}: ...{ignore}")

    @staticmethod
    def is_native(cls):
        """A class of the extension (its properties have the types above)."""
        return type(cls).__name__ == "pybind11_type"

    @staticmethod
    def overrides_differently(cls, attr):
        """True when a base class has `attr` with another signature (the runtime's own overrides)."""
        def sig(c):
            raw = vars(c)[attr]
            try:
                return str(inspect.signature(raw.__func__ if isinstance(raw, staticmethod) else getattr(c, attr)))
            except (TypeError, ValueError):
                return None
        mine = sig(cls)
        return any(attr in vars(b) and sig(b) != mine for b in cls.__mro__[1:-1])

    def klass(self, name, cls):
        bases = [b for b in cls.__bases__ if b.__name__ not in ("object", "pybind11_object")]
        if issubclass(cls, enum.Enum):
            enum_base = "Enum" if not issubclass(cls, str) else "str, Enum"
            self.imports[("enum", "Enum")] = "Enum"
            self.lines.append(f"class {name}({enum_base}):")
            for member in cls:
                self.lines.append(f"    {member.name} = {member.value!r}")
            self.lines.append("")
            return
        if issubclass(cls, tuple) and hasattr(cls, "_fields"):
            self.typing.add("NamedTuple")
            bases = []
            base_text = "(NamedTuple)"
        else:
            base_text = "(" + ", ".join(self.ref(b) for b in bases) + ")" if bases else ""
        self.lines.append(f"class {name}{base_text}:")
        body = len(self.lines)
        if dataclasses.is_dataclass(cls):
            # A configuration record states its fields' types (as texts over the forms' names).
            types = getattr(cls, "__orv_field_types__", {})
            for f in dataclasses.fields(cls):
                if f.name in vars(cls).get("__annotations__", {}):
                    self.need(types.get(f.name, "Any"), None)
                    self.lines.append(f"    {f.name}: {types.get(f.name, 'Any')}")
            self.function("__init__", cls.__init__, "    ", method=True, param_types=types)
        elif "__annotations__" in vars(cls):
            for attr in vars(cls)["__annotations__"]:
                self.lines.append(f"    {attr}: Any")
        annotated = set(vars(cls).get("__annotations__", {}))
        members = vars(cls)
        for attr, value in members.items():
            if attr == "__init__" and not dataclasses.is_dataclass(cls):
                if callable(value) and not getattr(cls, "_is_protocol", False):
                    self.function("__init__", getattr(cls, "__init__"), "    ", method=True, owner=name)
                continue
            if not (is_public(attr) or attr in PRIVATE_SETTINGS) or attr.startswith("__") or attr in annotated:
                continue
            if isinstance(value, property) or type(value).__name__ == "pybind11_static_property":
                kind, names = PROPERTIES.get(attr, ("Any", ())) if self.is_native(cls) else ("Any", ())
                if self.is_native(cls) and (name, attr) in OWNED_PROPERTIES:
                    kind, names = OWNED_PROPERTIES[(name, attr)], ()
                for module, name in names:
                    self.need(name, module)
                self.need(kind, None)
                self.lines.append("    @property")
                self.lines.append(f"    def {attr}(self) -> {kind}: ...")
                if getattr(value, "fset", None) is not None:
                    self.lines.append(f"    @{attr}.setter")
                    self.lines.append(f"    def {attr}(self, value: {kind}) -> None: ...")
            elif isinstance(value, staticmethod):
                self.function(attr, value.__func__, "    ", decorator="staticmethod",
                              override=self.overrides_differently(cls, attr), owner=name)
            elif isinstance(value, classmethod):
                self.function(attr, getattr(cls, attr), "    ", decorator="classmethod")
            elif callable(value) and not isinstance(value, type):
                self.function(attr, getattr(cls, attr), "    ", method=True,
                              override=self.overrides_differently(cls, attr), owner=name)
            elif not isinstance(value, type) and not (dataclasses.is_dataclass(cls) and attr in
                                                    {f.name for f in dataclasses.fields(cls)}):
                self.lines.append(f"    {attr}: {type(value).__name__ if type(value).__module__ == 'builtins' else 'Any'}")
        if len(self.lines) == body:
            self.lines.append("    ...")
        self.lines.append("")

    def build(self, module):
        self.defined = {n for n in public_names(module) if home(vars(module)[n]) == self.modname}
        for name in public_names(module):
            obj = vars(module)[name]
            if isinstance(obj, types.ModuleType):
                if obj.__name__.startswith(ROOT):
                    if obj.__name__ == f"{self.modname}.{name}":
                        self.imports[(self.modname, name)] = name  # a submodule
                    else:
                        self.imports[(obj.__name__.rsplit(".", 1)[0], obj.__name__.rsplit(".", 1)[1])] = name
                continue
            where = home(obj) if isinstance(obj, (type, types.FunctionType, types.BuiltinFunctionType)) or \
                type(obj).__name__ == "instancemethod" else None
            if where and where != self.modname and where in self.all_modules and getattr(obj, "__name__", "") == name:
                self.imports[(where, name)] = name
            elif where and where != self.modname and where in self.all_modules:
                self.imports[(where, obj.__name__)] = name
            elif isinstance(obj, type):
                self.klass(name, obj)
            elif callable(obj):
                self.function(name, obj)
            else:
                tname = type(obj).__name__ if type(obj).__module__ == "builtins" else "Any"
                self.lines.append(f"{name}: {tname}")

    def text(self):
        head = [f"# Type stubs of {self.modname}, written by scripts/gen_stubs.py from the built package.",
                "from typing import " + ", ".join(sorted(self.typing))]
        for (module, name), alias in sorted(self.imports.items(), key=lambda item: item[0]):
            if not module.startswith(ROOT):
                head.append(f"from {module} import {name}")
            elif module == self.modname:
                head.append(f"from . import {name} as {alias}")
            elif alias is None:
                head.append(f"from {self.rel(module)} import {name}")
            else:
                head.append(f"from {self.rel(module)} import {name} as {alias}")
        return "\n".join(head + [""] + self.lines).rstrip() + "\n"


def stub_path(out_dir, modname, all_modules):
    parts = modname.split(".")
    if modname in VERBATIM:  # fully typed source: its own stub
        return os.path.join(out_dir, *parts) + ".py"
    if any(m.startswith(modname + ".") for m in all_modules):
        return os.path.join(out_dir, *parts, "__init__.pyi")
    return os.path.join(out_dir, *parts) + ".pyi"


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "python")
    all_modules = modules()
    for modname in all_modules:
        importlib.import_module(modname)
    find_homes(all_modules)
    for modname in all_modules:
        if modname in VERBATIM:
            continue
        path = stub_path(out_dir, modname, all_modules)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        stub = Stub(modname, all_modules)
        stub.build(importlib.import_module(modname) if modname in sys.modules or not modname.startswith(NATIVE)
                   else sys.modules[modname])
        with open(path, "w") as f:
            f.write(stub.text())
    for package in (ROOT,):
        open(os.path.join(out_dir, package, "py.typed"), "w").close()


if __name__ == "__main__":
    main()
