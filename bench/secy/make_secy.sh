#!/usr/bin/env bash
# Rebuilds the SecY data set of the pair-scan benchmark from its sources:
#   - the SecY seed alignment shipped with Debian's hmmer-examples package
#     (example-single.sto.gz, 158 sequences), with '.' gaps written as '-'
#     and insert columns in upper case, as PIR;
#   - a maximum-likelihood tree of it made by FastTree (Debian's fasttree
#     package), without support values;
#   - the fitted site parameters (SiteL.crypt) from talwick-fit of
#     the build given as the first argument (default: build).
# splitdef (the Kyte-Doolittle scale) and control_file are kept as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
cd "$here"
src=/usr/share/doc/hmmer/examples/easel/demotic/examples/example-single.sto.gz
command -v FastTree >/dev/null || { echo "needs the fasttree package" >&2; exit 1; }
[ -f "$src" ] || { echo "needs the hmmer-examples package" >&2; exit 1; }
[ -x "$build/talwick-fit" ] || { echo "needs talwick-fit in $build" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
zcat "$src" |
  awk '!/^#/ && !/^\/\// && NF == 2 { seq[$1] = seq[$1] $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
       END { for (i = 1; i <= n; i++) { s = toupper(seq[order[i]]); gsub(/\./, "-", s); print order[i], s } }' > "$tmp/secy.txt"

awk '{ printf ">%s\n%s\n", $1, $2 }' "$tmp/secy.txt" > "$tmp/secy.fa"
awk '{ printf ">P1;%s\n%s\n", $1, $1; s = $2 "*"; for (i = 1; i <= length(s); i += 60) print substr(s, i, 60) }' \
  "$tmp/secy.txt" > secy.pir
FastTree -quiet -nosupport "$tmp/secy.fa" > secy.nwk
"$build/talwick-fit" > /dev/null 2> "$tmp/fit.log"
rm -f SiteL.tsv SiteL.out
