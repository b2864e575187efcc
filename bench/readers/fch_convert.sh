#!/usr/bin/env bash
# Converts a generated formatted checkpoint trajectory (1 GiB, 20 atoms by
# default) end to end and sets its time against `cat FILE > /dev/null`
# measured in the same run, page cache warm. Prints time, MB/s of input, peak
# resident memory and how they stand against their targets.
#
# usage: bench/readers/fch_convert.sh [PROGRAM] [SIZE] [ROUNDS]
#   PROGRAM  the built veltranix (default: build/veltranix)
#   SIZE     file size for gen_fchk.py (default: 1G); ATOMS=n sets the atoms
#   ROUNDS   timed runs, cat and conversion taken in turn; the fastest of
#            each counts (default: 3)
# The checkpoint and the XYZ file live under /tmp and are deleted at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/veltranix}")
size=${2:-1G}
rounds=${3:-3}
atoms=${ATOMS:-20}
work=$(mktemp -d /tmp/veltranix_fchbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
in=$work/traj.fchk
out=$work/traj.xyz

python3 "$here/gen_fchk.py" "$in" --size "$size" --atoms "$atoms" >/dev/null
printf '%s\n%s\n\n' "$in" "$out" > "$work/answers"
printf '%s\n/dev/null\n\n' "$in" > "$work/answers_null"

# Seconds since the epoch, without a fork.
elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

cat "$in" > /dev/null
"$program" < "$work/answers" > "$work/console.txt"
nstep=$(sed -n 's/^ Number of steps in the trajectory: *//p' "$work/console.txt")

# Each conversion writes a new XYZ file, as a first conversion does; the same
# conversion into /dev/null shows what the writes to the file system cost.
t_cat= t_run= t_null= rss=0
for ((i = 0; i < rounds; i++)); do
  t0=$EPOCHREALTIME
  cat "$in" > /dev/null
  t_cat=$(smaller "$(elapsed "$t0")" "$t_cat")
  rm -f "$out"
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "$program" < "$work/answers" > /dev/null
  t_run=$(smaller "$(elapsed "$t0")" "$t_run")
  rss=$(awk -v a="$(cat "$work/rss")" -v b="$rss" 'BEGIN { print (a > b) ? a : b }')
  t0=$EPOCHREALTIME
  "$program" < "$work/answers_null" > /dev/null
  t_null=$(smaller "$(elapsed "$t0")" "$t_null")
done

awk -v bytes="$(stat -c %s "$in")" -v out="$(stat -c %s "$out")" -v natm="$atoms" \
    -v nstep="$nstep" -v t_run="$t_run" -v t_cat="$t_cat" -v t_null="$t_null" -v rss="$rss" 'BEGIN {
  mib = 1048576
  store = 24 * natm * nstep + 6 * natm
  ratio = t_run / t_cat
  extra = rss * 1024 - store
  printf "checkpoint: %.0f MiB, %d atoms, %d frames, %d values; XYZ %.0f MiB\n", \
         bytes / mib, natm, nstep, 3 * natm * nstep, out / mib
  printf "  convert %.3f s (%.0f MB/s); cat %.3f s (%.0f MB/s); %.2fx cat, target <= 30x: %s\n", \
         t_run, bytes / 1e6 / t_run, t_cat, bytes / 1e6 / t_cat, ratio, ratio <= 30 ? "met" : "MISSED"
  printf "  into /dev/null %.3f s (%.0f MB/s); %.2fx cat\n", t_null, bytes / 1e6 / t_null, t_null / t_cat
  printf "  peak RSS %.1f MiB = store %.1f MiB + %.1f MiB, target <= 32 MiB: %s\n", \
         rss / 1024, store / mib, extra / mib, extra <= 32 * mib ? "met" : "MISSED"
}'
