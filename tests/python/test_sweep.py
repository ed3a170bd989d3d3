"""Sweeps on native threads and on a local Dask cluster, against single runs."""

import numpy as np
import pytest

import zarvik
from conftest import EXAMPLES

PROGRAMS = sorted(p for p in EXAMPLES.glob("*.zv") if "long" not in p.name)
VALUES = ["vf", "VI01", "ACC", "Q", "memory[200]", "flags", "line_cycles"]


def job_of(program, **extra):
    job = {"program": str(program), "values": VALUES, "profile": True, **extra}
    if program.with_suffix(".mem").exists():
        job["memory"] = str(program.with_suffix(".mem"))
    return job


def single_run(job):
    machine = zarvik.Machine(job.get("defs"), defs_text=job.get("defs_text"))
    machine.load(job["program"])
    if "memory" in job:
        machine.load_memory(job["memory"])
    status = machine.run(max_steps=job.get("max_steps", 1000000))
    return machine, status


def assert_matches_single_run(job, result):
    machine, status = single_run(job)
    assert result["status"] == status
    assert result["cycle_count"] == machine.cycle_count
    assert result["current_line"] == machine.current_line
    assert result["profile"] == machine.profile
    values = result["values"]
    assert np.array_equal(values["vf"].view(np.uint32), machine.vf_bits)
    assert values["VI01"] == machine.vi[1]
    assert np.array_equal(values["ACC"], machine.acc)
    assert np.array_equal(values["Q"].view(np.uint32), machine.q.view(np.uint32))
    assert np.array_equal(values["memory[200]"].view(np.uint32), machine.memory_bits[200])
    assert values["flags"] == {"clip": tuple(machine.clip_flags), "status": machine.status_flags,
                               "mac": tuple(machine.mac_flags)}
    assert values["line_cycles"] == machine.line_cycles.tolist()


def throughput_jobs():
    text = zarvik.bundled_definitions_text()
    return [job_of(p, defs_text=zarvik.with_throughput(text, "DIVQ", cycles), setting=cycles)
            for p in PROGRAMS for cycles in (1, 7, 12)]


def test_a_threaded_sweep_gives_what_single_runs_give():
    jobs = throughput_jobs() * 3
    results = zarvik.sweep(jobs, workers=8)
    assert len(results) == len(jobs)
    for job, result in zip(jobs, results):
        assert result["setting"] == job["setting"]  # the job's own keys come back
    for job, result in list(zip(jobs, results))[: len(jobs) // 3]:
        assert_matches_single_run(job, result)
    # The divider's throughput changes the chain that uses it, and only that.
    by = {(r["program"], r["setting"]): r["cycle_count"] for r in results}
    chain = str(EXAMPLES / "stall_chain.zv")
    assert by[(chain, 1)] < by[(chain, 7)] < by[(chain, 12)]
    loop = str(EXAMPLES / "vector_loop.zv")
    assert by[(loop, 1)] == by[(loop, 12)]


def test_one_worker_and_many_agree():
    jobs = [job_of(p) for p in PROGRAMS]
    one = zarvik.sweep(jobs, workers=1)
    many = zarvik.sweep(jobs, workers=4)
    for a, b in zip(one, many):
        assert a["cycle_count"] == b["cycle_count"] and a["profile"] == b["profile"]
        assert np.array_equal(a["values"]["vf"], b["values"]["vf"])


def test_a_job_that_fails_reports_it_and_the_others_run(tmp_path):
    bad = tmp_path / "bad.zv"
    bad.write_text("NOP NOP\nWHAT NOP\n")
    results = zarvik.sweep([
        {"source": "NOP LOADVO VF01, 1000(VI00)\nNOP[E] NOP\n"},
        {"program": str(bad)},
        {"source": "NOP NOP\nNOP[E] NOP\n", "memory_text": "1: 1 2\n"},
        {"source": "loop:\nNOP BRA loop\nNOP NOP\nNOP[E] NOP\n", "max_steps": 1000},
        str(EXAMPLES / "vector_loop.zv"),
    ])
    assert [r["status"] for r in results] == ["error", "load-error", "load-error", "max-steps", "end"]
    assert "1000" in results[0]["error"] or results[0]["error"]
    assert results[1]["error"].startswith("Sintax error in line 2")
    assert results[2]["error"].startswith("Memory image line 1")
    assert results[3]["steps"] == 1000


def test_a_job_whose_key_does_not_hold_fails_alone_naming_the_job_and_the_key():
    program = str(EXAMPLES / "branch_loop.zv")
    bad_defs = zarvik.bundled_definitions_text().replace("\n1\n", "\n-1\n", 1)
    jobs = [
        {"program": program, "values": ["VF99"]},
        {"program": program, "defs_text": bad_defs},
        {"program": program, "defs": "/nonexistent/defs.txt"},
        {"program": program, "breakpoints": [3, 40]},
        {"program": program, "max_steps": "many"},
        {"values": ["VF01"]},
        program,
    ]
    results = zarvik.sweep(jobs, workers=2)
    assert [(r["status"], r["error"].split(":")[0] if r["error"] else None) for r in results] == [
        ("job-error", 'jobs[0]["values"]'),
        ("load-error", 'jobs[1]["defs_text"]'),
        ("load-error", 'jobs[2]["defs"]'),
        ("job-error", 'jobs[3]["breakpoints"]'),
        ("job-error", 'jobs[4]["max_steps"]'),
        ("job-error", 'jobs[5]["program"]'),
        ("end", None),
    ]
    assert results[0]["error"].endswith('no such value: "VF99"')
    assert "Cannot use definitions text" in results[1]["error"]
    # The same words as Machine.run's IndexError for the line.
    machine = zarvik.Machine()
    machine.load(program)
    with pytest.raises(IndexError) as caught:
        machine.run(breakpoints=[40])
    assert results[3]["error"] == 'jobs[3]["breakpoints"]: ' + str(caught.value)
    assert machine.breakpoints == []  # a refused list sets none of its lines


def test_with_throughput_changes_only_the_named_definition():
    text = zarvik.bundled_definitions_text()
    changed = zarvik.with_throughput(text, "divq", 3)
    diff = [(a, b) for a, b in zip(text.split("\n"), changed.split("\n")) if a != b]
    assert diff == [("7", "3")]
    with pytest.raises(ValueError):
        zarvik.with_throughput(text, "NOSUCH", 3)


def test_a_sweep_on_a_local_dask_cluster_gives_what_threads_give(tmp_path):
    distributed = pytest.importorskip("distributed")
    jobs = throughput_jobs()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                                  host="127.0.0.1", local_directory=str(tmp_path)) as cluster, \
            distributed.Client(cluster) as client:
        # A file that is not there fails its own job, as on threads.
        jobs.insert(1, {"program": str(tmp_path / "missing.zv")})
        jobs.insert(3, {"source": "NOP NOP\nNOP[E] NOP\n", "values": ["VF99"]})
        on_cluster = zarvik.sweep(jobs, client=client, batch_size=2)
    on_threads = zarvik.sweep(jobs)
    assert on_cluster[1]["status"] == "load-error" and "missing.zv" in on_cluster[1]["error"]
    assert on_cluster[3]["error"].startswith('jobs[3]["values"]')
    assert len(on_cluster) == len(jobs)
    for a, b in zip(on_cluster, on_threads):
        assert (a["status"], a["error"], a["cycle_count"], a["profile"]) == \
            (b["status"], b["error"], b["cycle_count"], b["profile"])
        if "setting" in b:
            assert np.array_equal(a["values"]["vf"].view(np.uint32), b["values"]["vf"].view(np.uint32))
            assert a["setting"] == b["setting"]


def test_ctrl_c_ends_a_threaded_sweep():
    import _thread
    import threading

    endless = {"source": "loop:\nNOP BRA loop\nNOP NOP\nNOP[E] NOP\n", "max_steps": 0, "profile": False}
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        zarvik.sweep([endless] * 64, workers=4)
    timer.join()


def test_jobs_for_a_cluster_carry_their_files_byte_for_byte(tmp_path):
    program = tmp_path / "accents.zv"
    program.write_bytes(b"; caf\xe9 \xff\nNOP INTADDW VI01, VI00, 3\nNOP[E] NOP\n")
    sent = zarvik._with_texts(zarvik.normalise_job({"program": program, "memory": EXAMPLES / "scale.mem"}), {})
    assert sent["source"] == program.read_bytes() and "program" not in sent
    assert sent["memory_text"] == (EXAMPLES / "scale.mem").read_bytes()
    [result] = zarvik.sweep([sent | {"values": ["VI01"]}])
    assert result["status"] == "end" and result["values"]["VI01"] == 3
