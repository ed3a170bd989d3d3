#!/usr/bin/env python3
"""Sweep scaling: jobs per second of zarvik.sweep on one native thread and on
every core, and their ratio (target: at least 0.8 times the cores, on a
machine with at least 4).

    PYTHONPATH=build/python python3 bench/sweep_bench.py [--jobs N] [--repeat R]

Each job is a bundled example with the divider's and the multiplier's
throughputs set to one of several values, its profile and registers taken
back, as a latency study does. Each figure is the best of R sweeps; "1 core"
holds the whole process to one core.

A shared machine seldom gives every core to one process: the script also
measures what the machine gives right now to work that scales perfectly
(hashing on as many threads, which let the GIL go), and prints the sweep's
ratio as a share of that.

It also measures a sweep job with the default profile against the same job
with "profile": False, on one core. --keys prints every figure as a
"key value" line for scripts/bench.sh.
"""

import argparse
import hashlib
import os
import pathlib
import threading
import time

import zarvik

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAMS = ["stall_chain.zv", "mixed.zv", "bench_vector_loop.zv", "scale.zv"]


def make_jobs(count, profile=True):
    base = zarvik.bundled_definitions_text()
    variants = [zarvik.with_throughput(zarvik.with_throughput(base, "DIVQ", d), "MULV", m)
                for d in (1, 4, 7, 10) for m in (1, 2, 4, 6)]
    jobs = []
    for k in range(count):
        program = ROOT / "examples" / PROGRAMS[k % len(PROGRAMS)]
        job = {"program": str(program), "defs_text": variants[k % len(variants)], "values": ["vf", "VI01"]}
        if not profile:
            job["profile"] = False
        if program.with_suffix(".mem").exists():
            job["memory"] = str(program.with_suffix(".mem"))
        jobs.append(job)
    return jobs


def jobs_per_second(jobs, workers, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        results = zarvik.sweep(jobs, workers=workers)
        best = min(best, time.perf_counter() - start)
        assert all(r["status"] == "end" for r in results)
    return len(jobs) / best


def hashing_rate(threads, seconds=0.5):
    """Hashed MiB per second on `threads` threads, each over its own buffer."""
    data = [os.urandom(1 << 20) for _ in range(threads)]
    counts = [0] * threads
    stop = time.perf_counter() + seconds

    def work(k):
        while time.perf_counter() < stop:
            hashlib.sha256(data[k]).digest()
            counts[k] += 1

    pool = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return sum(counts) / seconds


def on_one_core(measure):
    """`measure()` with the process held to one core (the threads it starts
    inherit the mask), so that taking the results overlaps with nothing."""
    every_core = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(every_core)})
    try:
        return measure()
    finally:
        os.sched_setaffinity(0, every_core)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=4000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keys", action="store_true", help="print key value lines only")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    jobs = make_jobs(args.jobs)
    zarvik.sweep(jobs[:100], workers=cores)  # warm up the allocator and the page cache
    one = on_one_core(lambda: jobs_per_second(jobs, 1, args.repeat))
    every = jobs_per_second(jobs, cores, args.repeat)
    ratio = every / one
    capacity = hashing_rate(cores) / on_one_core(lambda: hashing_rate(1))
    without_profile = on_one_core(lambda: jobs_per_second(make_jobs(args.jobs, profile=False), 1, args.repeat))
    if args.keys:
        print("jobs %d" % len(jobs))
        print("cores %d" % cores)
        print("one_core_jobs_per_second %.1f" % one)
        print("all_cores_jobs_per_second %.1f" % every)
        print("scaling %.3f" % ratio)
        print("control_scaling %.3f" % capacity)
        print("scaling_over_control %.3f" % (ratio / capacity))
        print("no_profile_jobs_per_second %.1f" % without_profile)
        print("profile_ratio %.3f" % (one / without_profile))
        return
    target = 0.8 * cores
    verdict = "INFO (fewer than 4 cores)" if cores < 4 else ("PASS" if ratio >= target else "FAIL")
    print("jobs %d, cores %d" % (len(jobs), cores))
    print("jobs/s on 1 core:      %10.0f" % one)
    print("jobs/s on %2d cores:    %10.0f" % (cores, every))
    print("ratio:                 %10.2f  (target >= %.1f) %s" % (ratio, target, verdict))
    for threads in sorted({2, 4, 8} & set(range(2, cores))):
        rate = jobs_per_second(jobs, threads, args.repeat)
        print("jobs/s on %2d threads:  %10.0f  ratio %5.2f (%.1f for 0.8 a thread)"
              % (threads, rate, rate / one, 0.8 * threads))
    print("the machine now: hashing on %d threads gives %.2f times one thread; the sweep reaches %.0f%% of it"
          % (cores, capacity, 100 * ratio / capacity))
    print("a job with the default profile runs at %.2f of one without (1 core)" % (one / without_profile))


if __name__ == "__main__":
    main()
