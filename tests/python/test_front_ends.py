"""The table of programs every front end runs (tests/front_ends/cases.json), through the
Python module: the same stop reason, current line, 64-bit cycle total and final state as
the runner (its whole --json state)."""

import json
import os
from pathlib import Path

import pytest

import zarvik
from conftest import run_cli
from state import state_of

SOURCE = Path(os.environ["ZARVIK_SOURCE_DIR"])
CASES = json.loads((SOURCE / "tests/front_ends/cases.json").read_text())


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_a_case_ends_as_in_the_runner(case):
    program = SOURCE / case["program"]
    options = []
    # Without the log the profile would still take every waited cycle's try.
    quiet = {} if case.get("log", True) else {"log": False, "profile": False}
    if "defs" in case:
        machine = zarvik.Machine(str(SOURCE / case["defs"]), **quiet)
        options += ["--defs", SOURCE / case["defs"]]
    else:
        machine = zarvik.Machine(**quiet)
    machine.load(str(program))
    for line in case.get("break", []):
        machine.break_if(line, case.get("condition", ""))
        options += ["--break", f"{line}:{case['condition']}" if "condition" in case else str(line)]
    if "watch" in case:
        machine.watch(case["watch"])
        options += ["--watch", case["watch"]]
    steps = case.get("max_steps", 0)
    # The module raises what the other front ends report as a status.
    raised = None
    try:
        status = machine.run(max_steps=steps)
    except zarvik.ConditionError as error:
        status, raised = "condition-error", error
    runner = run_cli(program, "--max-steps", steps, *options)
    assert status == runner["status"] == case["status"]
    assert machine.current_line == case.get("line", machine.current_line)
    assert machine.cycle_count >= case.get("min_cycles", 1)
    if raised is not None:
        # The runner's state says what the exception says.
        assert raised.message == runner.pop("error")
        problem = runner.pop("problem")
        assert (raised.condition, raised.column, raised.cause) == (
            problem["condition"], problem["column"], problem["cause"])
    assert state_of(machine, status) == runner
