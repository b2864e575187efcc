#!/usr/bin/env bash
# CI for Windows: veltranix.exe cross-built with mingw-w64, its unit tests and
# the end-to-end suite run under Wine (ctest --preset windows). Installs the
# toolchain and Wine where missing. Called by .ci/run after the Linux suites.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -d /usr/x86_64-w64-mingw32/include ] || need+=(mingw-w64)
command -v wine >/dev/null || need+=(wine)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# Wine's own messages stay out of the runs; no display is needed.
export WINEDEBUG=-all
unset DISPLAY

cmake --preset windows
cmake --build --preset windows
# Bounded: every test has the preset's timeout, and the whole run this one.
status=0
timeout --kill-after=30 900 ctest --preset windows || status=$?
# The Wine server of the build's prefix is not left running.
WINEPREFIX="$PWD/build-windows/wineprefix" wineserver -k 2>/dev/null || true
exit "$status"
