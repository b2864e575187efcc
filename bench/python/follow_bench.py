#!/usr/bin/python3
"""Following a growing log: the time of a poll that finds 1 MiB of new steps,
as the log grows to 1 GiB.

A generated BOMD log (bench/readers/gen_log.py: SCF energies, forces,
markers and velocities in every step) is copied into a new file as a job
would write it: in pieces of 64 MiB, each followed by an untimed poll of
veltranix's Follower (the one behind veltranix.follow), so that the follower
keeps up. At each size named by --at, --rounds pieces of 1 MiB are appended
one by one and the poll after each is timed (time.perf_counter around the
poll alone); the fastest and the slowest count, with the steps the poll
found and the bytes it read from the file. The first poll, which reads the
whole log up to then, is reported apart. The figures at the smallest and
the largest size, in one run, show whether a poll's cost follows the size
already read.

usage: bench/python/follow_bench.py [--log PATH] [--size 1G]
           [--at 16M,256M,1000M] [--rounds 9] [--module-path DIR]
--log PATH reuses the log of --size bytes that gen_log.py wrote there, or
generates it there, and keeps it; without it the log is generated into a
folder under /tmp and deleted at the end. The module is imported from
--module-path (default: VELTRANIX_MODULE_DIR, else build-python/python).

Target: a poll that finds 1 MiB of new steps takes at most 10 ms, whatever
the size already read.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GEN_LOG = os.path.join(ROOT, "bench", "readers", "gen_log.py")
sys.path.insert(0, os.path.join(ROOT, "bench", "readers"))
from gen_log import size_arg  # noqa: E402 - the generators' own size argument

MIB = 1 << 20
PIECE = 64 * MIB


def sizes_arg(text):
    return sorted(size_arg(t) for t in text.split(","))


def run(args, log, out_path):
    from veltranix import _veltranix

    total = os.path.getsize(log)
    wanted = [s for s in args.at if s + args.rounds * MIB <= total]
    follower = _veltranix.Follower(os.fsencode(out_path))
    steps = 0
    with open(log, "rb") as src, open(out_path, "wb") as out:
        def append(n):
            out.write(src.read(n))
            out.flush()

        def poll():
            nonlocal steps
            before = follower.bytes_read
            start = time.perf_counter()
            core = follower.poll()
            took = time.perf_counter() - start
            steps += core.nsteps
            return took, core.nsteps, follower.bytes_read - before

        append(PIECE)
        took, found, read = poll()
        print(f"first poll: {took * 1e3:.1f} ms, {found} steps, {read / MIB:.1f} MiB read")
        written = PIECE
        print(f"{'size':>10} {'fastest':>9} {'slowest':>9} {'steps':>6} {'MiB read':>9}")
        for at in wanted:
            while written < at:
                n = min(PIECE, at - written)
                append(n)
                written += n
                poll()
            times, founds, reads = [], [], []
            for _ in range(args.rounds):
                append(MIB)
                written += MIB
                took, found, read = poll()
                times.append(took)
                founds.append(found)
                reads.append(read)
            print(f"{at / MIB:8.0f} M {min(times) * 1e3:7.2f} ms {max(times) * 1e3:7.2f} ms "
                  f"{min(founds):3d}-{max(founds):<3d}{max(reads) / MIB:8.2f}")
        append(total - written)
        poll()
    print(f"followed {steps} steps; finished: {follower.finished}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--log")
    ap.add_argument("--size", type=size_arg, default=size_arg("1G"))
    ap.add_argument("--at", type=sizes_arg, default=sizes_arg("16M,256M,1000M"))
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--module-path", default=os.environ.get(
        "VELTRANIX_MODULE_DIR", os.path.join(ROOT, "build-python", "python")))
    args = ap.parse_args()
    sys.path.insert(0, os.path.abspath(args.module_path))
    with tempfile.TemporaryDirectory() as work:
        log = args.log or os.path.join(work, "big.log")
        if not os.path.exists(log):
            subprocess.run([sys.executable, GEN_LOG, log, str(args.size)], check=True,
                           stdout=subprocess.DEVNULL)
        print(f"cores: {os.cpu_count()}; log: {os.path.getsize(log) / MIB:.0f} MiB")
        run(args, log, os.path.join(work, "growing.log"))


if __name__ == "__main__":
    main()
