#!/usr/bin/env python3
"""Log-space reference likelihoods of one column (and a pair of columns) on
10,000-tip trees, for the underflow test (underflow_test.cpp).

Written apart from the library: the trees are made here from the same rules
as the test makes its Newick text, each node's conditional likelihoods are
kept as logarithms (log-sum-exp over the states at every branch), and the
transition probabilities come from the models' formulas:

  two-state site:  P[0][1] = (1 - e) pi1, P[1][0] = (1 - e) pi0, e = exp(-r t),
                   the diagonal making each row sum to 1;
  four-state pair: Q[i][j] = pi_j R[(i + j + 1) mod 2] / (pi_i + pi_j) off the
                   diagonal (0 for a change of both sites), P(t) = exp(Q t)
                   by scaling and squaring of its Taylor series, every entry
                   at least 1e-20.

The models are reversible, so the rooted tree as written gives the same
likelihood as the unrooted tree the library works on.  For the branches of a
few tips (none of them beside the root) it also gives the site's log ratio of
a change on the branch to no change, from an outside pass down the tree.  Run it with no
arguments to print the fixture (tests/data/likelihood/underflow.tsv).
"""

import math
import sys

TIPS = 10000
TIP_LENGTHS = ["0.05", "0.1", "0.2", "0.4", "0.8"]
INNER_LENGTHS = ["0.01", "0.03", "0.07"]

SITE_RATE = 1.5
SITE_PI = (0.4, 0.6)  # class 1 (state 0), class 2 (state 1)
PAIR_PI = (0.35, 0.15, 0.2, 0.3)  # Aa, Ab, Ba, Bb
PAIR_RATES = (0.9, 1.6)  # R0 (a change of the second site), R1 (of the first)
CHANGE_TIPS = (0, 1, 5000, 9998)


def tip_classes(i):
    """(class at site 0, class at site 1) of tip i: 1, 2, or 0 for a gap."""
    h = (i * 2654435761 + 12345) % (1 << 32)
    first = 2 if (h >> 16) & 1 else 1
    if (h >> 20) % 4 != 0:
        second = first
    else:
        second = 2 if (h >> 9) & 1 else 1
    if (h >> 24) % 50 == 0:
        first = 0
    return first, second


# A tree is a list of nodes (children, branch length text), the root last;
# a tip is ("tip", i, length).
def caterpillar(n):
    text = ["(" * (n - 1), "t0:", TIP_LENGTHS[0], ",t1:", TIP_LENGTHS[1], ")"]
    nodes = [("tip", 0, TIP_LENGTHS[0]), ("tip", 1, TIP_LENGTHS[1])]
    group = ("inner", [0, 1], None)
    inner = 0
    for k in range(2, n):
        length = INNER_LENGTHS[inner % 3]
        inner += 1
        text += [":", length, ",t%d:" % k, TIP_LENGTHS[k % 5], ")"]
        nodes.append((group[0], group[1], length))
        below = len(nodes) - 1
        nodes.append(("tip", k, TIP_LENGTHS[k % 5]))
        group = ("inner", [below, len(nodes) - 1], None)
    nodes.append(group)
    text.append(";")
    return "".join(text), nodes


def balanced(n):
    nodes = []
    inner = [0]

    def build(lo, hi, top):
        if hi - lo == 1:
            nodes.append(("tip", lo, TIP_LENGTHS[lo % 5]))
            return "t%d:%s" % (lo, TIP_LENGTHS[lo % 5]), len(nodes) - 1
        mid = (lo + hi) // 2
        left, a = build(lo, mid, False)
        right, b = build(mid, hi, False)
        length = None
        text = "(" + left + "," + right + ")"
        if not top:
            length = INNER_LENGTHS[inner[0] % 3]
            inner[0] += 1
            text += ":" + length
        nodes.append(("inner", [a, b], length))
        return text, len(nodes) - 1

    text, _ = build(0, n, True)
    return text + ";", nodes


def fnv1a(text):
    h = 2166136261
    for byte in text.encode():
        h = ((h ^ byte) * 16777619) % (1 << 32)
    return h


def logsumexp(values):
    top = max(values)
    if top == -math.inf:
        return -math.inf
    return top + math.log(math.fsum(math.exp(v - top) for v in values))


def site_matrix(t):
    e = math.exp(-SITE_RATE * t)
    p01 = (1.0 - e) * SITE_PI[1]
    p10 = (1.0 - e) * SITE_PI[0]
    return [[1.0 - p01, p01], [p10, 1.0 - p10]]


def pair_q():
    pi = PAIR_PI
    q = [[0.0] * 4 for _ in range(4)]
    for i in range(4):
        for j in range(4):
            if i != j and i + j != 3:
                q[i][j] = pi[j] * PAIR_RATES[(i + j + 1) % 2] / (pi[i] + pi[j])
        q[i][i] = -sum(q[i][j] for j in range(4) if j != i)
    return q


def matmul(a, b):
    n = len(a)
    return [[math.fsum(a[i][k] * b[k][j] for k in range(n)) for j in range(n)] for i in range(n)]


def expm(q, t):
    n = len(q)
    squarings = 12
    a = [[q[i][j] * t / (1 << squarings) for j in range(n)] for i in range(n)]
    result = [[float(i == j) for j in range(n)] for i in range(n)]
    term = [row[:] for row in result]
    for k in range(1, 25):
        term = [[x / k for x in row] for row in matmul(term, a)]
        result = [[result[i][j] + term[i][j] for j in range(n)] for i in range(n)]
    for _ in range(squarings):
        result = matmul(result, result)
    return result


def pair_matrix(q, t):
    return [[max(x, 1e-20) for x in row] for row in expm(q, t)]


def observed(tip, pair):
    """Log conditional likelihoods at a tip."""
    first, second = tip_classes(tip)
    if pair:
        if first == 0 or second == 0:
            return [0.0] * 4
        state = 2 * (first - 1) + (second - 1)
        return [0.0 if s == state else -math.inf for s in range(4)]
    if first == 0:
        return [0.0, 0.0]
    return [0.0 if s == first - 1 else -math.inf for s in range(2)]


def log_likelihood(nodes, pair, changes=None):
    """The log-likelihood; with `changes` (a dict of tip numbers), also, for
    the branch of each of those tips, ln P(a change on it) - ln P(none)."""
    states = 4 if pair else 2
    matrix = {}
    q = pair_q()
    logs = []
    for kind, what, _ in nodes:
        if kind == "tip":
            logs.append(observed(what, pair))
            continue
        v = [0.0] * states
        for child in what:
            length = nodes[child][2]
            if length not in matrix:
                t = float(length)
                p = pair_matrix(q, t) if pair else site_matrix(t)
                matrix[length] = [[math.log(x) for x in row] for row in p]
            logp = matrix[length]
            below = logs[child]
            for i in range(states):
                v[i] += logsumexp([logp[i][j] + below[j] for j in range(states)])
        logs.append(v)
    pi = PAIR_PI if pair else SITE_PI
    if changes is not None:
        branch_changes(nodes, logs, matrix, pi, states, changes)
    return logsumexp([math.log(pi[i]) + logs[-1][i] for i in range(states)])


def branch_changes(nodes, logs, matrix, pi, states, changes):
    """Fills changes[tip] for the tips asked, from the outside vectors: the
    log-probability of everything but a node's subtree, jointly with the
    node's state, taken from the root down."""
    def across(child):  # the child's inside vector seen from its parent
        logp = matrix[nodes[child][2]]
        return [logsumexp([logp[i][j] + logs[child][j] for j in range(states)])
                for i in range(states)]

    outside = {len(nodes) - 1: [math.log(x) for x in pi]}
    for n in range(len(nodes) - 1, -1, -1):
        kind, children, _ = nodes[n]
        if kind == "tip":
            continue
        seen = [across(c) for c in children]
        for c, child in enumerate(children):
            rest = list(outside[n])
            for other in range(len(children)):
                if other != c:
                    rest = [rest[i] + seen[other][i] for i in range(states)]
            logp = matrix[nodes[child][2]]
            if nodes[child][0] == "tip":
                if nodes[child][1] in changes:
                    below = logs[child]
                    change = logsumexp([rest[i] + logp[i][j] + below[j] for i in range(states)
                                        for j in range(states) if i != j])
                    stay = logsumexp([rest[i] + logp[i][i] + below[i] for i in range(states)])
                    changes[nodes[child][1]] = change - stay
                continue
            outside[child] = [logsumexp([rest[i] + logp[i][j] for i in range(states)])
                              for j in range(states)]
        del outside[n]


def main():
    out = sys.stdout
    out.write("# shape\ttips\tnewick_bytes\tnewick_fnv1a\tsite_lnl\tpair_lnl"
              "\tthen, for tips 0, 1, 5000 and 9998, the site's change on the tip's branch\n")
    for shape, make in (("caterpillar", caterpillar), ("balanced", balanced)):
        text, nodes = make(TIPS)
        changes = dict.fromkeys(CHANGE_TIPS)
        site = log_likelihood(nodes, False, changes)
        pair = log_likelihood(nodes, True)
        out.write("%s\t%d\t%d\t%d\t%.17g\t%.17g" % (shape, TIPS, len(text), fnv1a(text), site,
                                                    pair))
        out.write("".join("\t%.17g" % changes[k] for k in CHANGE_TIPS) + "\n")


if __name__ == "__main__":
    main()
