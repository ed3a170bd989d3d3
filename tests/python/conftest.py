"""Shared helpers: the repository, the runner, and the runner's JSON state."""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(os.environ.get("ZARVIK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CLI = pathlib.Path(os.environ.get("ZARVIK_CLI", ROOT / "build" / "bin" / "zarvik-cli"))
EXAMPLES = ROOT / "examples"


# What the runner's state says about the run rather than the machine.
RUN_KEYS = ("format_version", "tool_version", "definitions", "program")


def run_cli(program, *options, expect=(0, 3)):
    """The runner's final state for `program` as a dict (--json -), without
    the keys that name the run."""
    done = subprocess.run([str(CLI), "run", *map(str, options), "--json", "-", str(program)],
                          capture_output=True, text=True, check=False)
    assert done.returncode in expect, done.stderr
    state = json.loads(done.stdout)
    for key in RUN_KEYS:
        state.pop(key, None)
    return state


def cli_output(program, *options):
    done = subprocess.run([str(CLI), "run", *map(str, options), str(program)], capture_output=True,
                          text=True, check=True)
    return done.stdout


@pytest.fixture
def source_file(tmp_path):
    """Writes a program source into the test's folder and gives its path."""

    def write(text, name="program.zv"):
        path = tmp_path / name
        path.write_text(text)
        return path

    return write
