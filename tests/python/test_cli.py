"""python3 -m veltranix: what convert and info write, and their exit
statuses with the one line on standard error."""

import json
import os
import re
import resource
import subprocess
import sys
from pathlib import Path

import pytest

import veltranix
from conftest import fch_file, fch_ints, fch_scalar, log_file, steps_of
from test_errors import CUT_FCHK, MISSING_FCHK, SHORT_LOG, eof_line

MODULE_PARENT = str(Path(veltranix.__file__).resolve().parents[1])
ENV = {**os.environ, "PYTHONPATH": MODULE_PARENT}


def command(*args, cwd=None, env=None, **how):
    return subprocess.run([sys.executable, "-m", "veltranix", *map(str, args)], cwd=cwd,
                          text=True, timeout=60, env=env or ENV,
                          **(how or {"capture_output": True}))


# A checkpoint whose count names 123 456 789 trajectories and that holds two.
HUGE_COUNT_FCHK = fch_file([3, 2]).replace(fch_scalar("Trajectory MaxJob", 2),
                                           fch_scalar("Trajectory MaxJob", 123456789))
# A checkpoint that claims two thousand million atoms: more memory than a
# limited address space gives.
CLAIMED_ATOMS = fch_ints("Atomic numbers", [8, 1, 1]).splitlines()[0]
GREEDY_FCHK = fch_file([2]).replace(CLAIMED_ATOMS, CLAIMED_ATOMS[:-12] + f"{2000000000:12d}")


@pytest.fixture
def inputs(files, tmp_path):
    (tmp_path / "folder.log").mkdir()
    made = {}
    for name, content in (("cut.fchk", CUT_FCHK), ("missing.fchk", MISSING_FCHK),
                          ("short.log", SHORT_LOG), ("huge.fchk", HUGE_COUNT_FCHK),
                          ("greedy.fchk", GREEDY_FCHK),
                          ("noatoms.log", log_file([steps_of(1, [1, 2])], z=())),
                          ("log.fch", files["plain.log"].read_text())):
        (tmp_path / name).write_text(content)
        made[name] = tmp_path / name
    return {**files, **made, "folder.log": tmp_path / "folder.log",
            "nothere.log": tmp_path / "nothere.log",
            "line\nfeed.log": tmp_path / "line\nfeed\t\x7f\u0085.log"}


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
    # And a log by a name that makes it a checkpoint.
    (tmp_path / "log.fch").write_bytes(files["plain.log"].read_bytes())
    r = command("convert", tmp_path / "log.fch", tmp_path / "l.xyz", "--kind", "log")
    assert r.returncode == 0, r.stderr
    veltranix.read(files["plain.log"]).write_xyz(tmp_path / "module.xyz")
    assert (tmp_path / "l.xyz").read_bytes() == (tmp_path / "module.xyz").read_bytes()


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
    (["convert", "@short.log", "o.xyz", "--trajectory", "3"], 1,
     '"Get start point for trajectory     3"'),
    (["info", "@short.log"], 1, '"Get start point for trajectory     3"'),
    # Stops at the first trajectory not held, whatever the count claims.
    (["info", "@huge.fchk"], 1, "Traj num       3 Geometries"),
    # The line of a name with control characters (C0, DEL, C1) is one line, the program's way.
    (["info", "@line\nfeed.log"], 29, "line?feed???.log: No such file or directory"),
    (["info", "@two.log", "--trajectory", "0"], 2, "no trajectory 0"),
    (["info", "@two.log", "--trajectory", str(2**31)], 2, f"no trajectory {2**31}"),
    (["info", "@two.log", "--trajectory", str(2**32 - 1)], 2, f"no trajectory {2**32 - 1}"),
    (["info", "@two.log", "--trajectory", str(2**64)], 2, f"no trajectory {2**64}"),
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
    r = command("info", inputs["noatoms.log"])
    assert (r.returncode, r.stdout) == (
        0, f"{inputs['noatoms.log']}: log, 1 trajectory\n  trajectory 1: 0 atoms, 2 steps\n")
    r = command("info", inputs["short.log"], "--trajectory", "2")
    assert (r.returncode, r.stdout) == (
        0, f"{inputs['short.log']}: log, 3 trajectories\n  trajectory 2: 2 atoms, 0 steps\n")


def test_a_name_that_is_not_utf8_is_shown_as_the_program_shows_control_characters(files,
                                                                                tmp_path):
    name = os.fsdecode(bytes(tmp_path) + b"/a\xffb\x85.log")
    Path(name).write_bytes(files["plain.log"].read_bytes())
    shown = f"{tmp_path}/a?b?.log"
    r = command("info", name, env={**ENV, "PYTHONIOENCODING": "utf-8"})
    assert (r.returncode, r.stdout, r.stderr) == (
        0, f"{shown}: log, 1 trajectory\n  trajectory 1: 2 atoms, 4 steps\n", "")
    r = command("info", name[:-4], env={**ENV, "PYTHONIOENCODING": "utf-8"})
    assert (r.returncode, r.stderr) == (29, f"veltranix: {shown[:-4]}: No such file or directory\n")


def test_the_listing_stands_before_the_failure_line(inputs):
    env = {k: v for k, v in ENV.items() if k != "PYTHONUNBUFFERED"}
    r = command("info", inputs["missing.fchk"], env=env, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
    path = inputs["missing.fchk"]
    assert (r.returncode, r.stdout) == (
        1, f"{path}: fchk, 2 trajectories\n  trajectory 1: 3 atoms, 2 steps\n"
           f"  trajectory 2: not in the file (no \"Traj num       2 Geometries\")\n"
           f"veltranix: {path}: trajectory 2 is not in the file: "
           f"it holds no \"Traj num       2 Geometries\"\n")


def test_memory_refused_exits_41(inputs):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    r = command("info", inputs["greedy.fchk"], preexec_fn=limit, capture_output=True,
                env={**ENV, "OPENBLAS_NUM_THREADS": "1"})
    assert (r.returncode, r.stdout, r.stderr) == (
        41, "", "veltranix: severe (41): insufficient virtual memory\n")


def failed_write_line(name):
    return f"veltranix: severe (38): error during write, unit -1, file {name}\n"


# The command's own streams failing: (arguments, "@name" for an input's
# path; standard output and error: "pipe", "full" (/dev/full), "broken" (a
# pipe without reader), "closed"; the status; what standard error says, a
# pattern, "" for nothing)
STREAMS = [
    (["info", "@dvb_bomd.out"], "full", "pipe", 38, re.escape(failed_write_line("/dev/full"))),
    (["info", "@dvb_bomd.out", "--json"], "broken", "pipe", 38,
     re.escape(failed_write_line("pipe:[")[:-1]) + r"\d+\]\n"),
    (["--help"], "broken", "pipe", 38, re.escape(failed_write_line("pipe:[")[:-1]) + r"\d+\]\n"),
    (["--version"], "full", "pipe", 38, re.escape(failed_write_line("/dev/full"))),
    (["info", "@dvb_bomd.out"], "closed", "pipe", 38, re.escape(failed_write_line("stdout"))),
    (["info", "@missing.fchk"], "full", "pipe", 38, re.escape(failed_write_line("/dev/full"))),
    (["info", "@dvb_bomd.out"], "full", "full", 38, ""),
    (["info", "@nothere.log"], "pipe", "full", 29, ""),
    (["info", "@missing.fchk"], "pipe", "closed", 1, ""),
    (["info", "@dvb_bomd.out"], "pipe", "full", 0, ""),
]


@pytest.mark.parametrize("args,out,err,status,said", STREAMS)
def test_a_failed_stream_is_a_status_and_never_a_traceback(inputs, tmp_path, args, out, err,
                                                           status, said):
    args = [inputs[a[1:]] if a.startswith("@") else a for a in args]
    closed, opened = [], []

    def stream(how, fd):
        if how == "pipe":
            return subprocess.PIPE
        if how == "full":
            opened.append(open("/dev/full", "w"))
            return opened[-1]
        if how == "broken":
            r, w = os.pipe()
            os.close(r)
            opened.append(os.fdopen(w, "w"))
            return opened[-1]
        closed.append(fd)
        return None

    how = {"stdout": stream(out, 1), "stderr": stream(err, 2),
           "preexec_fn": lambda: [os.close(fd) for fd in closed]}
    try:
        r = command(*args, cwd=tmp_path, env={k: v for k, v in ENV.items()
                                              if k != "PYTHONUNBUFFERED"}, **how)
    finally:
        for f in opened:
            f.close()
    assert r.returncode == status, r.stderr
    if err == "pipe":
        assert re.fullmatch(said, r.stderr) if said else r.stderr == "", r.stderr


def test_help_explains_both_commands():
    r = command("--help")
    assert r.returncode == 0
    for words in ("convert INPUT OUTPUT", "info INPUT", "exit status", "--kind", "--trajectory",
                  "38   also the command's own output failed"):
        assert words in r.stdout


def test_convert_to_extended_xyz_writes_what_the_module_writes(files, tmp_path):
    r = command("convert", files["dvb_bomd.out"], tmp_path / "c.extxyz", "--format", "extxyz")
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")
    veltranix.read(files["dvb_bomd.out"]).write_extxyz(tmp_path / "module.extxyz")
    assert (tmp_path / "c.extxyz").read_bytes() == (tmp_path / "module.extxyz").read_bytes()
    # The default is the program's XYZ file.
    r = command("convert", files["dvb_bomd.out"], tmp_path / "c.xyz", "--format", "xyz")
    veltranix.read(files["dvb_bomd.out"]).write_xyz(tmp_path / "module.xyz")
    assert r.returncode == 0 and (tmp_path / "c.xyz").read_bytes() == (
        tmp_path / "module.xyz").read_bytes()


def test_a_log_without_steps_converts_with_one_warning_line(files, tmp_path):
    path = files["nosteps.log"]
    for fmt in ("xyz", "extxyz"):
        r = command("convert", path, tmp_path / f"o.{fmt}", "--format", fmt)
        assert (r.returncode, r.stdout) == (0, "")
        assert r.stderr == (f"veltranix: warning: {path}: trajectory 1 has no step summaries "
                            '("Summary information for step"): no frames\n')
        assert (tmp_path / f"o.{fmt}").read_bytes() == b""
    # info lists it with 0 steps, and says no more.
    r = command("info", path)
    assert (r.returncode, r.stderr) == (0, "")
    assert "trajectory 1: 3 atoms, 0 steps" in r.stdout
