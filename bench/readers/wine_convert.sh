#!/usr/bin/env bash
# The 1 GiB log and checkpoint conversions of veltranix.exe under Wine set
# against the Linux build in the same run: generated files, page cache warm,
# the two programs taken in turn, the fastest of each counts. Checks that
# both write the same bytes, and prints the ratio against its target of 1.5.
#
# usage: bench/readers/wine_convert.sh [LINUX] [EXE] [SIZE] [ROUNDS]
#   LINUX   the Linux veltranix (default: build/veltranix)
#   EXE     the Windows one (default: build-windows/veltranix.exe)
#   SIZE    file size for the generators (default: 1G)
#   ROUNDS  timed runs of each program on each file (default: 3)
# Wine runs in the prefix of the Windows build (build-windows/wineprefix),
# which `cmake --build --preset windows` creates. The files live under /tmp
# and are deleted at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
linux=$(realpath "${1:-build/veltranix}")
exe=$(realpath "${2:-build-windows/veltranix.exe}")
size=${3:-1G}
rounds=${4:-3}
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix} WINEDEBUG=-all
work=$(mktemp -d /tmp/veltranix_winebench.XXXXXX)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT

elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# The Wine server stays up between the runs, as it does for a user's
# session; its start is not part of a conversion.
wineserver -p
wine "$exe" < /dev/null > /dev/null 2>&1 || true

bench_one() {  # label, input file
  local label=$1 in=$2
  printf '%s\n%s\n\n' "$in" "$work/linux.xyz" > "$work/answers_linux"
  printf '%s\n%s\n\n' "$in" "$work/wine.xyz" > "$work/answers_wine"
  cat "$in" > /dev/null
  local t_linux= t_wine=
  # Each run writes a new XYZ file. Its dirty pages are written back before
  # the next run starts, so that no run pays for the one before it, and the
  # order of the two programs alternates.
  run_linux() {
    rm -f "$work/linux.xyz"; sync
    t0=$EPOCHREALTIME
    "$linux" < "$work/answers_linux" > "$work/console_linux"
    t_linux=$(smaller "$(elapsed "$t0")" "$t_linux")
  }
  run_wine() {
    rm -f "$work/wine.xyz"; sync
    t0=$EPOCHREALTIME
    wine "$exe" < "$work/answers_wine" > "$work/console_wine"
    t_wine=$(smaller "$(elapsed "$t0")" "$t_wine")
  }
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then run_linux; run_wine; else run_wine; run_linux; fi
  done
  local same=yes
  cmp -s "$work/linux.xyz" "$work/wine.xyz" || same=NO
  cmp -s "$work/console_linux" "$work/console_wine" || same=NO
  awk -v label="$label" -v bytes="$(stat -c %s "$in")" -v tl="$t_linux" -v tw="$t_wine" \
      -v same="$same" 'BEGIN {
    ratio = tw / tl
    printf "%s, %.0f MiB: Linux %.3f s (%.0f MB/s), Wine %.3f s (%.0f MB/s); %.2fx, target <= 1.5x: %s; same bytes: %s\n", \
           label, bytes / 1048576, tl, bytes / 1e6 / tl, tw, bytes / 1e6 / tw, ratio, \
           ratio <= 1.5 ? "met" : "MISSED", same
  }'
  rm -f "$in" "$work/linux.xyz" "$work/wine.xyz"
}

python3 "$here/gen_log.py" "$work/bomd.log" "$size" >/dev/null
bench_one "log" "$work/bomd.log"
python3 "$here/gen_fchk.py" "$work/traj.fchk" --size "$size" >/dev/null
bench_one "checkpoint" "$work/traj.fchk"

