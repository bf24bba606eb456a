#!/usr/bin/env bash
# Builds every Talwick program in build-example/ and runs each example of the
# README on the bundled data, saying where each result is:
#   _example_run/    (examples/kinases): talwick-fit, talwick, talwick
#                    --replicates, talwick-surface, talwick-surface --profile 13,
#                    talwick-colour 12, talwick-pairs with PAIRMODE 1 (pairs at
#                    most 5 columns apart) on the Aurora A kinase structure
#                    5dt0.pdb, chain A, and talwick-structure on the same chain
#                    (its rates script then draws the scan's strongest pairs)
#                    and talwick-report --structure 5dt0.pdb: report.html, the
#                    whole run on one page that opens offline in a browser
#                    (with Chromium installed, its picture in
#                    _example_run/report.png)
#   _structure_run/  (examples/villin): talwick-structure 1vii.pdb A
#   _example_run/python.txt  the README's Python section: the fit from
#                    Python, its fastest columns and their residues
#   _tutorial_run/   every command of docs/tutorial.md: the Pfam kinase seed
#                    alignment as hmmer-examples ships it, a FastTree tree,
#                    talwick-fit, talwick-colour, talwick-pairs,
#                    talwick-structure, talwick-surface --profile and a PyMOL
#                    picture of the rates on the structure
# Each program's standard output and standard error go to files beside its
# results.  Stops at the first program that fails, with its status.  Nothing
# tracked by git is changed, unless with --update-picture: the page's picture
# then replaces docs/report.png too.
set -euo pipefail
cd "$(dirname "$0")"
update_picture=0
for option in "$@"; do
  case "$option" in
    --update-picture) update_picture=1 ;;
    *) echo "run_example.sh: unknown option '$option' (the option is --update-picture)" >&2; exit 2 ;;
  esac
done
# Only what building the programs and running the examples need: a compiler,
# CMake, Boost.Math, Eigen, for the tutorial python3, FastTree and
# hmmer-examples, and for the Python section pybind11 and pandas.  The tests need more (./run_tests.sh installs it).
./scripts/install-deps.sh --example

# A build folder of its own, apart from run_tests.sh's, so that running one
# after the other rebuilds nothing needlessly.  Only the programs are built.
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-example -j2 --target talwick talwick-fit talwick-surface talwick-colour \
  talwick-structure talwick-pairs talwick-report talwick_python

bin=$PWD/build-example
echo "Built in ${SECONDS} s."

# The Python package built here, importable by the user's python3 from now
# on: a path file in the user's own site-packages names build-example/python
# (remove that file to undo; `pip install ./python` installs a copy instead).
python_site=$(/usr/bin/python3 -c 'import site
print(site.getusersitepackages() if site.ENABLE_USER_SITE else "")' 2>/dev/null || true)
if [ -n "$python_site" ] && mkdir -p "$python_site" &&
   printf '%s\n' "$bin/python" >"$python_site/talwick-build-example.pth" &&
   /usr/bin/python3 -c 'import talwick' 2>/dev/null; then
  echo "python3 imports talwick from $bin/python (through $python_site/talwick-build-example.pth)"
else
  echo "to import talwick: PYTHONPATH=$bin/python python3, or pip install ./python (docs/library.md)"
fi

# run FOLDER LOG PROGRAM ARGS...: runs a program in FOLDER, its standard output
# into LOG.txt and standard error into LOG.log, and names the files it wrote.
run() {
  local folder=$1 log=$2 program=$3
  shift 3
  local status=0 start=$SECONDS
  touch "$folder/.before_$log"
  sleep 1  # so that every file the program writes is newer than the mark
  (cd "$folder" && "$bin/$program" "$@" >"$log.txt" 2>"$log.log") || status=$?
  if [ $status -ne 0 ]; then
    echo "$program $* ended with status $status; see $folder/$log.log" >&2
    exit $status
  fi
  echo "$program${*:+ $*} ($((SECONDS - start)) s) wrote in $folder/:"
  (cd "$folder" && find . -type f -newer ".before_$log" ! -name "$log.txt" ! -name "$log.log" |
    sed 's|^\./||' | sort | awk '
      /^replicates\// { replicates++; next }
      { printf "  %s\n", $0 }
      END { if (replicates) printf "  replicates/: %d files\n", replicates }')
  rm -f "$folder/.before_$log"
}

rm -rf _example_run _structure_run _tutorial_run
cp -r examples/kinases _example_run
cp -r examples/villin _structure_run

run _example_run fit talwick-fit
run _example_run talwick talwick
run _example_run replicates talwick --replicates 100 --threads 2
run _example_run surface talwick-surface
run _example_run profile talwick-surface --profile 13
run _example_run colour talwick-colour 12
run _example_run pairs talwick-pairs 5dt0.pdb A 1
run _example_run structure talwick-structure 5dt0.pdb A
run _example_run report talwick-report --structure 5dt0.pdb
# The page's picture, taken by headless Chromium with the network refused.
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$chromium" ]; then
  profile=$(mktemp -d)
  timeout 180 "$chromium" --headless --no-sandbox --disable-gpu --use-angle=swiftshader \
    --enable-unsafe-swiftshader --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --user-data-dir="$profile" --proxy-server=127.0.0.1:9 \
    --host-resolver-rules="MAP * ~NOTFOUND" --hide-scrollbars --window-size=1400,1500 \
    --virtual-time-budget=30000 --screenshot="$PWD/_example_run/report.png" \
    "file://$PWD/_example_run/report.html#site=12" >/dev/null 2>&1 &&
    echo "  report.png: the page in headless Chromium"
  rm -rf "$profile"
  if [ "$update_picture" -eq 1 ] && [ -s _example_run/report.png ]; then
    cp _example_run/report.png docs/report.png && echo "  (copied to docs/report.png)"
  fi
fi
run _structure_run structure talwick-structure 1vii.pdb A

# The README's Python section, in _example_run/ with the package built here.
start=$SECONDS
awk '/^## From Python/ { keep = 1; next } /^## / { keep = 0 } keep' README.md >_python_section.md
python3 tests/docs/check_docs.py script _python_section.md >_python.sh
rm -f _python_section.md
(cd _example_run && PATH="/usr/bin:$PATH" bash ../_python.sh >python.txt 2>python.log) || {
  status=$?
  echo "the README's Python section ended with status $status; see _example_run/python.log" >&2
  exit $status
}
rm -f _python.sh
echo "the README's Python section ($((SECONDS - start)) s) wrote _example_run/python.txt"

# The tutorial, as its page shows it (its commands run from here).
start=$SECONDS
python3 tests/docs/check_docs.py script docs/tutorial.md "The bundled examples" >_tutorial.sh
# Debian's programs first on the path: its pymol runs the python3 it finds first.
PATH="/usr/bin:$PATH" bash _tutorial.sh >_tutorial.log 2>&1 || {
  status=$?
  echo "the tutorial (docs/tutorial.md) ended with status $status; see _tutorial.log" >&2
  exit $status
}
rm -f _tutorial.sh
echo "docs/tutorial.md ($((SECONDS - start)) s) wrote in _tutorial_run/:"
(cd _tutorial_run && ls | sed 's/^/  /')
echo "Standard output and standard error of each program: <name>.txt and <name>.log"
echo "beside its files (fit, talwick, replicates, surface, profile, colour, pairs, structure, report)."
echo "All done in ${SECONDS} s."
