"""The tuning records: the same stall sources and loops as the runner's
--stall-sources and --bottlenecks, and the scheduler's proven reordering."""

import csv
import io
import os
import pathlib
import subprocess

import zarvik

SOURCE_DIR = pathlib.Path(os.environ["ZARVIK_SOURCE_DIR"])
CLI = os.environ["ZARVIK_CLI"]
STALL_CHAIN = SOURCE_DIR / "examples" / "stall_chain.zv"


def runner(*args):
    return subprocess.run([CLI, *args], check=True, capture_output=True, text=True).stdout


def test_the_records_are_the_runners_tables():
    report = zarvik.tuning_report(str(STALL_CHAIN))
    rows = list(csv.DictReader(io.StringIO(runner("run", "--stall-sources", "-", str(STALL_CHAIN)))))
    assert [(r["waiting_line"], r["producer_line"], r["register"], r["cause"], r["cycles"]) for r in rows] == [
        (str(s["waiting_line"]), str(s["producer_line"]), s["register"], s["cause"], str(s["cycles"]))
        for s in report["stall_sources"]
    ]
    bottlenecks = runner("run", "--bottlenecks", "-", str(STALL_CHAIN))
    assert bottlenecks == "".join(loop["text"] + "\n" for loop in report["loops"])
    (loop,) = report["loops"]
    assert loop["iterations"] == 100
    assert sum(link["cycles"] for link in loop["chain"]) <= loop["held_per_iteration"]


def test_schedule_gives_a_proven_faster_source():
    source = ("  ADDV VF01, VF00, VF00  NOP\n"
              "  ADDV VF02, VF01, VF01  NOP\n"
              "  ADDV VF03, VF00, VF00  NOP\n"
              "  NOP[E]  NOP\n")
    result = zarvik.schedule(source=source)
    assert result["changed"], result["report"]
    assert result["cycles_after"] < result["cycles_before"]
    assert result["moved"] == [(2, 1), (1, 2)]
    machine = zarvik.Machine()
    machine.load_text(result["source"])
    assert machine.run() == "end"
