#!/usr/bin/env bash
# The default build and the build without vector kernels side by side: a
# generated 1 GiB Gaussian BOMD log (with the "Total Number of Trajectories ="
# line) and a generated 1 GiB formatted checkpoint (20 atoms), each converted
# end to end by both programs, with `cat FILE > /dev/null` timed in the same
# rounds (page cache warm, a new XYZ file each conversion). In every round
# cat, the default program and the portable one run in turn; the fastest of
# each counts. Prints the times, the ratios to cat and of the portable build
# to the default one, and how they stand against their targets.
#
# usage: bench/readers/builds_convert.sh [DEFAULT] [PORTABLE] [SIZE] [ROUNDS]
#   DEFAULT   the default build's veltranix (default: build/veltranix)
#   PORTABLE  the veltranix built with -DVELTRANIX_VECTOR=OFF
#             (default: build-portable/veltranix)
#   SIZE      size of each input (default: 1G)
#   ROUNDS    timed rounds (default: 5)
# With BASELINE=PROGRAM in the environment a third program (an earlier build,
# say) is timed in the same rounds and set against the default build.
# The inputs and XYZ files live under /tmp and are deleted at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
default=$(realpath "${1:-build/veltranix}")
portable=$(realpath "${2:-build-portable/veltranix}")
size=${3:-1G}
rounds=${4:-5}
work=$(mktemp -d /tmp/veltranix_builds.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$here/gen_log.py" "$work/bomd.log" "$size" >/dev/null
python3 "$here/gen_fchk.py" "$work/traj.fchk" --size "$size" --atoms 20 >/dev/null

baseline=${BASELINE:+$(realpath "$BASELINE")}
python3 - "$default" "$portable" "$work" "$rounds" "$baseline" <<'PY'
import os, subprocess, sys, time

default, portable, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
baseline = sys.argv[5]
xyz = os.path.join(work, "out.xyz")
# (label, input, target of the default build against cat)
cases = [("log", os.path.join(work, "bomd.log"), 4.0),
         ("checkpoint", os.path.join(work, "traj.fchk"), 15.0)]
portable_target = 2.5

def timed(argv, stdin_bytes):
    r, w = os.pipe()
    os.write(w, stdin_bytes)
    os.close(w)
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdin=r, stdout=null, stderr=subprocess.PIPE)
        os.close(r)
        err = p.stderr.read()
        p.wait()
        t = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {err.decode()}")
    return t

def convert(program, path):
    if os.path.exists(xyz):
        os.remove(xyz)
    return timed([program], f"{path}\n{xyz}\n\n".encode())

for label, path, target in cases:
    # Page cache warm; both programs must write the same bytes.
    timed(["cat", path], b"")
    outputs = []
    for program in (default, portable) + ((baseline,) if baseline else ()):
        convert(program, path)
        with open(xyz, "rb") as f:
            outputs.append(f.read())
    same = all(o == outputs[0] for o in outputs)
    del outputs
    best = {"cat": float("inf"), "default": float("inf"), "portable": float("inf"),
            "baseline": float("inf")}
    for _ in range(rounds):
        best["cat"] = min(best["cat"], timed(["cat", path], b""))
        best["default"] = min(best["default"], convert(default, path))
        best["portable"] = min(best["portable"], convert(portable, path))
        if baseline:
            best["baseline"] = min(best["baseline"], convert(baseline, path))
    size = os.path.getsize(path)
    cat, d, p = best["cat"], best["default"], best["portable"]
    print(f"{label}: {size / 2**20:.0f} MiB, best of {rounds} rounds; XYZ files "
          f"{'identical' if same else 'DIFFER'}")
    print(f"  cat       {cat:.3f} s")
    print(f"  default   {d:.3f} s  {d / cat:5.2f}x cat, target <= {target:g}x: "
          f"{'met' if d / cat <= target else 'MISSED'}")
    print(f"  portable  {p:.3f} s  {p / cat:5.2f}x cat, {p / d:.2f}x default, "
          f"target <= {portable_target:g}x: {'met' if p / d <= portable_target else 'MISSED'}")
    if baseline:
        b = best["baseline"]
        print(f"  baseline  {b:.3f} s  {b / cat:5.2f}x cat; default {d / b:.2f}x baseline")
    os.remove(path)
PY
