"""The package's stubs: mypy --strict accepts the package, its stubs, the
examples and the documented uses, and the stubs name every parameter as the
runtime does."""

import ast
import os
import pathlib
import subprocess
import sys

import pytest

import zarvik
from conftest import ROOT

PACKAGE = pathlib.Path(zarvik.__file__).parent
STUB = PACKAGE / "_zarvik.pyi"


def test_mypy_strict_accepts_the_package_the_examples_and_the_documented_uses(tmp_path):
    pytest.importorskip("mypy")
    # The build's cache makes the check a matter of seconds after the first.
    cache = pathlib.Path(os.environ["ZARVIK_BUILD_DIR"]) / "mypy-cache" if "ZARVIK_BUILD_DIR" in os.environ \
        else tmp_path
    files = [str(PACKAGE), str(pathlib.Path(__file__).with_name("typed_usage.py"))]
    files += sorted(str(p) for p in (ROOT / "examples" / "python").glob("*.py"))
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), *files],
                          capture_output=True, text=True, check=False,
                          env=os.environ | {"MYPYPATH": str(PACKAGE.parent)})
    assert done.returncode == 0, done.stdout + done.stderr


def runtime_parameters(function):
    """The parameter names of a bound native function, from its signature line."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1: line.rindex(") ->")]
    names, depth, current = [], 0, ""
    for c in inside + ",":
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        if c == "," and depth == 0:
            names.append(current.split(":")[0].split("=")[0].strip())
            current = ""
        else:
            current += c
    return [n for n in names if n and n != "*"]


def stub_functions():
    tree = ast.parse(STUB.read_text())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            yield None, node
        if isinstance(node, ast.ClassDef) and node.name in ("Machine", "Snapshot"):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not any(
                        isinstance(d, ast.Attribute) or getattr(d, "id", "") == "property"
                        for d in item.decorator_list):
                    yield node.name, item


@pytest.mark.parametrize("owner, node", list(stub_functions()), ids=lambda v: getattr(v, "name", v))
def test_the_stubs_name_the_parameters_as_the_runtime_does(owner, node):
    runtime = getattr(zarvik._zarvik if owner is None else getattr(zarvik._zarvik, owner), node.name)
    args = node.args
    stub = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
    assert stub == runtime_parameters(runtime)
