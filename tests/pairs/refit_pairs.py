#!/usr/bin/python3
"""Refits pairs of a talwick-pairs scan with a likelihood of its own.

For each pair it maximises, under one box (class-1 frequencies and the pair
frequencies in [1e-5, 0.9999999], rates in [1e-5, 10]), the likelihood of

  - two independent sites (frequencies f1, f2, rates r1, r2), and
  - the four-state pair model (frequencies pi_Aa..pi_Bb, R0 for changes of
    the second site, R1 for changes of the first; entry (i, j) of Q is
    pi_j R / (pi_i + pi_j), 0 for a change of both sites),

on the pair's data (a tip with a gap or a letter that is no residue at either
site is missing for both), and compares lr = 2 (pair - independent) with the
scan's.  Written from the model's description only, with numpy and scipy: the
tree is read from its Newick text, the tips' classes from the residue classes
that SiteL.crypt lists for each site, and each likelihood is the pruning
recursion with P(t) = expm(Q t) from the symmetrised eigen-decomposition.

Usage: refit_pairs.py FOLDER [MAX_PAIRS]
FOLDER holds control_file, the tree and alignment it names, SiteL.crypt and
corrs.tsv.  Prints one line per pair and, last,
  "max excess E over N pairs"
where E is the largest lr(scan) - lr(refit).  Exit status 0.
"""
import math
import os
import sys

import numpy as np
from scipy.optimize import minimize

LOWER = 1e-5
FREQ_UPPER = 0.9999999
RATE_UPPER = 10.0
RESIDUES = set("ACDEFGHIKLMNPQRSTVWY")


def read_newick(text):
    """Returns (children, lengths, names): children[node] a list of nodes,
    lengths[node] the branch above it, names[node] a tip's label."""
    text = text.strip().rstrip(";")
    children, lengths, names = [[]], [0.0], [None]
    pos = 0

    def label():
        nonlocal pos
        if pos < len(text) and text[pos] == "'":
            end = text.index("'", pos + 1)
            word = text[pos + 1:end]
            pos = end + 1
            return word
        start = pos
        while pos < len(text) and text[pos] not in ",():;":
            pos += 1
        return text[start:pos].strip()

    def node(parent):
        nonlocal pos
        me = len(children)
        children.append([])
        lengths.append(0.0)
        names.append(None)
        children[parent].append(me)
        if text[pos] == "(":
            pos += 1
            while True:
                node(me)
                if text[pos] == ",":
                    pos += 1
                    continue
                pos += 1  # ')'
                break
            label()
        else:
            names[me] = label()
        if pos < len(text) and text[pos] == ":":
            pos += 1
            start = pos
            while pos < len(text) and text[pos] not in ",()":
                pos += 1
            lengths[me] = float(text[start:pos])
        return me

    assert text[0] == "("
    pos = 1
    while True:
        node(0)
        if text[pos] == ",":
            pos += 1
            continue
        pos += 1
        break
    return children, lengths, names


def read_pir(path):
    rows, name, seq, state = {}, None, [], 0
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith(">P1;"):
            if name is not None:
                rows[name] = "".join(seq)
            name, seq, state = line[4:].strip(), [], 1
        elif state == 1:
            state = 2
        elif state == 2:
            seq.append(line.strip())
    if name is not None:
        rows[name] = "".join(seq)
    return {k: v.split("*")[0] for k, v in rows.items()}


def read_site_classes(path):
    """site -> (class-1 residues, class-2 residues)."""
    classes = {}
    for line in open(path):
        f = line.split()
        if len(f) >= 6:
            classes[int(f[0])] = (set(f[4]), set(f[5]))
        elif len(f) == 5:
            classes[int(f[0])] = (set(f[4]), set())
    return classes


def tip_class(residue, classes):
    if residue not in RESIDUES:
        return None
    return 1 if residue in classes[1] else 0


class Pair:
    def __init__(self, tree, rows, classes, i, j):
        self.children, self.lengths, names = tree
        n = len(self.children)
        self.tips = np.zeros((n, 4))
        for node in range(n):
            if self.children[node]:
                continue
            seq = rows[names[node]]
            c1 = tip_class(seq[i], classes[i])
            c2 = tip_class(seq[j], classes[j])
            if c1 is None or c2 is None:
                self.tips[node, :] = 1.0
            else:
                self.tips[node, 2 * c1 + c2] = 1.0
        # Post-order of the internal nodes.
        self.order = []
        stack = [(0, False)]
        while stack:
            node, seen = stack.pop()
            if seen:
                self.order.append(node)
                continue
            stack.append((node, True))
            for c in self.children[node]:
                if self.children[c]:
                    stack.append((c, False))
        self.t = np.array(self.lengths)

    def lnl(self, pi, r0, r1):
        pi = np.asarray(pi, dtype=float)
        q = np.zeros((4, 4))
        for a in range(4):
            for b in range(4):
                if a == b or a + b == 3:
                    continue
                rate = r0 if (a + b + 1) % 2 == 0 else r1
                q[a, b] = pi[b] * rate / (pi[a] + pi[b])
            q[a, a] = -q[a].sum()
        # Reversible: S = D^1/2 Q D^-1/2 is symmetric.
        d = np.sqrt(pi)
        s = (d[:, None] * q) / d[None, :]
        s = (s + s.T) / 2.0
        w, v = np.linalg.eigh(s)
        left = v / d[:, None]
        right = (v * d[:, None]).T
        partial = self.tips.copy()
        for node in self.order:
            acc = np.ones(4)
            for c in self.children[node]:
                p = (left * np.exp(w * self.t[c])) @ right
                acc *= np.maximum(p, 0.0) @ partial[c]
            partial[node] = acc
        like = float(pi @ partial[0])
        return math.log(like) if like > 0 else -1e300


def best_of(fun, starts, bounds, constraints=()):
    best = None
    for x0 in starts:
        x0 = np.clip(np.asarray(x0, float), [b[0] for b in bounds], [b[1] for b in bounds])
        method = "SLSQP" if constraints else "L-BFGS-B"
        r = minimize(fun, x0, method=method, bounds=bounds, constraints=constraints,
                     options={"maxiter": 500, "ftol": 1e-12} if constraints else
                     {"maxiter": 500, "ftol": 1e-13, "gtol": 1e-9})
        value = -fun(r.x)
        if best is None or value > best[0]:
            best = (value, r.x)
    return best


def refit(pair, f1, f2, r1, r2, fitted_pi, fitted_r):
    def independent(x):
        a, b, s1, s2 = x
        pi = [a * b, a * (1 - b), (1 - a) * b, (1 - a) * (1 - b)]
        return -pair.lnl(pi, s2, s1)

    box = [(LOWER, FREQ_UPPER), (LOWER, FREQ_UPPER), (LOWER, RATE_UPPER), (LOWER, RATE_UPPER)]
    starts = [[f1, f2, r1, r2], [0.5, 0.5, 1.0, 1.0], [f1, f2, 0.3, 0.3], [f1, f2, 5.0, 5.0]]
    ind_value, ind_x = best_of(independent, starts, box)

    def coupled(x):
        p = [x[0], x[1], x[2], 1.0 - x[0] - x[1] - x[2]]
        if p[3] <= 0:
            return 1e300
        return -pair.lnl(p, x[3], x[4])

    a, b, s1, s2 = ind_x
    pbox = [(LOWER, FREQ_UPPER)] * 3 + [(LOWER, RATE_UPPER)] * 2
    cons = ({"type": "ineq", "fun": lambda x: 1.0 - x[0] - x[1] - x[2] - LOWER},)
    pstarts = [[a * b, a * (1 - b), (1 - a) * b, s2, s1]]
    if fitted_pi is not None:
        pstarts.append(list(fitted_pi[:3]) + [min(fitted_r[0], RATE_UPPER),
                                              min(fitted_r[1], RATE_UPPER)])
    observed = pair.tips[[k for k in range(len(pair.children)) if not pair.children[k]]]
    counts = observed[observed.sum(axis=1) == 1].sum(axis=0) + 0.5
    counts /= counts.sum()
    pstarts.append(list(counts[:3]) + [s2, s1])
    pair_value, _ = best_of(coupled, pstarts, pbox, cons)
    pair_value = max(pair_value, ind_value)
    return ind_value, pair_value


def main():
    folder = sys.argv[1]
    most = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    control = open(os.path.join(folder, "control_file")).read().split("\n")
    tree = read_newick(open(os.path.join(folder, control[0].strip())).read())
    rows = read_pir(os.path.join(folder, control[1].strip()))
    classes = read_site_classes(os.path.join(folder, "SiteL.crypt"))
    site = {}
    for line in open(os.path.join(folder, "SiteL.crypt")):
        f = line.split()
        if len(f) >= 3:
            site[int(f[0])] = (float(f[2]), float(f[1]))  # class-1 frequency, rate
    lines = open(os.path.join(folder, "corrs.tsv")).read().splitlines()
    head = lines[0].split("\t")
    col = {name: k for k, name in enumerate(head)}
    table = []
    for line in lines[1:]:
        f = line.split("\t")
        if f[col["fit"]] == "unfitted":
            continue
        table.append(f)
    # The pairs with the largest lr first, then the rest in table order.
    table.sort(key=lambda f: -float(f[col["lr"]]))
    chosen = table[: most // 2] + table[most // 2:][:: max(1, len(table[most // 2:]) // (most - most // 2 or 1))]
    chosen = chosen[:most]
    worst = -math.inf
    for f in chosen:
        i, j = int(f[col["site_i"]]), int(f[col["site_j"]])
        pair = Pair(tree, rows, classes, i, j)
        fi, ri = site[i]
        fj, rj = site[j]
        pi = [float(f[col["pi%d" % k]]) for k in range(4)]
        rates = [float(f[col["r%d" % k]]) for k in range(4)]
        ind, coupled = refit(pair, fi, fj, min(ri, RATE_UPPER), min(rj, RATE_UPPER), pi, rates)
        lr_refit = 2.0 * (coupled - ind)
        lr_scan = float(f[col["lr"]])
        excess = lr_scan - lr_refit
        worst = max(worst, excess)
        print("%d %d %s scan lr %.6f start %.6f fitted %.6f | refit lr %.6f indep %.6f pair %.6f"
              " | excess %.6f" % (i, j, f[col["fit"]], lr_scan, float(f[col["start_lnl"]]),
                                  float(f[col["fitted_lnl"]]), lr_refit, ind, coupled, excess),
              flush=True)
    print("max excess %.6f over %d pairs" % (worst, len(chosen)))


if __name__ == "__main__":
    main()
