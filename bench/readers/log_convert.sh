#!/usr/bin/env bash
# Converts a generated 1 GiB Gaussian BOMD log end to end and sets the time
# against `cat FILE > /dev/null` measured in the same run, with and without
# the "Total Number of Trajectories =" line. Prints time, MB/s of input, peak
# resident memory and how they stand against their targets.
#
# usage: bench/readers/log_convert.sh [PROGRAM] [SIZE] [ROUNDS]
#   PROGRAM  the built veltranix (default: build/veltranix)
#   SIZE     log size for gen_log.py (default: 1G)
#   ROUNDS   timed runs of each, cat and conversion taken in turn; the
#            fastest of each counts (default: 5)
# The logs and the XYZ file live under /tmp and are deleted at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/veltranix}")
size=${2:-1G}
rounds=${3:-5}
work=$(mktemp -d /tmp/veltranix_logbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

bench_one() {  # label, cat-time target, generator flags...
  local label=$1 target=$2
  shift 2
  local log="$work/bomd.log"
  python3 "$here/gen_log.py" "$log" "$size" "$@" >/dev/null
  python3 - "$program" "$log" "$work/out.xyz" "$rounds" "$label" "$target" <<'EOF'
import os, re, subprocess, sys, time

program, log, xyz, rounds, label, target = sys.argv[1:7]
rounds, target = int(rounds), float(target)
answers = f"{log}\n{xyz}\n\n".encode()

def timed(argv, stdin_bytes, stdout):
    """Wall time and peak RSS (KiB) of one run."""
    r, w = os.pipe()
    os.write(w, stdin_bytes)
    os.close(w)
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdin=r, stdout=stdout, stderr=subprocess.PIPE)
    os.close(r)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    t = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {err.decode()}")
    return t, usage.ru_maxrss

with open(os.devnull, "wb") as null:
    # Page cache warm; the console lines give the counts.
    timed(["cat", log], b"", null)
    out = subprocess.run([program], input=answers, capture_output=True, check=True).stdout.decode()
    natm = int(re.search(r"Number of atoms: *(\d+)", out).group(1))
    frames = int(re.search(r"Number of steps in the trajectory: *(\d+)", out).group(1))
    cat = run = float("inf")
    rss = 0
    for _ in range(rounds):
        cat = min(cat, timed(["cat", log], b"", null)[0])
        # A new XYZ file each round, as at a first conversion: replacing the
        # last round's file would add the file system's write-back of a
        # truncated file at close, which is no part of the conversion.
        if os.path.exists(xyz):
            os.remove(xyz)
        t, m = timed([program], answers, null)
        run, rss = min(run, t), max(rss, m)

size = os.path.getsize(log)
store = natm * frames * 24 + natm * 6
ratio = run / cat
extra = rss / 1024 - store / 2**20
print(f"{label}: {size / 2**20:.0f} MiB, {natm} atoms, {frames} frames")
print(f"  convert {run:.3f} s ({size / 1e6 / run:.0f} MB/s); cat {cat:.3f} s "
      f"({size / 1e6 / cat:.0f} MB/s); {ratio:.2f}x cat, target <= {target:g}x: "
      f"{'met' if ratio <= target else 'MISSED'}")
print(f"  peak RSS {rss / 1024:.1f} MiB = store {store / 2**20:.1f} MiB + {extra:.1f} MiB, "
      f"target <= 32 MiB: {'met' if extra <= 32 else 'MISSED'}")
EOF
  rm -f "$log" "$work/out.xyz"
}

bench_one "with the count line" 6
bench_one "without the count line" 8 --no-count-line
