#!/usr/bin/env bash
# Builds Talwick and runs it on the bundled example in a scratch folder,
# _example_run/, then lists what the run wrote.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target talwick

example=${1:-examples/kinases}
rm -rf _example_run
mkdir -p _example_run
if [ -d "$example" ]; then cp -r "$example"/. _example_run/; fi
cd _example_run
status=0
../build/talwick >stdout.txt 2>stderr.txt || status=$?
echo "talwick ended with status $status in _example_run/:"
ls -l
exit $status
