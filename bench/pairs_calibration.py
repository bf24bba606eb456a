#!/usr/bin/python3
"""Summarises null scans (folders holding a corrs.tsv made with --null) per
tree: the share of pairs with p_null < 0.05 among ok and among boundary
(at_bound, cycle_limit) fits, the share with p_chi2 < 0.05 among ok fits,
the alignments with more than one pair at q < 0.1 (and at q_chi2 < 0.1), the
share of boundary fits, and whether p_null ever rises along the table sorted
by lr (within each group).  A tree is the folder above each scan's."""
import math
import os
import sys
from collections import defaultdict


def number(word):
    return math.nan if word == "NA" else float(word)


def main():
    groups = defaultdict(list)
    for folder in sys.argv[1:]:
        groups[os.path.basename(os.path.dirname(os.path.abspath(folder)))].append(folder)
    for tree, folders in sorted(groups.items()):
        s = defaultdict(int)
        rises = 0
        for folder in sorted(folders):
            path = os.path.join(folder, "corrs.tsv")
            if not os.path.exists(path):
                continue
            lines = open(path).read().splitlines()
            col = {n: k for k, n in enumerate(lines[0].split("\t"))}
            rows = [l.split("\t") for l in lines[1:]]
            s["alignments"] += 1
            discoveries = 0
            chi_discoveries = 0
            by_group = defaultdict(list)
            for f in rows:
                fit = f[col["fit"]]
                if fit == "unfitted":
                    continue
                p_null = number(f[col["p_null"]])
                p_chi2 = number(f[col["p_chi2"]])
                q = number(f[col["q"]])
                q_chi2 = number(f[col["q_chi2"]]) if "q_chi2" in col else math.nan
                group = "ok" if fit == "ok" else "boundary"
                by_group[group].append((float(f[col["lr"]]), p_null))
                s[group] += 1
                s[group + "_null05"] += p_null < 0.05
                s[group + "_chi05"] += p_chi2 < 0.05
                discoveries += q < 0.1
                chi_discoveries += q_chi2 < 0.1
            s["more_than_one_q"] += discoveries > 1
            s["any_q"] += discoveries > 0
            s["more_than_one_qchi2"] += chi_discoveries > 1
            for pairs in by_group.values():
                pairs.sort()
                for (a, pa), (b, pb) in zip(pairs, pairs[1:]):
                    if b > a and pb > pa:
                        rises += 1
        fitted = s["ok"] + s["boundary"]
        print("%s: %d alignments, %d fitted pairs, %.1f %% boundary fits" %
              (tree, s["alignments"], fitted, 100.0 * s["boundary"] / max(1, fitted)))
        for g in ("ok", "boundary"):
            print("  %s pairs %d: p_null < 0.05 %.2f %%, p_chi2 < 0.05 %.2f %%" %
                  (g, s[g], 100.0 * s[g + "_null05"] / max(1, s[g]),
                   100.0 * s[g + "_chi05"] / max(1, s[g])))
        print("  alignments with more than one pair at q < 0.1: %d of %d (any: %d); "
              "at q_chi2 < 0.1: %d" % (s["more_than_one_q"], s["alignments"], s["any_q"],
                                       s["more_than_one_qchi2"]))
        print("  p_null rises along lr within a group: %d times" % rises)


if __name__ == "__main__":
    main()
