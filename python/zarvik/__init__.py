"""Scripted runs of the coprocessor simulator: load a program, set its inputs,
run it, read registers and memory as NumPy arrays, and sweep many runs over
native threads or a Dask cluster."""

from __future__ import annotations

import os
from typing import Any, Iterable, Mapping, Sequence

from . import _zarvik
from ._zarvik import REGISTER_NAMES, ConditionError, Error, LoadError, Machine, RunError, Snapshot, __version__

__all__ = [
    "Machine",
    "Snapshot",
    "Error",
    "LoadError",
    "RunError",
    "ConditionError",
    "__version__",
    "REGISTER_NAMES",
    "BUNDLED_DEFINITIONS",
    "sweep",
    "normalise_job",
    "bundled_definitions_text",
    "with_throughput",
    "tuning_report",
    "schedule",
]

#: The definitions file a machine reads when it is given none.
BUNDLED_DEFINITIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "instructions.txt")
_zarvik.set_bundled_definitions(BUNDLED_DEFINITIONS)

_JOB_KEYS = ("program", "source", "defs", "defs_text", "memory", "memory_text", "max_steps",
             "breakpoints", "values", "profile")


def bundled_definitions_text() -> str:
    """The text of the bundled definitions file."""
    with open(BUNDLED_DEFINITIONS, encoding="utf-8") as f:
        return f.read()


def with_throughput(defs_text: str, mnemonic: str, cycles: int) -> str:
    """The definitions text with the throughput of `mnemonic` (every
    definition of that name, in either unit) set to `cycles`: how many cycles
    a repeated instruction waits before it issues again."""
    lines = defs_text.split("\n")
    fields = [i for i, line in enumerate(lines) if line.strip() and not line.lstrip().startswith("#")]
    found = False
    k = 0
    # A definition: unit, mnemonic, variant set, operand count, that many
    # operand patterns, throughput, spare number.
    while k + 3 < len(fields):
        name = lines[fields[k + 1]].strip().split(".")[0]
        count = int(lines[fields[k + 3]].strip())
        throughput = k + 4 + count
        if throughput + 1 >= len(fields):
            break
        if name.upper() == mnemonic.upper():
            lines[fields[throughput]] = str(int(cycles))
            found = True
        k = throughput + 2
    if not found:
        raise ValueError("no definition named %r" % mnemonic)
    return "\n".join(lines)


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def normalise_job(job: Mapping[str, Any] | str | os.PathLike[str]) -> dict[str, Any]:
    """A job as a plain dict of the keys the sweep reads.

    A job is a program path, or a mapping with ``program`` (a path) or
    ``source`` (its text); ``defs`` (a path) or ``defs_text``; ``memory`` (an
    image path) or ``memory_text``; ``max_steps`` (default 1000000, 0 for no
    bound); ``breakpoints`` (line numbers); ``values`` (names to get back:
    ``"VF01"``, ``"VI03"``, ``"ACC"``, ``"I"``, ``"Q"``, ``"P"``, ``"R"``,
    ``"vf"``, ``"vi"``, ``"memory"``, ``"memory_bits"``, ``"memory[N]"``,
    ``"line_cycles"``, ``"flags"``); ``profile`` (default False: the
    per-line profile makes a run several times slower). Other keys (a name,
    the setting swept) are kept and come back with the result.
    """
    spec = _normalised(job)
    if not isinstance(spec, dict):
        raise TypeError("a job is a path or a mapping, not %s" % type(job).__name__)
    if spec.get("program") is None and spec.get("source") is None:
        raise ValueError("a job needs a program (a path) or a source (its text)")
    return spec


def _normalised(job: Any) -> Any:
    """The job as a dict with its paths as str; what does not hold is left
    for the sweep to fail that job with."""
    if isinstance(job, (str, os.PathLike)):
        return {"program": os.fspath(job)}
    if not isinstance(job, Mapping):
        return job
    spec = dict(job)
    for key in ("program", "defs", "memory"):
        if isinstance(spec.get(key), os.PathLike):
            spec[key] = os.fspath(spec[key])
    return spec


def _with_texts(spec: dict[str, Any], texts: dict[str, bytes | None]) -> dict[str, Any] | None:
    """The job with its files read here (each once, kept in `texts`), for
    workers that may not see them; None when one of them cannot be read
    here (the job then runs here, where it fails at its load)."""
    out = dict(spec)
    for path_key, text_key in (("program", "source"), ("defs", "defs_text"), ("memory", "memory_text")):
        path = out.pop(path_key, None)
        if out.get(text_key) is None and isinstance(path, str):
            if path not in texts:
                try:
                    with open(path, "rb") as f:  # the bytes as the loaders read them
                        texts[path] = f.read()
                except OSError:
                    texts[path] = None
            text = texts[path]
            if text is None:
                return None
            out[text_key] = text
        elif path is not None and out.get(text_key) is None:
            out[path_key] = path  # not a path: the sweep fails the job with it
    return out


def _extras(spec: Mapping[str, Any]) -> dict[str, Any]:
    """What comes back with a result: the program's path and the job's own keys."""
    extras = {k: v for k, v in spec.items() if k not in _JOB_KEYS}
    if spec.get("program") is not None:
        extras["program"] = spec["program"]
    return extras


def _run_batch(specs: Sequence[dict[str, Any]]) -> list[dict[str, Any]]:
    """Runs a batch on a Dask worker: one native thread, as the worker's own
    threads already run batches side by side (the engine lets the GIL go)."""
    return _zarvik._sweep(list(specs), 1)


def sweep(jobs: Iterable[Mapping[str, Any] | str | os.PathLike[str]], workers: int | None = None,
          client: Any = None, batch_size: int | None = None) -> list[dict[str, Any]]:
    """Runs every job, each on a machine of its own, and returns one result a
    job, in order: ``status`` (end, breakpoint, max-steps, watchpoint, error,
    load-error, job-error), ``error`` (its text or None), ``cycle_count`` (64
    bits), ``machine_cycle_count``, ``current_line``, ``steps``, ``profile``
    (records as ``Machine.profile``, when the job asked for it), ``values``
    (name to value), ``program`` (the job's path, when it gave one) and the
    job's own extra keys (a name, the setting swept).

    A job that does not load (its program, memory image or definitions) ends
    with ``load-error``; one with a key that does not hold (an unknown value
    name, a breakpoint outside the program, a max_steps that is not a whole
    number) with ``job-error``; either's ``error`` names the job and the key,
    as ``jobs[3]["values"]: no such value: "VF99"``. The other jobs run.

    Without ``client`` the jobs run on ``workers`` native threads (every core
    when None). With a ``dask.distributed.Client`` they are sent in batches
    to the cluster's workers, which import zarvik themselves; the files a job
    names are read here first, so the workers need none of them.
    """
    specs = [_normalised(job) for job in jobs]
    if client is None:
        results: list[dict[str, Any]] = _zarvik._sweep(specs, workers or _cores())
    else:
        results = _sweep_on(client, specs, batch_size)
    for spec, result in zip(specs, results):
        if isinstance(spec, Mapping):
            result.update(_extras(spec))
    return results


def _sweep_on(client: Any, specs: list[Any], batch_size: int | None) -> list[dict[str, Any]]:
    """The jobs on a Dask cluster, in batches; a job whose files cannot be
    read here runs here, where it fails at its load as on threads."""
    texts: dict[str, bytes | None] = {}
    # Each job keeps its place in the list for its messages ("jobs[3]").
    sent = [_with_texts(spec, texts) if isinstance(spec, dict) else spec for spec in specs]
    sent = [spec | {"_index": i} if isinstance(spec, dict) else spec for i, spec in enumerate(sent)]
    remote = [i for i, spec in enumerate(sent) if spec is not None]
    results: list[dict[str, Any] | None] = [None] * len(specs)
    for i, spec in enumerate(sent):
        if spec is None:
            results[i] = _zarvik._sweep([specs[i] | {"_index": i}], 1)[0]
    if remote:
        if batch_size is None:
            threads = sum(client.nthreads().values()) or 1
            batch_size = max(1, len(remote) // (4 * threads))
        batches = [[sent[i] for i in remote[k:k + batch_size]] for k in range(0, len(remote), batch_size)]
        futures = client.map(_run_batch, batches, pure=False)
        done = [result for batch in client.gather(futures) for result in batch]
        for i, result in zip(remote, done):
            results[i] = result
    return [result for result in results if result is not None]


def _source_and_defs(program: str | None, source: str | None, defs_text: str | None) -> tuple[str, str]:
    if (program is None) == (source is None):
        raise ValueError("give either program (a path) or source (the text)")
    if source is None:
        assert program is not None
        with open(program, encoding="utf-8", errors="surrogateescape") as f:
            source = f.read()
    return source, defs_text if defs_text is not None else bundled_definitions_text()


def tuning_report(program: str | None = None, *, source: str | None = None, defs_text: str | None = None,
                  max_steps: int = 1000000) -> dict[str, Any]:
    """Runs a program on a machine of its own and gives what each held cycle
    waited for: ``stall_sources``, one record per (waiting line, producer
    line, register, cause) with its cycles, the same as ``zarvik-cli run
    --stall-sources``; and ``loops``, each loop the run went round with its
    cycles and held cycles per iteration and the chain of waits that bounds
    it (``--bottlenecks``)."""
    text, defs = _source_and_defs(program, source, defs_text)
    return _zarvik.tuning_report(text, defs, int(max_steps))


def schedule(program: str | None = None, *, source: str | None = None, defs_text: str | None = None,
             max_steps: int = 1000000) -> dict[str, Any]:
    """The program with the lines of its straight-line blocks reordered to save
    cycles, as ``zarvik-cli schedule`` does: ``changed`` (proven by running
    both and comparing every register, flag and memory word), ``source``,
    ``cycles_before``, ``cycles_after``, ``moved`` ((from, to) program lines),
    ``problem`` (why it was left as it was) and ``report``."""
    text, defs = _source_and_defs(program, source, defs_text)
    return _zarvik.schedule(text, defs, int(max_steps))
