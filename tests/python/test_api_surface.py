"""What help(), inspect and an editor see of the package: signatures and docs."""
import importlib
import inspect
import pkgutil
import re
import typing

import pytest

import orvane_analytics.post_processing as pp
from orvane_analytics.post_processing import processor, _native

MODULES = sorted(m.name for m in pkgutil.walk_packages(pp.__path__, pp.__name__ + ".")
                 if not m.name.endswith("._native"))
UNNAMED = re.compile(r"^arg\d+$")


def public_callables():
    """(where, callable) of every public function, class and method the package's modules hand out."""
    seen = set()
    for modname in [pp.__name__] + MODULES:
        module = importlib.import_module(modname)
        for name, obj in vars(module).items():
            if name.startswith("_") or not callable(obj) or id(obj) in seen:
                continue
            if not (getattr(obj, "__module__", "") or "").startswith("orvane_analytics"):
                continue
            seen.add(id(obj))
            yield f"{modname}.{name}", obj
            if isinstance(obj, type):
                for attr, member in vars(obj).items():
                    if (attr.startswith("_") and attr != "__init__") or isinstance(member, property):
                        continue
                    if callable(getattr(obj, attr, None)):
                        yield f"{modname}.{name}.{attr}", getattr(obj, attr)


def test_every_public_callable_has_a_signature_with_named_parameters():
    bad = []
    for where, obj in public_callables():
        if isinstance(obj, type) and (issubclass(obj, BaseException) or typing.is_typeddict(obj) or not any(
                "__init__" in vars(base) for base in obj.__mro__[:-1])):
            continue  # exceptions, typed maps (plain dicts at run time), and classes that only the library makes
        try:
            sig = inspect.signature(obj)
        except (ValueError, TypeError) as e:
            bad.append(f"{where}: {e}")
            continue
        bad += [f"{where}: unnamed {p}" for p in sig.parameters if UNNAMED.match(p)]
    assert not bad, "\n".join(bad)


@pytest.mark.parametrize("obj,expected", [
    (processor.PostProcessor.process,
     "(self, data, config, input_bytes=None, context=None, stream_key=None, stream_info=None)"),
    (processor.LeakDetectionUseCase.process, "(self, data, config, context=None, stream_info=None)"),
    (processor.LeakDetectionUseCase().process, "(data, config, context=None, stream_info=None)"),
    (pp.core.base.ProcessingContext,
     "(*, input_format=None, confidence_threshold=None, enable_tracking=False, enable_analytics=False, "
     "enable_counting=True, input_size=None, metadata=None)"),
    (pp.utils.calculate_bbox_fingerprint, "(bbox, category='')"),
    (pp.core.base.BaseProcessor.create_count_object, "(category, count)"),
])
def test_signatures_read_like_python(obj, expected):
    assert str(inspect.signature(obj)) == expected


def documented(obj):
    return bool((inspect.getdoc(obj) or "").strip())


def use_case_classes():
    return sorted({getattr(processor, name) for _, _, name in _native.frontend.REGISTRY_ROWS}, key=lambda c: c.__name__)


def test_front_end_result_and_records_are_documented():
    P, R = processor.PostProcessor, pp.ProcessingResult
    members = [getattr(P, n) for n in vars(P) if not n.startswith("_")]
    members += [v for n, v in vars(R).items() if not n.startswith("_")]
    records = [pp.core.config.record_class(t[0]) for t in _native.core.record_types()]
    functions = [processor.process_simple, processor.create_config_template, processor.list_available_usecases,
                 processor.validate_config]
    missing = [getattr(o, "__qualname__", None) or repr(o)
               for o in [pp, P, R, *members, *records, *functions] if not documented(o)]
    assert not missing


@pytest.mark.parametrize("cls", use_case_classes(), ids=lambda c: c.__name__)
def test_every_use_case_class_is_documented(cls):
    assert documented(cls) and documented(cls.process)
