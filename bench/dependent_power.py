#!/usr/bin/env python3
"""Power of `talwick-pairs --model dependent` to find one rate-dependent pair.

For each of RUNS alignments: `talwick` simulates every column of DATA's
alignment under independent sites from DATA's SiteL.crypt; this script then
plants one pair of two-state columns, simulated on DATA's tree under a
dependent model of its own (the first column gains and loses at rate 1; the
second at SLOW while the first is in class 1 and at FAST while it is in class
2), into two columns two apart; `talwick-fit` refits the sites and
`talwick-pairs --model dependent --null 5 --null-pairs 500` scans the pairs at
most 5 apart (PAIRMODE 3).  Prints each planted pair's lr, rank and q, and
the share of the other pairs with p_chi2 and p_null below 0.05.

    dependent_power.py BUILD DATA RUNS SEED WORK [SLOW FAST]

DATA holds the tree, the alignment, splitdef, control_file and SiteL.crypt
(bench/secy: 158 SecY sequences), or is random:TIPS:SEED:COLUMNS: a random
rooted tree of TIPS tips (branches uniform 0.05 to 0.5) and COLUMNS columns
of rates log-uniform 0.1 to 5 and class-1 frequencies uniform 0.2 to 0.8,
written into WORK/data.  The planting is written here, from the
model's definition, independently of the library: the tree is read by its
own parser and each branch is simulated event by event.
"""
import csv
import math
import os
import random
import re
import shutil
import subprocess
import sys


def parse_newick(text):
    """Returns (children, length, name) lists of a rooted tree; node 0 the root."""
    children, length, name = [], [], []
    pos = 0
    text = text.strip()

    def new_node():
        children.append([])
        length.append(0.0)
        name.append("")
        return len(children) - 1

    def read_label():
        nonlocal pos
        start = pos
        while pos < len(text) and text[pos] not in "(),:;":
            pos += 1
        return text[start:pos].strip()

    def read_length(node):
        nonlocal pos
        if pos < len(text) and text[pos] == ":":
            pos += 1
            start = pos
            while pos < len(text) and text[pos] not in "(),;":
                pos += 1
            length[node] = float(text[start:pos])

    # An explicit stack: a SecY tree is shallow, but keep it iterative.
    root = new_node()
    stack = [root]
    current = root
    first = True
    while pos < len(text):
        c = text[pos]
        if c == "(":
            pos += 1
            child = new_node()
            children[current].append(child)
            stack.append(current)
            current = child
            first = False
        elif c == ",":
            pos += 1
            parent = stack[-1]
            child = new_node()
            children[parent].append(child)
            current = child
        elif c == ")":
            pos += 1
            current = stack.pop()
            name[current] = read_label()
            read_length(current)
        elif c == ";":
            break
        else:
            name[current] = read_label()
            read_length(current)
    del first
    return children, length, name


def plant(tree, slow, fast, draw):
    """Simulates the dependent pair; returns {tip name: (state1, state2)}."""
    children, length, name = tree
    # Rates of the four states (s1, s2): s1 changes at 1; s2 at slow or fast.
    def rates(s1, s2):
        r2 = slow if s1 == 0 else fast
        return [((1 - s1, s2), 1.0), ((s1, 1 - s2), r2)]

    # Root state from the stationary distribution of the 4-state chain:
    # s1 is 0 or 1 with 1/2; s2 given s1 follows a symmetric chain, so its
    # marginal is 1/2 too, and the two are independent at stationarity.
    state = {0: (draw.randrange(2), draw.randrange(2))}
    order = [0]
    tips = {}
    while order:
        node = order.pop()
        if not children[node]:
            tips[name[node]] = state[node]
            continue
        for child in children[node]:
            s = state[node]
            t = length[child]
            while True:
                moves = rates(*s)
                total = sum(r for _, r in moves)
                t -= draw.expovariate(total)
                if t <= 0:
                    break
                pick = draw.random() * total
                for target, r in moves:
                    pick -= r
                    if pick <= 0:
                        s = target
                        break
            state[child] = s
            order.append(child)
    return tips


def random_data(spec, work):
    tips, seed, columns = (int(v) for v in spec.split(":")[1:])
    draw = random.Random(seed)
    parts = ["t%d:%.4f" % (i + 1, draw.uniform(0.05, 0.5)) for i in range(tips)]
    while len(parts) > 2:
        a, b = sorted(draw.sample(range(len(parts)), 2))
        joined = "(%s,%s):%.4f" % (parts[a], parts[b], draw.uniform(0.05, 0.5))
        parts = parts[:a] + parts[a + 1:b] + parts[b + 1:] + [joined]
    folder = os.path.join(work, "data")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tree.nwk"), "w") as f:
        f.write("(%s,%s);\n" % tuple(parts))
    rows = []
    for i in range(tips):
        rows.append(["t%d" % (i + 1), "".join("A" if (i + c) % 2 == 0 else "K"
                                             for c in range(columns))])
    write_pir(os.path.join(folder, "start.pir"), rows)
    with open(os.path.join(folder, "splitdef"), "w") as f:
        f.write("A R N D C Q E G H I L K M F P S T W Y V\n"
                " 0 1 1 1 1 1 1 1 1 1\n 1 1 1 1 1 1 1 1 1 1\n")
    with open(os.path.join(folder, "SiteL.crypt"), "w") as f:
        for c in range(columns):
            rate = math.exp(draw.uniform(math.log(0.1), math.log(5.0)))
            f.write("%d %f %f -1.000000 A K\n" % (c, rate, draw.uniform(0.2, 0.8)))
    with open(os.path.join(folder, "control_file"), "w") as f:
        f.write("tree.nwk\nstart.pir\n12 1.0 2.0 17\n0 0 0 0 0\n0\n")
    return folder


def read_pir(path):
    rows = []
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith(">P1;"):
            label = lines[i][4:].strip()
            i += 2
            seq = []
            while i < len(lines) and not lines[i].startswith(">"):
                seq.append(lines[i].strip())
                i += 1
            rows.append([label, "".join(seq).rstrip("*")])
        else:
            i += 1
    return rows


def write_pir(path, rows):
    with open(path, "w") as f:
        for label, seq in rows:
            s = seq + "*"
            f.write(">P1;%s\n%s\n" % (label, label))
            for k in range(0, len(s), 60):
                f.write(s[k:k + 60] + "\n")


def run(command, folder):
    result = subprocess.run(command, cwd=folder, shell=True, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (result.returncode, command, result.stderr[-2000:]))


def main():
    if len(sys.argv) not in (6, 8):
        sys.exit(__doc__)
    build, data, runs, seed, work = sys.argv[1:6]
    slow, fast = (float(sys.argv[6]), float(sys.argv[7])) if len(sys.argv) == 8 else (0.01, 3.0)
    build, work = os.path.abspath(build), os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    data = random_data(data, work) if data.startswith("random:") else os.path.abspath(data)
    control = open(os.path.join(data, "control_file")).read().split("\n")
    tree_file, seq_file = control[0].strip(), control[1].strip()
    tree = parse_newick(open(os.path.join(data, tree_file)).read())
    os.makedirs(work, exist_ok=True)
    null_ok = below_ok = null_bound = below_bound = 0
    chi_ok = chi_below = 0
    first = found = 0
    for a in range(int(runs)):
        s = int(seed) + a
        folder = os.path.join(work, "run%d" % s)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for f in (tree_file, seq_file, "splitdef", "SiteL.crypt"):
            shutil.copy(os.path.join(data, f), folder)
        fields = control[2].split()
        fields[3] = str(s)
        with open(os.path.join(folder, "control_file"), "w") as f:
            f.write("\n".join([tree_file, seq_file, " ".join(fields)] + control[3:]))
        run(build + "/talwick > t.out 2> t.err", folder)
        rows = read_pir(os.path.join(folder, "seq.out"))
        draw = random.Random(1000 + s)
        length = len(rows[0][1])
        c1 = draw.randrange(5, length - 10)
        c2 = c1 + 2
        while True:
            tips = plant(tree, slow, fast, draw)
            k1 = sum(tips[label][0] for label, _ in rows)
            k2 = sum(tips[label][1] for label, _ in rows)
            n = len(rows)
            if min(k1, n - k1) >= 5 and min(k2, n - k2) >= 5:
                break
        for row in rows:
            s1, s2 = tips[row[0]]
            seq = list(row[1])
            seq[c1] = "A" if s1 == 0 else "K"
            seq[c2] = "A" if s2 == 0 else "K"
            row[1] = "".join(seq)
        write_pir(os.path.join(folder, "sim.pir"), rows)
        with open(os.path.join(folder, "control_file"), "w") as f:
            f.write("\n".join([tree_file, "sim.pir", " ".join(fields)] + control[3:]))
        run(build + "/talwick-fit --threads 0 > f.out 2> f.err", folder)
        run(build + "/talwick-pairs --threads 0 --model dependent --null 5 --null-pairs 500 "
            "- - 3 > p.out 2> p.err", folder)
        with open(os.path.join(folder, "corrs.tsv")) as f:
            table = list(csv.DictReader(f, delimiter="\t"))
        planted = [r for r in table if int(r["site_i"]) == c1 and int(r["site_j"]) == c2]
        if not planted:
            sys.exit("run %d: the planted pair %d-%d is not in corrs.tsv" % (s, c1, c2))
        p = planted[0]
        lr = float(p["lr"])
        rank = 1 + sum(1 for r in table if r["lr"] != "NA" and float(r["lr"]) > lr)
        q = p["q"]
        first += rank == 1
        found += rank == 1 and q != "NA" and float(q) < 0.1
        for r in table:
            if r["lr"] == "NA" or int(r["site_i"]) in (c1, c2) or int(r["site_j"]) in (c1, c2):
                continue
            ok = r["fit"] == "ok"
            if ok:
                chi_ok += 1
                chi_below += float(r["p_chi2"]) < 0.05
            if r["p_null"] != "NA":
                if ok:
                    null_ok += 1
                    below_ok += float(r["p_null"]) < 0.05
                else:
                    null_bound += 1
                    below_bound += float(r["p_null"]) < 0.05
        print("alignment %d: pairs %d, planted %d-%d lr %.3f fit %s rank %d q %s" %
              (s, len(table), c1, c2, lr, p["fit"], rank, q), flush=True)
    print("planted pairs first %d, first with q < 0.1 %d, of %s" % (first, found, runs))
    print("other pairs, ok fits: p_chi2 < 0.05 %.2f %% of %d; p_null < 0.05 %.2f %% of %d" %
          (100.0 * chi_below / max(chi_ok, 1), chi_ok, 100.0 * below_ok / max(null_ok, 1),
           null_ok))
    print("other pairs, boundary fits: p_null < 0.05 %.2f %% of %d" %
          (100.0 * below_bound / max(null_bound, 1), null_bound))


if __name__ == "__main__":
    main()
