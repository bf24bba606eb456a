#!/usr/bin/env bash
# Builds Talwick and runs it on the bundled example in a scratch folder,
# _example_run/: talwick-fit fits every analysed site and writes SiteL.crypt,
# SiteL.out and SiteL.tsv, then talwick simulates from them.  Lists what the runs wrote.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# A build folder of its own, apart from run_tests.sh's build/ and build-asan/,
# so that running one after the other rebuilds nothing needlessly.
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-example -j2 --target talwick talwick-fit

example=${1:-examples/kinases}
rm -rf _example_run
mkdir -p _example_run
if [ -d "$example" ]; then cp -r "$example"/. _example_run/; fi
cd _example_run
status=0
../build-example/talwick-fit >fit.stdout.txt 2>fit.stderr.txt || status=$?
echo "talwick-fit ended with status $status"
[ $status -eq 0 ] || exit $status
../build-example/talwick >stdout.txt 2>stderr.txt || status=$?
echo "talwick ended with status $status; in _example_run/:"
ls -l
exit $status
