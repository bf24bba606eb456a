#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each one for a
# short while (the first argument, in seconds; 20 by default), starting from
# seed inputs taken from tests/data and examples.  A crash, leak, timeout or
# sanitizer report fails the script.  The corpus of each target grows in
# build-fuzz/corpus/<target>, so a later longer run goes on from it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${JOBS:-2}

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTALWICK_FUZZ=ON -DTALWICK_TESTS=OFF -DTALWICK_WERROR=ON >/dev/null

# Seeds of each target: the files of its kind in the repository.
declare -A seeds=(
  [tree]="tests/data/run/trees.nwk tests/data/tree/*.nwk tests/data/tree/*.tree.out examples/kinases/kinases.nwk"
  [pir]="tests/data/run/family.pir examples/kinases/kinases.pir tests/data/formats/globins4.*"
  [splitdef]="tests/data/run/splitdef examples/kinases/splitdef"
  [control]="tests/data/run/control_file examples/kinases/control_file"
  [sitefile]="tests/data/run/SiteL.crypt examples/kinases/SiteL.crypt"
  [pdb]="fuzz/seeds/*.pdb"
)

targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  targets+=("$name")
done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/%/_fuzz}"

# Absolute paths: some targets move into a private folder of their own.
out=$PWD/build-fuzz
for name in "${targets[@]}"; do
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  for seed in ${seeds[$name]:-}; do
    [ -f "$seed" ] && cp "$seed" "$corpus/seed-${seed//\//-}"
  done
  log=$out/$name.log
  if ! "$out/fuzz/${name}_fuzz" -max_total_time="$seconds" -close_fd_mask=3 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name: FAILED (input saved in build-fuzz/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz target $name: ${runs:-?} runs in ${seconds} s, nothing found"
done
