"""The table of programs every front end runs (tests/front_ends/cases.json), through the
Python module: the same stop reason, current line and 64-bit cycle total as the runner."""

import json
import os
from pathlib import Path

import pytest

import zarvik
from conftest import run_cli

SOURCE = Path(os.environ["ZARVIK_SOURCE_DIR"])
CASES = json.loads((SOURCE / "tests/front_ends/cases.json").read_text())


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_a_case_ends_as_in_the_runner(case):
    program = SOURCE / case["program"]
    machine = zarvik.Machine()
    machine.load(str(program))
    options = []
    for line in case.get("break", []):
        machine.break_if(line, case.get("condition", ""))
        options += ["--break", f"{line}:{case['condition']}" if "condition" in case else str(line)]
    if "watch" in case:
        machine.watch(case["watch"])
        options += ["--watch", case["watch"]]
    steps = case.get("max_steps", 0)
    # The module raises what the other front ends report as a status.
    try:
        status = machine.run(max_steps=steps)
    except zarvik.ConditionError:
        status = "condition-error"
    state = run_cli(program, "--max-steps", steps, *options)
    assert status == state["status"] == case["status"]
    assert machine.current_line == state["current_line"]
    assert machine.cycle_count == state["cycle_count"]
