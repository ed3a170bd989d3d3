"""Snapshots, copies and pickles keep the whole state; a closed machine refuses."""

import copy
import pathlib
import pickle

import numpy as np
import pytest

import zarvik
from conftest import EXAMPLES
from state import state_of


def mid_run_machine():
    """A machine stopped inside a loop, with countdowns running, a direct
    edit, a conditional breakpoint and a watchpoint."""
    machine = zarvik.Machine()
    machine.load(pathlib.Path(EXAMPLES / "stall_chain.zv"))
    for _ in range(3):
        machine.step()
    machine.memory[5] = [1.0, 2.0, 3.0, 4.0]
    machine.break_if(machine.line_count - 3, "VI01 % 40 == 0")
    machine.watch("VI01", "VI01 == 50")
    return machine


def finish(machine):
    """What the rest of the run does from here."""
    reasons = []
    while len(reasons) < 10:
        reason = machine.run()
        reasons.append(reason)
        if reason == "end":
            break
    return reasons, state_of(machine, "end"), machine.cycle_count


@pytest.mark.parametrize("how", ["restore", "copy", "deepcopy", "pickle"])
def test_a_kept_state_goes_on_exactly_as_the_original(how):
    original = mid_run_machine()
    before = state_of(original, "s")
    assert any(original.stalls)  # countdowns are part of what is kept
    if how == "restore":
        snap = original.snapshot()
        kept = zarvik.Machine()
        kept.restore(snap)
    elif how == "copy":
        kept = copy.copy(original)
    elif how == "deepcopy":
        kept = copy.deepcopy(original)
    else:
        kept = pickle.loads(pickle.dumps(original))
    assert state_of(kept, "s") == before
    assert (kept.breakpoints, kept.stop_reason, repr(kept)) == \
        (original.breakpoints, original.stop_reason, repr(original))
    assert finish(kept) == finish(original)


def test_restore_goes_back_in_the_same_machine_with_the_history_it_had():
    machine = mid_run_machine()
    snap = machine.snapshot()
    assert (snap.cycle_count, snap.current_line) == (machine.cycle_count, machine.current_line)
    before = state_of(machine, "s")
    machine.run()
    machine.vf[3] = 7.0
    machine.restore(pickle.loads(pickle.dumps(snap)))
    assert state_of(machine, "s") == before
    machine.step()
    assert machine.step_back() and state_of(machine, "s") == before
    # Back over the edit of memory[5] and the three steps to the load.
    assert machine.step_back() and machine.memory[5][0] == 0
    assert machine.step_back() and machine.step_back() and machine.current_line == 0
    assert not machine.step_back()


def counted_machine():
    """A machine stopped at a breakpoint that a hit count holds (every third
    arrival), past a logpoint, with an edit among its steps, keeping its log,
    profile, events and history."""
    machine = zarvik.Machine(events=True)
    machine.load(EXAMPLES / "branch_loop.zv")
    machine.break_if(2, hit_condition="% 3")
    machine.break_if(3, log_message="counter {VI01}")
    machine.step()
    machine.memory[7] = [1.5, 0.0, 0.0, 0.0]
    assert machine.run() == "breakpoint" and machine.vi[1] == 8  # the third arrival
    return machine


def records(machine):
    return machine.log, machine.profile, machine.events, machine.steps, machine.profile_csv()


@pytest.mark.parametrize("how", ["restore", "copy", "deepcopy", "pickle"])
def test_a_kept_machine_counts_logs_and_steps_back_as_the_original(how):
    original = counted_machine()
    if how == "restore":
        kept = zarvik.Machine(events=True)
        kept.load(EXAMPLES / "scale.zv")  # a machine with a run of its own first
        kept.run()
        kept.restore(original.snapshot())
    elif how == "pickle":
        kept = pickle.loads(pickle.dumps(original))
    else:
        kept = getattr(copy, how)(original)
    assert records(kept) == records(original)
    # The hit count goes on: the next stop is the sixth arrival, not a third.
    assert kept.run() == original.run() == "breakpoint"
    assert kept.vi[1] == original.vi[1] == 5
    assert records(kept) == records(original)
    # Back over the whole run, the edit and the first step, state by state.
    while True:
        back = original.step_back()
        assert kept.step_back() == back
        assert state_of(kept, "s") == state_of(original, "s")
        if not back:
            break
    assert original.current_line == 0 and original.memory[7][0] == 0


def test_a_snapshot_taken_at_a_breakpoint_runs_on_from_it_as_the_original():
    machine = zarvik.Machine()
    machine.load(EXAMPLES / "branch_loop.zv")
    assert machine.run(breakpoints=[3]) == "breakpoint"
    kept = pickle.loads(pickle.dumps(machine))
    assert kept.run() == machine.run() == "breakpoint"
    assert kept.vi[1] == machine.vi[1]
    assert kept.steps == machine.steps == 6  # the original's steps and one round of the loop
    fresh = zarvik.Machine()
    fresh.load(EXAMPLES / "branch_loop.zv")
    fresh.set_breakpoint(0)
    fresh.restore(fresh.snapshot())  # after a load: the first run still stops in front of line 0
    assert fresh.run() == "breakpoint" and fresh.current_line == 0


def test_a_snapshot_needs_the_same_definitions_and_bytes_of_this_format():
    snap = mid_run_machine().snapshot()
    other = zarvik.Machine(defs_text=zarvik.with_throughput(zarvik.bundled_definitions_text(), "DIVQ", 3))
    with pytest.raises(zarvik.Error, match="other definitions"):
        other.restore(snap)
    blob = pickle.dumps(snap)
    assert b"zarvikS2" in blob
    for broken in (blob[: len(blob) // 2], blob.replace(b"zarvikS2", b"zarvikS9")):
        with pytest.raises((zarvik.Error, pickle.UnpicklingError, EOFError)):
            pickle.loads(broken)
    empty = zarvik.Machine()
    assert pickle.loads(pickle.dumps(empty)).program_loaded is False


def test_a_closed_machine_refuses_and_its_views_keep_their_values(tmp_path):
    with zarvik.Machine() as machine:
        machine.load(EXAMPLES / "branch_loop.zv")
        machine.run()
        vi = machine.vi
    assert machine.closed and repr(machine) == "<zarvik.Machine: closed>"
    assert vi[2] == 55 and np.all(vi == vi.copy())
    for call in (machine.step, machine.snapshot, lambda: machine.vf, lambda: machine.log,
                 lambda: machine.load(tmp_path / "x.zv")):
        with pytest.raises(zarvik.Error, match="closed"):
            call()
    machine.close()  # again: nothing more to let go
    machine.stop()


def test_paths_may_be_path_objects(tmp_path):
    machine = zarvik.Machine()
    machine.load(EXAMPLES / "scale.zv")
    machine.load_memory(EXAMPLES / "scale.mem")
    machine.run()
    machine.save_memory(tmp_path / "out.mem")
    machine.save_program(tmp_path / "out.zv")
    again = zarvik.Machine()
    again.load(tmp_path / "out.zv")
    again.load_memory(tmp_path / "out.mem")
    assert np.array_equal(again.memory_bits, machine.memory_bits)
    assert zarvik.__version__ and zarvik.__version__[0].isdigit()
