"""What every command leaves behind: the stop reason, the instruction status,
the step history, breakpoints left by a run, a stop from another thread."""

import threading
import time

import pytest

import zarvik
from conftest import EXAMPLES

# A loop that runs about 6000 steps before it ends.
LONG_LOOP = """\
        NOP          INTADDW VI01, VI00, 3000
again:
        NOP          INTSUBW VI01, VI01, 1
        NOP          BRNE VI01, VI00, again
        NOP          INTADD VI02, VI02, VI01
        NOP[E]       NOP
"""


def upper_text(machine):
    """The upper instruction of the current line, as the listing shows it."""
    return next(upper for pc, upper, _ in machine.listing if pc == str(machine.current_line))


def test_stop_reason_and_instruction_status_follow_every_command():
    machine = zarvik.Machine()
    machine.load(EXAMPLES / "vector_loop.zv")
    assert machine.stop_reason == "none"
    assert " [ADDVw VF01, VF00, VF00w] " in machine.instr_status
    machine.step()
    assert machine.stop_reason == "completed"
    assert " [%s] " % upper_text(machine) in machine.instr_status
    assert "ADDVw" not in machine.instr_status
    machine.set_breakpoint(4)
    assert machine.run() == "breakpoint"
    assert " [%s] " % upper_text(machine) in machine.instr_status
    machine.step_back()
    assert " [%s] " % upper_text(machine) in machine.instr_status
    machine.load(EXAMPLES / "branch_loop.zv")
    assert machine.stop_reason == "none"
    machine.run()
    machine.restart()
    assert machine.stop_reason == "none"
    machine.reset()
    assert machine.stop_reason == "none"


def test_step_back_reaches_the_start_of_a_long_run():
    machine = zarvik.Machine(log=False, profile=False)
    machine.load_text(LONG_LOOP)
    assert machine.run() == "end"
    taken = machine.steps
    assert taken > 5000  # more than the recent steps' history holds
    end_state = (machine.cycle_count, machine.vi.tolist())
    for _ in range(taken):
        assert machine.step_back()
    assert not machine.step_back()
    assert (machine.current_line, machine.cycle_count, machine.vi[1]) == (0, 0, 0)
    assert machine.run() == "end"
    assert (machine.cycle_count, machine.vi.tolist()) == end_state


def test_a_step_at_the_end_marker_is_a_step_as_in_the_window():
    machine = zarvik.Machine()
    machine.load_text("NOP INTADDW VI01, VI00, 3\nNOP[E] NOP\n")
    assert machine.run() == "end"
    steps, cycles = machine.steps, machine.cycle_count
    assert machine.step() == "end"
    assert machine.messages[-1] == "End of Program"
    assert (machine.steps, machine.current_line) == (steps + 1, 1)
    assert machine.step_back()  # back over the end-marker step: nothing to undo but the step
    assert (machine.current_line, machine.cycle_count) == (1, cycles)
    assert machine.step_back()
    assert (machine.current_line, machine.vi[1]) == (0, 0)


def test_a_run_from_its_breakpoint_runs_on_unless_asked_to_stay():
    machine = zarvik.Machine()
    machine.load(EXAMPLES / "branch_loop.zv")
    machine.set_breakpoint(2)
    arrivals = 0
    while machine.run() == "breakpoint":  # ends: each run leaves the breakpoint it stopped on
        arrivals += 1
        assert machine.run(leave_breakpoint=False) == "breakpoint"
        assert machine.current_line == 2
    assert arrivals == 10 and machine.vi[2] == 55
    # A breakpoint on the first line holds the first run, as in the window.
    machine.restart()
    machine.set_breakpoint(0)
    steps = machine.steps
    assert machine.run() == "breakpoint" and machine.steps == steps


def test_stop_from_another_thread_ends_a_run_after_its_step():
    machine = zarvik.Machine(log=False, profile=False, history=False)
    machine.load_text("again:\nNOP NOP\nNOP BRA again\nNOP NOP\nNOP[E] NOP\n")
    stopper = threading.Timer(0.2, machine.stop)
    stopper.start()
    started = time.monotonic()
    assert machine.run(max_steps=0) == "stopped"
    stopper.join()
    assert machine.stop_reason == "stopped" and machine.steps > 0
    assert time.monotonic() - started < 30
    machine.stop()  # no run under way: nothing happens
    assert machine.step() == "completed"


@pytest.mark.parametrize("run", [True, False], ids=["run", "step"])
def test_a_run_time_error_names_its_program_line(run):
    machine = zarvik.Machine()
    machine.load_text("NOP INTADDW VI01, VI00, 7\nNOP NOP\nNOP LOADVO VF01, 1000(VI00)\nNOP[E] NOP\n")
    if not run:
        machine.step()
        machine.step()
    with pytest.raises(zarvik.RunError) as caught:
        machine.run() if run else machine.step()
    assert caught.value.line == 2 == machine.current_line
    assert caught.value.message == machine.error


def test_a_condition_that_cannot_be_evaluated_raises_where_it_stopped():
    machine = zarvik.Machine()
    machine.load(EXAMPLES / "branch_loop.zv")
    machine.break_if(3, "VI01 / (VI01 - 7) < 0")
    with pytest.raises(zarvik.ConditionError) as caught:
        machine.run()
    error = caught.value
    assert isinstance(error, zarvik.Error)
    assert (error.line, error.condition, error.column) == (3, "VI01 / (VI01 - 7) < 0", 6)
    assert error.cause == "division by zero"
    assert error.message == machine.log[-1] == machine.error
    assert machine.stop_reason == "condition-error"
    assert (machine.current_line, machine.vi[1]) == (3, 7)
