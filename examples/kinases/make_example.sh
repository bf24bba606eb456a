#!/usr/bin/env bash
# Rebuilds the alignment and tree of this example from their sources:
#   - the protein kinase domain seed alignment shipped with Debian's
#     hmmer-examples package (Pkinase.sto, 38 sequences), with '.' gaps
#     written as '-' and insert columns in upper case, as PIR;
#   - a maximum-likelihood tree of it made by FastTree (Debian's fasttree
#     package), without support values.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/doc/hmmer/examples/tutorial/Pkinase.sto
command -v FastTree >/dev/null || { echo "needs the fasttree package" >&2; exit 1; }
[ -f "$src" ] || { echo "needs the hmmer-examples package" >&2; exit 1; }

awk '!/^#/ && !/^\/\// && NF == 2 { seq[$1] = seq[$1] $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; i++) { s = toupper(seq[order[i]]); gsub(/\./, "-", s); print order[i], s } }' "$src" > /tmp/kinases.txt

awk '{ printf ">%s\n%s\n", $1, $2 }' /tmp/kinases.txt > /tmp/kinases.fa
awk '{ printf ">P1;%s\n%s\n", $1, $1; s = $2 "*"; for (i = 1; i <= length(s); i += 60) print substr(s, i, 60) }' \
  /tmp/kinases.txt > kinases.pir
FastTree -quiet -nosupport /tmp/kinases.fa > kinases.nwk
rm -f /tmp/kinases.txt /tmp/kinases.fa
