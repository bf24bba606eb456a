#!/usr/bin/env bash
# Runs talwick, talwick-fit and a standard simulator (evolver, from Debian's
# paml package) on the same random case, several rounds interleaved, and
# prints CPU seconds, wall seconds and peak memory of each with the ratios.
# Run by hand from the repository root after a Release build; the tests never
# run it.
#
#   bench/side_by_side.sh [--build DIR] [--baseline DIR] [--rounds N]
#                         [--tips N] [--sites N] [--no-scaling]
#
#   --build DIR     folder holding talwick and talwick-fit (default: build)
#   --baseline DIR  folder holding an earlier talwick and talwick-fit, run in
#                   the same rounds for before/after figures
#   --rounds N      rounds of every measurement (default 5)
#   --tips, --sites size of the main case (default 300 tips, 1000 sites)
#   --no-scaling    skip the table of peak memory for 50, 100, 300 tips and
#                   250, 1000 sites
#
# The case: a random tree of the given number of tips (branch lengths 0.01 to
# 0.26), an alignment whose every column holds residues of two classes ('A'
# and 'R', on opposite sides of the hydropathy scale in "splitdef") drawn with
# a class frequency of the column's own, and the site parameters that
# talwick-fit writes for it.  evolver simulates the same tree and number of
# sites (nucleotides, one data set).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build"
baseline=""
rounds=5
tips=300
sites=1000
scaling=1

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --tips) tips=$2; shift 2 ;;
    --sites) sites=$2; shift 2 ;;
    --no-scaling) scaling=0; shift ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "side_by_side.sh: unknown option '$1'" >&2; exit 1 ;;
  esac
done

for program in talwick talwick-fit; do
  if [ ! -x "$build/$program" ]; then
    echo "side_by_side.sh: $build/$program not found; build first (cmake --build build)" >&2
    exit 1
  fi
  if [ -n "$baseline" ] && [ ! -x "$baseline/$program" ]; then
    echo "side_by_side.sh: $baseline/$program not found" >&2
    exit 1
  fi
done

find_evolver() {
  # Debian installs it as paml-evolver.
  command -v evolver || command -v paml-evolver ||
    { [ -x /usr/lib/paml/bin/evolver ] && echo /usr/lib/paml/bin/evolver; } || true
}
if [ -z "$(find_evolver)" ]; then
  echo "side_by_side.sh: installing Debian's paml for evolver" >&2
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y -qq paml >/dev/null || { apt-get update -qq && apt-get install -y -qq paml >/dev/null; } || true
  else
    sudo apt-get install -y -qq paml >/dev/null || true
  fi
fi
evolver=$(find_evolver)
[ -n "$evolver" ] || echo "side_by_side.sh: warning: evolver unavailable; its rows are left out" >&2

cores=$(nproc)

work=$(mktemp -d /tmp/talwick_side_XXXXXX)
trap 'rm -rf "$work"' EXIT

# The timer: the child's own CPU time to the microsecond and its peak memory.
"${CXX:-c++}" -O2 -o "$work/run_timed" "$here/run_timed.cpp" ||
  { echo "side_by_side.sh: cannot build the timer bench/run_timed.cpp" >&2; exit 1; }

# make_case DIR TIPS SITES SEED: the tree, alignment, residue scale and
# control file of a case.
make_case() {
  local dir=$1 ntips=$2 nsites=$3 seed=$4
  mkdir -p "$dir"
  awk -v tips="$ntips" -v sites="$nsites" -v seed="$seed" -v dir="$dir" '
    # A random binary tree over the tips first .. first+count-1; returns the
    # node number.  Node 0 is the root, which has no branch of its own.
    function grow(first, count,    id, left) {
      id = nodes++
      blen[id] = 0.01 + int(rand() * 1000) / 4000.0
      if (count == 1) { tip[id] = first; return id }
      left = 1 + int(rand() * (count - 1))
      kid1[id] = grow(first, left)
      kid2[id] = grow(first + left, count - left)
      return id
    }
    function newick(id) {
      if (id in tip) return sprintf("T%d:%.3f", tip[id], blen[id])
      return "(" newick(kid1[id]) "," newick(kid2[id]) ")" (id == 0 ? "" : sprintf(":%.3f", blen[id]))
    }
    # Draws the states below id at one site from the two-state model with
    # rate r and state-1 frequency f1.
    function evolve(id, state, r, f1,    change) {
      if (id != 0) {
        change = 1 - exp(-r * blen[id])
        if (rand() < change) state = rand() < f1 ? 1 : 0
      }
      if (id in tip) { letter[tip[id]] = state ? "A" : "R"; return }
      evolve(kid1[id], state, r, f1)
      evolve(kid2[id], state, r, f1)
    }
    BEGIN {
      srand(seed)
      nodes = 0
      grow(0, tips)
      print newick(0) ";" > (dir "/tree.nwk")
      for (s = 0; s < sites; s++) {
        r = -log(1 - rand())          # rates with mean 1
        f1 = 0.1 + 0.8 * rand()
        evolve(0, rand() < f1 ? 1 : 0, r, f1)
        for (t = 0; t < tips; t++) row[t] = row[t] letter[t]
      }
      for (t = 0; t < tips; t++) {
        printf(">P1;T%d\nT%d\n", t, t) > (dir "/seqs.pir")
        line = row[t] "*"
        for (at = 1; at <= length(line); at += 60) print substr(line, at, 60) > (dir "/seqs.pir")
      }
    }'
  printf '%s\n%s\n%s\n' "A R N D C Q E G H I L K M F P S T W Y V" \
    "1.8 -4.5 -3.5 -3.5 2.5 -3.5 -3.5 -0.4 -3.2 4.5" \
    "3.8 -3.9 1.9 2.8 -1.6 -0.8 -0.7 -0.9 -1.3 4.2" >"$dir/splitdef"
  echo "tree.nwk seqs.pir 0 1.0 2.0 17 0 0 0 0 0 0" >"$dir/control_file"
  # evolver: nucleotides, Jukes-Cantor, the tree's own branch lengths.
  {
    echo "0          * paml format"
    echo "1357       * random seed"
    echo "$ntips $nsites 1  * sequences, sites, data sets"
    echo "-1         * tree length: use the branch lengths"
    cat "$dir/tree.nwk"
    echo "0          * model: JC69"
    echo "1          * kappa (1 for this model)"
    echo "0 0        * alpha, categories"
    echo "0.25 0.25 0.25 0.25"
    echo "T C A G"
  } >"$dir/MCbase.dat"
}

# measure LABEL DIR COMMAND...: runs COMMAND in DIR under time; appends
# "LABEL cpu wall peakKiB" to $work/results.
measure() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && "$work/run_timed" "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt") || {
    echo "side_by_side.sh: '$label' failed; its standard error:" >&2
    tail -5 "$work/err.txt" >&2
    exit 1
  }
  read -r user system wall peak <"$work/time.txt"
  echo "$label $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.4f", u + s }') $(awk -v w="$wall" 'BEGIN { printf "%.3f", w }') $peak" >>"$work/results"
}

# fitted_sites DIR: the number of sites the last fit in DIR fitted.
fitted_sites() { awk '$NF != "0.000000"' "$1/SiteL.crypt" | wc -l; }

case_dir="$work/case"
make_case "$case_dir" "$tips" "$sites" 11
: >"$work/results"

# The site parameters talwick reads come from a first fit.
(cd "$case_dir" && "$build/talwick-fit" >/dev/null 2>&1)
fitted=$(fitted_sites "$case_dir")
cp "$case_dir/SiteL.crypt" "$work/SiteL.reference"

for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  # The simulations take hundredths of a second: five of each per round,
  # interleaved.
  for repeat in 1 2 3 4 5; do
    measure talwick "$case_dir" "$build/talwick"
    if [ -n "$baseline" ] && [ "$repeat" -eq 1 ]; then measure talwick.before "$case_dir" "$baseline/talwick"; fi
    if [ -n "$evolver" ]; then measure evolver "$case_dir" "$evolver" 5 MCbase.dat; fi
  done
  measure fit.1 "$case_dir" "$build/talwick-fit" --threads 1
  cmp -s "$case_dir/SiteL.crypt" "$work/SiteL.reference" || { echo "side_by_side.sh: SiteL.crypt differs with 1 thread" >&2; exit 1; }
  measure fit.all "$case_dir" "$build/talwick-fit" --threads 0
  cmp -s "$case_dir/SiteL.crypt" "$work/SiteL.reference" || { echo "side_by_side.sh: SiteL.crypt differs with $cores threads" >&2; exit 1; }
  if [ -n "$baseline" ]; then
    measure fit.before "$case_dir" "$baseline/talwick-fit"
    cmp -s "$case_dir/SiteL.crypt" "$work/SiteL.reference" || { echo "side_by_side.sh: the baseline's SiteL.crypt differs" >&2; exit 1; }
  fi
done

# median LABEL FIELD: the median of one column over the rounds.
median() {
  awk -v l="$1" -v f="$2" '$1 == l { v[n++] = $f } END {
    if (n == 0) { print "-"; exit }
    for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    print v[int((n - 1) / 2)] }' "$work/results"
}

echo
echo "Case: $tips tips x $sites sites; $fitted sites fitted; $rounds rounds (5 runs of each simulation a round); $cores cores; medians"
printf '%-14s %10s %10s %12s\n' program "CPU s" "wall s" "peak MiB"
for label in talwick talwick.before evolver fit.1 fit.all fit.before; do
  cpu=$(median "$label" 2)
  [ "$cpu" = "-" ] && continue
  wall=$(median "$label" 3)
  peak=$(median "$label" 4)
  printf '%-14s %10s %10s %12.1f\n' "$label" "$cpu" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
done
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
per_site() { awk -v a="$1" -v n="$fitted" 'BEGIN { if (a == "-" || n == 0) print "-"; else printf "%.2f", 1000 * a / n }'; }
if [ -n "$evolver" ]; then
  echo "talwick / evolver, CPU:          $(ratio "$(median talwick 2)" "$(median evolver 2)")"
  echo "talwick / evolver, peak memory:  $(ratio "$(median talwick 4)" "$(median evolver 4)")"
  [ -n "$baseline" ] && echo "before: talwick / evolver, CPU:  $(ratio "$(median talwick.before 2)" "$(median evolver 2)")"
fi
echo "fit CPU ms per fitted site, 1 thread:       $(per_site "$(median fit.1 2)")"
echo "fit wall ms per fitted site, $cores threads:      $(per_site "$(median fit.all 3)")"
echo "fit wall, $cores threads / 1 thread:           $(ratio "$(median fit.all 3)" "$(median fit.1 3)")"
[ -n "$baseline" ] && echo "before: fit CPU ms per fitted site:         $(per_site "$(median fit.before 2)")"

if [ "$scaling" -eq 1 ]; then
  echo
  echo "Peak memory (MiB) by case size, one run each"
  header='%-6s %-6s %12s %12s'
  [ -n "$baseline" ] && header="$header %16s %16s"
  # shellcheck disable=SC2059
  printf "$header\n" tips sites talwick talwick-fit talwick.before talwick-fit.before
  for n in 50 100 300; do
    for m in 250 1000; do
      dir="$work/scale_${n}_$m"
      make_case "$dir" "$n" "$m" 23
      : >"$work/results"
      measure fit "$dir" "$build/talwick-fit" --threads 1
      measure talwick "$dir" "$build/talwick"
      if [ -n "$baseline" ]; then
        measure fit.before "$dir" "$baseline/talwick-fit"
        measure talwick.before "$dir" "$baseline/talwick"
      fi
      mib() { awk -v l="$1" '$1 == l { printf "%.1f", $4 / 1024 }' "$work/results"; }
      if [ -n "$baseline" ]; then
        printf "$header\n" "$n" "$m" "$(mib talwick)" "$(mib fit)" "$(mib talwick.before)" "$(mib fit.before)"
      else
        printf "$header\n" "$n" "$m" "$(mib talwick)" "$(mib fit)"
      fi
    done
  done
fi
