#!/usr/bin/env python3
"""Bias and interval coverage of talwick-fit's site rates, by simulation.

Simulates columns with known rates (log-uniform 0.1 to 5) and class-1
frequencies (uniform 0.2 to 0.8) on a tree with `talwick`, fits them again
with `talwick-fit --intervals`, plain, with `--conditional` and with
`--integrate-frequency`, and prints,
for the slow (< 0.5), medium (0.5 to 2) and fast (> 2) sites that the fit
keeps, the median of estimate / truth and how often the 95 % rate interval
holds the true rate: counting every interval as written (an interval cut at
the end of the search range holds the truth when the truth lies in it), and
counting only the intervals not cut.

    site_rate_bias.py BUILD_DIR TREE.nwk RUNS SEED WORK_DIR [KIND ...]

KIND is any of plain, conditional, integrated and conditional-integrated
(`--conditional --integrate-frequency`); without one, all four.

TREE.nwk may be random:TIPS:SEED, a random tree (random_tree below).

Each run simulates 999 columns (one alignment) with its own seed.
"""
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys

SITES = 999
SPLITDEF = ("A R N D C Q E G H I L K M F P S T W Y V\n"
            " 0 1 1 1 1 1 1 1 1 1\n"
            " 1 1 1 1 1 1 1 1 1 1\n")
BINS = (("slow (< 0.5)", 0.0, 0.5), ("medium (0.5-2)", 0.5, 2.0), ("fast (> 2)", 2.0, math.inf))


def start_alignment(tips):
    # Every column holds both A (class 1) and K, so every column is simulated.
    text = []
    for i, name in enumerate(tips):
        row = "".join("A" if (i + s) % 2 == 0 else "K" for s in range(SITES))
        lines = "\n".join(row[k:k + 60] for k in range(0, SITES, 60))
        text.append(">P1;%s\n%s\n%s*\n" % (name, name, lines))
    return "".join(text)


def random_tree(tips, seed):
    """A random rooted tree of `tips` tips (t1, t2, ...) joined in random
    pairs, every branch uniform 0.05 to 0.5."""
    draw = random.Random(seed)
    parts = ["t%d:%.4f" % (i + 1, draw.uniform(0.05, 0.5)) for i in range(tips)]
    while len(parts) > 2:
        a, b = draw.sample(range(len(parts)), 2)
        joined = "(%s,%s):%.4f" % (parts[a], parts[b], draw.uniform(0.05, 0.5))
        parts = [p for i, p in enumerate(parts) if i not in (a, b)] + [joined]
    return "(%s,%s);\n" % tuple(parts)


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as out:
        out.write(text)


def fit(build, folder, kind, extra):
    here = os.path.join(folder, kind)
    os.makedirs(here)
    shutil.copy(os.path.join(folder, "seq.out"), os.path.join(here, "sim.pir"))
    for name in ("tree.nwk", "splitdef"):
        shutil.copy(os.path.join(folder, name), here)
    write(here, "control_file", "tree.nwk\nsim.pir\n0 1.0 2.0 11\n0 0 0 0 0\n0\n")
    subprocess.run([os.path.join(build, "talwick-fit"), "--intervals", "--threads", "1"] + extra,
                   cwd=here, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(os.path.join(here, "SiteL.tsv")) as table:
        lines = table.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def main():
    build, tree_file, runs, seed, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    if tree_file.startswith("random:"):
        tree = random_tree(*(int(v) for v in tree_file.split(":")[1:]))
    else:
        with open(tree_file) as f:
            tree = f.read()
    tips = re.findall(r"[(,]\s*([^(),:;\s]+)\s*:", tree)
    draw = random.Random(seed)
    kinds = {"plain": [], "conditional": ["--conditional"],
             "integrated": ["--integrate-frequency"],
             "conditional-integrated": ["--conditional", "--integrate-frequency"]}
    wanted = sys.argv[6:] or list(kinds)
    results = {kind: [] for kind in wanted}
    for run in range(runs):
        folder = os.path.join(work, "run%d" % run)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        truth = []
        for _ in range(SITES):
            truth.append((math.exp(draw.uniform(math.log(0.1), math.log(5.0))), draw.uniform(0.2, 0.8)))
        write(folder, "tree.nwk", tree)
        write(folder, "start.pir", start_alignment(tips))
        write(folder, "splitdef", SPLITDEF)
        write(folder, "SiteL.crypt", "".join("%d %f %f -1.000000 A K\n" % (s, r, f)
                                             for s, (r, f) in enumerate(truth)))
        write(folder, "control_file", "tree.nwk\nstart.pir\n0 1.0 2.0 %d\n0 0 0 0 0\n0\n" % (seed + run))
        subprocess.run([os.path.join(build, "talwick")], cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        for kind in wanted:
            for row in fit(build, folder, kind, kinds[kind]):
                if row["fitted"] != "yes":
                    continue
                rate, freq = truth[int(row["site"])]
                cut = "rate_lo" in row["at_bound"] or "rate_hi" in row["at_bound"]
                results[kind].append((rate, float(row["rate"]), float(row["rate_lo"]),
                                      float(row["rate_hi"]), cut, freq, float(row["freq_lo"]),
                                      float(row["freq_hi"])))
    print("%s: %d tips, %d alignments of %d columns (seed %d)" % (tree_file, len(tips), runs, SITES, seed))
    for kind in wanted:
        print("talwick-fit %s" % " ".join(kinds[kind]))
        for name, low, high in BINS:
            rows = [r for r in results[kind] if low <= r[0] < high]
            if not rows:
                continue
            median = statistics.median(r[1] / r[0] for r in rows)
            held = sum(1 for r in rows if r[2] <= r[0] <= r[3])
            whole = [r for r in rows if not r[4]]
            held_whole = sum(1 for r in whole if r[2] <= r[0] <= r[3])
            freq_held = sum(1 for r in rows if r[6] <= r[5] <= r[7])
            print("  %-15s %5d sites  median estimate/truth %.2f  rate interval holds the truth"
                  " %.1f %% (%.1f %% of the %d not cut)  frequency interval %.1f %%"
                  % (name, len(rows), median, 100.0 * held / len(rows),
                     100.0 * held_whole / max(1, len(whole)), len(whole),
                     100.0 * freq_held / len(rows)))


if __name__ == "__main__":
    main()
