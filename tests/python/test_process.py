"""The module's calls in the life of a Python process: the interpreter ending
while a thread is inside a call, a fork while a thread reads, and Ctrl-C
(or another signal) during a long call. Each runs in a process of its own,
ended after its time should it hang."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import veltranix
from conftest import REAL_LOG, bomd_summary, log_file, log_step, steps_of

MODULE_PARENT = str(Path(veltranix.__file__).resolve().parents[1])


def run_script(script, *args, timeout=120):
    """(status, stdout, stderr) of the script run with the module's folder
    as its first argument; a hang is a failure."""
    try:
        p = subprocess.run([sys.executable, "-c", script, MODULE_PARENT, *map(str, args)],
                           capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the script did not end within {timeout} s")
    return p.returncode, p.stdout, p.stderr


@pytest.fixture(scope="module")
def big_log(tmp_path_factory):
    """A log of 20 atoms and about 300 MiB, its one step repeated: a read
    that takes a while; deleted after the module's tests."""
    path = tmp_path_factory.mktemp("big") / "big.log"
    z = (6, 1) * 10
    head, end = log_file([[]], z=z).rsplit(" Normal termination", 1)
    step = log_step(1, steps_of(1, [1])[0], len(z), bomd_summary).encode()
    with open(path, "wb") as f:
        f.write(head.encode())
        chunk = step * 256
        for _ in range((300 << 20) // len(chunk)):
            f.write(chunk)
        f.write(b" Normal termination" + end.encode())
    yield path
    path.unlink()


# A daemon thread still reading (or writing, over and over) when the script
# ends with its own status: the interpreter's end leaves the thread where it
# is or ends it, and the process ends with that status.
EXIT_DURING_A_CALL = r"""
import sys, threading, time
sys.path.insert(0, sys.argv[1])
import veltranix
call, path, delay = sys.argv[2], sys.argv[3], float(sys.argv[4])
def work():
    if call == "read":
        veltranix.read(path)
    else:
        t = veltranix.read(path)
        while True:
            t.write_xyz(sys.argv[5])
threading.Thread(target=work, daemon=True).start()
time.sleep(delay)
sys.exit(3)
"""


@pytest.mark.parametrize("call", ["read", "write_xyz"])
def test_the_script_ends_with_its_status_while_a_thread_is_inside_a_call(big_log, tmp_path, call):
    path = big_log if call == "read" else REAL_LOG
    for delay in (0.01, 0.03, 0.06, 0.1, 0.15, 0.2):  # the end meets the call at different points
        status, _, err = run_script(EXIT_DURING_A_CALL, call, path, delay, tmp_path / "out.xyz")
        assert (status, err) == (3, ""), f"after {delay} s"


# A thread waits inside a read of a named pipe whose writer writes nothing
# (the library is busy), and the process forks: a fork-start pool's workers
# and a plain child read, count and write as in any process.
FORK_DURING_A_READ = r"""
import multiprocessing, os, sys, threading, time
sys.path.insert(0, sys.argv[1])
import veltranix
fifo, log, out = sys.argv[2], sys.argv[3], sys.argv[4]
writer = os.open(fifo, os.O_RDWR)  # holds the pipe open without writing
threading.Thread(target=veltranix.read, args=(fifo,), kwargs={"kind": "log"}, daemon=True).start()
def opened_by_the_library():
    return [fd for fd in os.listdir("/proc/self/fd")
            if int(fd) != writer and os.path.realpath(f"/proc/self/fd/{fd}") == fifo]
while not opened_by_the_library():
    time.sleep(0.01)
time.sleep(0.05)
def work(k):
    t = veltranix.read(log)
    t.write_xyz(f"{out}.{k}")
    return len(t), veltranix.count_trajectories(log), os.path.getsize(f"{out}.{k}")
with multiprocessing.get_context("fork").Pool(2) as pool:
    print(*pool.map(work, range(3)))
child = os.fork()
if child == 0:
    os._exit(0 if work(9) == work(8) else 1)
print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
"""


def test_a_fork_while_a_thread_reads_leaves_the_child_a_working_library(tmp_path):
    fifo = tmp_path / "pipe.log"
    os.mkfifo(fifo)
    t = veltranix.read(REAL_LOG)
    t.write_xyz(tmp_path / "alone.xyz")
    one = (len(t), 1, (tmp_path / "alone.xyz").stat().st_size)
    status, out, err = run_script(FORK_DURING_A_READ, fifo, REAL_LOG, tmp_path / "out.xyz",
                                  timeout=60)
    assert (status, out.splitlines()) == (0, [" ".join([str(one)] * 3), "0"]), err


# SIGINT (or another signal whose handler raises) sent to the main thread
# during a long call: the call ends with the handler's exception soon after,
# whatever it was doing, and the next call works. A bound far below the
# call's own time where it has one (a read of the big log, measured here
# first), and a generous one where it would wait for ever (a pipe whose
# other end does nothing).
INTERRUPTED = r"""
import os, signal, sys, threading, time
sys.path.insert(0, sys.argv[1])
import veltranix
call, path, handler, source = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
if handler == "own":
    def stop(signum, frame):
        raise ValueError("stopped")
    signal.signal(signal.SIGINT, stop)
if path.endswith(".fifo"):
    other_end = os.open(path, os.O_RDWR)  # neither writes nor reads
    if path.endswith(".full.fifo"):  # filled first: a write waits before its first byte
        os.set_blocking(other_end, False)
        try:
            while True:
                os.write(other_end, b"x" * 4096)
        except BlockingIOError:
            pass
    whole = 60.0
else:
    start = time.monotonic()
    veltranix.read(path)
    whole = time.monotonic() - start
t = veltranix.read(source)
calls = {"read": lambda: veltranix.read(path, kind="log"),
         "count_trajectories": lambda: veltranix.count_trajectories(path, kind="log"),
         "write_xyz": lambda: t.write_xyz(path)}
def opened():
    return sum(os.path.realpath(f"/proc/self/fd/{fd}") == path for fd in os.listdir("/proc/self/fd"))
before = opened()
sent = []
def interrupt():  # once the call has opened the file, and a little later
    while opened() == before:
        time.sleep(0.001)
    time.sleep(0.02)
    sent.append(time.monotonic())
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
descriptors = len(os.listdir("/proc/self/fd"))
threading.Thread(target=interrupt, daemon=True).start()
try:
    calls[call]()
    print("not interrupted")
except (KeyboardInterrupt, ValueError) as e:
    late = time.monotonic() - sent[0]
    # Raised by the call itself, not by Python after a failure of the call's own.
    print(type(e).__name__, late < min(whole / 2, 5.0) or f"{late:.3f} s of {whole:.3f} s",
          e.__context__ is None or repr(e.__context__))
print(descriptors == len(os.listdir("/proc/self/fd")), len(veltranix.read(source)) == len(t))
"""


@pytest.mark.parametrize("call,source,handler,raised", [
    ("read", "big", "python", "KeyboardInterrupt"),
    ("read", "fifo", "python", "KeyboardInterrupt"),
    ("read", "fifo", "own", "ValueError"),
    ("count_trajectories", "fifo", "python", "KeyboardInterrupt"),
    ("write_xyz", "fifo", "python", "KeyboardInterrupt"),
    ("write_xyz", "full fifo", "python", "KeyboardInterrupt"),
])
def test_a_signal_ends_a_long_call_soon_and_the_next_call_works(big_log, tmp_path, call, source,
                                                                handler, raised):
    path = big_log
    if source.endswith("fifo"):
        path = tmp_path / ("pipe.full.fifo" if source == "full fifo" else "pipe.fifo")
        os.mkfifo(path)
    # What is written fills the pipe many times over.
    written = big_log if call == "write_xyz" else REAL_LOG
    status, out, err = run_script(INTERRUPTED, call, path, handler, written, timeout=90)
    assert (status, out.splitlines()) == (0, [f"{raised} True True", "True True"]), err


# A signal whose handler returns (SIGUSR1 counted) while a call waits on a
# pipe: the wait goes on where it was, and the call ends as without it. The
# reader's pipe is written after the signal; the writer's is full before
# the call and drained after the signal.
HARMLESS_SIGNAL = r"""
import os, signal, sys, threading, time
sys.path.insert(0, sys.argv[1])
import veltranix
call, fifo, source, regular = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
hits = []
signal.signal(signal.SIGUSR1, lambda *args: hits.append(1))
t = veltranix.read(source)
t.write_xyz(regular)
want = open(regular, "rb").read()
other_end = os.open(fifo, os.O_RDWR)
full = 0
if call == "write_xyz":
    os.set_blocking(other_end, False)
    try:
        while True:
            full += os.write(other_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(other_end, True)
def opened():
    return sum(os.path.realpath(f"/proc/self/fd/{fd}") == fifo for fd in os.listdir("/proc/self/fd"))
before = opened()
drained = []
def other_side():
    while opened() == before:
        time.sleep(0.001)
    time.sleep(0.05)
    signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
    time.sleep(0.05)
    if call == "read":
        os.write(other_end, open(source, "rb").read())
        os.close(other_end)
    else:
        got = b""
        while len(got) < full + len(want):
            got += os.read(other_end, 1 << 16)
        drained.append(got[full:])
side = threading.Thread(target=other_side)
side.start()
if call == "read":
    print(len(veltranix.read(fifo, kind="log")) == len(t), hits)
else:
    t.write_xyz(fifo)
    side.join()
    print(drained == [want], hits)
side.join()
"""


@pytest.mark.parametrize("call", ["read", "write_xyz"])
def test_a_signal_whose_handler_returns_leaves_the_call_going(tmp_path, call):
    fifo = tmp_path / "pipe.fifo"
    os.mkfifo(fifo)
    status, out, err = run_script(HARMLESS_SIGNAL, call, fifo, REAL_LOG, tmp_path / "regular.xyz",
                                  timeout=60)
    assert (status, out.splitlines()) == (0, ["True [1]"]), err
