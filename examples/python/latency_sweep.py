#!/usr/bin/env python3
"""What if one instruction issued less often? Runs every bundled example with
the throughput of one mnemonic set to each of several values, prints a table
of cycles per program and setting, and plots it to a PNG.

    PYTHONPATH=build/python python3 examples/python/latency_sweep.py
    ... --mnemonic DIVQ --settings 1 4 7 10 --plot divq.png
    ... --scheduler tcp://HOST:8786      # the same jobs on a Dask cluster
"""

import argparse
import pathlib
import sys

import zarvik

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent


def programs():
    # The long loop runs into the step bound; the short one stands for it.
    return sorted(p for p in EXAMPLES.glob("*.zv") if "long" not in p.name)


def jobs_for(mnemonic, settings):
    base = zarvik.bundled_definitions_text()
    jobs = []
    for setting in settings:
        defs = zarvik.with_throughput(base, mnemonic, setting)
        for program in programs():
            job = {"program": str(program), "defs_text": defs, "setting": setting, "profile": False}
            if program.with_suffix(".mem").exists():
                job["memory"] = str(program.with_suffix(".mem"))
            jobs.append(job)
    return jobs


def table_of(results, settings):
    """{program name: {setting: cycles}}; a run that did not end is marked."""
    table = {}
    for r in results:
        cell = r["cycle_count"] if r["status"] == "end" else "%s (%s)" % (r["cycle_count"], r["status"])
        table.setdefault(pathlib.Path(r["program"]).stem, {})[r["setting"]] = cell
    return table


def print_table(table, settings, mnemonic, out=None):
    out = out or sys.stdout
    width = max(len(name) for name in table)
    out.write("cycles per program, %s throughput =\n" % mnemonic)
    out.write("%-*s" % (width, "program") + "".join("%10d" % s for s in settings) + "\n")
    for name, row in table.items():
        out.write("%-*s" % (width, name) + "".join("%10s" % row[s] for s in settings) + "\n")


def plot(table, settings, mnemonic, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(7, 4.5))
    for name, row in table.items():
        base = row[settings[0]]
        if not isinstance(base, int):
            continue
        axes.plot(settings, [row[s] / base for s in settings], marker="o", label=name)
    axes.set_xlabel("%s throughput (cycles between issues)" % mnemonic)
    axes.set_ylabel("cycles, relative to throughput %d" % settings[0])
    axes.set_title("Cycles per program as the %s throughput grows" % mnemonic)
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mnemonic", default="MULV", help="the instruction whose throughput is swept")
    parser.add_argument("--settings", type=int, nargs="+", default=[1, 2, 3, 4, 6, 8])
    parser.add_argument("--plot", default="latency_sweep.png", help="the PNG to write")
    parser.add_argument("--workers", type=int, default=None, help="native threads (default: every core)")
    parser.add_argument("--scheduler", default=None, help="a Dask scheduler's address to run the jobs on")
    args = parser.parse_args(argv)

    jobs = jobs_for(args.mnemonic, args.settings)
    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:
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
