#!/usr/bin/env bash
# ./run_tests.sh        builds Talwick once (g++, Release, warnings fail) and
#                       runs every test.
# ./run_tests.sh --all  the whole matrix that continuous integration runs: the
#                       above; clang with AddressSanitizer and
#                       UndefinedBehaviorSanitizer (every test but the long
#                       statistical ones, whose names hold "Slow"; the table
#                       pool in use); clang with ThreadSanitizer (the same
#                       tests, covering every threaded path: fits, replicates,
#                       pair scans); every fuzz target for a short while; the
#                       installed library, static and shared; the pair-scan
#                       workflow through a one-node Slurm cluster that
#                       scripts/check-workflow-slurm.sh starts (as root).
set -euo pipefail
cd "$(dirname "$0")"
all=0
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  *) echo "usage: ./run_tests.sh [--all]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh

jobs=${JOBS:-2}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DTALWICK_WERROR=ON \
  -DTALWICK_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
[ "$all" -eq 1 ] || exit 0

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DTALWICK_WERROR=ON -DTALWICK_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -E Slow

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTALWICK_WERROR=ON -DTALWICK_TSAN=ON "${launcher[@]}" >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E Slow

# Every reader of outside files, fuzzed for a short while (see fuzz/README.md).
./fuzz/smoke.sh "${FUZZ_SECONDS:-20}"

# The installed library, static and shared, serves a program of one's own
# through its CMake package and through pkg-config.
./scripts/check-install.sh build-install

# The pair-scan workflow of examples/cluster, locally and through a one-node
# Slurm cluster started for the check, gives one process's bytes.  Where it
# cannot run (status 77: not root, Slurm missing) it says so; that fails only
# in continuous integration.
slurm_status=0
./scripts/check-workflow-slurm.sh build/talwick-pairs || slurm_status=$?
if [ "$slurm_status" -eq 77 ] && [ "${CI:-}" != true ]; then
  echo "run_tests.sh: skipped the Slurm workflow check (see above)" >&2
elif [ "$slurm_status" -ne 0 ]; then
  exit "$slurm_status"
fi
