"""Every public class, method, property and named-tuple field of the package has a doc text."""
import enum
import importlib
import pathlib
import sys
import types

import orvane_analytics.post_processing  # noqa: F401

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "gen_stubs.py"
module_spec = importlib.util.spec_from_file_location("gen_stubs", SCRIPT)
gen_stubs = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(gen_stubs)


def documented(obj):
    doc = getattr(obj, "__doc__", None)
    return bool(doc and doc.strip()) and not doc.startswith("Alias for field number")


def undocumented():
    """Dotted names of what the public modules hand out without a doc text. Plain values (constant
    tables such as CATEGORY_DISPLAY) carry no doc of their own and are left out."""
    missing, seen = [], set()
    for modname in (m for m in gen_stubs.modules() if "._" not in m):
        module = importlib.import_module(modname)
        for name in gen_stubs.public_names(module):
            obj = vars(module)[name]
            if id(obj) in seen or isinstance(obj, types.ModuleType):
                continue
            seen.add(id(obj))
            if isinstance(obj, type):
                if not documented(obj):
                    missing.append(f"{modname}.{name}")
                for attr, value in vars(obj).items():
                    raw = value.__func__ if isinstance(value, (staticmethod, classmethod)) else value
                    if attr.startswith("_") or isinstance(raw, type):
                        continue
                    if issubclass(obj, enum.Enum) and isinstance(value, obj):
                        continue
                    member = callable(raw) or hasattr(type(raw), "__get__")  # methods, properties, fields
                    if member and not documented(raw):
                        missing.append(f"{modname}.{name}.{attr}")
            elif callable(obj) and not documented(obj):
                missing.append(f"{modname}.{name}")
    return missing


def test_every_public_class_method_and_field_has_a_doc_text():
    missing = undocumented()
    assert not missing, f"{len(missing)} without a doc text:\n" + "\n".join(missing)
