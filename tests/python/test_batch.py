"""python3 -m veltranix convert of many inputs (--out-dir, --concat,
--manifest, --all-trajectories) and of one to standard output ("-"): the
files written compared whole with the single conversions'."""

import json
import os
import re
import shutil
import subprocess
import sys
import warnings

import pytest

import veltranix
from test_cli import ENV, command
from test_errors import CUT_FCHK, MISSING_FCHK, SHORT_LOG, eof_line

DAMAGED = {"cut.fchk": CUT_FCHK, "missing.fchk": MISSING_FCHK, "short.log": SHORT_LOG}


@pytest.fixture
def folder(files, tmp_path):
    """tmp_path with in/: the small files, the real log and damaged copies."""
    d = tmp_path / "in"
    d.mkdir()
    for name, path in files.items():
        shutil.copyfile(path, d / name)
    for name, text in DAMAGED.items():
        (d / name).write_text(text)
    (d / "sub").mkdir()
    shutil.copyfile(files["plain.log"], d / "sub" / "plain.out")
    return tmp_path


def single(path, trajectory, fmt, tmp_path):
    """The bytes of the single conversion of the trajectory."""
    out = tmp_path / f"single.{fmt}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", veltranix.EmptyTrajectoryWarning)
        t = veltranix.read(path, trajectory)
    t.write_extxyz(out) if fmt == "extxyz" else t.write_xyz(out)
    return out.read_bytes()


NOT_HELD = 'veltranix: in/{}: trajectory {} is not in the file: it holds no "{}"'

# (the arguments, "@name" for in/name; the exit status; the lines on
# standard error, "@cut" the end-of-file line of cut.fchk; per trajectory
# the manifest's input, output in out/ (None: not written), status,
# trajectory and steps)
BATCHES = [
    # One bad input among good ones: its status.
    (["@plain.log", "@cut.fchk", "@dvb_bomd.out", "--trajectory", "1"], 24, ["@cut"],
     [("plain.log", "plain.xyz", 0, 1, 4), ("cut.fchk", None, 24, 1, None),
      ("dvb_bomd.out", "dvb_bomd.xyz", 0, 1, 37)]),
    # Failures of two kinds: 3. A file offering several, without a choice.
    (["@nothere.log", "@two.log", "@admp.log", "--format", "extxyz"], 3,
     ["veltranix: in/nothere.log: No such file or directory",
      "veltranix: in/two.log: the file offers 2 trajectories, 1 to 2: choose one"],
     [("nothere.log", None, 29, None, None), ("two.log", None, 2, None, None),
      ("admp.log", "admp.extxyz", 0, 1, 3)]),
    (["@two.log", "@missing.fchk", "--trajectory", "2"], 1,
     [NOT_HELD.format("missing.fchk", 2, "Traj num       2 Geometries")],
     [("two.log", "two.xyz", 0, 2, 2), ("missing.fchk", None, 1, 2, None)]),
    # Every trajectory; past the first not held none is tried; one without
    # steps is written empty, with its warning.
    (["@two.log", "@short.log", "@missing.fchk", "@plain.log", "--all-trajectories"], 1,
     ['veltranix: warning: in/short.log: trajectory 2 has no step summaries '
      '("Summary information for step"): no frames',
      NOT_HELD.format("short.log", 3, "Get start point for trajectory     3"),
      NOT_HELD.format("missing.fchk", 2, "Traj num       2 Geometries")],
     [("two.log", "two.traj1.xyz", 0, 1, 3), ("two.log", "two.traj2.xyz", 0, 2, 2),
      ("short.log", "short.traj1.xyz", 0, 1, 2), ("short.log", "short.traj2.xyz", 0, 2, 0),
      ("short.log", None, 1, 3, None), ("missing.fchk", "missing.traj1.xyz", 0, 1, 2),
      ("missing.fchk", None, 1, 2, None), ("plain.log", "plain.xyz", 0, 1, 4)]),
    # Two inputs that would write one file: refused before any work.
    (["@plain.log", "@dvb_bomd.out", "@sub/plain.out"], 2,
     ["veltranix: in/plain.log and in/sub/plain.out would both be written as out/plain.xyz: "
      "give them names of their own, or convert them into folders of their own"], None),
    (["@two.log", "@two.fchk", "--trajectory", "1", "--format", "extxyz"], 2,
     ["veltranix: in/two.log and in/two.fchk would both be written as out/two.extxyz: "
      "give them names of their own, or convert them into folders of their own"], None),
]


@pytest.mark.parametrize("args,status,said,records", BATCHES)
def test_a_batch_writes_each_single_conversion_and_tells_each_failure(folder, args, status,
                                                                      said, records):
    inputs = [f"in/{a[1:]}" if a.startswith("@") else a for a in args]
    r = command("convert", *inputs, "--out-dir", "out", "--jobs", "3",
                "--manifest", "m.json", cwd=folder)
    said = [eof_line(folder / "in" / "cut.fchk") if s == "@cut" else s for s in said]
    assert (r.returncode, r.stdout, r.stderr.splitlines()) == (status, "", said)
    if records is None:
        assert not (folder / "out").exists() and not (folder / "m.json").exists()
        return
    fmt = "extxyz" if "extxyz" in args else "xyz"
    manifest = json.loads((folder / "m.json").read_text())
    assert [(os.path.basename(m["path"]), m["output"] and os.path.basename(m["output"]),
             m["status"], m["trajectory"], m["steps"]) for m in manifest] == records
    assert sorted(os.listdir(folder / "out")) == sorted(o for _, o, *_ in records if o)
    for m in manifest:
        if m["status"] == 0:
            assert m["atoms"] > 0 and m["complete"] is True and m["seconds"] >= 0
            assert (folder / m["output"]).read_bytes() == single(
                folder / m["path"], m["trajectory"], fmt, folder), m
    # The manifest's messages are the lines' texts.
    told = [("veltranix: " if m["status"] else "veltranix: warning: ") + m["message"]
            for m in manifest if m["message"] is not None]
    assert told == said


SOURCE = re.compile(r' source="((?:[^"\\]|\\.)*)"(?: trajectory=(\d+))?')


def test_concat_gathers_every_frame_naming_its_source_as_ase_reads_it(folder):
    import ase.io
    quoted = folder / "in" / 'my "two" \\ run.log'
    shutil.copyfile(folder / "in" / "two.log", quoted)
    names = [quoted, folder / "in" / "cut.fchk", folder / "in" / "dvb_bomd.out"]
    r = command("convert", *names, "--concat", "all.extxyz", "--all-trajectories",
                "--jobs", "2", "--manifest", "-", cwd=folder)
    assert (r.returncode, r.stderr) == (24, eof_line(names[1]) + "\n")
    assert [m["output"] for m in json.loads(r.stdout)] == ["all.extxyz", "all.extxyz", None,
                                                           "all.extxyz"]
    frames = ase.io.read(folder / "all.extxyz", ":")
    expected = [(str(quoted), 1)] * 3 + [(str(quoted), 2)] * 2 + [(str(names[2]), None)] * 37
    assert [(a.info["source"], a.info.get("trajectory")) for a in frames] == expected
    # Without its keys, the file is the single conversions' one after another.
    text = (folder / "all.extxyz").read_bytes()
    assert SOURCE.sub("", text.decode()).encode() == b"".join(
        single(names[n], t, "extxyz", folder) for n, t in ((0, 1), (0, 2), (2, 1)))


def test_convert_to_standard_output(files, tmp_path):
    def run(*args, stdout):
        return subprocess.run([sys.executable, "-m", "veltranix", "convert", *map(str, args)],
                              stdout=stdout, stderr=subprocess.PIPE, env=ENV, timeout=60)

    for fmt, name, trajectory in (("xyz", "two.fchk", 2), ("extxyz", "dvb_bomd.out", 1)):
        r = run(files[name], "-", "--trajectory", trajectory, "--format", fmt,
                stdout=subprocess.PIPE)
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout == single(files[name], trajectory, fmt, tmp_path)
    # A failed write is the command's own; standard output appended to the
    # input is refused, the input left as it was.
    with open("/dev/full", "wb") as full:
        r = run(files["dvb_bomd.out"], "-", stdout=full)
    assert (r.returncode, r.stderr) == (
        38, b"veltranix: severe (38): error during write, unit -1, file /dev/full\n")
    own = tmp_path / "own.log"
    shutil.copyfile(files["plain.log"], own)
    with open(own, "ab") as out:
        r = run(own, "-", stdout=out)
    assert r.returncode == 43 and b"file name specification error" in r.stderr
    assert own.read_bytes() == files["plain.log"].read_bytes()


def test_progress_on_a_terminal_only(folder):
    import pty
    leader, follower = pty.openpty()
    try:
        r = subprocess.run([sys.executable, "-m", "veltranix", "convert", "in/plain.log",
                            "in/nothere.log", "--out-dir", "out"], cwd=folder, env=ENV,
                           stderr=follower, stdout=subprocess.PIPE, timeout=60)
        os.close(follower)
        said = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal's other end closed
                break
            if not chunk:
                break
            said += chunk
    finally:
        os.close(leader)
    assert r.returncode == 29
    text = said.decode().replace("\r\n", "\n")
    assert "\rveltranix: 2/2 inputs converted\n" in text and text.endswith("\n")
    assert "veltranix: in/nothere.log: No such file or directory\n" in text


# Usage errors of the options, and the single conversion's arguments.
USAGE = [
    (["@plain.log", "o.xyz", "--jobs", "2"], "--jobs is for several inputs"),
    (["@plain.log", "a.xyz", "b.xyz"], "3 paths for INPUT OUTPUT"),
    (["@plain.log", "--out-dir", "out", "--jobs", "0"], "--jobs 0: at least 1"),
    (["@plain.log", "--out-dir", "out", "--all-trajectories", "--trajectory", "1"],
     "choose one"),
    (["@plain.log", "--concat", "@plain.log"], "an output may not replace an input"),
    (["@plain.log", "--concat", "all.extxyz", "--format", "xyz"], "--concat writes extended"),
]


@pytest.mark.parametrize("args,said", USAGE)
def test_usage_errors(files, tmp_path, args, said):
    before = files["plain.log"].read_bytes()
    r = command("convert", *[files[a[1:]] if a.startswith("@") else a for a in args],
                cwd=tmp_path)
    assert (r.returncode, r.stdout) == (2, "") and r.stderr.count("\n") == 1
    assert said in r.stderr, r.stderr
    assert os.listdir(tmp_path) == [] and files["plain.log"].read_bytes() == before
