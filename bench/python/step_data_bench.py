#!/usr/bin/python3
"""The per-step data of a log: its read's time and memory, and the extended XYZ writer.

In one run, three measurements:

1. `veltranix.read` of a generated 1 GiB BOMD log (bench/readers/gen_log.py:
   SCF energies, forces blocks, markers and velocities in every step), the
   module reading positions, forces, SCF energies and velocities, against
   the same call of the module built before the per-step data
   (--baseline-module, which reads the positions alone). Each read in a new
   Python that has imported numpy and the module, timed around the call
   alone, the two modules alternating, the fastest of each counting; `cat`
   of the log in the same rounds as a reference. The time taken by
   t.forces, t.velocities and t.scf_energy after the read (views of the
   reader's tables) is reported apart.
2. The peak memory of that read beyond its arrays: the process's peak after
   the read less its resident size before it (the kernel's high-water mark,
   VmHWM, set back through /proc/self/clear_refs once the imports are done;
   getrusage's ru_maxrss difference alongside), the store and the per-step
   arrays taken off (positions, forces and velocities 24 bytes an atom and a
   step each, 4 bytes an atom, 8 bytes x 6 a step: step, time, the three
   summary energies, SCF energy).
3. On a 100 MiB log made of the real run in tests/data (its step blocks
   repeated, steps renumbered), t.write_extxyz(path) against ASE writing the
   frames of t.to_ase() with ase.io.write(path, frames, format="extxyz")
   (the list built before the timing), and against ASE reading the log
   (ase.io.read(log, index=":", format="gaussian-out")) and writing it. Each
   in a new Python, the output removed before each write, the fastest of
   --small-rounds counting. Once, outside the timing, ASE reads back the
   extended XYZ veltranix wrote and its frames are set against the
   trajectory; `cat` of the written file into a new one is the writer's
   reference.

usage: bench/python/step_data_bench.py --baseline-module DIR [--log PATH]
           [--size 1G] [--rounds 5] [--small 100M] [--small-rounds 3]
           [--module-path DIR] [--skip-ase]
--baseline-module is the build-python/python folder of the module built
before the per-step data. --log PATH reuses the log of --size bytes that
gen_log.py wrote there, or generates it there, and keeps it; without it the
log is generated into a folder under /tmp and deleted at the end, like the
100 MiB log and the written files. The module is imported from --module-path (default:
VELTRANIX_MODULE_DIR, else build-python/python). Run it with Debian's
/usr/bin/python3 (it has ASE).

Targets: the read with the per-step data at most 1.3 x the positions' read;
at most 16 MiB beyond the arrays; write_extxyz at least 20 x as fast as
ASE's write and 100 x as fast as ASE's read and write.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GEN_LOG = os.path.join(ROOT, "bench", "readers", "gen_log.py")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "readers"))
from gen_log import size_arg  # noqa: E402 - the generators' own size argument
from read_bench import real_log_of_size  # noqa: E402 - the real run repeated
from threads_bench import HIGH_WATER  # noqa: E402 - a child's peak memory

DEFAULT_MODULE_DIR = os.environ.get("VELTRANIX_MODULE_DIR",
                                    os.path.join(ROOT, "build-python", "python"))
MIB = 1 << 20
PER_STEP = ("forces", "velocities", "scf_energy")

# The children's numpy runs one thread: no pool spinning beside the read.
CHILD_ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")

# A child's start: numpy and the module imported, the per-step arrays taken
# from the Trajectory where it offers them, else from the extension's Core.
PRELUDE = r"""
import json, os, resource, sys, time
import numpy as np
sys.path.insert(0, sys.argv[1])
import veltranix

def array(t, name):
    if hasattr(type(t), name):
        return getattr(t, name)
    return getattr(t._core, name)
"""

# Measurements 1 and 2: one read, its time, its peak; then the per-step arrays taken.
CHILD_READ = PRELUDE + HIGH_WATER + r"""
def ru_peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

ru_before, before = ru_peak(), status("VmRSS")
reset = reset_high_water()
t0 = time.perf_counter()
t = veltranix.read(sys.argv[2])
took = time.perf_counter() - t0
peak, ru_after = status("VmHWM"), ru_peak()
out = {"time": took, "before": before, "peak": peak, "reset": reset,
       "ru_before": ru_before, "ru_after": ru_after,
       "natoms": t.natoms, "nsteps": len(t), "has": [], "take": {}, "finite": {},
       "nbytes": sum(a.nbytes for a in (t.positions, t.numbers, t.steps, t.time_fs,
                                        t.energies))}
if hasattr(t._core, "forces"):
    for name in ("forces", "velocities", "scf_energy"):
        t0 = time.perf_counter()
        a = array(t, name)
        out["take"][name] = time.perf_counter() - t0
        out["has"].append(name)
        out["nbytes"] += a.nbytes
        first = a.reshape(len(t), -1)[:, 0] if len(t) else a
        out["finite"][name] = int(np.isfinite(first).sum())
print(json.dumps(out))
"""

# Measurement 3: veltranix's write, the log read before the timing.
CHILD_VX_WRITE = PRELUDE + r"""
t0 = time.perf_counter()
t = veltranix.read(sys.argv[2])
read = time.perf_counter() - t0
out = sys.argv[3]
t0 = time.perf_counter()
if hasattr(type(t), "write_extxyz"):
    t.write_extxyz(out)
else:
    t._core.write_extxyz(os.fsencode(out))
took = time.perf_counter() - t0
print(json.dumps({"time": took, "read": read, "frames": len(t), "bytes": os.path.getsize(out),
                  "method": "write_extxyz" if hasattr(type(t), "write_extxyz")
                  else "_core.write_extxyz"}))
"""

# ASE's write of the frames of to_ase(), the list built before the timing.
CHILD_ASE_WRITE = PRELUDE + r"""
import ase.io
t = veltranix.read(sys.argv[2])
frames = t.to_ase()
out = sys.argv[3]
t0 = time.perf_counter()
ase.io.write(out, frames, format="extxyz")
took = time.perf_counter() - t0
calc = frames[0].calc if frames else None
print(json.dumps({"time": took, "frames": len(frames), "bytes": os.path.getsize(out),
                  "calc": calc is not None,
                  "velocities": bool(frames) and frames[0].has("momenta")}))
"""

# ASE alone: the log read with its Gaussian reader, then written.
CHILD_ASE_BOTH = PRELUDE + r"""
import ase.io
out = sys.argv[3]
t0 = time.perf_counter()
frames = ase.io.read(sys.argv[2], index=":", format="gaussian-out")
t1 = time.perf_counter()
ase.io.write(out, frames, format="extxyz")
t2 = time.perf_counter()
print(json.dumps({"time": t2 - t0, "read": t1 - t0, "write": t2 - t1,
                  "frames": len(frames), "bytes": os.path.getsize(out)}))
"""

# Once, outside the timing: ASE reads back what veltranix wrote.
CHILD_CHECK = PRELUDE + r"""
import ase.io
t = veltranix.read(sys.argv[2])
frames = ase.io.read(sys.argv[3], index=":", format="extxyz")
HARTREE_EV, BOHR_ANGSTROM = 27.211386245988, 0.529177210903
res = {"frames": len(frames), "nsteps": len(t)}
if len(frames) == len(t) and len(t):
    pos = np.array([f.positions for f in frames])
    res["positions"] = float(np.abs(pos - t.positions).max())
    if frames[0].calc is not None:
        f = array(t, "forces") * (HARTREE_EV / BOHR_ANGSTROM)
        got = np.array([fr.get_forces() for fr in frames])
        res["forces"] = float(np.nanmax(np.abs(got - f)))
        scf = array(t, "scf_energy")
        e = np.where(np.isfinite(scf), scf, t.energies[:, 1]) * HARTREE_EV
        got = np.array([fr.get_potential_energy() for fr in frames])
        res["energy"] = float(np.nanmax(np.abs(got - e)))
    res["steps"] = bool(all(fr.info.get("step") == s for fr, s in zip(frames, t.steps)))
print(json.dumps(res))
"""


def child(code, module_path, *args):
    p = subprocess.run([sys.executable, "-c", code, module_path, *args], env=CHILD_ENV,
                       capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"a child failed (status {p.returncode}):\n{p.stderr.strip()}")
    return json.loads(p.stdout)


def cat_time(path):
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        subprocess.run(["cat", path], stdout=null, check=True)
        return time.perf_counter() - t0


def verdict(ok):
    return "met" if ok else "MISSED"


def read_part(args, log, module_path, baseline_path):
    size = os.path.getsize(log)
    cat_time(log)
    new = child(CHILD_READ, module_path, log)  # page cache warm, both modules loaded once
    old = child(CHILD_READ, baseline_path, log)
    if not new["has"]:
        sys.exit(f"{module_path}: this module reads no per-step data (no Core.forces)")
    if old["has"]:
        print(f"  note: the baseline module {baseline_path} reads the per-step data too")
    if (new["natoms"], new["nsteps"]) != (old["natoms"], old["nsteps"]):
        sys.exit(f"the two modules read other trajectories: {new['nsteps']} steps of "
                 f"{new['natoms']} atoms against {old['nsteps']} of {old['natoms']}")
    best = {"cat": float("inf"), "new": float("inf"), "old": float("inf")}
    take = dict.fromkeys(PER_STEP, float("inf"))
    memory = None
    for r in range(args.rounds):
        best["cat"] = min(best["cat"], cat_time(log))
        order = (("new", module_path), ("old", baseline_path))
        for key, path in order if r % 2 == 0 else order[::-1]:
            m = child(CHILD_READ, path, log)
            best[key] = min(best[key], m["time"])
            if key == "new":
                memory = m if memory is None or m["peak"] - m["before"] < \
                    memory["peak"] - memory["before"] else memory
                for name in PER_STEP:
                    take[name] = min(take[name], m["take"][name])

    natoms, nsteps = new["natoms"], new["nsteps"]
    print(f"generated log: {log}, {size / 2**30:.2f} GiB, {nsteps} steps of {natoms} atoms; "
          f"forces in {new['finite']['forces']}, velocities in {new['finite']['velocities']}, "
          f"SCF energies in {new['finite']['scf_energy']} of the steps")
    ratio = best["new"] / best["old"]
    print(f"  fastest of {args.rounds} rounds: cat {best['cat']:.3f} s; "
          f"positions alone (baseline) {best['old']:.3f} s ({best['old'] / best['cat']:.2f} x cat); "
          f"with the per-step data {best['new']:.3f} s ({best['new'] / best['cat']:.2f} x cat)")
    print(f"  per-step data read against positions alone: {ratio:.2f} x "
          f"(target at most 1.3 x) {verdict(ratio <= 1.3)}")
    print("  taking the arrays after the read (fastest): " +
          ", ".join(f"t.{n} {take[n] * 1e6:.1f} us" for n in PER_STEP))

    positions = 24 * natoms * nsteps
    arrays = positions * 3 + 4 * natoms + 8 * 6 * nsteps
    m = memory
    grown = m["peak"] - m["before"]
    ru_grown = m["ru_after"] - m["ru_before"]
    beyond, ru_beyond = grown - arrays, ru_grown - arrays
    print(f"  memory of the read (the round of least peak): resident before {m['before'] / MIB:.1f} MiB, "
          f"peak {m['peak'] / MIB:.1f} MiB"
          f"{'' if m['reset'] else ' (the kernel refused to set the peak back)'}: "
          f"{grown / MIB:.1f} MiB grown")
    print(f"  the arrays {arrays / MIB:.1f} MiB (positions, forces, velocities {positions / MIB:.1f} MiB "
          f"each; the arrays' own nbytes {m['nbytes'] / MIB:.1f} MiB); beyond them "
          f"{beyond / MIB:.1f} MiB (target at most 16 MiB) {verdict(beyond <= 16 * MIB)}; "
          f"by ru_maxrss {ru_grown / MIB:.1f} MiB grown, {ru_beyond / MIB:.1f} MiB beyond")
    o = old
    print(f"  the baseline's read for comparison: {(o['peak'] - o['before']) / MIB:.1f} MiB grown, "
          f"{(o['peak'] - o['before'] - positions - 4 * natoms - 40 * nsteps) / MIB:.1f} MiB "
          f"beyond its store")


def write_part(args, work, module_path):
    small = os.path.join(work, "real.log")
    steps = real_log_of_size(small, args.small)
    out = os.path.join(work, "out.extxyz")
    print(f"log of the real run repeated: {os.path.getsize(small) / MIB:.1f} MiB, {steps} steps")

    def run(code):
        if os.path.exists(out):
            os.remove(out)
        return child(code, module_path, small, out)

    kinds = [("vx", CHILD_VX_WRITE)]
    if not args.skip_ase:
        kinds += [("ase_write", CHILD_ASE_WRITE), ("ase_both", CHILD_ASE_BOTH)]
    cat_time(small)
    best, last = {}, {}
    for r in range(args.small_rounds):
        for key, code in kinds[r % len(kinds):] + kinds[:r % len(kinds)]:
            m = run(code)
            last[key] = m
            if key not in best or m["time"] < best[key]["time"]:
                best[key] = m
    vx = best["vx"]
    run(CHILD_VX_WRITE)
    copy = os.path.join(work, "copy.extxyz")
    best_copy = float("inf")
    for _ in range(args.small_rounds):
        if os.path.exists(copy):
            os.remove(copy)
        with open(out, "rb") as src, open(copy, "wb") as dst:
            t0 = time.perf_counter()
            subprocess.run(["cat"], stdin=src, stdout=dst, check=True)
            best_copy = min(best_copy, time.perf_counter() - t0)
    os.remove(copy)
    print(f"  t.{vx['method']}: {vx['time']:.4f} s, {vx['frames']} frames, "
          f"{vx['bytes'] / MIB:.1f} MiB written ({vx['time'] / best_copy:.1f} x `cat` of that "
          f"file into a new one, {best_copy:.4f} s)")
    if args.skip_ase:
        return
    check = child(CHILD_CHECK, module_path, small, out)
    same = ", ".join(f"{k} within {check[k]:.1e}" for k in ("positions", "forces", "energy")
                     if k in check)
    print(f"  ASE reads back {check['frames']} frames of {check['nsteps']}"
          f"{': ' + same if same else ''}"
          f"{'' if 'steps' not in check else ', steps ' + ('equal' if check['steps'] else 'DIFFER')}")
    aw, ab = best["ase_write"], best["ase_both"]
    what = " (energy, forces" + (", velocities" if aw["velocities"] else "") + ")" \
        if aw["calc"] else " (positions alone: this to_ase() gives no energy or forces)"
    ratio = aw["time"] / vx["time"]
    print(f"  ASE's write of t.to_ase(){what}: {aw['time']:.3f} s, {aw['bytes'] / MIB:.1f} MiB: "
          f"write_extxyz {ratio:.0f} x faster (target at least 20 x) {verdict(ratio >= 20)}")
    ratio = ab["time"] / vx["time"]
    print(f"  ASE's read ({ab['read']:.3f} s, {ab['frames']} frames) and write "
          f"({ab['write']:.3f} s, {ab['bytes'] / MIB:.1f} MiB): {ab['time']:.3f} s: "
          f"write_extxyz {ratio:.0f} x faster (target at least 100 x) {verdict(ratio >= 100)}")
    both = vx["read"] + vx["time"]
    print(f"  veltranix.read and write_extxyz together ({vx['read']:.4f} s + {vx['time']:.4f} s): "
          f"{ab['time'] / both:.0f} x faster than ASE's read and write")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--baseline-module", required=True,
                    help="build-python/python folder of the module before the per-step data")
    ap.add_argument("--log", help="where the log of --size bytes is reused, or generated "
                    "if missing; kept (default: generated under /tmp, deleted)")
    ap.add_argument("--size", type=size_arg, default=size_arg("1G"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--small", type=size_arg, default=size_arg("100M"))
    ap.add_argument("--small-rounds", type=int, default=3)
    ap.add_argument("--module-path", default=DEFAULT_MODULE_DIR)
    ap.add_argument("--skip-ase", action="store_true", help="leave out ASE in measurement 3")
    args = ap.parse_args()
    module_path = os.path.abspath(args.module_path)
    baseline_path = os.path.abspath(args.baseline_module)
    for p in (module_path, baseline_path):
        if not os.path.isdir(os.path.join(p, "veltranix")):
            sys.exit(f"{p}: no veltranix package in this folder")

    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), "?")
    print(f"machine: {os.cpu_count()} cores ({cpu}), load {os.getloadavg()[0]:.1f}")
    print(f"module {module_path}; baseline {baseline_path}")

    with tempfile.TemporaryDirectory(prefix="veltranix_stepbench.", dir="/tmp") as work:
        log = args.log
        if log and os.path.exists(log):
            if abs(os.path.getsize(log) - args.size) > args.size // 100:
                sys.exit(f"{log}: {os.path.getsize(log)} bytes, not about {args.size}")
            print(f"reusing {log}")
        else:
            log = log or os.path.join(work, "bomd.log")
            print(f"generating {log} ...", flush=True)
            subprocess.run([sys.executable, GEN_LOG, log, str(args.size)], check=True,
                           stdout=subprocess.DEVNULL)
        read_part(args, log, module_path, baseline_path)
        write_part(args, work, module_path)


if __name__ == "__main__":
    main()
