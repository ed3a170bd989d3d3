"""`cmake --install` puts the package where its interpreter finds it."""

import os
import pathlib
import subprocess
import sys

import pytest

BUILD = pathlib.Path(os.environ.get("ZARVIK_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))


def cached(name):
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    pytest.fail("no %s in the build's cache" % name)


def install_dir():
    return cached("ZARVIK_PYTHON_INSTALL_DIR")


def test_the_installed_package_imports_and_runs(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    env = dict(os.environ, PYTHONPATH=str(prefix / install_dir()))
    program = pathlib.Path(os.environ.get("ZARVIK_SOURCE_DIR", BUILD.parent)) / "examples" / "vector_loop.zv"
    done = subprocess.run(
        [sys.executable, "-c",
         "import zarvik, sys; m = zarvik.Machine(); m.load(sys.argv[1]); print(m.run(), m.cycle_count, "
         "zarvik.__file__)", str(program)],
        env=env, cwd=tmp_path, capture_output=True, text=True, check=True)
    status, cycles, where = done.stdout.split()
    assert (status, cycles) == ("end", "24")
    assert where.startswith(str(prefix))


def test_the_default_prefix_is_on_the_interpreters_path():
    # With the default prefix the interpreter finds the package unaided.
    prefix = cached("CMAKE_INSTALL_PREFIX")
    if prefix != "/usr/local":
        pytest.skip("installed under %s: PYTHONPATH names it" % prefix)
    done = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                          capture_output=True, text=True, check=True, env={"PATH": os.environ.get("PATH", "")})
    assert os.path.join(prefix, install_dir()) in done.stdout.split("\n")
