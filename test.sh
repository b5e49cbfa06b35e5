#!/usr/bin/env bash
# Checks the layout of the sources, builds Quillox and runs the whole test
# suite twice: as built for use, and once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Where clang is installed, the fuzz targets then
# run for a few seconds each.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

tests/check_format.sh .

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOX_TESTS=ON -DQUILLOX_BENCH=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUILLOX_SANITIZE=ON -DQUILLOX_TESTS=ON -DQUILLOX_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

if command -v clang++ >/dev/null; then
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DQUILLOX_FUZZ=ON -DQUILLOX_TESTS=OFF \
    -DQUILLOX_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  tests/fuzz/run_fuzzers.sh "$PWD/build-fuzz" "${QUILLOX_FUZZ_SECONDS:-10}"
else
  echo "fuzzing skipped: clang++ is not installed"
fi
