"""python3 -m veltranix: what convert and info write, and their exit
statuses with the one line on standard error."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import veltranix
from test_errors import CUT_FCHK, MISSING_FCHK, eof_line

MODULE_PARENT = str(Path(veltranix.__file__).resolve().parents[1])


def command(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "veltranix", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": MODULE_PARENT})


@pytest.fixture
def inputs(files, tmp_path):
    (tmp_path / "cut.fchk").write_text(CUT_FCHK)
    (tmp_path / "missing.fchk").write_text(MISSING_FCHK)
    (tmp_path / "folder.log").mkdir()
    return {**files, "cut.fchk": tmp_path / "cut.fchk", "missing.fchk": tmp_path / "missing.fchk",
            "folder.log": tmp_path / "folder.log", "nothere.log": tmp_path / "nothere.log"}


def test_convert_writes_the_programs_bytes(files, tmp_path):
    r = command("convert", files["two.log"], tmp_path / "out.xyz", "--trajectory", "2")
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")
    veltranix.read(files["two.log"], 2).write_xyz(tmp_path / "module.xyz")
    assert (tmp_path / "out.xyz").read_bytes() == (tmp_path / "module.xyz").read_bytes()
    # A checkpoint by a name that makes it a log, read as what --kind says.
    (tmp_path / "ckpt.dat").write_bytes(files["two.fchk"].read_bytes())
    r = command("convert", tmp_path / "ckpt.dat", tmp_path / "c.xyz", "--trajectory", "2",
                "--kind", "fchk")
    assert r.returncode == 0, r.stderr
    veltranix.read(files["two.fchk"], 2).write_xyz(tmp_path / "module.xyz")
    assert (tmp_path / "c.xyz").read_bytes() == (tmp_path / "module.xyz").read_bytes()


# (arguments, "@name" for an input's path; exit status; a part of the line on
# standard error, "=eof" for the program's end-of-file diagnostic)
FAILURES = [
    (["convert", "@nothere.log", "o.xyz"], 29, "No such file or directory"),
    (["convert", "@folder.log", "o.xyz"], 30, "Is a directory"),
    (["convert", "@cut.fchk", "o.xyz", "--trajectory", "1"], 24, "=eof"),
    (["convert", "@missing.fchk", "o.xyz", "--trajectory", "2"], 1, "Traj num       2 Geometries"),
    (["convert", "@two.log", "o.xyz"], 2, "2 trajectories"),
    (["convert", "@two.log", "o.xyz", "--trajectory", "3"], 2, "no trajectory 3"),
    (["convert", "@plain.log", "@plain.log"], 43, "file name specification error"),
    (["info", "@missing.fchk"], 1, "Traj num       2 Geometries"),
    ([], 2, "the following arguments are required"),
    (["convert", "@two.log"], 2, "the following arguments are required"),
    (["convert", "@two.log", "o.xyz", "--kind", "xyz"], 2, "invalid choice"),
    (["info", "@two.log", "--trajectory", "two"], 2, "invalid int value"),
]


@pytest.mark.parametrize("args,status,said", FAILURES)
def test_failures_exit_with_their_status_and_one_line(inputs, tmp_path, args, status, said):
    args = [inputs[a[1:]] if a.startswith("@") else a for a in args]
    r = command(*args, cwd=tmp_path)
    assert r.returncode == status, r.stderr
    assert r.stderr.startswith("veltranix: ") and r.stderr.count("\n") == 1, r.stderr
    if said == "=eof":
        assert r.stderr == eof_line(inputs["cut.fchk"]) + "\n"
    else:
        assert said in r.stderr
    assert not (tmp_path / "o.xyz").exists()


def test_info_lists_each_trajectory(inputs):
    r = command("info", inputs["two.fchk"], "--json")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == {
        "path": str(inputs["two.fchk"]), "kind": "fchk", "count": 2,
        "trajectories": [{"trajectory": 1, "atoms": 3, "steps": 3},
                         {"trajectory": 2, "atoms": 3, "steps": 2}]}
    r = command("info", inputs["dvb_bomd.out"])
    assert (r.returncode, r.stdout) == (
        0, f"{inputs['dvb_bomd.out']}: log, 1 trajectory\n  trajectory 1: 20 atoms, 37 steps\n")
    r = command("info", inputs["missing.fchk"], "--json")
    assert json.loads(r.stdout)["trajectories"][1] == {
        "trajectory": 2, "atoms": None, "steps": None, "missing": "Traj num       2 Geometries"}


def test_help_explains_both_commands():
    r = command("--help")
    assert r.returncode == 0
    for words in ("convert INPUT OUTPUT", "info INPUT", "exit status", "--kind", "--trajectory"):
        assert words in r.stdout
