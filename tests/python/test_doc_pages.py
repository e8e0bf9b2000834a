"""The README and the pages under docs/: every relative link resolves (to a file, and to a heading
of it when it names one), every python block runs as the page is read, and mypy passes them; an
example a page says reads a use case's getters does.

A block preceded by a line `<!-- fragment: REASON -->` is a piece of a page that does not run on
its own (a payload's shape, a recipe that needs an image); REASON says why, and the tests that run
it, if any, name it themselves."""
import ast
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import orvane_analytics

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
PACKAGE_DIR = Path(orvane_analytics.__file__).parent.parent

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
BLOCK = re.compile(r"^( *)```python\n(.*?)^\1```$", re.S | re.M)
FRAGMENT = re.compile(r"<!-- fragment: (.+?) -->\s*$")


def slug(heading):
    """The anchor a heading gets: lower case, no punctuation but hyphens, blanks as hyphens."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(page):
    return {slug(m) for m in re.findall(r"^#+ (.+)$", page.read_text(), re.M)}


def blocks(page):
    """(code, fragment reason or None) of each python block, in the page's order."""
    text = page.read_text()
    out = []
    for m in BLOCK.finditer(text):
        before = text[:m.start()].rstrip("\n").rsplit("\n", 1)[-1]
        reason = FRAGMENT.search(before)
        indent = len(m.group(1))
        code = "\n".join(line[indent:] for line in m.group(2).splitlines())
        out.append((code + "\n", reason.group(1) if reason else None))
    return out


def script(page):
    return "".join(code for code, reason in blocks(page) if reason is None)


def test_every_relative_link_resolves():
    broken = []
    for page in PAGES:
        for target in LINK.findall(page.read_text()):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            where = (page.parent / path).resolve() if path else page
            if not where.exists():
                broken.append(f"{page.name}: {target} (no {where})")
            elif anchor and (where.suffix != ".md" or slug(anchor) != anchor or anchor not in anchors(where)):
                broken.append(f"{page.name}: {target} (no heading #{anchor} in {where.name})")
    assert not broken, "\n".join(broken)


def test_every_page_is_linked_from_the_readme():
    readme = PAGES[0].read_text()
    assert not [p.name for p in PAGES[1:] if f"](docs/{p.name})" not in readme]


def test_fragments_say_why():
    for page in PAGES:
        for code, reason in blocks(page):
            assert reason is None or len(reason.split()) >= 4, f"{page.name}: a fragment without a reason"


@pytest.mark.parametrize("page", [p for p in PAGES if script(p)], ids=lambda p: p.name)
def test_python_blocks_run_as_the_page_reads(page, tmp_path):
    path = tmp_path / (page.stem.replace("-", "_") + ".py")
    path.write_text(script(page))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
    run = subprocess.run([sys.executable, str(path)], cwd=tmp_path, capture_output=True, text=True, env=env,
                         timeout=300)
    assert run.returncode == 0, f"{page.name}:\n{run.stdout[-2000:]}\n{run.stderr[-4000:]}"


def test_python_blocks_pass_mypy(tmp_path):
    """Debian's mypy over every page's blocks, with the package's stubs: the recipes type-check as written."""
    files = []
    for page in PAGES:
        if script(page):
            files.append(tmp_path / (page.stem.replace("-", "_").lower() + "_page.py"))
            files[-1].write_text(script(page))
    run = subprocess.run(["/usr/bin/python3", "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                          "--no-error-summary", "--show-error-codes", *map(str, files)], capture_output=True,
                         text=True, env={**os.environ, "MYPYPATH": str(PACKAGE_DIR)}, cwd=tmp_path)
    assert "No module named mypy" not in run.stderr, "install python3-mypy (scripts/packages.txt)"
    assert run.returncode == 0, run.stdout + run.stderr


def test_an_example_said_to_read_the_getters_reads_them():
    """A sentence that names examples and says they read the getters: each makes a use case from
    its module and calls a getter of it."""
    named = []
    for page in PAGES:
        text = " ".join(page.read_text().split())
        for sentence in re.split(r"(?<=\.) (?=[A-Z`])", text):
            if re.search(r"\breads? (the|its|the use case's) getters\b", sentence):
                named += re.findall(r"examples/(\w+\.py)", sentence)
    assert named, "no page names an example that reads the getters"
    for name in named:
        tree = ast.parse((ROOT / "examples" / name).read_text())
        modules = {n.module for n in ast.walk(tree) if isinstance(n, ast.ImportFrom)}
        calls = {n.func.attr for n in ast.walk(tree) if isinstance(n, ast.Call) and isinstance(n.func, ast.Attribute)}
        assert any(m and m.startswith("orvane_analytics.post_processing.usecases") for m in modules), name
        assert any(c.startswith("get_") for c in calls), name
