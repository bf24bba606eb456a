#!/usr/bin/env bash
# Calibration of the pair tests under the null, on real trees: for each tree,
# ALIGNMENTS alignments are simulated under independent sites from the sites'
# fitted parameters (talwick with seeds 101, 102, ...), refitted with
# talwick-fit and scanned with talwick-pairs --null (its default bounds, or
# those given in PAIR_OPTIONS); then summarised by pairs_calibration.py.
#
# Usage: bench/pairs_calibration.sh BUILD_DIR WORK_DIR [ALIGNMENTS]
# Environment: NULL_R (5), NULL_PAIRS (1000), PAIR_OPTIONS (""), THREADS (2).
# Trees: the kinase example (PAIRMODE 4: a random 5 % of pairs) and the 50
# SecY sequences of the tests (PAIRMODE 3: pairs up to 5 columns apart).
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$2
alignments=${3:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
null_r=${NULL_R:-5}
null_pairs=${NULL_PAIRS:-1000}
threads=${THREADS:-2}
mkdir -p "$work"
work=$(cd "$work" && pwd)

run_tree() {
  local name=$1 tree=$2 pir=$3 splitdef=$4 mode=$5
  local base="$work/$name"
  mkdir -p "$base"
  cp "$tree" "$pir" "$splitdef" "$base/"
  local t p
  t=$(basename "$tree")
  p=$(basename "$pir")
  printf '%s\n%s\n12 1.0 2.0 17\n0 0 0 0 0\n0\n' "$t" "$p" > "$base/control_file"
  if [ ! -f "$base/SiteL.crypt" ]; then
    (cd "$base" && nice -n 10 "$bin/talwick-fit" --threads "$threads" > fit.out 2> fit.err)
  fi
  for ((a = 0; a < alignments; a++)); do
    local seed=$((101 + a))
    local run="$base/run$seed"
    [ -f "$run/corrs.tsv" ] && continue
    mkdir -p "$run"
    cp "$base/$t" "$base/$p" "$base/splitdef" "$base/SiteL.crypt" "$run/"
    printf '%s\n%s\n12 1.0 2.0 %d\n0 0 0 0 0\n0\n' "$t" "$p" "$seed" > "$run/control_file"
    (cd "$run" && nice -n 10 "$bin/talwick" > t.out 2> t.err && cp seq.out sim.pir)
    printf '%s\nsim.pir\n12 1.0 2.0 %d\n0 0 0 0 0\n0\n' "$t" "$seed" > "$run/control_file"
    # shellcheck disable=SC2086
    (cd "$run" && nice -n 10 "$bin/talwick-fit" --threads "$threads" > f.out 2> f.err &&
      nice -n 10 "$bin/talwick-pairs" --threads "$threads" ${PAIR_OPTIONS:-} --null "$null_r" \
        --null-pairs "$null_pairs" - - "$mode" > p.out 2> p.err)
    echo "$name alignment $seed done" >&2
  done
}

run_tree kinases "$here/examples/kinases/kinases.nwk" "$here/examples/kinases/kinases.pir" \
  "$here/examples/kinases/splitdef" 4
run_tree secy50 "$here/tests/data/pairs/secy50.nwk" "$here/tests/data/pairs/secy50.pir" \
  "$here/tests/data/pairs/splitdef" 3
/usr/bin/python3 "$here/bench/pairs_calibration.py" "$work"/kinases/run* "$work"/secy50/run*
