#!/usr/bin/env bash
# CI for Windows: veltranix.exe cross-built with mingw-w64, its unit tests and
# the end-to-end suite run under Wine (ctest --preset windows). Installs the
# toolchain and Wine where missing. Called by .ci/run after the Linux suites.
set -euo pipefail
cd "$(dirname "$0")/.."

ci_name=windows
source .ci/lib.sh

need_packages x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix \
  /usr/x86_64-w64-mingw32/include mingw-w64 wine wine /usr/lib/wine/wine64 wine64 \
  /usr/src/googletest/CMakeLists.txt libgtest-dev

# Wine's own messages stay out of the runs; no display is needed.
export WINEDEBUG=-all
unset DISPLAY

cmake --preset windows
cmake --build --preset windows
# Bounded: every test has the preset's timeout, and the whole run this one.
# Wine on a loaded machine of two cores now and then ends a program before it
# prints anything, or starts one late: a test that fails is run once more,
# and one that fails twice fails the run. The same tests run on Linux once.
status=0
timeout --kill-after=30 900 ctest --preset windows --repeat until-pass:2 || status=$?
# The Wine server of the build's prefix is not left running.
WINEPREFIX="$PWD/build-windows/wineprefix" wineserver -k 2>/dev/null || true
exit "$status"
