"""The package as a typed library: mypy --strict passes on it and on the
example that calls its whole API, which runs as a user runs it; dir()
shows the public names only."""

import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import pytest

import veltranix
from conftest import REAL_LOG, ROOT

EXAMPLE = ROOT / "examples" / "python" / "ml_dataset.py"
PACKAGE_PARENT = str(Path(veltranix.__file__).resolve().parents[1])


def test_dir_shows_the_public_names():
    assert dir(veltranix) == sorted(veltranix.__all__)
    assert "EmptyTrajectoryWarning" in veltranix.__all__


# The mypy of the Python under test, which sees the same numpy (and ASE):
# another environment's would check the package against other libraries.
@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason=f"mypy is not installed for {sys.executable}")
def test_mypy_strict_passes_on_the_package_and_the_example(tmp_path):
    env = {**os.environ, "MYPYPATH": PACKAGE_PARENT}
    for target in (["-p", "veltranix"], [str(EXAMPLE)]):
        r = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                            "--cache-dir", str(tmp_path / "cache"), *target],
                           capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
        assert r.returncode == 0, r.stdout + r.stderr


def test_the_example_writes_a_dataset(tmp_path):
    assert os.access(EXAMPLE, os.X_OK) and EXAMPLE.read_text().startswith("#!/usr/bin/env python3")
    r = subprocess.run([sys.executable, str(EXAMPLE), str(REAL_LOG), "set.extxyz", "--every", "2"],
                       capture_output=True, text=True, cwd=tmp_path, timeout=60,
                       env={**os.environ, "PYTHONPATH": PACKAGE_PARENT})
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert "18 of 37 frames written to set.extxyz" in lines[0]
    assert len(lines) == 3 + 18 and lines[3].split()[:2] == ["2", "0.000000"]
    text = (tmp_path / "set.extxyz").read_text()
    assert text.count("energy=") == 18 and ":forces:R:3" in text
