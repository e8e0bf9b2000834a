#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Layers, lowest first; folders of one layer may include each other:
  core; framework; utils, tracker, ocr, setupkit; pipeline, colour; family; usecases;
  frontend; bindings (src/bindings, with pybind11 and Python.h).

Usage: check_layers.py [SRC_DIR]   (default: the src folder next to this script's folder)
Prints one line per upward include or unranked folder; exit status 1 when there is any.
"""
import re
import sys
from pathlib import Path

LAYERS = [
    ["core"],
    ["framework"],
    ["utils", "tracker", "ocr", "setupkit"],
    ["pipeline", "colour"],
    ["family"],
    ["usecases"],
    ["frontend"],
    ["bindings"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
BINDINGS = RANK["bindings"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = {".cpp", ".hpp", ".h", ".cc", ".hh"}


def folder_of(path: Path, src: Path) -> str:
    parts = path.relative_to(src).parts
    if parts[0] == "bindings":
        return "bindings"
    if parts[0] == "orvane" and len(parts) > 2:
        return parts[1]
    return ""


def included_folder(delim: str, name: str, here: str) -> str | None:
    """The folder an include names, or None for a header outside the project."""
    if name.startswith("orvane/"):
        parts = name.split("/")
        return parts[1] if len(parts) > 2 else ""
    if delim == "<":
        top = name.split("/")[0]
        return "bindings" if top == "pybind11" or name == "Python.h" else None
    # A quoted include without the project prefix: a header next to the file.
    return here


def check(src: Path) -> list[str]:
    problems = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCES and p.is_file()):
        here = folder_of(path, src)
        shown = path.relative_to(src.parent)
        if here not in RANK:
            problems.append(f"{shown}: folder '{here or path.parent.name}' has no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = included_folder(m.group(1), m.group(2), here)
            if target is None:
                continue
            if target not in RANK:
                problems.append(f"{shown}:{number}: includes {m.group(2)} of folder '{target}', which has no layer")
            elif RANK[target] > RANK[here]:
                problems.append(f"{shown}:{number}: {here} includes {m.group(2)} of the higher layer {target}")
    return problems


def main(argv: list[str]) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
