#!/usr/bin/python3
"""veltranix.read against `cat`, its memory, and the Python readers of the field.

In the same rounds: `cat FILE > /dev/null` and `veltranix.read(FILE)` (each
read in a new Python process that has imported numpy, timed around the call,
no XYZ written) on a generated 1 GiB BOMD log and a 1 GiB checkpoint (20
atoms); the fastest of each counts. The peak memory of the reading process
is set against a Python that has imported numpy, with the store's size
(24 bytes a coordinate triple) taken off. Then, on a 100 MiB log made of the
real run in tests/data (its step blocks repeated, steps renumbered),
veltranix.read against cclib's ccread and ASE's read(..., index=":"),
where they are installed.

usage: bench/python/read_bench.py [--size 1G] [--rounds 5] [--small 100M]
           [--module-path DIR] [--program PATH] [--skip-others]
The program (default: build/veltranix, where it is built) converts the same
1 GiB files in the same rounds, its XYZ file written, for comparison.
The module is imported from --module-path (default: build-python/python,
the python preset's build). Run it with Debian's /usr/bin/python3.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REAL_LOG = os.path.join(ROOT, "tests", "data", "dvb_bomd.out")
sys.path.insert(0, os.path.join(ROOT, "bench", "readers"))
from gen_log import size_arg  # noqa: E402 - the generators' own size argument

# Run in a child: read once, report the time of the call and the memory.
CHILD = r"""
import json, resource, sys, time
import numpy
sys.path.insert(0, sys.argv[1])
import veltranix
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = peak()
t0 = time.perf_counter()
t = veltranix.read(sys.argv[2])
took = time.perf_counter() - t0
print(json.dumps({"time": took, "before": before, "peak": peak(),
                  "natoms": t.natoms, "nsteps": len(t)}))
"""

OTHERS = {
    "cclib": r"""
import sys, time
import cclib
t0 = time.perf_counter()
data = cclib.io.ccread(sys.argv[1])
took = time.perf_counter() - t0
coords = getattr(data, "atomcoords", None)
print(took, 0 if coords is None else len(coords))
""",
    "ase": r"""
import sys, time
import ase.io
t0 = time.perf_counter()
frames = ase.io.read(sys.argv[1], index=":", format="gaussian-out")
took = time.perf_counter() - t0
print(took, len(frames))
""",
}


def cat_time(path):
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        subprocess.run(["cat", path], stdout=null, check=True)
        return time.perf_counter() - t0


def convert_time(program, path, xyz):
    if os.path.exists(xyz):
        os.remove(xyz)
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        subprocess.run([program], input=f"{path}\n{xyz}\n\n".encode(), stdout=null, check=True)
        return time.perf_counter() - t0


def read_in_child(module_path, path):
    out = subprocess.run([sys.executable, "-c", CHILD, module_path, path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def real_log_of_size(path, size):
    """The real run's step blocks repeated until the file holds `size` bytes."""
    with open(REAL_LOG) as f:
        text = f.read()
    marks = [m.start() for m in re.finditer(r"^ Summary information for step", text, re.M)]
    head, blocks = text[:marks[0]], [text[a:b] for a, b in zip(marks, marks[1:])]
    step = 0
    with open(path, "w") as out:
        out.write(head)
        written = len(head)
        while written < size:
            for b in blocks:
                step += 1
                b = re.sub(r"^ Summary information for step +\d+",
                           " Summary information for step %6d" % step, b, count=1)
                out.write(b)
                written += len(b)
                if written >= size:
                    break
        out.write(" Normal termination of Gaussian\n")
    return step


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=size_arg, default=size_arg("1G"))
    ap.add_argument("--small", type=size_arg, default=size_arg("100M"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--module-path", default=os.path.join(ROOT, "build-python", "python"))
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "veltranix"))
    ap.add_argument("--skip-others", action="store_true",
                    help="leave out cclib and ASE")
    args = ap.parse_args()
    module_path = os.path.abspath(args.module_path)
    program = args.program if os.access(args.program, os.X_OK) else None

    with tempfile.TemporaryDirectory(prefix="veltranix_pybench.") as work:
        log = os.path.join(work, "bomd.log")
        fchk = os.path.join(work, "traj.fchk")
        gen = os.path.join(ROOT, "bench", "readers")
        subprocess.run([sys.executable, os.path.join(gen, "gen_log.py"), log, str(args.size)],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, os.path.join(gen, "gen_fchk.py"), fchk,
                        "--size", str(args.size), "--atoms", "20"],
                       check=True, stdout=subprocess.DEVNULL)
        # (label, input, target against cat)
        for label, path, target in (("log", log, 2.0), ("checkpoint", fchk, 6.0)):
            cat_time(path)
            read_in_child(module_path, path)  # page cache warm
            best_cat = best_read = best_program = float("inf")
            memory = None
            xyz = os.path.join(work, "out.xyz")
            for _ in range(args.rounds):
                best_cat = min(best_cat, cat_time(path))
                r = read_in_child(module_path, path)
                best_read = min(best_read, r["time"])
                memory = r
                if program:
                    best_program = min(best_program, convert_time(program, path, xyz))
            store = memory["natoms"] * memory["nsteps"] * 24 + memory["natoms"] * 6
            over = memory["peak"] - memory["before"] - store
            ratio = best_read / best_cat
            print(f"{label}: {os.path.getsize(path) / 2**30:.2f} GiB, "
                  f"{memory['natoms']} atoms, {memory['nsteps']} steps")
            print(f"  cat {best_cat:.3f} s, veltranix.read {best_read:.3f} s: "
                  f"{ratio:.2f} x cat (target at most {target} x) "
                  f"{'met' if ratio <= target else 'MISSED'}")
            if program:
                print(f"  the program's conversion (XYZ written) {best_program:.3f} s: "
                      f"{best_program / best_cat:.2f} x cat")
            print(f"  peak memory over numpy's Python: {(memory['peak'] - memory['before']) / 2**20:.1f}"
                  f" MiB, the store {store / 2**20:.1f} MiB, beyond it {over / 2**20:.1f} MiB "
                  f"(target at most 64 MiB) {'met' if over <= 64 << 20 else 'MISSED'}")
            os.remove(path)
            if os.path.exists(xyz):
                os.remove(xyz)

        small = os.path.join(work, "real.log")
        steps = real_log_of_size(small, args.small)
        print(f"real run repeated: {os.path.getsize(small) / 2**20:.1f} MiB, {steps} steps")
        read_in_child(module_path, small)
        best = min(read_in_child(module_path, small)["time"] for _ in range(args.rounds))
        print(f"  veltranix.read {best:.3f} s")
        if args.skip_others:
            return
        for name, code in OTHERS.items():
            p = subprocess.run([sys.executable, "-c", code, small], capture_output=True, text=True)
            if p.returncode != 0:
                last = (p.stderr.strip().splitlines() or ["failed"])[-1]
                print(f"  {name}: not measured ({last})")
                continue
            took, frames = p.stdout.split()
            took = float(took)
            print(f"  {name} {took:.2f} s, {frames} frames: veltranix.read is "
                  f"{took / best:.0f} x faster (target at least 100 x) "
                  f"{'met' if took / best >= 100 else 'MISSED'}")


if __name__ == "__main__":
    main()
