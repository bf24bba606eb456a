#!/usr/bin/env bash
# How fast the kinase example's report opens in headless Chromium (software
# WebGL, every network request refused), by the page's own clock from its
# first script: "open" when the table, the tree and the pair map are drawn,
# "3D" when the structure's cartoon is drawn too.  Prints one line per
# opening with the machine's load, then the median of each.  Run by hand from
# the repository root after a Release build; the tests never run it.
#
#   bench/report_open.sh [--build DIR] [--rounds N]
#
#   --build DIR   folder holding the programs (default: build)
#   --rounds N    openings of the page (default 6)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build"
rounds=6
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "report_open.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "report_open.sh: no chromium (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/kinases/." "$work/"
(
  cd "$work"
  "$build/talwick-fit" >/dev/null 2>&1
  "$build/talwick-colour" 12 >/dev/null 2>&1
  "$build/talwick-pairs" 5dt0.pdb A 1 >/dev/null 2>&1
  "$build/talwick-report" --structure 5dt0.pdb >/dev/null 2>&1
)
echo "report.html: $(stat -c %s "$work/report.html") bytes"

for k in $(seq "$rounds"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  rm -rf "$work/profile"
  timeout 180 "$chromium" --headless --no-sandbox --disable-gpu --use-angle=swiftshader \
    --enable-unsafe-swiftshader --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --user-data-dir="$work/profile" --proxy-server=127.0.0.1:9 \
    --host-resolver-rules="MAP * ~NOTFOUND" \
    --dump-dom "file://$work/report.html#selftest" >"$work/dom.html" 2>/dev/null
  python3 - "$work/dom.html" "$load" <<'EOF'
import html, json, re, sys
text = open(sys.argv[1]).read()
found = re.search(r'<pre id="selftest"[^>]*>(.*?)</pre>', text, re.S)
check = json.loads(html.unescape(found.group(1)))
print("open %.0f ms  3D %.0f ms  load %s" % (check["loadMs"], check["structureMs"], sys.argv[2]))
EOF
done | tee "$work/lines"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median of $rounds: open $(awk '{ print $2 }' "$work/lines" | median) ms," \
  "3D $(awk '{ print $5 }' "$work/lines" | median) ms"
