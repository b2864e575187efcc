#!/usr/bin/env bash
# CI: the thread tests under ThreadSanitizer. Builds the unit tests (the tsan
# preset, build-tsan/) and the Python module (python-tsan,
# build-python-tsan/) instrumented, then runs the C++ thread tests
# (LibraryThreads.*, ctest --preset tsan) and the Python ones
# (tests/python/test_threads.py) with Debian's /usr/bin/python3, which is not
# instrumented: the sanitizer's runtime is preloaded into it. Every report
# fails the run. Called by .ci/run after the other sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=tsan
source .ci/lib.sh

need_packages cmake cmake g++ g++ /usr/include/gtest/gtest.h libgtest-dev \
  dpkg:libtsan2 libtsan2 dpkg:python3-dev python3-dev dpkg:pybind11-dev pybind11-dev \
  dpkg:python3-pybind11 python3-pybind11 dpkg:python3-numpy python3-numpy \
  dpkg:python3-pytest python3-pytest
python=/usr/bin/python3

# Reports go to files as well as ending the process at the first one, so that
# one in a child process, or behind pytest's capture of the output, is seen.
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$logs/tsan"
reports() {
  if [ -n "$(ls -A "$logs")" ]; then
    cat "$logs"/*
    fail "ThreadSanitizer reports in $1"
  fi
}

cmake --preset tsan
cmake --build --preset tsan
tests=$(ctest --preset tsan -N | sed -n 's/^Total Tests: //p')
if [ "${tests:-0}" -eq 0 ]; then
  echo "tsan: the unit tests hold no LibraryThreads.* test: none run"
else
  status=0
  ctest --preset tsan || status=$?
  reports "the C++ thread tests"
  [ "$status" -eq 0 ] || fail "the C++ thread tests failed under ThreadSanitizer"
  echo "tsan: $tests C++ thread tests pass with no report"
fi

# The module is built even while there is no Python thread test, so that its
# build under the sanitizer keeps working.
cmake --preset python-tsan
cmake --build --preset python-tsan
threads=tests/python/test_threads.py
if [ ! -f "$threads" ]; then
  echo "tsan: no $threads: no Python thread test run"
  exit 0
fi
# The interpreter is not instrumented: the runtime must be in the process
# before the module, which cannot bring it itself ("cannot allocate memory in
# static TLS block").
runtime=$(g++ -print-file-name=libtsan.so)
[ -f "$runtime" ] || fail "g++ names no ThreadSanitizer runtime ($runtime)"
# The cases that compare with the program take the test preset's
# (build/veltranix, tests/python/conftest.py), or skip without it.
status=0
VELTRANIX_MODULE_DIR=$ci_source/build-python-tsan/python \
  LD_PRELOAD=$runtime timeout --kill-after=30 600 \
  "$python" -m pytest -q -p no:cacheprovider "$threads" || status=$?
reports "the Python thread tests"
[ "$status" -eq 0 ] || fail "the Python thread tests failed under ThreadSanitizer ($status)"
echo "tsan: the Python thread tests pass with no report"
