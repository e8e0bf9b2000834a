"""Package build: the extension module comes from the CMake build.

The CMake build directory named by ORVANE_BUILD_DIR is reused as it is (brought up to date, so
nothing built is built again); so is ./build when CMake configured it for this source tree and
this interpreter. Otherwise the extension is built in setuptools' temporary directory.
JOBS caps the parallel compile jobs.
"""
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
# setuptools' own build and metadata directories, kept out of the source tree.
SETUPTOOLS_BASE = Path("build") / "setuptools"


def _cache_entries(build_dir):
    entries = {}
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        name, sep, value = line.partition("=")
        if sep and not line.startswith(("#", "//")):
            entries[name.split(":")[0]] = value
    return entries


def _same_interpreter(entries):
    configured = entries.get("Python3_EXECUTABLE")
    return bool(configured) and os.path.realpath(configured) == os.path.realpath(sys.executable)


def reused_build_dir():
    """The configured CMake build directory to reuse, or None."""
    named = os.environ.get("ORVANE_BUILD_DIR")
    if named:
        build_dir = Path(named).resolve()
        if not (build_dir / "CMakeCache.txt").is_file():
            raise SystemExit(f"ORVANE_BUILD_DIR={named}: not a configured CMake build directory")
        configured = _cache_entries(build_dir).get("Python3_EXECUTABLE")
        if not _same_interpreter(_cache_entries(build_dir)):
            raise SystemExit(f"ORVANE_BUILD_DIR={named} is configured for {configured}, "
                             f"not for {sys.executable}")
        return build_dir
    build_dir = HERE / "build"
    if (build_dir / "CMakeCache.txt").is_file():
        entries = _cache_entries(build_dir)
        if Path(entries.get("CMAKE_HOME_DIRECTORY", "")) == HERE and _same_interpreter(entries):
            return build_dir
    return None


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        build_dir = reused_build_dir()
        if build_dir is None:
            build_dir = Path(self.build_temp).resolve() / "cmake"
            if not (build_dir / "CMakeCache.txt").is_file():
                subprocess.check_call(["cmake", "-S", str(HERE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                                       f"-DPython3_EXECUTABLE={sys.executable}", f"-DORVANE_LTO_JOBS={jobs}"])
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", ext.name.rpartition(".")[2],
                               "-j", jobs])
        *package, module = ext.name.split(".")
        built = build_dir.joinpath("python", *package, module + sysconfig.get_config_var("EXT_SUFFIX"))
        if not built.is_file():
            raise SystemExit(f"the CMake build in {build_dir} made no {built.name}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


(HERE / SETUPTOOLS_BASE).mkdir(parents=True, exist_ok=True)
setup(
    ext_modules=[Extension("orvane_analytics.post_processing._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(SETUPTOOLS_BASE)}, "egg_info": {"egg_base": str(SETUPTOOLS_BASE)}},
)
