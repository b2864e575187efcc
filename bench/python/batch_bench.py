#!/usr/bin/python3
"""python3 -m veltranix convert of many logs: --jobs N against --jobs 1.

64 logs of 16 MiB, each the real run in tests/data (its step blocks
repeated, steps renumbered: bench/python/read_bench.py's real_log_of_size),
are converted by the command as a user runs it, `python3 -m veltranix
convert LOGS... --out-dir DIR --jobs N`, page cache warm, in rounds that
take --jobs 1 and --jobs N in turn; the fastest of each counts. The
command's start alone (`python3 -m veltranix --version`: Python, numpy and
the module imported) is timed in the same rounds, and the conversion alone
as well: the command's main() called in this process, where the module is
imported once. Once, outside the timing, the files of both are compared
with each other (a difference ends the run with status 2).

usage: bench/python/batch_bench.py [--jobs 8] [--cores 8] [--rounds 3]
           [--files 64] [--size 16M] [--format xyz|extxyz] [--dir DIR]
           [--module-path DIR] [--clean] [--check]
The process and its children run on the first --cores cores that it may
use (os.sched_setaffinity); the cores and the machine's count are printed.
The logs are made once into --dir (default /tmp/veltranix-batchbench) and
reused by later runs; --clean deletes them at the end. The module is
imported from --module-path (default: VELTRANIX_MODULE_DIR, else
build-python/python). Run it with Debian's /usr/bin/python3.

Target: the conversion with --jobs 8 on 8 cores at least 5 x as fast as
with --jobs 1 (fewer jobs or cores: 5/8 of their number); the whole
command's ratio is printed beside it, the start the same in both. The run
exits 0; with --check, 1 where the target is missed.
"""

import argparse
import contextlib
import filecmp
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
# The real run repeated, and the generators' own size argument.
from read_bench import real_log_of_size, size_arg  # noqa: E402

DEFAULT_DIR = os.path.join("/tmp", "veltranix-batchbench")
DEFAULT_MODULE_DIR = os.environ.get("VELTRANIX_MODULE_DIR",
                                    os.path.join(ROOT, "build-python", "python"))


def make_logs(folder, files, size):
    """The logs, made where missing: one from the real run, the others its
    copies (each file its own, in the page cache)."""
    paths = [os.path.join(folder, f"run-{i:03d}.log") for i in range(files)]
    if all(os.path.exists(p) and os.path.getsize(p) >= size for p in paths):
        print(f"reusing {files} logs in {folder}")
        return paths
    print(f"making {files} logs of {size / 2**20:.0f} MiB in {folder} ...", flush=True)
    first = paths[0] + ".part"
    real_log_of_size(first, size)
    for p in paths[1:]:
        shutil.copyfile(first, p + ".part")
        os.replace(p + ".part", p)
    os.replace(first, paths[0])
    return paths


def convert(env, paths, out, jobs, fmt):
    shutil.rmtree(out, ignore_errors=True)
    t0 = time.perf_counter()
    r = subprocess.run([sys.executable, "-m", "veltranix", "convert", *paths, "--out-dir", out,
                        "--jobs", str(jobs), "--format", fmt], env=env, capture_output=True,
                       text=True)
    took = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit(f"convert --jobs {jobs} failed ({r.returncode}): {r.stderr}")
    return took


def convert_here(paths, out, jobs, fmt):
    """The conversion alone: the command's main() in this process."""
    from veltranix._cli import main
    shutil.rmtree(out, ignore_errors=True)
    quiet = io.StringIO()  # no progress line here, as in the command's runs
    with contextlib.redirect_stderr(quiet):
        t0 = time.perf_counter()
        status = main(["convert", *paths, "--out-dir", out, "--jobs", str(jobs),
                       "--format", fmt])
        took = time.perf_counter() - t0
    if status != 0:
        sys.exit(f"main() of convert --jobs {jobs} failed ({status}): {quiet.getvalue()}")
    return took


def start(env):
    t0 = time.perf_counter()
    subprocess.run([sys.executable, "-m", "veltranix", "--version"], env=env, check=True,
                   capture_output=True)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--cores", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--files", type=int, default=64)
    ap.add_argument("--size", type=size_arg, default=size_arg("16M"))
    ap.add_argument("--format", choices=("xyz", "extxyz"), default="xyz")
    ap.add_argument("--dir", default=DEFAULT_DIR)
    ap.add_argument("--module-path", default=DEFAULT_MODULE_DIR)
    ap.add_argument("--clean", action="store_true", help="delete the logs at the end")
    ap.add_argument("--check", action="store_true", help="exit 1 where the target is missed")
    args = ap.parse_args()

    allowed = sorted(os.sched_getaffinity(0))
    cores = allowed[:args.cores]
    os.sched_setaffinity(0, cores)
    print(f"cores {cores[0]}-{cores[-1]} ({len(cores)} of the {len(allowed)} this process "
          f"may use; nproc of the machine {os.cpu_count()}), load {os.getloadavg()[0]:.1f}")
    module_path = os.path.abspath(args.module_path)
    env = {**os.environ, "PYTHONPATH": module_path}
    sys.path.insert(0, module_path)

    os.makedirs(args.dir, exist_ok=True)
    paths = make_logs(args.dir, args.files, args.size)
    total = sum(os.path.getsize(p) for p in paths)
    work = tempfile.mkdtemp(prefix="veltranix-batchbench-out-")
    one, many = os.path.join(work, "one"), os.path.join(work, "many")
    try:
        # Warm: every log in the page cache, and the same files from both.
        convert(env, paths, one, 1, args.format)
        convert(env, paths, many, args.jobs, args.format)
        names = sorted(os.listdir(one))
        same = names == sorted(os.listdir(many)) and all(
            filecmp.cmp(os.path.join(one, n), os.path.join(many, n), shallow=False)
            for n in names)
        if not same or len(names) != len(paths):
            print("--jobs 1 and --jobs N wrote different files")
            return 2
        written = sum(os.path.getsize(os.path.join(one, n)) for n in names)
        n = args.jobs
        timings = {"start": lambda: start(env),
                   "command 1": lambda: convert(env, paths, one, 1, args.format),
                   "command N": lambda: convert(env, paths, many, n, args.format),
                   "here 1": lambda: convert_here(paths, one, 1, args.format),
                   "here N": lambda: convert_here(paths, many, n, args.format)}
        best = {k: float("inf") for k in timings}
        for _ in range(args.rounds):
            for k, timing in timings.items():
                best[k] = min(best[k], timing())
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if args.clean:
            shutil.rmtree(args.dir, ignore_errors=True)

    speedup = best["here 1"] / best["here N"]
    whole = best["command 1"] / best["command N"]
    target = 5 * min(n, len(cores)) / 8
    print(f"{len(paths)} logs, {total / 2**20:.0f} MiB read, {written / 2**20:.0f} MiB of "
          f"{args.format} written, {args.rounds} rounds, fastest:")
    print(f"  the command's start alone   {best['start']:.3f} s")
    for what, k in (("the command", "command"), ("the conversion", "here")):
        print(f"  {what + ',':<16} --jobs 1  {best[k + ' 1']:.3f} s "
              f"({total / best[k + ' 1'] / 1e9:.2f} GB/s), --jobs {n}  {best[k + ' N']:.3f} s "
              f"({total / best[k + ' N'] / 1e9:.2f} GB/s)")
    print(f"  speed-up of the conversion {speedup:.2f} x (target {target:.2f} x)"
          f"{'' if speedup >= target else '  MISSED'}; of the whole command {whole:.2f} x")
    return 1 if args.check and speedup < target else 0

if __name__ == "__main__":
    sys.exit(main())
