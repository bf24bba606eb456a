#!/usr/bin/env bash
# Rebuilds secy50.pir and secy50.nwk, the real tree of the pair tests'
# calibration: the first 50 sequences of the SecY seed alignment shipped with
# Debian's hmmer-examples package, a FastTree tree (Debian's fasttree) of their
# whole alignment, and the first 60 columns without a gap whose residues vary.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/doc/hmmer/examples/easel/demotic/examples/example-single.sto.gz
command -v FastTree >/dev/null || { echo "needs the fasttree package" >&2; exit 1; }
[ -f "$src" ] || { echo "needs the hmmer-examples package" >&2; exit 1; }
work=$(mktemp -d)
zcat "$src" | grep -v '^#' | grep -v '^//' |
  awk 'NF == 2 { if (!($1 in s)) o[++n] = $1; s[$1] = s[$1] $2 }
       END { for (i = 1; i <= n; i++) print o[i], toupper(s[o[i]]) }' |
  head -50 | awk '{ gsub(/\./, "-", $2); n = $1; gsub(/\//, "_", n); print substr(n, 1, 30), $2 }' \
  > "$work/fifty.txt"
awk '{ printf ">%s\n%s\n", $1, $2 }' "$work/fifty.txt" > "$work/fifty.fa"
FastTree -quiet -nosupport "$work/fifty.fa" > secy50.nwk
awk '{ name[NR] = $1; seq[NR] = $2 }
     END {
       len = length(seq[1]); kept = 0
       for (c = 1; c <= len && kept < 60; c++) {
         gap = 0; split("", seen); kinds = 0
         for (r = 1; r <= NR; r++) {
           ch = substr(seq[r], c, 1)
           if (ch == "-") gap = 1
           if (!(ch in seen)) { seen[ch] = 1; kinds++ }
         }
         if (!gap && kinds > 1) col[++kept] = c
       }
       for (r = 1; r <= NR; r++) {
         s = ""
         for (k = 1; k <= kept; k++) s = s substr(seq[r], col[k], 1)
         s = s "*"
         printf ">P1;%s\n%s\n", name[r], name[r]
         for (i = 1; i <= length(s); i += 60) print substr(s, i, 60)
       }
     }' "$work/fifty.txt" > secy50.pir
rm -rf "$work"
