#!/usr/bin/env bash
# CI: the 64-bit ARM Linux build. Cross-builds the program and its tests with
# Debian's aarch64 toolchain, runs the unit, end-to-end and install tests
# under qemu-aarch64, then makes the static aarch64 tarball and tries it as a
# user would, under qemu: unpacked into a fresh folder, it converts the
# examples, which must give examples/water.xyz.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

need=()
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
command -v readelf >/dev/null || need+=(binutils)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

fail() {
  echo "aarch64: FAIL: $*" >&2
  exit 1
}

cmake --preset linux-aarch64
cmake --build --preset linux-aarch64
ctest --preset linux-aarch64

cmake --workflow --preset package-linux-aarch64
top=veltranix-1.2-linux-aarch64
tarball=build-package-linux-aarch64/$top.tar.gz
[ -f "$tarball" ] || fail "$tarball was not made"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
[ "$(ls -A "$work")" = "$top" ] || fail "$tarball does not hold the one top folder $top/"
(cd "$work/$top" && find . -type f | sort) >"$work/files.txt"
printf '%s\n' ./LICENSE ./bin/veltranix ./share/doc/veltranix/README.md \
  ./share/man/man1/veltranix.1 | diff - "$work/files.txt" ||
  fail "$tarball holds other files than expected"
program=$work/$top/bin/veltranix
readelf -h "$program" | grep -q 'Machine: *AArch64' || fail "$program is not an aarch64 program"
readelf -l "$program" | grep -q 'Requesting program interpreter' &&
  fail "$program asks for a program interpreter: not static"
readelf -d "$program" | grep -q '(NEEDED)' && fail "$program needs shared libraries: not static"

# Static, it needs no sysroot: qemu runs it without -L, and without a home
# directory in the environment.
for input in water.log water.fchk; do
  run="$(mktemp -d -p "$work")"
  cp "$source/examples/$input" "$run/"
  status=0
  (cd "$run" && printf '%s\n' "$input" 2 water.xyz '' |
    env -u HOME qemu-aarch64 "$program" >console.txt 2>errors.txt) || status=$?
  [ "$status" -eq 0 ] || { cat "$run/errors.txt" >&2; fail "the aarch64 tarball's veltranix exited with $status on $input"; }
  cmp "$run/water.xyz" "$source/examples/water.xyz" ||
    fail "the aarch64 tarball's veltranix wrote from $input a water.xyz that differs from examples/water.xyz"
done
echo "aarch64: the static tarball's veltranix converts both examples to examples/water.xyz under qemu"
ls -l "$tarball"
