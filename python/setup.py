"""Builds the zarvik extension module with the project's CMake build.

The metadata is in pyproject.toml; this file only adds the build step.
ZARVIK_BUILD_DIR names a configured build folder to reuse (scripts/test.sh
leaves one in build/) when it was made for the same interpreter; otherwise
a build folder of its own is configured under setuptools' build_temp, with
the window and the tests left out."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent


def project_version() -> str:
    """The version in the top CMakeLists.txt's project() call."""
    text = (PROJECT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Zarvik\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("no project version in CMakeLists.txt")
    return found.group(1)


def cached_python(build_dir: Path) -> str | None:
    """The interpreter a configured build folder was made for."""
    cache = build_dir / "CMakeCache.txt"
    if not cache.is_file():
        return None
    # FindPython keeps the interpreter it took as _Python3_EXECUTABLE.
    found = re.search(r"^_?Python3_EXECUTABLE:[A-Z]+=(.*)$", cache.read_text(encoding="utf-8"), re.M)
    return found.group(1) if found else None


def same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


class CMakeBuild(build_ext):
    """Builds the target zarvik_python and takes the package it lays out."""

    def build_dir(self) -> Path:
        reused = os.environ.get("ZARVIK_BUILD_DIR")
        if reused:
            path = Path(reused).resolve()
            python = cached_python(path)
            if python and same_file(python, sys.executable):
                return path
            print(f"zarvik: {path} was not configured for {sys.executable}; configuring a build of its own")
        path = Path(self.build_temp).resolve() / "cmake"
        python = cached_python(path)
        if python is None or not same_file(python, sys.executable):
            subprocess.run(
                ["cmake", "-S", str(PROJECT), "-B", str(path), "-DCMAKE_BUILD_TYPE=Release",
                 "-DZARVIK_GUI=OFF", "-DZARVIK_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
                + (["-G", "Ninja"] if shutil.which("ninja") else []),
                check=True)
        return path

    def build_extension(self, ext: Extension) -> None:
        build = self.build_dir()
        subprocess.run(["cmake", "--build", str(build), "--target", "zarvik_python"], check=True)
        package = build / "python" / "zarvik"
        built = sorted(package.glob("_zarvik*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one extension module in {package}, found {len(built)}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        # The package reads its own copy of the bundled definitions.
        shutil.copyfile(PROJECT / "data" / "instructions.txt", target.parent / "instructions.txt")


setup(
    version=project_version(),
    ext_modules=[Extension("zarvik._zarvik", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
