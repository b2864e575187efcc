#!/usr/bin/env bash
# CI: the 64-bit ARM Linux build. Cross-builds the program and its tests with
# Debian's aarch64 toolchain, runs the unit, end-to-end and install tests
# under qemu-aarch64, then makes the static aarch64 tarball and tries it as a
# user would, under qemu: unpacked into a fresh folder, it converts the
# examples, which must give examples/water.xyz.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=aarch64
source .ci/lib.sh

need_packages aarch64-linux-gnu-g++ g++-aarch64-linux-gnu qemu-aarch64 qemu-user \
  /usr/src/googletest/googletest/CMakeLists.txt googletest readelf binutils

cmake --preset linux-aarch64
cmake --build --preset linux-aarch64
ctest --preset linux-aarch64

cmake --workflow --preset package-linux-aarch64
top=veltranix-$(veltranix_version)-linux-aarch64
tarball=build-package-linux-aarch64/$top.tar.gz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unpack_tarball "$tarball" "$work/tarball"
program=$work/tarball/$top/bin/veltranix
readelf -h "$program" | grep -q 'Machine: *AArch64' || fail "$program is not an aarch64 program"
check_static "$program"

# Static, it needs no sysroot: qemu runs it without -L, and without a home
# directory in the environment.
convert_examples "the aarch64 tarball's veltranix under qemu" env -u HOME qemu-aarch64 "$program"
ls -l "$tarball"
