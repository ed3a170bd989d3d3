"""The machine as a script sees it, checked against the runner."""

import _thread
import json
import os
import threading

import numpy as np
import pytest

import zarvik
from conftest import EXAMPLES, cli_output, run_cli
from state import state_of

PROGRAMS = sorted(p for p in EXAMPLES.glob("*.zv") if "long" not in p.name)


def loaded(program, **options):
    machine = zarvik.Machine(**options)
    machine.load(str(program))
    if program.with_suffix(".mem").exists():
        machine.load_memory(str(program.with_suffix(".mem")))
    return machine


def memory_options(program):
    image = program.with_suffix(".mem")
    return ["--memory", image] if image.exists() else []


@pytest.mark.parametrize("program", PROGRAMS, ids=lambda p: p.name)
def test_a_run_leaves_the_runners_state_bit_for_bit(program):
    machine = loaded(program)
    status = machine.run()
    assert state_of(machine, status) == run_cli(program, *memory_options(program))


@pytest.mark.parametrize("program", PROGRAMS, ids=lambda p: p.name)
def test_steps_leave_the_runners_state_after_as_many_steps(program):
    machine = loaded(program, log=False, profile=False, history=False)
    status = "steps"
    for _ in range(7):
        if machine.step() == "end":  # the runner's steps stop at the end too
            status = "end"
            break
    assert state_of(machine, status) == run_cli(program, "--steps", 7, *memory_options(program))


def test_the_log_is_the_runners_log(tmp_path):
    program = EXAMPLES / "stall_chain.zv"
    machine = loaded(program)
    machine.run()
    expected = cli_output(program, "--log").splitlines()
    # The runner names the program as it was given; so does the machine.
    assert machine.log == expected


@pytest.mark.parametrize("program", PROGRAMS, ids=lambda p: p.name)
def test_the_profile_is_the_runners_profile(program):
    machine = loaded(program)
    machine.run()
    assert machine.profile_csv() == cli_output(program, "--profile", "-", *memory_options(program))
    records = machine.profile
    assert sum(r["cycles"] for r in records) <= machine.cycle_count
    for r in records:
        assert r["stall_cycles"] == r["operand_stalls"] + r["issue_stalls"] + r["p_waits"] + r["q_waits"] + \
            r["wait_cycles"]


def test_breakpoints_stop_a_run_as_in_the_runner():
    program = EXAMPLES / "vector_loop.zv"
    machine = loaded(program)
    assert machine.run(breakpoints=[3]) == "breakpoint"
    assert machine.breakpoints == [3]
    assert state_of(machine, "breakpoint") == run_cli(program, "--break", 3)
    machine.set_breakpoint(3, False)
    assert machine.run() == "end"


def test_a_step_bound_ends_a_run_with_max_steps():
    machine = loaded(EXAMPLES / "bench_vector_loop_long.zv", log=False, history=False)
    assert machine.run(max_steps=200000) == "max-steps"
    assert machine.steps == 200000
    assert state_of(machine, "max-steps") == run_cli(EXAMPLES / "bench_vector_loop_long.zv", "--max-steps", 200000)


@pytest.mark.parametrize(
    "source, line, message",
    [
        ("NOP NOP\nBOGUS VF01\nNOP[E] NOP\n", 2, 'Sintax error in line 2\n"BOGUS VF01"'),
        ("; comment\n\nNOP NOP\nNOP FROB VI01\n", 4, None),
    ],
)
def test_a_syntax_error_raises_load_error_with_its_line(source, line, message):
    machine = zarvik.Machine()
    with pytest.raises(zarvik.LoadError) as caught:
        machine.load_text(source)
    assert caught.value.line == line
    assert caught.value.message.startswith("Sintax error in line %d" % line)
    if message is not None:
        assert caught.value.message == message
    assert not machine.program_loaded
    assert machine.line_count == 0


def test_load_errors_of_files_images_and_definitions(tmp_path, source_file):
    machine = zarvik.Machine()
    with pytest.raises(zarvik.LoadError, match="Cannot open the program file"):
        machine.load(str(tmp_path / "missing.zv"))
    machine.load(str(source_file("NOP NOP\nNOP[E] NOP\n")))
    machine.memory[5] = 1.0
    with pytest.raises(zarvik.LoadError) as caught:
        machine.load_memory_text("1: 1 2 3 4\n2: 1 2 3\n")
    assert caught.value.line == 2 and caught.value.message.startswith("Memory image line 2")
    assert not machine.memory[1].any() and machine.memory[5, 0] == 1.0  # nothing written
    with pytest.raises(zarvik.LoadError, match="Cannot use the definitions file"):
        zarvik.Machine(str(tmp_path / "none.txt"))
    with pytest.raises(zarvik.Error):
        zarvik.Machine().step()  # no program


def test_a_load_error_says_where_and_why(tmp_path, source_file):
    long_comment = "; " + "x" * 600
    program = source_file("NOP NOP " + long_comment + "\nNOP  FROB VI01\nNOP[E] NOP\n")
    machine = zarvik.Machine()
    with pytest.raises(zarvik.LoadError) as caught:
        machine.load(str(program))
    error = caught.value
    # The file's own line, though the first line is read in pieces.
    assert (error.path, error.line) == (str(program), 2)
    assert error.column is not None and error.column > 1 and error.cause
    assert error.message.startswith("Sintax error in line")

    with pytest.raises(zarvik.LoadError) as caught:
        machine.load(str(tmp_path / "missing.zv"))
    assert caught.value.path == str(tmp_path / "missing.zv") and caught.value.cause
    assert caught.value.line is None and caught.value.column is None

    image = tmp_path / "bad.mem"
    image.write_text("1: 1 2 3 4\n2: 1 2 3\n")
    machine.load(str(source_file("NOP NOP\nNOP[E] NOP\n")))
    with pytest.raises(zarvik.LoadError) as caught:
        machine.load_memory(str(image))
    assert (caught.value.path, caught.value.line) == (str(image), 2) and caught.value.cause

    with pytest.raises(zarvik.LoadError) as caught:
        zarvik.Machine(str(tmp_path / "none.txt"))
    assert caught.value.path == str(tmp_path / "none.txt") and caught.value.cause


def test_a_run_time_error_raises_and_leaves_the_machine_inspectable(source_file):
    program = source_file("NOP INTADDW VI01, VI00, 7\nNOP LOADVO VF01, 1000(VI00)\nNOP[E] NOP\n")
    machine = zarvik.Machine()
    machine.load(str(program))
    with pytest.raises(zarvik.RunError) as caught:
        machine.run()
    expected = run_cli(program)
    assert expected["status"] == "error"
    assert caught.value.message == expected["error"] == machine.error
    assert machine.stop_reason == "error"
    assert state_of(machine, "error") == expected
    assert machine.vi[1] == 7


def test_views_read_and_write_the_machine(source_file):
    machine = zarvik.Machine()
    machine.load_text("ADDV VF03, VF01, VF02    INTADD VI03, VI01, VI02\nNOP[E] NOP\n")
    vf = machine.vf
    assert vf.shape == (32, 4) and vf.dtype == np.float32
    assert machine.memory.shape == (1000, 4) and machine.vi.shape == (16,)
    vf[1] = [1.5, 2.0, -3.0, 0.25]
    machine.vf[2] = 0.5
    machine.vi[1:3] = [40, -2]
    machine.memory_int[7] = [1, -1, 3, 4]
    machine.acc = [1.0, 2.0, 3.0, 4.0]
    machine.i = 2.5
    assert machine.run() == "end"
    assert machine.vf[3].tolist() == [2.0, 2.5, -2.5, 0.75]
    assert vf[3].tolist() == [2.0, 2.5, -2.5, 0.75]  # an old view sees the run too
    assert machine.vi[3] == 38
    assert machine.vf_bits[3, 0] == 0x40000000
    assert machine.memory_bits[7].tolist() == [1, 0xFFFFFFFF, 3, 4]
    assert machine.memory[7].view(np.int32).tolist() == [1, -1, 3, 4]
    assert machine.acc.tolist() == [1.0, 2.0, 3.0, 4.0] and machine.i.tolist() == [2.5] * 4
    for read_only in (machine.line_cycles, machine.vi_bits, machine.last_read):
        with pytest.raises(ValueError):
            read_only[0] = 9


def test_a_view_keeps_its_machine_alive():
    machine = zarvik.Machine()
    machine.vf[4] = 3.0
    view = machine.vf
    del machine
    assert view[4].tolist() == [3.0] * 4


def test_step_back_undoes_steps_and_direct_edits_exactly():
    machine = loaded(EXAMPLES / "stall_chain.zv")
    states = [state_of(machine, "s")]
    for n in range(12):
        machine.step()
        if n == 5:
            machine.vf[20] = 9.0  # edits between steps, as in the window
            machine.memory[900] = [1, 2, 3, 4]
        states.append(state_of(machine, "s"))
    # The edits stay while stepping back to a step after them and go with
    # the step before them.
    for expected in reversed(states[:-1]):
        assert machine.step_back()
        assert state_of(machine, "s") == expected
    assert machine.vf[20].tolist() == [0.0] * 4 and not machine.memory[900].any()
    assert not machine.step_back()


def test_memory_images_load_and_save_bit_for_bit(tmp_path):
    machine = loaded(EXAMPLES / "scale.zv")
    assert machine.memory[100].tolist() == [2.0, 0.5, -1.0, 1.0]
    assert machine.memory_bits[2].tolist() == [10, 20, 30, 40]
    machine.memory_bits[999] = [0x7FC00001, 0x80000000, 1, 0xFFFFFFFF]  # a NaN payload, -0
    machine.save_memory(str(tmp_path / "saved.mem"))
    other = zarvik.Machine()
    other.load_memory(str(tmp_path / "saved.mem"))
    assert np.array_equal(other.memory_bits, machine.memory_bits)
    with pytest.raises(zarvik.Error, match="Cannot write the memory image"):
        machine.save_memory(str(tmp_path / "no such folder" / "x.mem"))


def test_a_saved_program_loads_back_to_the_same_listing(tmp_path):
    machine = loaded(EXAMPLES / "stall_chain.zv")
    machine.run()  # the messages of a run are not those of a later save
    machine.save_program(str(tmp_path / "saved.zv"))
    other = zarvik.Machine()
    other.load(str(tmp_path / "saved.zv"))
    assert other.listing == machine.listing
    with pytest.raises(zarvik.Error):
        machine.save_program(str(tmp_path / "no such folder" / "x.zv"))


@pytest.mark.parametrize("program", PROGRAMS, ids=lambda p: p.name)
def test_the_events_are_the_runners_trace_with_their_causes(program):
    machine = loaded(program, events=True)
    machine.run()
    expected = [json.loads(line) for line in cli_output(program, "--trace", "-", *memory_options(program)).splitlines()]
    assert machine.events == expected
    if program.name == "stall_chain.zv":
        causes = {e.get("cause") for e in machine.events}
        assert {"ready", "operand 2", "issue counter", "Q", "wait"} <= causes


def test_ctrl_c_interrupts_a_run_between_chunks_of_steps(source_file):
    machine = zarvik.Machine(log=False, history=False)
    machine.load_text("loop:\nNOP BRA loop\nNOP NOP\nNOP[E] NOP\n")
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        machine.run(max_steps=0)
    timer.join()
    assert machine.stop_reason == "interrupted"
    assert machine.steps > 0
    assert machine.run(max_steps=10) == "max-steps"  # the machine goes on


def test_runs_on_two_threads_go_side_by_side():
    # Each machine is its own; the engine lets the GIL go, so both finish.
    machines = [loaded(EXAMPLES / "bench_vector_loop.zv", log=False) for _ in range(2)]
    threads = [threading.Thread(target=m.run) for m in machines]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [m.cycle_count for m in machines] == [120006, 120006]


def test_restart_and_reset():
    machine = loaded(EXAMPLES / "vector_loop.zv")
    machine.run()
    cycles = machine.cycle_count
    machine.restart()
    assert machine.cycle_count == 0 and machine.profile == []
    machine.run()
    assert machine.cycle_count == cycles
    machine.reset()
    assert not machine.program_loaded and machine.line_count == 0
    machine.load_text(open(EXAMPLES / "vector_loop.zv").read(), "vector_loop")
    machine.run()
    machine.restart()  # a program from text is assembled again from its text
    assert machine.run() == "end" and machine.cycle_count == cycles


def test_conditions_watchpoints_and_expressions_stop_runs_as_in_the_runner():
    source = EXAMPLES / "branch_loop.zv"
    machine = zarvik.Machine()
    machine.load(str(source))
    assert machine.evaluate("VI00 + 2 * 3") == 6
    with pytest.raises(zarvik.Error, match="column"):
        machine.evaluate("VI01 +")
    with pytest.raises(zarvik.Error):
        machine.watch("VF99")
    # A watchpoint on the sum, only once it passes 40: the runner stops at the same step.
    machine.watch("VI02", "VI02 > 40")
    assert machine.run() == "watchpoint"
    runner = run_cli(source, "--watch", "VI02:VI02 > 40")
    assert runner["status"] == "watchpoint"
    assert machine.current_line == runner["current_line"]
    assert machine.evaluate("VI02") == runner["registers"]["VI02"]["value"] == 45
    machine.clear_watches()
    # A conditional breakpoint on the loop's first line.
    machine.restart()
    machine.break_if(2, "VI01 == 4")
    assert machine.run() == "breakpoint"
    assert machine.evaluate("VI01") == 4
    assert machine.current_line == 2


def test_a_long_flat_expression_evaluates_in_conditions_and_evaluate():
    chain = "1" + "+1" * 20000
    machine = zarvik.Machine()
    machine.load(str(EXAMPLES / "branch_loop.zv"))
    assert machine.evaluate(chain) == 20001
    machine.break_if(2, chain + " > VI01 + 19992")  # VI01 < 9
    assert machine.run() == "breakpoint"
    assert machine.evaluate("VI01") == 8


def test_a_second_thread_is_refused_during_a_run_instead_of_crashing():
    # An endless loop with the log and the events kept: every read or
    # command from another thread meanwhile raises RuntimeError.
    machine = zarvik.Machine(events=True)
    machine.load_text("NOP INTADDW VI01, VI00, 1\nloop:\nNOP INTADDW VI02, VI02, 1\nNOP BRA loop\nNOP NOP\nNOP[E] NOP\n")
    stop = threading.Event()
    reasons = []

    def run():
        while not stop.is_set():
            reasons.append(machine.run(max_steps=200000))

    runner = threading.Thread(target=run)
    runner.start()
    attempts = [lambda: len(machine.log), lambda: machine.events, lambda: machine.watch("VI01"),
                lambda: machine.vf, lambda: machine.evaluate("VI02"), machine.step,
                lambda: machine.set_breakpoint(0), lambda: setattr(machine, "i", 2.5),
                lambda: machine.cycle_count, lambda: machine.profile]
    refused = 0
    try:
        for _ in range(200):
            for attempt in attempts:
                try:
                    attempt()
                except RuntimeError as error:
                    assert "while a command runs (run)" in str(error) or "while another command runs" in str(error)
                    refused += 1
    finally:
        stop.set()
        runner.join()
    assert refused > 0
    assert set(reasons) == {"max-steps"}
    assert "running" not in repr(machine)


def test_texts_from_a_file_that_is_not_utf8_are_valid_python_strings(tmp_path):
    # A path (and so the log's and the listing's texts) with a Latin-1 byte, as
    # the file system gives it to os.fsdecode.
    program = tmp_path / os.fsdecode(b"caf\xe9.zv")
    program.write_bytes(b"NOP INTADDW VI01, VI00, 1\nNOP[E] NOP\n")
    machine = zarvik.Machine()
    machine.load(program)
    machine.run()
    texts = [repr(machine), machine.instr_status, machine.profile_csv(), *machine.log, *machine.messages,
             *(cell for row in machine.listing for cell in row), *(r["upper"] for r in machine.profile)]
    assert all(isinstance(text, str) and "\udce9" not in text for text in texts)
    assert any("caf\ufffd.zv" in text for text in machine.log)
    [result] = zarvik.sweep([{"program": str(program), "profile": True, "values": ["VI01"]}])
    assert result["status"] == "end" and result["profile"][0]["upper"] == "NOP"
    # Source text decoded as the file system decodes names keeps its bytes.
    machine.load_text(os.fsdecode(b"NOP NOP ; caf\xe9\nNOP[E] NOP\n"), name=os.fsdecode(b"caf\xe9"))
    assert machine.run() == "end" and "caf\ufffd" in repr(machine)
