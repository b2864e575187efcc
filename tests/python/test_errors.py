"""How reads end: each failure as its exception with the program's status
and text, a read after a failed one as in a fresh process, and reads from
two threads at once."""

import errno
import json
import os
import pickle
import re
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import numpy as np
import pytest

import veltranix
from conftest import REAL_LOG, fch_file, fch_ints, fch_scalar, log_file, run_program, steps_of

MODULE_PARENT = str(Path(veltranix.__file__).resolve().parents[1])

# A checkpoint whose first geometry array ends before its stated length, a
# log whose first step's block is its summary line alone (a
# damage before its last step: a log still being written ends only in its
# last), a checkpoint that offers trajectory 2 and holds no section of it.
CUT_FCHK = fch_file([3, 2])[:fch_file([3, 2]).index("Traj num       2") - 40]
LOG = log_file([steps_of(1, [1, 2])])
_STEP2 = LOG.index(" Summary information for step      2")
CUT_LOG = LOG[:LOG.index(" Summary information")] + " Summary information for step      1\n" \
    + LOG[_STEP2:]
MISSING_FCHK = fch_file([2, 2], held={1})
# A log that names three trajectories: the second starts and has no steps,
# the third is never reached.
SHORT_LOG = log_file([steps_of(1, [1, 2]), []], count_line=3)


def eof_line(path):
    return f"veltranix: severe (24): end-of-file during read, unit 10, file {path}"


@pytest.fixture
def inputs(files, tmp_path):
    (tmp_path / "folder.log").mkdir()
    for name, content in (("cut.fchk", CUT_FCHK), ("cut.log", CUT_LOG),
                          ("missing.fchk", MISSING_FCHK), ("short.log", SHORT_LOG)):
        (tmp_path / name).write_text(content)
    paths = {name: tmp_path / name for name in ("folder.log", "cut.fchk", "cut.log",
                                                 "missing.fchk", "short.log", "nothere.log")}
    # A NUL byte ends no name: what lies before it (a file, a folder) is not
    # what the path names.
    paths["file\\0"] = str(files["plain.log"]) + "\0.log"
    paths["folder\\0"] = str(tmp_path / "folder.log") + "\0"
    return {**files, **paths}


# (input, trajectory, exception, errno or status, words the message holds)
CASES = [
    ("nothere.log", None, FileNotFoundError, errno.ENOENT, []),
    ("folder.log", None, IsADirectoryError, errno.EISDIR, []),
    ("cut.fchk", 1, veltranix.Error, 24, None),
    ("cut.log", None, veltranix.Error, 24, None),
    ("file\\0", None, FileNotFoundError, errno.ENOENT, []),
    ("folder\\0", None, FileNotFoundError, errno.ENOENT, []),
    ("missing.fchk", 2, veltranix.TrajectoryNotFound, 0, ['"Traj num       2 Geometries"']),
    ("short.log", 3, veltranix.TrajectoryNotFound, 0,
     ['"Get start point for trajectory     3"']),
    ("two.fchk", 3, ValueError, None, ["no trajectory 3", "2 trajectories"]),
    ("two.fchk", 0, ValueError, None, ["no trajectory 0", "2 trajectories"]),
    ("two.fchk", 2**31, ValueError, None, [f"no trajectory {2**31}", "2 trajectories"]),
    ("two.fchk", 2**32 - 1, ValueError, None, [f"no trajectory {2**32 - 1}", "2 trajectories"]),
    ("two.fchk", 2**40, ValueError, None, [f"no trajectory {2**40}", "2 trajectories"]),
    ("plain.log", 2, ValueError, None, ["no trajectory 2", "1 trajectory"]),
    ("two.log", None, ValueError, None, ["2 trajectories", "choose one"]),
    ("two.fchk", True, TypeError, None, ["bool"]),
    ("two.fchk", False, TypeError, None, ["bool"]),
    ("two.fchk", np.True_, TypeError, None, ["bool"]),
]


@pytest.mark.parametrize("name,trajectory,kind,code,words", CASES)
def test_failures_raise_their_exception(inputs, tmp_path, name, trajectory, kind, code, words):
    path = inputs[name]
    with pytest.raises(kind) as caught:
        veltranix.read(path, trajectory)
    e = caught.value
    assert type(e) is kind
    if issubclass(kind, veltranix.Error):
        assert e.status == code and isinstance(e, OSError)
        assert e.filename == str(path)
        # Whole through pickle (a process pool hands it back so).
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is kind and str(again) == str(e)
        assert again.__dict__ == e.__dict__ and again.filename == e.filename
    elif kind is ValueError:
        assert str(path) in str(e)  # the file whose choice it is
    elif kind is not TypeError:
        assert (e.errno, e.filename) == (code, str(path))
        assert str(e) == f"[Errno {code}] {os.strerror(code)}: {str(path)!r}"
    if kind is veltranix.TrajectoryNotFound:
        assert isinstance(e, LookupError)
        assert (f'"{e.label}"', e.trajectory) == (words[0], trajectory)
        assert vars(e).keys() == {"status", "label", "trajectory"}
    if words is None:
        # The program's own diagnostic line and exit status for the same input.
        assert str(e) == eof_line(path)
        status, err, _ = run_program(path, trajectory, veltranix.count_trajectories(path),
                                     tmp_path)
        assert (status, err) == (e.status, str(e) + "\n")
    for w in words or []:
        assert w in str(e)


def test_bad_kind_is_a_value_error(files):
    for call in (veltranix.read, veltranix.count_trajectories):
        with pytest.raises(ValueError, match="kind"):
            call(files["two.log"], kind="xyz")


def test_write_failures_are_the_programs_errors(files, tmp_path):
    t = veltranix.read(files["plain.log"])
    for write in (t.write_xyz, t.write_extxyz, t[1:].write_xyz):
        with pytest.raises(veltranix.Error) as caught:
            write(tmp_path / "no" / "such" / "folder.xyz")
        assert (caught.value.status, caught.value.filename) == (
            29, str(tmp_path / "no" / "such" / "folder.xyz"))
    with pytest.raises(veltranix.Error) as caught:
        t.write_xyz(files["plain.log"])  # the input itself
    assert caught.value.status == 43
    assert files["plain.log"].read_text().startswith(" Entering Link 1")
    t.write_xyz(tmp_path / "after.xyz")  # the store came back from the writer
    assert (tmp_path / "after.xyz").stat().st_size > 0


# A checkpoint of another job (an IRC, a scan, an optimisation): no
# "Trajectory MaxStp" line, no trajectory sections.
OTHER_JOB_FCHK = ("water IRC\nType IRC  B3LYP  6-31G(d)\n" + fch_scalar("Number of atoms", 3)
                  + fch_ints("Atomic numbers", [8, 1, 1]))
NO_MAXSTP_WORDS = ('the file has no "Trajectory MaxStp" line, so it holds no ADMP/BOMD '
                   "trajectory (an IRC, a scan or an optimisation checkpoint, say)")


def test_a_checkpoint_of_another_job_says_it_holds_no_trajectory(tmp_path):
    path = tmp_path / "irc.fchk"
    path.write_text(OTHER_JOB_FCHK)
    for call in (veltranix.read, veltranix.count_trajectories):
        with pytest.raises(veltranix.Error) as caught:
            call(path)
        e = caught.value
        # The program's diagnostic, then what it means.
        assert str(e) == f"{eof_line(path)}: {NO_MAXSTP_WORDS}"
        assert (e.status, e.filename) == (24, str(path))
    status, err, _ = run_program(path, 1, 1, tmp_path)
    assert (status, err) == (24, eof_line(path) + "\n")


def test_a_checkpoint_of_another_job_through_a_pipe_is_read_once(tmp_path):
    # The words come from a look at the file, which a pipe, read once, does
    # not allow: the diagnostic alone, and no wait for a second writer.
    # The checkpoint waits in the pipe, its writer gone, before the read
    # opens it: held by a reader of the test's own, which never reads.
    path = tmp_path / "irc.fchk"
    os.mkfifo(path)
    held = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        os.write(writer, OTHER_JOB_FCHK.encode())
        os.close(writer)
        with pytest.raises(veltranix.Error) as caught:
            veltranix.read(path)
    finally:
        os.close(held)
    assert (caught.value.status, str(caught.value)) == (24, eof_line(path))


def test_a_log_without_step_summaries_warns(files):
    with pytest.warns(veltranix.EmptyTrajectoryWarning) as caught:
        t = veltranix.read(files["nosteps.log"])
    assert issubclass(veltranix.EmptyTrajectoryWarning, UserWarning)
    assert len(t) == 0 and len(caught) == 1
    assert str(caught[0].message) == (f"{files['nosteps.log']}: trajectory 1 has no step "
                                      'summaries ("Summary information for step"): no frames')
    assert caught[0].filename == __file__  # the caller's line


def unprivileged_prefix():
    """What runs a command as a user without privileges (see
    tests/e2e/fixtures.hpp): nothing for such a user, setpriv for root, None
    where setpriv does not work."""
    if os.geteuid() != 0:
        return []
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    try:
        subprocess.run(prefix + ["true"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return prefix


def test_an_unreadable_file_is_a_permission_error(files):
    """A file that may not be read, and one in a folder that may not be
    searched: the system refuses to look, which is no missing file."""
    prefix = unprivileged_prefix()
    if prefix is None:
        pytest.skip("running as root and setpriv cannot drop the privileges")
    folder = Path(tempfile.mkdtemp(prefix="vx-unreadable-"))
    shut = folder / "shut"
    closed, inside = folder / "closed.log", shut / "inside.log"
    try:
        folder.chmod(0o755)
        shut.mkdir()
        for path in (closed, inside):
            path.write_bytes(files["plain.log"].read_bytes())
        closed.chmod(0)
        shut.chmod(0o600)  # readable, not searchable
        code = ("import json, sys, veltranix\n"
                "try:\n    veltranix.read(sys.argv[1])\n"
                "except OSError as e:\n"
                "    print(json.dumps([type(e).__name__, e.errno, e.filename, str(e)]))\n")
        env = {**os.environ, "PYTHONPATH": MODULE_PARENT}
        for path in (closed, inside):
            r = subprocess.run(prefix + [sys.executable, "-c", code, str(path)],
                               capture_output=True, text=True, env=env)
            assert r.returncode == 0, r.stderr
            assert json.loads(r.stdout) == ["PermissionError", errno.EACCES, str(path),
                                            f"[Errno 13] Permission denied: {str(path)!r}"]
            r = subprocess.run(prefix + [sys.executable, "-m", "veltranix", "info", str(path)],
                               capture_output=True, text=True, env=env)
            assert (r.returncode, r.stderr) == (9, f"veltranix: {path}: Permission denied\n")
    finally:
        shut.chmod(0o755)
        closed.chmod(0o644)
        for path in (closed, inside):
            path.unlink(missing_ok=True)
        shut.rmdir()
        folder.rmdir()


# --- After a failure, and from two threads --------------------------------------

GOOD_READS = [("two.log", 2), ("two.fchk", 1), ("dvb_bomd.out", None)]


def results(files, out_dir):
    """The positions and XYZ bytes of the good reads."""
    got = {}
    for name, trajectory in GOOD_READS:
        t = veltranix.read(files[name], trajectory)
        out = Path(out_dir) / f"{name}.xyz"
        t.write_xyz(out)
        got[name] = (t.positions.copy(), t.steps.copy(), out.read_bytes())
    return got


@pytest.fixture(scope="module")
def fresh_results(files, tmp_path_factory):
    """The good reads as a fresh process makes them."""
    d = tmp_path_factory.mktemp("fresh")
    code = ("import sys, numpy as np, test_errors as te, conftest\n"
            "files = {n: conftest.Path(p) for n, p in zip(sys.argv[2::2], sys.argv[3::2])}\n"
            "got = te.results(files, sys.argv[1])\n"
            "np.savez(sys.argv[1] + '/fresh.npz', **{n + '/p': g[0] for n, g in got.items()},"
            " **{n + '/s': g[1] for n, g in got.items()})\n")
    args = [a for n, _ in GOOD_READS for a in (n, str(files[n]))]
    here = str(Path(__file__).parent)
    subprocess.run([sys.executable, "-c", code, str(d)] + args, check=True, cwd=here,
                   env={**os.environ, "PYTHONPATH": os.pathsep.join([MODULE_PARENT, here])})
    saved = np.load(d / "fresh.npz")
    return {n: (saved[n + "/p"], saved[n + "/s"], (d / f"{n}.xyz").read_bytes())
            for n, _ in GOOD_READS}


def same_results(a, b):
    assert a.keys() == b.keys()
    for name in a:
        np.testing.assert_array_equal(a[name][0], b[name][0])
        np.testing.assert_array_equal(a[name][1], b[name][1])
        assert a[name][2] == b[name][2], name


@pytest.mark.parametrize("name,trajectory,kind,code,words", CASES)
def test_a_read_after_a_failed_one_is_as_in_a_fresh_process(inputs, tmp_path, fresh_results,
                                                           name, trajectory, kind, code, words):
    with pytest.raises(kind):
        veltranix.read(inputs[name], trajectory)
    same_results(results(inputs, tmp_path), fresh_results)


def test_two_threads_reading_at_once_read_as_one_after_the_other(files, tmp_path):
    jobs = {"dvb_bomd.out": None, "two.fchk": 2}
    alone = {}
    for name, trajectory in jobs.items():
        t = veltranix.read(files[name], trajectory)
        t.write_xyz(tmp_path / f"alone-{name}.xyz")
        alone[name] = (t.positions.copy(), (tmp_path / f"alone-{name}.xyz").read_bytes())

    start = threading.Barrier(len(jobs))
    failures = []

    def work(name, trajectory):
        try:
            start.wait()
            for i in range(25):
                t = veltranix.read(files[name], trajectory)
                out = tmp_path / f"{name}-{i}.xyz"
                t.write_xyz(out)
                np.testing.assert_array_equal(t.positions, alone[name][0])
                assert out.read_bytes() == alone[name][1]
        except BaseException as e:  # noqa: B036 - reported by the main thread
            failures.append((name, e))

    threads = [threading.Thread(target=work, args=job) for job in jobs.items()]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert not failures


# A thread reads a log through a named pipe while the main thread writes it,
# or writes an XYZ file into one that the main thread drains: the main
# thread needs the interpreter, which it gets only when the call lets go of
# it while it waits. Held through the call, the two wait for each other, and
# the child is ended after its time.
FIFO_CALL = r"""
import os, sys, threading, time
sys.path.insert(0, sys.argv[1])
import veltranix
call, fifo, source = sys.argv[2], sys.argv[3], sys.argv[4]
if call == "write_xyz":
    t = veltranix.read(source, 1)
    writer = threading.Thread(target=t.write_xyz, args=(fifo,))
    writer.start()
    with open(fifo, "rb") as f:
        print(len(f.read()))
    writer.join()
else:
    work = {"read": lambda: len(veltranix.read(fifo, 1, kind="log")),
            "count_trajectories": lambda: veltranix.count_trajectories(fifo, kind="log"),
            # One poll: the log ends with its termination line.
            "follow": lambda: sum(map(len, veltranix.follow(fifo, trajectory=1, timeout=0)))}[call]
    got = {}
    # Open for writing before the reader opens it (which would otherwise
    # find no writer and read an empty file), written once the reader waits.
    writer = os.open(fifo, os.O_RDWR)
    reader = threading.Thread(target=lambda: got.update(n=work()))
    reader.start()
    def opened_by_the_library():
        return [fd for fd in os.listdir("/proc/self/fd")
                if int(fd) != writer
                and os.path.realpath(f"/proc/self/fd/{fd}") == os.path.realpath(fifo)]
    while not opened_by_the_library():
        time.sleep(0.01)
    time.sleep(0.05)
    os.write(writer, open(source, "rb").read())
    os.close(writer)
    reader.join()
    print(got["n"])
"""


@pytest.mark.parametrize("call", ["read", "count_trajectories", "follow", "write_xyz"])
def test_other_threads_run_while_a_call_waits(files, tmp_path, call):
    fifo = tmp_path / "pipe.log"
    os.mkfifo(fifo)
    t = veltranix.read(files["two.log"], 1)
    t.write_xyz(tmp_path / "regular.xyz")
    want = {"read": len(t), "follow": len(t), "count_trajectories": 2,
            "write_xyz": (tmp_path / "regular.xyz").stat().st_size}[call]
    try:
        p = subprocess.run([sys.executable, "-c", FIFO_CALL, MODULE_PARENT, call, str(fifo),
                            str(files["two.log"])], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} held the interpreter while it waited for the pipe")
    assert (p.returncode, p.stdout.split()) == (0, [str(want)]), p.stderr


# --- A bus error that is not the module's -----------------------------------------

def test_a_foreign_bus_error_under_faulthandler_ends_the_process_once(files, tmp_path):
    # faulthandler enabled after a first read, the guard put back in front of
    # it by a second, then a bus error of a Python mmap of a file cut short:
    # the report once, and the end by SIGBUS, as without the module.
    cut = tmp_path / "cut.bin"
    cut.write_bytes(b"x" * 65536)
    code = ("import faulthandler, mmap, os, sys, veltranix\n"
            "veltranix.read(sys.argv[1])\n"
            "faulthandler.enable()\n"
            "veltranix.read(sys.argv[1])\n"
            "with open(sys.argv[2], 'r+b') as f:\n"
            "    m = mmap.mmap(f.fileno(), 0)\n"
            "    os.truncate(sys.argv[2], 0)\n"
            "    m[40000]\n")
    r = subprocess.run([sys.executable, "-c", code, str(files["plain.log"]), str(cut)],
                       capture_output=True, text=True, timeout=30,
                       env={**os.environ, "PYTHONPATH": MODULE_PARENT})
    assert r.returncode == -signal.SIGBUS, r.stderr[-2000:]
    assert r.stderr.count("Fatal Python error: Bus error") == 1, r.stderr[-2000:]
