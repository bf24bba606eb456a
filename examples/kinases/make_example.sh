#!/usr/bin/env bash
# Rebuilds the alignment and tree of this example from their sources:
#   - the protein kinase domain seed alignment shipped with Debian's
#     hmmer-examples package (Pkinase.sto, 38 sequences), with '.' gaps
#     written as '-' and insert columns in upper case, as PIR;
#   - a maximum-likelihood tree of it made by FastTree (Debian's fasttree
#     package), without support values;
#   - the structure of a member of the family, PDB entry 5DT0 (human Aurora A
#     kinase domain), as Debian's rdkit-data package ships it.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/doc/hmmer/examples/tutorial/Pkinase.sto
structure=/usr/share/RDKit/Contrib/CalcLigRMSD/data/5dt0.pdb
command -v FastTree >/dev/null || { echo "needs the fasttree package" >&2; exit 1; }
[ -f "$src" ] || { echo "needs the hmmer-examples package" >&2; exit 1; }
[ -f "$structure" ] || { echo "needs the rdkit-data package" >&2; exit 1; }
cp "$structure" 5dt0.pdb

awk '!/^#/ && !/^\/\// && NF == 2 { seq[$1] = seq[$1] $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; i++) { s = toupper(seq[order[i]]); gsub(/\./, "-", s); print order[i], s } }' "$src" > /tmp/kinases.txt

awk '{ printf ">%s\n%s\n", $1, $2 }' /tmp/kinases.txt > /tmp/kinases.fa
awk '{ printf ">P1;%s\n%s\n", $1, $1; s = $2 "*"; for (i = 1; i <= length(s); i += 60) print substr(s, i, 60) }' \
  /tmp/kinases.txt > kinases.pir
FastTree -quiet -nosupport /tmp/kinases.fa > kinases.nwk
rm -f /tmp/kinases.txt /tmp/kinases.fa
