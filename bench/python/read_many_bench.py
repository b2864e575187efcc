#!/usr/bin/python3
"""veltranix.read_many through a Dask cluster against a thread pool.

Sixty-four logs of about 16 MiB made of the real run in tests/data (its step
blocks repeated, steps renumbered; sizes 64 KiB apart around 16 MiB, so
that no two are alike) are read, page cache warm, in interleaved rounds:
read_many(paths, executor=pool) with a ThreadPoolExecutor of N threads, and
read_many(paths, executor=client) with a dask.distributed.Client of a
LocalCluster of N worker processes of one thread each (dashboard off),
started, the module imported and a log read on each worker before any
timing. The caller takes every Trajectory (on the cluster: pickled, sent
and rebuilt) and sums its first and last frames' positions. The fastest
round of each counts. Beside them, in the same rounds and for the split of
the cluster's time: the same reads on the cluster that send back only that
sum (client.submit of the read and the sum; no arrays sent). Once, outside
the timing, every Trajectory from the cluster is compared with the same log
read by the thread pool (positions, atomic numbers, steps, times, energies,
forces and velocities equal).

usage: bench/python/read_many_bench.py [--workers 2] [--rounds 5] [--files 64]
           [--size 16M] [--dir DIR] [--module-path DIR] [--clean] [--check]
The logs are made once into --dir (default /tmp/veltranix-manybench) and
reused by later runs; --clean deletes them at the end. The module is
imported from --module-path (default: VELTRANIX_MODULE_DIR, else
build-python/python, the python preset's build), by the workers too.
Run it with Debian's /usr/bin/python3, which has python3-distributed.

Target: the cluster's time at most 2 x the thread pool's. The run exits 0;
with --check, 1 where the target is missed. A Trajectory from the cluster
that differs from the thread pool's ends it with status 2.
"""

import argparse
import logging
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
# The real run repeated, and the generators' own size argument.
from read_bench import real_log_of_size, size_arg  # noqa: E402

DEFAULT_DIR = os.path.join("/tmp", "veltranix-manybench")
DEFAULT_MODULE_DIR = os.environ.get("VELTRANIX_MODULE_DIR",
                                    os.path.join(ROOT, "build-python", "python"))
SIZE_STEP = 64 << 10  # the logs' sizes differ by this much
TARGET = 2.0
ARRAYS = ("positions", "numbers", "steps", "time_fs", "energies", "forces", "velocities")


def log_paths(folder, files, size):
    """The logs and their sizes: `files` sizes SIZE_STEP apart around `size`."""
    return [(os.path.join(folder, f"real-{k:02d}.log"), size + (k - files // 2) * SIZE_STEP)
            for k in range(files)]


def make(logs):
    os.makedirs(os.path.dirname(logs[0][0]), exist_ok=True)
    for path, size in logs:
        # A log made earlier is whole only if its last line is there.
        if os.path.exists(path) and os.path.getsize(path) >= size:
            with open(path, "rb") as f:
                f.seek(-64, os.SEEK_END)
                if f.read().endswith(b" Normal termination of Gaussian\n"):
                    continue
        real_log_of_size(path + ".part", size)
        os.replace(path + ".part", path)


def checksum(t):
    """What the caller does with each Trajectory: its first and last frames summed."""
    p = t.positions
    return float(p[0].sum() + p[-1].sum()) if len(t) else 0.0


def read_and_sum(path):
    """On a worker: the read and its sum, nothing else sent back."""
    import veltranix
    return checksum(veltranix.read(path))


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def consume(veltranix, paths, executor):
    total = 0.0
    for r in veltranix.read_many(paths, executor=executor):
        if isinstance(r, Exception):
            raise r
        total += checksum(r)
    return total


def same(a, b):
    import numpy as np
    return (a.natoms, len(a), a.symbols) == (b.natoms, len(b), b.symbols) and all(
        np.array_equal(getattr(a, n), getattr(b, n), equal_nan=True) for n in ARRAYS)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--files", type=int, default=64)
    ap.add_argument("--size", type=size_arg, default=size_arg("16M"))
    ap.add_argument("--dir", default=DEFAULT_DIR)
    ap.add_argument("--module-path", default=DEFAULT_MODULE_DIR)
    ap.add_argument("--clean", action="store_true", help="delete the logs at the end")
    ap.add_argument("--check", action="store_true", help="exit 1 where the target is missed")
    args = ap.parse_args()
    module_path = os.path.abspath(args.module_path)
    sys.path.insert(0, module_path)
    # The cluster's worker processes import the same module.
    os.environ["PYTHONPATH"] = os.pathsep.join(
        filter(None, [module_path, os.environ.get("PYTHONPATH")]))
    import distributed
    import veltranix

    logs = log_paths(args.dir, args.files, args.size)
    t0 = time.perf_counter()
    make(logs)
    paths = [p for p, _ in logs]
    total = sum(os.path.getsize(p) for p in paths)
    print(f"{len(paths)} logs, {total / 2**20:.0f} MiB in {args.dir} "
          f"(made or checked in {time.perf_counter() - t0:.1f} s); "
          f"{args.workers} workers, cores usable: {len(os.sched_getaffinity(0))}")

    missed = False
    try:
        with ThreadPoolExecutor(args.workers) as pool, \
                distributed.LocalCluster(n_workers=args.workers, processes=True,
                                         threads_per_worker=1, dashboard_address=None,
                                         silence_logs=logging.ERROR) as cluster, \
                distributed.Client(cluster) as client:
            # Every worker has imported the module and read a log.
            client.run(read_and_sum, paths[0])
            threaded = list(veltranix.read_many(paths, executor=pool))
            first = threaded[0]
            print(f"  each log {len(first)} steps of {first.natoms} atoms or so; "
                  f"a Trajectory's arrays {sum(getattr(first, n).nbytes for n in ARRAYS) / 2**20:.2f} MiB")
            for p, a, b in zip(paths, threaded, veltranix.read_many(paths, executor=client)):
                if isinstance(b, Exception) or not same(a, b):
                    print(f"{p}: the cluster's Trajectory differs from the thread pool's: {b!r}")
                    sys.exit(2)
            del threaded, first, a, b
            best = {"threads": float("inf"), "cluster": float("inf"), "sums": float("inf")}
            runs = {
                "threads": lambda: consume(veltranix, paths, pool),
                "cluster": lambda: consume(veltranix, paths, client),
                "sums": lambda: client.gather(
                    [client.submit(read_and_sum, p, pure=False) for p in paths]),
            }
            order = list(runs)
            for r in range(args.rounds):
                for name in (order if r % 2 == 0 else order[::-1]):
                    best[name] = min(best[name], timed(runs[name]))
    finally:
        if args.clean:
            for p in paths:
                if os.path.exists(p):
                    os.remove(p)
            if os.path.isdir(args.dir) and not os.listdir(args.dir):
                os.rmdir(args.dir)

    ratio = best["cluster"] / best["threads"]
    ok = ratio <= TARGET
    missed |= not ok
    rate = total / 2**30
    print(f"  ThreadPoolExecutor({args.workers}): {best['threads']:.3f} s "
          f"({rate / best['threads']:.2f} GiB/s)")
    print(f"  LocalCluster of {args.workers} processes: {best['cluster']:.3f} s, "
          f"{ratio:.2f} x the thread pool's (target at most {TARGET} x) "
          f"{'met' if ok else 'MISSED'}")
    print(f"  the same reads on the cluster, only their sums sent back: {best['sums']:.3f} s "
          f"({best['sums'] / best['threads']:.2f} x the thread pool's)")
    if args.check and missed:
        sys.exit(1)


if __name__ == "__main__":
    main()
