"""The latency sweep example prints its table and writes its plot."""

import pathlib

import pytest

import latency_sweep


def test_the_example_prints_a_table_and_writes_a_png(tmp_path: pathlib.Path,
                                                     capsys: pytest.CaptureFixture[str]) -> None:
    png = tmp_path / "sweep.png"
    assert latency_sweep.main(["--mnemonic", "DIVQ", "--settings", "1", "7", "20", "--plot", str(png)]) == 0
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "cycles per program, DIVQ throughput ="
    assert out[1].split() == ["program", "1", "7", "20"]
    rows = {line.split()[0]: line.split()[1:] for line in out[2:] if not line.startswith("plot")}
    assert set(rows) == {p.stem for p in latency_sweep.programs()}
    assert rows["stall_chain"][1] == "3006"  # the bundled throughput
    assert int(rows["stall_chain"][0]) < 3006 < int(rows["stall_chain"][2])
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
