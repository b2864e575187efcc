#!/usr/bin/env bash
# CI: the build without vector kernels (-DVELTRANIX_VECTOR=OFF) in its own
# folder, checked to hold no AVX or AVX-512 instruction, and the whole test
# suite run on it, so that the portable kernels run end to end in every CI
# run. It is made with the plain commands, without presets, as with the
# oldest CMake that the build supports (CMakeLists.txt); the environment
# gives them four jobs and the output of a failing test.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=portable
source .ci/lib.sh

need_packages cmake cmake g++ g++ /usr/include/gtest/gtest.h libgtest-dev objdump binutils
export CMAKE_BUILD_PARALLEL_LEVEL=4 CTEST_PARALLEL_LEVEL=4 CTEST_OUTPUT_ON_FAILURE=1

cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DVELTRANIX_TESTS=ON -DVELTRANIX_VECTOR=OFF
cmake --build build-portable
objdump -d --no-show-raw-insn build-portable/veltranix > build-portable/veltranix.dis
if grep -E '%[yz]mm[0-9]' build-portable/veltranix.dis > build-portable/vector.txt; then
  head -n 5 build-portable/vector.txt
  fail "the build without vector kernels holds $(wc -l < build-portable/vector.txt) AVX or AVX-512 instructions"
fi
ctest --test-dir build-portable
