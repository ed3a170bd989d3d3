"""The documented uses of the package, checked by mypy --strict against its
stubs (test_typing.py); not run."""

import copy
import pathlib
import pickle

import numpy as np
import numpy.typing as npt

import zarvik


def documented_uses(path: pathlib.Path) -> int:
    with zarvik.Machine(log=False) as m:
        m.load(path)
        m.load_memory(path.with_suffix(".mem"))
        m.i = 2.5
        m.vf = 0
        m.vf[1] = [1.5, 2.0, -3.0, 0.25]
        m.memory_int[7] = [1, -1, 3, 4]
        m.status_flags = 0
        m.break_if(3, "VI01 == 4", hit_condition=">= 2")
        m.watch("VF02.x")
        snap = m.snapshot()
        reason: str = m.run(breakpoints=[3], leave_breakpoint=False)
        m.restore(snap)
        other = pickle.loads(pickle.dumps(copy.deepcopy(m)))
        assert isinstance(other, zarvik.Machine)
        lanes: npt.NDArray[np.float32] = m.vf[1]
        total: int = m.cycle_count + len(reason) + int(lanes.sum())
    try:
        m.step()
    except zarvik.ConditionError as error:
        total += error.column or 0
    except zarvik.RunError as error:
        total += error.line or 0
    results = zarvik.sweep([path, {"source": "NOP[E] NOP\n", "values": ["VI01"]}], workers=2)
    return total + sum(int(r["cycle_count"]) for r in results) + len(zarvik.__version__)
