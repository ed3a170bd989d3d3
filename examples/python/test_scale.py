"""A program's own unit test, as its author writes it: scale.zv multiplies
the eight vectors at quadwords 0..7 by the scale at quadword 100 and stores
the products at 200..207."""

from __future__ import annotations

import pathlib

import numpy as np
import pytest

import zarvik

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM = HERE.parent / "scale.zv"
IMAGE = HERE.parent / "scale.mem"


@pytest.fixture
def machine() -> zarvik.Machine:
    m = zarvik.Machine()
    m.load(PROGRAM)
    m.load_memory(IMAGE)
    return m


def test_every_vector_is_scaled_lane_by_lane(machine: zarvik.Machine) -> None:
    vectors = machine.memory[0:8].copy()
    scale = machine.memory[100].copy()
    assert machine.run() == "end"
    assert np.array_equal(machine.memory[200:208], (vectors * scale).astype(np.float32))


def test_only_the_products_are_written(machine: zarvik.Machine) -> None:
    before = machine.memory_bits.copy()
    machine.run()
    changed = np.flatnonzero((machine.memory_bits != before).any(axis=1))
    assert set(changed) <= set(range(200, 208))


@pytest.mark.parametrize("scale", [[1, 1, 1, 1], [0.5, -2, 0, 1e-3], [-1, 4, 0.25, 2]])
def test_other_scales_set_before_the_run(machine: zarvik.Machine, scale: list[float]) -> None:
    machine.memory[100] = scale
    machine.memory[0] = [1.0, 1.0, 1.0, 1.0]
    machine.run()
    assert np.array_equal(machine.memory[200], np.array(scale, dtype=np.float32) * np.float32(1.0))


def test_an_overflowing_product_is_a_run_time_error(machine: zarvik.Machine) -> None:
    machine.memory[100] = [3e38, 1, 1, 1]
    machine.memory[0] = [10.0, 1, 1, 1]
    with pytest.raises(zarvik.RunError):
        machine.run()
    assert machine.current_line == 5  # the multiply, with the state before it


def test_the_loop_takes_the_same_cycles_every_time(machine: zarvik.Machine) -> None:
    machine.run()
    first = machine.cycle_count
    machine.restart()
    machine.load_memory(IMAGE)
    machine.run()
    assert machine.cycle_count == first
    rows = {r["line"]: r for r in machine.profile}
    assert rows[5]["runs"] == 8  # the multiply, once a vector
