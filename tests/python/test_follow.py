"""A log that its job is still writing: read as far as its steps are whole,
and followed as it grows, on the real BOMD run cut and grown piece by piece."""

import os
import pickle
import random
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import veltranix
from conftest import REAL_LOG

MODULE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(veltranix.__file__)))

CONTENT = REAL_LOG.read_bytes()
FULL = veltranix.read(REAL_LOG)
ARRAYS = ("positions", "steps", "time_fs", "energies", "scf_energy", "forces", "velocities")


def step_ends(text):
    """Where each step's block ends, by the log's own text: after the last
    line of the velocities that follow its coordinates."""
    natm = FULL.natoms
    ends = []
    for m in re.finditer(rb" Summary information for step", text):
        at = text.index(b"MW cartesian velocity", m.start())
        for _ in range(natm + 1):
            at = text.index(b"\n", at) + 1
        ends.append(at)
    return ends


ENDS = step_ends(CONTENT)
FIRST_SUMMARY = CONTENT.index(b" Summary information for step")
ATOM_TABLE = CONTENT.index(b"Coordinates (Angstroms)")


def same_frames(t, k):
    assert len(t) == k
    for name in ARRAYS:
        np.testing.assert_array_equal(getattr(t, name), getattr(FULL, name)[:k], err_msg=name)


def test_every_cut_of_the_real_run_reads_its_whole_steps_or_fails_in_its_head(tmp_path):
    path = tmp_path / "run.log"
    rng = random.Random(5)
    cuts = sorted({*rng.sample(range(len(CONTENT)), 150), *(e + d for e in ENDS for d in (-1, 0)),
                   FIRST_SUMMARY + 10, ATOM_TABLE + 200})
    for cut in cuts:
        path.write_bytes(CONTENT[:cut])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                t = veltranix.read(path)
            except veltranix.Error as e:
                # Only where the atom table itself is cut short.
                assert cut < FIRST_SUMMARY and e.status == 24, cut
                continue
        k = sum(1 for e in ENDS if e <= cut)
        same_frames(t, k)
        assert not t.complete
        # One warning: the steps are not all there (or, before the first
        # step is, that there are none).
        assert len(caught) == 1, cut
        if k:
            assert caught[0].category is veltranix.IncompleteTrajectoryWarning
    assert FULL.complete


def test_a_followed_log_gives_every_step_once_as_the_job_writes_it(tmp_path):
    path = tmp_path / "run.log"
    path.write_bytes(b"")
    rng = random.Random(11)

    def job():
        with open(path, "ab") as f:
            at = 0
            while at < len(CONTENT):
                n = rng.choice((7, 300, 4096, 20000, 70000))
                f.write(CONTENT[at:at + n])
                f.flush()
                at += n
                time.sleep(0.002)

    writer = threading.Thread(target=job)
    writer.start()
    pieces = list(veltranix.follow(path, poll=0.003, timeout=60))
    writer.join()
    assert len(pieces) > 1 and all(len(p) for p in pieces)
    for name in ARRAYS:
        np.testing.assert_array_equal(np.concatenate([getattr(p, name) for p in pieces]),
                                      getattr(FULL, name), err_msg=name)
    assert pieces[-1].complete and not pieces[0].complete


def test_following_a_log_whose_job_stopped_ends_at_the_timeout(tmp_path):
    path = tmp_path / "run.log"
    path.write_bytes(CONTENT[:ENDS[5] + 100])
    start = time.monotonic()
    pieces = list(veltranix.follow(path, poll=0.05, timeout=0.3))
    assert 0.3 <= time.monotonic() - start < 5
    assert [len(p) for p in pieces] == [6]
    with pytest.raises(FileNotFoundError):
        next(veltranix.follow(tmp_path / "missing.log"))
    with pytest.raises(ValueError):
        next(veltranix.follow(path, poll=-1))
    # The trajectory as read() takes it.
    with pytest.raises(TypeError):
        next(veltranix.follow(path, trajectory=True))
    with pytest.raises(ValueError, match="no trajectory"):
        next(veltranix.follow(path, trajectory=2**40))
    # An incomplete trajectory stays one through pickling and copies.
    with pytest.warns(veltranix.IncompleteTrajectoryWarning):
        t = veltranix.read(path)
    assert not pickle.loads(pickle.dumps(t)).complete and not t.copy().complete


def command(*args, timeout=60):
    return subprocess.run([sys.executable, "-m", "veltranix", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, "PYTHONPATH": MODULE_PARENT})


def test_the_command_watches_a_log_and_converts_one_still_being_written(tmp_path):
    # The whole run: a line per step, the drift from the first step's ETot,
    # and the end at its termination line.
    r = command("watch", REAL_LOG, "--poll", "0.01")
    assert (r.returncode, r.stderr) == (0, "")
    head, *lines = r.stdout.splitlines()
    assert head.split() == ["step", "time/fs", "EKin", "EPot", "ETot", "drift", "ETot"]
    assert len(lines) == len(FULL)
    for line, step, t, e in zip(lines, FULL.steps, FULL.time_fs, FULL.energies):
        words = line.split()
        assert int(words[0]) == step and abs(float(words[1]) - t) < 1e-4
        assert np.allclose([float(w) for w in words[2:5]], e, atol=1e-7)
        assert abs(float(words[5]) - (e[2] - FULL.energies[0, 2])) < 1e-9
    # A job that stopped inside its seventh step: six lines, then the timeout.
    cut = tmp_path / "run.log"
    cut.write_bytes(CONTENT[:ENDS[5] + 100])
    r = command("watch", cut, "--poll", "0.05", "--timeout", "0.3")
    assert r.returncode == 0 and len(r.stdout.splitlines()) == 1 + 6
    # Each line is out as soon as its step is, and Ctrl-C ends the watch
    # with status 0.
    with subprocess.Popen([sys.executable, "-m", "veltranix", "watch", str(cut), "--poll", "0.05",
                           "--timeout", "20"],
                          stdout=subprocess.PIPE, text=True,
                          env={**os.environ, "PYTHONPATH": MODULE_PARENT}) as p:
        lines = [p.stdout.readline() for _ in range(1 + 6)]
        assert p.poll() is None and lines[-1].split()[0] == str(FULL.steps[5])
        p.send_signal(signal.SIGINT)
        assert p.wait(timeout=30) == 0
    # convert gives its six steps, one warning line and status 0.
    r = command("convert", cut, tmp_path / "run.xyz")
    assert r.returncode == 0 and r.stdout == ""
    assert r.stderr.startswith("veltranix: warning: ") and r.stderr.count("\n") == 1
    expected = tmp_path / "six.xyz"
    FULL[:6].write_xyz(expected)
    assert (tmp_path / "run.xyz").read_bytes() == expected.read_bytes()
