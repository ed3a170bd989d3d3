#!/usr/bin/env python3
"""What if one instruction issued less often? Runs every bundled example with
the throughput of one mnemonic set to each of several values, prints a table
of cycles per program and setting, and plots it to a PNG.

    PYTHONPATH=build/python python3 examples/python/latency_sweep.py
    ... --mnemonic DIVQ --settings 1 4 7 10 --plot divq.png
    ... --scheduler tcp://HOST:8786      # the same jobs on a Dask cluster
"""

from __future__ import annotations

import argparse
import math
import pathlib
import sys
from typing import Any, TextIO

import zarvik

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent

# {program name: {setting: cycles, or a text for a run that did not end}}
Table = dict[str, dict[int, "int | str"]]


def programs() -> list[pathlib.Path]:
    # The long loop runs into the step bound; the short one stands for it.
    return sorted(p for p in EXAMPLES.glob("*.zv") if "long" not in p.name)


def jobs_for(mnemonic: str, settings: list[int]) -> list[dict[str, Any]]:
    base = zarvik.bundled_definitions_text()
    jobs = []
    for setting in settings:
        defs = zarvik.with_throughput(base, mnemonic, setting)
        for program in programs():
            job: dict[str, Any] = {"program": str(program), "defs_text": defs, "setting": setting}
            if program.with_suffix(".mem").exists():
                job["memory"] = str(program.with_suffix(".mem"))
            jobs.append(job)
    return jobs


def table_of(results: list[dict[str, Any]], settings: list[int]) -> Table:
    """{program name: {setting: cycles}}; a run that did not end is marked."""
    table: Table = {}
    for r in results:
        cell = r["cycle_count"] if r["status"] == "end" else "%s (%s)" % (r["cycle_count"], r["status"])
        table.setdefault(pathlib.Path(r["program"]).stem, {})[r["setting"]] = cell
    return table


def print_table(table: Table, settings: list[int], mnemonic: str, out: TextIO | None = None) -> None:
    out = out or sys.stdout
    width = max(len(name) for name in table)
    out.write("cycles per program, %s throughput =\n" % mnemonic)
    out.write("%-*s" % (width, "program") + "".join("%10d" % s for s in settings) + "\n")
    for name, row in table.items():
        out.write("%-*s" % (width, name) + "".join("%10s" % row[s] for s in settings) + "\n")


def plot(table: Table, settings: list[int], mnemonic: str, path: str) -> None:
    """One small panel a program, on shared axes, so that no line hides
    another (several programs do not use the instruction at all and stay at
    1.0); the other programs are drawn faintly behind each for comparison.
    Sized for a 16:9 slide."""
    import matplotlib  # type: ignore[import]

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # type: ignore[import]

    relative = {name: [float(row[s]) / float(row[settings[0]]) for s in settings]
                for name, row in table.items() if all(isinstance(row[s], int) for s in settings)}
    columns = min(4, max(1, math.ceil(len(relative) / 2)))
    rows = max(1, math.ceil(len(relative) / columns))
    figure, axes = plt.subplots(rows, columns, figsize=(13.33, 7.5), sharex=True, sharey=True, squeeze=False)
    colours = plt.get_cmap("tab10")
    for k, (name, values) in enumerate(relative.items()):
        panel = axes[k // columns][k % columns]
        for other, others in relative.items():
            if other != name:
                panel.plot(settings, others, color="0.82", linewidth=1.2, zorder=1)
        panel.plot(settings, values, color=colours(k % 10), marker="o", markersize=6, linewidth=2.5, zorder=2)
        panel.set_title(name, fontsize=14)
        panel.grid(True, alpha=0.3)
        panel.tick_params(labelsize=11)
        panel.text(0.04, 0.93, "%s cycles at %d" % (table[name][settings[-1]], settings[-1]),
                   transform=panel.transAxes, va="top", fontsize=11, color=colours(k % 10))
    for k in range(len(relative), rows * columns):
        axes[k // columns][k % columns].set_visible(False)
    figure.supxlabel("%s throughput (cycles between issues)" % mnemonic, fontsize=14)
    figure.supylabel("cycles, relative to throughput %d" % settings[0], fontsize=14)
    figure.suptitle("Cycles per program as the %s throughput grows" % mnemonic, fontsize=17)
    figure.tight_layout()
    figure.savefig(path, dpi=144)
    plt.close(figure)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--mnemonic", default="MULV", help="the instruction whose throughput is swept")
    parser.add_argument("--settings", type=int, nargs="+", default=[1, 2, 3, 4, 6, 8])
    parser.add_argument("--plot", default="latency_sweep.png", help="the PNG to write")
    parser.add_argument("--workers", type=int, default=None, help="native threads (default: every core)")
    parser.add_argument("--scheduler", default=None, help="a Dask scheduler's address to run the jobs on")
    args = parser.parse_args(argv)

    jobs = jobs_for(args.mnemonic, args.settings)
    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:  # type: ignore[no-untyped-call]
            results = zarvik.sweep(jobs, client=client)
    else:
        results = zarvik.sweep(jobs, workers=args.workers)
    table = table_of(results, args.settings)
    print_table(table, args.settings, args.mnemonic)
    plot(table, args.settings, args.mnemonic, args.plot)
    print("plot written to %s" % args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
