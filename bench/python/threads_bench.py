#!/usr/bin/python3
"""veltranix.read from several threads against one thread and several processes.

Sixteen generated BOMD logs of about 64 MiB (20 atoms, each with its own seed
and a size 64 KiB apart, so that no two are alike) are read, page cache warm,
in the same rounds: one after the other in the main thread; by N threads of a
ThreadPoolExecutor; by N processes of a ProcessPoolExecutor, its workers
started, the module imported and one read done before any timing. Every read
hands back only a checksum (the step and atom counts and the sum of the first
and last frames' positions), so that the processes' times hold no pickling of
arrays. The rounds interleave the three, the fastest of each counts. Once,
outside the timing, every threaded read is compared with the same file read
alone (positions, step numbers, times and energies equal). Then the peak
memory of one read in a new Python process (the kernel's high-water mark,
VmHWM, set back after the imports) is set against that process's resident
size after importing numpy and veltranix, the store (the arrays the read
returns) taken off.

usage: bench/python/threads_bench.py [--threads 8] [--rounds 3] [--dir DIR]
           [--files 16] [--size 64M] [--start-method forkserver|fork]
           [--module-path DIR] [--clean] [--check]
The logs are generated once into --dir (default /tmp/veltranix-threadbench)
and reused by later runs; --clean deletes them at the end. The module is
imported from --module-path (default: VELTRANIX_MODULE_DIR, else
build-python/python, the python preset's build). Run it with Debian's
/usr/bin/python3, under `taskset -c 0-7` for eight cores.

Targets: N threads at least 5 x faster than one (with N = 8 on 8 cores;
with fewer threads or cores, 5/8 of their number); the threads at most
1.2 x the processes' time; one read's peak memory at most 12 MiB beyond the
store. The run exits 0; with --check, 1 where a target is missed. A
threaded read that differs from the read alone ends it with status 2.
"""

import argparse
import concurrent.futures as cf
import json
import multiprocessing
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GEN_LOG = os.path.join(ROOT, "bench", "readers", "gen_log.py")
sys.path.insert(0, os.path.join(ROOT, "bench", "readers"))
from gen_log import size_arg  # noqa: E402 - the generators' own size argument

DEFAULT_DIR = os.path.join("/tmp", "veltranix-threadbench")
DEFAULT_MODULE_DIR = os.environ.get("VELTRANIX_MODULE_DIR",
                                    os.path.join(ROOT, "build-python", "python"))
SIZE_STEP = 64 << 10  # the logs' sizes differ by this much
SEED_BASE = 1000

# Run in a new Python: the memory after the imports, then one read's peak.
# The peak is the kernel's high-water mark of this process's own memory
# (VmHWM), set back to the resident size once the imports are done: what
# getrusage gives a process started by exec holds the peak of the process
# that started it, this one's benchmark process with its sixteen reads.
# A child's own memory figures from /proc/self/status, and the high-water
# mark set back to the resident size (`reset` tells whether it could be):
# for the children of the benchmarks that measure a read's peak.
HIGH_WATER = r"""
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024

def reset_high_water():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the high-water mark back to the resident size
        return True
    except OSError:
        return False
"""

CHILD = r"""
import json, sys
import numpy
sys.path.insert(0, sys.argv[1])
import veltranix
""" + HIGH_WATER + r"""
import_peak, before = status("VmHWM"), status("VmRSS")
reset = reset_high_water()
t = veltranix.read(sys.argv[2])
after = status("VmHWM")
store = sum(a.nbytes for a in (t.positions, t.numbers, t.steps, t.time_fs, t.energies))
print(json.dumps({"before": before, "import_peak": import_peak, "reset": reset,
                  "peak": after, "store": store, "positions": t.positions.nbytes,
                  "natoms": t.natoms, "nsteps": len(t)}))
"""

veltranix = None  # imported by load_module, in this process and in each worker


def load_module(module_path):
    global veltranix
    if veltranix is None:
        if module_path not in sys.path:
            sys.path.insert(0, module_path)
        import veltranix as module
        veltranix = module
    return veltranix


def checksum(path):
    """One read; what it hands back is a few numbers, whatever the read's size."""
    t = veltranix.read(path)
    p = t.positions
    return len(t), t.natoms, float(p[0].sum() + p[-1].sum())


# Process workers: the module imported at the start, one read before timing.
_barrier = None


def _worker_start(module_path, barrier):
    global _barrier
    _barrier = barrier
    load_module(module_path)


def _worker_ready(path):
    _barrier.wait(timeout=120)  # every worker is up before any leaves
    checksum(path)
    return os.getpid()


def log_paths(folder, files, size):
    return [os.path.join(folder, "bomd-%02d-%d-s%d.log" % (i, size + i * SIZE_STEP, SEED_BASE + i))
            for i in range(files)]


def generate(paths, size, jobs):
    """Writes the logs missing from their folder; a log is renamed into place
    once whole, so that an interrupted run leaves none half written."""
    missing = [(i, p) for i, p in enumerate(paths) if not os.path.exists(p)]
    if not missing:
        print(f"reusing {len(paths)} logs in {os.path.dirname(paths[0])}")
        return
    print(f"generating {len(missing)} logs in {os.path.dirname(paths[0])} ...", flush=True)
    running = []
    for i, p in missing:
        part = p + ".part"
        running.append((subprocess.Popen(
            [sys.executable, GEN_LOG, part, str(size + i * SIZE_STEP), "--seed",
             str(SEED_BASE + i)], stdout=subprocess.DEVNULL), part, p))
        if len(running) >= jobs:
            finish(running.pop(0))
    for r in running:
        finish(r)


def finish(run):
    proc, part, path = run
    if proc.wait() != 0:
        sys.exit(f"gen_log.py failed for {path}")
    os.replace(part, path)


def timed(f):
    t0 = time.perf_counter()
    result = f()
    return time.perf_counter() - t0, result


def same_read(a, b):
    import numpy as np
    return (len(a) == len(b) and a.natoms == b.natoms
            and all(np.array_equal(getattr(a, n), getattr(b, n))
                    for n in ("positions", "numbers", "steps", "time_fs", "energies")))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--threads", type=int, default=8, help="threads and processes (default 8)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--files", type=int, default=16)
    ap.add_argument("--size", type=size_arg, default=size_arg("64M"),
                    help="the first log's size; each next one is 64 KiB larger")
    ap.add_argument("--dir", default=DEFAULT_DIR,
                    help=f"where the logs are generated and reused (default {DEFAULT_DIR})")
    ap.add_argument("--start-method", choices=("forkserver", "fork"), default="forkserver")
    ap.add_argument("--module-path", default=DEFAULT_MODULE_DIR)
    ap.add_argument("--clean", action="store_true", help="delete the logs at the end")
    ap.add_argument("--check", action="store_true", help="exit 1 where a target is missed")
    args = ap.parse_args()
    n = args.threads
    module_path = os.path.abspath(args.module_path)

    os.makedirs(args.dir, exist_ok=True)
    paths = log_paths(args.dir, args.files, args.size)
    generate(paths, args.size, max(1, min(n, len(os.sched_getaffinity(0)))))
    total = sum(os.path.getsize(p) for p in paths)

    load_module(module_path)
    print(f"module {veltranix.__file__}")
    cores = len(os.sched_getaffinity(0))
    print(f"{len(paths)} logs, {total / 2**20:.0f} MiB in all; {n} threads and processes; "
          f"{cores} cores available to this process (load {os.getloadavg()[0]:.1f})")
    if cores < n:
        print(f"  note: fewer cores ({cores}) than threads ({n}); "
              f"the threads and processes share them")

    # Each file read once alone: the page cache warm, and the reads to compare with.
    alone = [veltranix.read(p) for p in paths]
    sums = [checksum(p) for p in paths]

    # The processes first, so that no thread of this one is running when they start.
    ctx = multiprocessing.get_context(args.start_method)
    procs = cf.ProcessPoolExecutor(n, mp_context=ctx, initializer=_worker_start,
                                   initargs=(module_path, ctx.Barrier(n)))
    pids = set(procs.map(_worker_ready, [paths[i % len(paths)] for i in range(n)]))
    if len(pids) != n:
        sys.exit(f"{len(pids)} worker processes started, not {n}")
    threads = cf.ThreadPoolExecutor(n)
    gate = threading.Barrier(n)
    list(threads.map(lambda _: gate.wait(timeout=120), range(n)))  # all n threads up

    # Once, outside the timing: the threaded reads against the reads alone.
    together = list(threads.map(veltranix.read, paths))
    differ = [p for p, a, b in zip(paths, alone, together) if not same_read(a, b)]
    if differ:
        sys.exit(f"a threaded read differs from the read alone: {', '.join(differ)}")
    if list(procs.map(checksum, paths)) != sums or list(threads.map(checksum, paths)) != sums:
        sys.exit("a read in a thread or a process gave another checksum than alone")
    print(f"  the {len(paths)} threaded reads equal the reads alone "
          f"(positions, numbers, steps, times, energies)")
    del alone, together

    modes = {
        "one thread": lambda: [checksum(p) for p in paths],
        f"{n} threads": lambda: list(threads.map(checksum, paths)),
        f"{n} processes": lambda: list(procs.map(checksum, paths)),
    }
    names = list(modes)
    best = dict.fromkeys(names, float("inf"))
    for r in range(args.rounds):
        for name in names[r % 3:] + names[:r % 3]:
            took, got = timed(modes[name])
            if got != sums:
                sys.exit(f"{name}: another checksum than the reads alone")
            best[name] = min(best[name], took)
    threads.shutdown()
    procs.shutdown()

    one, thr, prc = (best[k] for k in names)
    print(f"the {len(paths)} reads, fastest of {args.rounds} interleaved rounds "
          f"(each read hands back a checksum alone: no arrays pickled):")
    for name in names:
        print(f"  {name:<12} {best[name]:.4f} s  ({total / best[name] / 1e9:.2f} GB/s)")
    missed = []
    speedup_target = 5.0 * min(n, cores, 8) / 8
    speedup = one / thr
    ok = speedup >= speedup_target
    missed += [] if ok else ["speed-up"]
    scaled = "" if speedup_target == 5 else ", 5/8 of min(threads, cores)"
    print(f"  threads' speed-up over one thread: {speedup:.2f} x "
          f"(target at least {speedup_target:.2g} x{scaled}) {'met' if ok else 'MISSED'}")
    ratio = thr / prc
    ok = ratio <= 1.2
    missed += [] if ok else ["threads vs processes"]
    print(f"  threads against processes: {ratio:.2f} x the processes' time "
          f"(processes' speed-up {one / prc:.2f} x; target at most 1.2 x) "
          f"{'met' if ok else 'MISSED'}")

    out = subprocess.run([sys.executable, "-c", CHILD, module_path, paths[0]],
                         check=True, capture_output=True, text=True).stdout
    m = json.loads(out)
    excess = m["peak"] - m["before"] - m["store"]
    ok = excess <= 12 << 20
    missed += [] if ok else ["memory"]
    mib = 1 << 20
    print(f"one read in a new Python ({os.path.getsize(paths[0]) / mib:.0f} MiB log, "
          f"{m['nsteps']} steps, {m['natoms']} atoms):")
    print(f"  resident after importing numpy and veltranix {m['before'] / mib:.1f} MiB "
          f"(the imports' peak {m['import_peak'] / mib:.1f} MiB"
          f"{', then set back' if m['reset'] else ', kept: the kernel refused its reset'}), "
          f"peak after the read {m['peak'] / mib:.1f} MiB")
    print(f"  the store {m['store'] / mib:.2f} MiB (positions {m['positions'] / mib:.2f} MiB "
          f"+ the step and atom tables); beyond it {excess / mib:.1f} MiB "
          f"(target at most 12 MiB) {'met' if ok else 'MISSED'}")

    if args.clean:
        for p in paths:
            os.remove(p)
        try:
            os.rmdir(args.dir)
        except OSError:
            pass
    if args.check and missed:
        print(f"missed: {', '.join(missed)}")
        sys.exit(1)


if __name__ == "__main__":
    main()
