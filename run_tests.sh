#!/usr/bin/env bash
# Builds Talwick twice and runs every test in both builds: a normal release
# build with g++, and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer with clang.  Warnings fail the build.  Then every
# fuzz target runs for a short while.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=${JOBS:-2}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DTALWICK_WERROR=ON \
  -DTALWICK_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DTALWICK_WERROR=ON -DTALWICK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Every reader of outside files, fuzzed for a short while (see fuzz/README.md).
./fuzz/smoke.sh "${FUZZ_SECONDS:-20}"

# The installed library, static and shared, serves a program of one's own
# through its CMake package and through pkg-config.
./scripts/check-install.sh build-install
