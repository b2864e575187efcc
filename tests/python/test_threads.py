"""Reads, counts and writes from many threads at once: each call gives what
it gives alone, a failing call beside good ones ends in its own exception,
and a call that waits for its input holds up no other."""

import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import veltranix
from conftest import EVERY_TRAJECTORY, REAL_LOG

# Among the inputs is a log without step summaries, which warns as it reads.
pytestmark = pytest.mark.filterwarnings("ignore::veltranix.EmptyTrajectoryWarning")


def outcome(call):
    """What a call gives, to compare: a read's arrays and values, a count,
    a written file's bytes, or the exception's type and text."""
    try:
        r = call()
    except Exception as e:  # the outcome compared is the exception itself
        return (type(e).__name__, str(e))
    if isinstance(r, veltranix.Trajectory):
        return (r.natoms, len(r), r.trajectory, r.kind, tuple(r.symbols),
                r.positions.tobytes(), r.numbers.tobytes(),
                None if r.steps is None else r.steps.tobytes(),
                None if r.energies is None else r.energies.tobytes())
    return r


def test_sixteen_files_from_eight_threads_as_each_alone(files, tmp_path):
    # Sixteen inputs: every trajectory of every small file and the real log,
    # copied to files of their own, with a missing file and a bad choice among them.
    inputs = []
    for k, (name, trajectory) in enumerate(EVERY_TRAJECTORY * 2):
        copy = tmp_path / f"{k}-{name}"
        copy.write_bytes(files[name].read_bytes())
        inputs.append((copy, trajectory))
    inputs = inputs[:16]
    assert len(inputs) == 16
    shared = veltranix.read(REAL_LOG)
    calls = [lambda p=p, t=t: veltranix.read(p, t) for p, t in inputs]
    calls += [lambda: veltranix.read(REAL_LOG),
              lambda: veltranix.read(tmp_path / "none.log"),
              lambda: veltranix.read(files["two.fchk"]),
              lambda: veltranix.count_trajectories(files["two.log"])]
    for k in range(4):
        out = tmp_path / f"shared-{k}.xyz"
        calls.append(lambda out=out: (shared.write_xyz(out), out.read_bytes())[1])
    alone = [outcome(c) for c in calls]
    assert alone[17][0] == "FileNotFoundError" and alone[18][0] == "ValueError"
    assert alone[19] == 2
    for _ in range(3):
        with ThreadPoolExecutor(8) as pool:
            together = list(pool.map(outcome, calls))
        for k, (a, b) in enumerate(zip(alone, together)):
            assert a == b, f"call {k}"


def test_a_read_that_waits_holds_up_no_other(files, tmp_path):
    fifo = tmp_path / "pipe.log"
    os.mkfifo(fifo)
    other_end = os.open(fifo, os.O_RDWR)  # open and silent: the read waits
    waited = []
    reader = threading.Thread(target=lambda: waited.append(outcome(
        lambda: veltranix.read(fifo, kind="log"))))
    reader.start()
    # The read has the pipe open before the rest goes on: one that opened it
    # only after the other end was written and closed would find it empty.
    def opened():
        n = 0
        for fd in os.listdir("/proc/self/fd"):
            try:
                n += os.readlink(f"/proc/self/fd/{fd}") == str(fifo)
            except OSError:  # closed since the listing
                pass
        return n
    deadline = time.monotonic() + 60
    while opened() < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    try:
        assert opened() == 2, "the read never opened the pipe"
        # Run while the read waits; held up, they would never end.
        with ThreadPoolExecutor(1) as pool:
            others = pool.submit(lambda: (len(veltranix.read(REAL_LOG)),
                                          veltranix.count_trajectories(REAL_LOG)))
            assert others.result(timeout=60) == (37, 1)
    finally:
        os.write(other_end, files["plain.log"].read_bytes())
        os.close(other_end)
        reader.join(60)
    assert waited == [outcome(lambda: veltranix.read(files["plain.log"]))]


@pytest.mark.parametrize("write", ["write_xyz", "write_extxyz"])
def test_a_write_that_waits_holds_up_no_other(tmp_path, write):
    # Far more than a pipe holds, into a pipe nobody drains: the write waits.
    t = veltranix.read(REAL_LOG)[[0, 1, 2, 3] * 50]
    fifo = tmp_path / "pipe.out"
    os.mkfifo(fifo)
    other_end = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    writer = threading.Thread(target=getattr(t, write), args=(fifo,))
    writer.start()
    got = b""
    try:
        with ThreadPoolExecutor(1) as pool:
            others = pool.submit(lambda: len(veltranix.read(REAL_LOG)))
            assert others.result(timeout=60) == 37
        assert writer.is_alive()
    finally:
        # Drained until the writer is done and the pipe empty.
        while True:
            try:
                got += os.read(other_end, 1 << 16)
            except BlockingIOError:
                if not writer.is_alive():
                    break
                writer.join(0.01)
        os.close(other_end)
    getattr(t, write)(tmp_path / "alone.out")
    assert got == (tmp_path / "alone.out").read_bytes()


def test_a_trajectory_written_by_threads_while_others_read_its_file(tmp_path):
    t = veltranix.read(REAL_LOG)
    t.write_xyz(tmp_path / "alone.xyz")
    want = (tmp_path / "alone.xyz").read_bytes()
    positions = t.positions.copy()

    def write(k):
        out = tmp_path / f"{k}.xyz"
        t.write_xyz(out)
        return out.read_bytes() == want

    def read(_):
        return np.array_equal(veltranix.read(REAL_LOG).positions, positions)

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda k: (write if k % 2 else read)(k), range(32)))
    assert all(results)
    assert np.array_equal(t.positions, positions)
