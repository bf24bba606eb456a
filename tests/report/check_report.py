#!/usr/bin/env python3
"""Checks a report page against the folder it was made from.

    check_report.py FOLDER DOM [full|bare]

FOLDER holds report.html and the tables it was made from; DOM is the page as
headless Chromium left it after its own check (report.html#selftest, dumped
with --dump-dom).  Every number the page shows is compared with the table it
came from, read here by column name with the csv module; the 3D viewer's atom
count with a count of the structure's chain made here.  Prints one summary
line; any disagreement is printed and ends with status 1.
"""
import csv
import hashlib
import html.parser
import json
import math
import os
import sys

faults = []


def fault(text):
    faults.append(text)


def read_tsv(path):
    """A table by its column names; lines before the header that begin with
    '#' are notes."""
    with open(path, newline="") as f:
        lines = f.read().split("\n")
    while lines and lines[0].startswith("#"):
        lines.pop(0)
    return list(csv.DictReader(lines, delimiter="\t"))


class Page(html.parser.HTMLParser):
    """The page's table rows, pair-map cells, self-check and data."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []  # [(site, [(col, raw, shown)])]
        self.cells = []  # attribute dicts of the pair map's rects
        self.selftest = ""
        self.data = ""
        self._td = None
        self._in = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and "data-site" in a:
            self.rows.append((a["data-site"], []))
        elif tag == "td" and "data-col" in a and self.rows:
            self._td = [a["data-col"], a.get("data-v", ""), ""]
        elif tag == "rect" and "data-i" in a:
            self.cells.append(a)
        elif tag == "pre" and a.get("id") == "selftest":
            self._in = "selftest"
        elif tag == "script" and a.get("id") == "talwick-data":
            self._in = "data"

    def handle_endtag(self, tag):
        if tag == "td" and self._td is not None:
            self.rows[-1][1].append(tuple(self._td))
            self._td = None
        if tag in ("pre", "script"):
            self._in = None

    def handle_data(self, text):
        if self._td is not None:
            self._td[2] += text
        if self._in == "selftest":
            self.selftest += text
        elif self._in == "data":
            self.data += text


def shown_agrees(raw, shown):
    """A number shown with four significant digits, or the table's own text."""
    try:
        value = float(raw)
    except ValueError:
        return shown == raw
    if not math.isfinite(value):
        return shown == raw
    try:
        got = float(shown)
    except ValueError:
        return False
    if value == 0:
        return got == 0
    half = 0.5 * 10 ** (math.floor(math.log10(abs(value))) - 3)
    return abs(got - value) <= half * (1 + 1e-9)


def chain_atoms(pdb_path, chain):
    """Atoms of one chain in the first model: ATOM and HETATM but water, first
    alternate location; per residue "A:58" their number."""
    total = 0
    per_residue = {}
    seen_model = False
    with open(pdb_path) as f:
        for line in f:
            if line.startswith("MODEL"):
                seen_model = True
            if line.startswith("ENDMDL") and seen_model:
                break
            if not line.startswith(("ATOM  ", "HETATM")) or len(line) < 54:
                continue
            if line[21] != chain or line[16] not in " A" or line[17:20] == "HOH":
                continue
            total += 1
            key = "%s:%s%s" % (chain, line[22:26].strip(), line[26].strip())
            per_residue[key] = per_residue.get(key, 0) + 1
    return total, per_residue


def pir_rows(path):
    rows, name, seq, state = {}, None, [], 0
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(">"):
                name, seq, state = line.split(";", 1)[1].strip(), [], 1
            elif state == 1:
                state = 2
            elif state == 2:
                seq.append(line.replace("*", "").replace(" ", ""))
                if "*" in line:
                    rows[name] = "".join(seq)
                    state = 0
    return rows


def main():
    folder, dom_path = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else "full"
    page = Page()
    with open(dom_path) as f:
        page.feed(f.read())
    if not page.selftest.strip():
        print("the page wrote no self-check")
        return 1
    check = json.loads(page.selftest)
    data = json.loads(page.data)

    if check["errors"]:
        fault("errors on the page: %s" % check["errors"])
    if check["resources"]:
        fault("the page asked for: %s" % check["resources"])

    # The sites table: one row per row of SiteL.tsv, every value as there.
    sites = read_tsv(os.path.join(folder, "SiteL.tsv"))
    by_site = {r["site"]: r for r in sites}
    if check["rows"] != len(sites) or len(page.rows) != len(sites):
        fault("table rows %d (dom %d), SiteL.tsv rows %d" % (check["rows"], len(page.rows), len(sites)))
    if sorted(s for s, _ in page.rows) != sorted(by_site):
        fault("the table's sites are not SiteL.tsv's")
    residue_map = {}
    map_path = os.path.join(folder, "residue_map.tsv")
    if os.path.exists(map_path):
        for r in read_tsv(map_path):
            if r["residue_number"] != "NA":
                code = "" if r["insertion_code"] == "-" else r["insertion_code"]
                residue_map[r["column"]] = (r["chain"] + ":" + r["residue_number"] + code, r["residue_name"])
    classes = {}
    with open(os.path.join(folder, "SiteL.crypt")) as f:
        for line in f:
            w = line.split()
            if len(w) >= 6:
                classes[w[0]] = w[4] + " | " + w[5]
    numbers = 0
    for site, cells in page.rows:
        tsv = by_site.get(site, {})
        for col, raw, shown in cells:
            if col in tsv:
                numbers += 1
                if raw != tsv[col]:
                    fault("site %s %s: page %r, SiteL.tsv %r" % (site, col, raw, tsv[col]))
                if not shown_agrees(tsv[col], shown):
                    fault("site %s %s shown as %r, SiteL.tsv %r" % (site, col, shown, tsv[col]))
            elif col == "residue":
                want = "%s %s" % residue_map[site] if site in residue_map else ""
                if shown != want:
                    fault("site %s residue %r, residue_map.tsv %r" % (site, shown, want))
            elif col == "classes" and shown != classes.get(site, ""):
                fault("site %s classes %r, SiteL.crypt %r" % (site, shown, classes.get(site)))

    # The provenance: the digest of every table read.
    digests = {f["name"]: f["sha256"] for f in data["files"]}
    for name in ("SiteL.tsv", "SiteL.crypt", "corrs.tsv", "residue_map.tsv", "branch_changes.tsv"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                if digests.get(name) != hashlib.sha256(f.read()).hexdigest():
                    fault("the digest of %s" % name)
    if "talwick-report" not in data["command"]:
        fault("no command line: %r" % data["command"])

    # The tree: tips show their residue of the selected site; the changes of
    # branch_changes.tsv's site are the table's.
    clicked = check["clicked"]
    pair_site_wanted = clicked if mode == "full" else None
    if check["treeSite"] != clicked or check["pairSite"] != pair_site_wanted:
        fault("selected %s, tree shows %r, pair map %r" % (clicked, check["treeSite"], check["pairSite"]))
    pir = os.path.join(folder, "kinases.pir")
    if os.path.exists(pir):
        rows = pir_rows(pir)
        for node in data["tree"]["nodes"] if data["tree"] else []:
            if node[3] and node[4] != rows[node[3]]:
                fault("tip %s: the page's row is not the alignment's" % node[3])
        for tip in check["tips"]:
            want = rows[tip["name"]][int(clicked)]
            if tip["residue"] != want:
                fault("tip %s shows %r at site %s, the alignment %r" % (tip["name"], tip["residue"], clicked, want))
    branch_site = None
    changes_path = os.path.join(folder, "branch_changes.tsv")
    if os.path.exists(changes_path):
        branch_site = data["branchTableSite"]
        tree = data["tree"]
        k = tree["sites"].index(branch_site)
        names = {(n[3] or "#%d" % n[2]): i for i, n in enumerate(tree["nodes"])}
        compared = 0
        for r in read_tsv(changes_path):
            got = tree["changes"][k][names[r["node"]]]
            if got is None:
                continue  # the start node: no branch above it in the page
            want = float(r["lc_minus_lnc"])
            compared += 1
            if got != want:
                fault("site %d node %s: page %r, branch_changes.tsv %r" % (branch_site, r["node"], got, want))
            if tree["colours"][k][names[r["node"]]] != int(r["colour"]):
                fault("site %d node %s colour" % (branch_site, r["node"]))
        if compared < len(tree["nodes"]) - 2:
            fault("only %d branches compared" % compared)

    summary = "rows=%d numbers=%d" % (len(page.rows), numbers)
    if mode == "full":
        # The pair map: both halves of every pair of corrs.tsv, lr as there,
        # contacts outlined where the alpha carbons are closer than 8 A.
        pairs = {(r["site_i"], r["site_j"]): r for r in read_tsv(os.path.join(folder, "corrs.tsv"))}
        if len(page.cells) != 2 * len(pairs):
            fault("pair map cells %d for %d pairs" % (len(page.cells), len(pairs)))
        contacts = 0
        for c in page.cells:
            p = pairs[(c["data-i"], c["data-j"])]
            if c["data-v"] != p["lr"]:
                fault("pair %s-%s lr %r, corrs.tsv %r" % (c["data-i"], c["data-j"], c["data-v"], p["lr"]))
            close = p["distance"] != "NA" and float(p["distance"]) < 8
            if ("contact" in c.get("class", "")) != close:
                fault("pair %s-%s contact outline" % (c["data-i"], c["data-j"]))
            contacts += close and c["data-half"] == "0"
        # The pair map showing q: q from the null replicates, or q_chi2 when
        # the scan had none (then said to be liberal), each cell as there;
        # circles where it is below 0.05; the 3D lines ranked by it, then lr.
        key = "q" if any(p["q"] != "NA" for p in pairs.values()) else "q_chi2"
        shown = check["shownQ"]
        if shown["key"] != key or not shown["option"].startswith(key + " ") or \
                (key + " < 0.05") not in shown["caption"] or ("-log10 " + key + " ") not in shown["legend"]:
            fault("the pair map's q is %r (%r), corrs.tsv's is %s" % (shown["key"], shown["option"], key))
        if (key == "q_chi2") != ("liberal where fits end at a bound" in shown["caption"]):
            fault("the pair map's caption on q_chi2: %r" % shown["caption"])
        for i, j, v in shown["cells"]:
            if v != pairs[(i, j)][key]:
                fault("pair %s-%s %s %r, corrs.tsv %r" % (i, j, key, v, pairs[(i, j)][key]))
        if len(shown["cells"]) != 2 * len(pairs):
            fault("%d cells showing %s" % (len(shown["cells"]), key))
        below = sum(1 for p in pairs.values() if p[key] != "NA" and float(p[key]) < 0.05)
        if shown["circles"] != below:
            fault("%d circles, %d pairs with %s < 0.05" % (shown["circles"], below, key))

        def rank(p):
            q = float(p[key]) if p[key] != "NA" else float("inf")
            return (q, -float(p["lr"]))
        drawable = sorted((p for p in pairs.values() if p["lr"] != "NA" and p["residue_i"] != "NA"
                           and p["residue_j"] != "NA"), key=rank)
        want_lines = [[p["site_i"], p["site_j"]] for p in drawable[:20]]
        if shown["lines"] != want_lines:
            fault("3D lines %r, the first 20 by %s then lr %r" % (shown["lines"], key, want_lines))
        # The structure: the viewer holds every atom of the chain; a click on
        # a row selects its residue.
        chain = data["structure"]["chain"]
        atoms, per_residue = chain_atoms(os.path.join(folder, data["structure"]["file"]), chain)
        if not check["viewer"] or check["viewerAtoms"] != atoms:
            fault("viewer atoms %r, chain %s of the file %d" % (check["viewerAtoms"], chain, atoms))
        before, after = check["before"], check["after"]
        want = residue_map[clicked][0]
        if before["residue"] is not None or after["residue"] != want or after["atoms"] != per_residue[want]:
            fault("3D selection %r then %r; site %s is %s with %d atoms" % (before, after, clicked, want, per_residue[want]))
        summary += " atoms=%d pairs=%d contacts=%d lines=%d clicked=%s:%s branch_site=%s %s=%d" % (
            atoms, len(pairs), contacts, check["pairLines"], clicked, want, branch_site, key, below)
    else:
        parts = {m["part"]: m["text"] for m in check["missing"]}
        if "--structure" not in parts.get("structure-part", ""):
            fault("the 3D part does not say how to add a structure: %r" % parts.get("structure-part"))
        if "talwick-pairs" not in parts.get("pairs-part", ""):
            fault("the pair map does not say how to make corrs.tsv: %r" % parts.get("pairs-part"))
        summary += " missing=" + ",".join(sorted(parts))
    for f in faults[:20]:
        print(f)
    print(summary)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
