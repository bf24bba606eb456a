#!/usr/bin/env python3
"""Reads the tab-separated tables of a run folder with the csv module and checks
every row against the file it stands beside: "SiteL.tsv" against "SiteL.crypt"
and "<seed>_SimSeqs.tsv" against "<seed>_SimSeqs.out".

Usage: check_tables.py FOLDER SEED
Prints one summary line and ends with status 0 when every row agrees; prints
the first disagreement and ends with status 1 otherwise."""
import csv
import os
import re
import sys

PLAIN = re.compile(r"^-?[0-9]+(\.[0-9]+)?$")


def fail(message):
    print(message)
    sys.exit(1)


def read_table(path, header):
    with open(path, newline="") as f:
        reader = csv.reader(f, delimiter="\t")
        rows = list(reader)
    if not rows or rows[0] != header:
        fail(f"{path}: header {rows[0] if rows else None} is not {header}")
    for row in rows[1:]:
        if len(row) != len(header):
            fail(f"{path}: row {row} does not have {len(header)} fields")
    return [dict(zip(header, row)) for row in rows[1:]]


def number(path, row, column):
    text = row[column]
    if not PLAIN.match(text):
        fail(f"{path}: {column} '{text}' in row {row} is not a plain number")
    return float(text)


def six(value):
    return "%f" % value


def check_site_table(folder):
    path = os.path.join(folder, "SiteL.tsv")
    header = ["site", "rate", "class1_freq", "class2_freq", "log_likelihood", "fitted",
              "rate_lo", "rate_hi", "freq_lo", "freq_hi", "at_bound", "n_with_residue"]
    ends = ["rate_lo", "rate_hi", "freq_lo", "freq_hi"]
    rows = read_table(path, header)
    with open(os.path.join(folder, "SiteL.crypt")) as f:
        records = [line.split() for line in f]
    if len(rows) != len(records):
        fail(f"{path}: {len(rows)} rows beside {len(records)} records of SiteL.crypt")
    fitted = at_bound = 0
    for row, record in zip(rows, records):
        site, rate, freq, lnl = record[:4]
        if row["site"] != site:
            fail(f"{path}: site {row['site']} beside record {record}")
        if six(number(path, row, "rate")) != rate:
            fail(f"{path}: rate of row {row} beside record {record}")
        f0 = number(path, row, "class1_freq")
        if six(f0) != freq or abs(f0 + number(path, row, "class2_freq") - 1.0) > 1e-12:
            fail(f"{path}: frequencies of row {row} beside record {record}")
        if row["fitted"] == "yes":
            fitted += 1
            if six(number(path, row, "log_likelihood")) != lnl:
                fail(f"{path}: log-likelihood of row {row} beside record {record}")
            marks = row["at_bound"].split(",")
            at_rate = float(row["rate"]) >= 10.0
            if ("rate" in marks) != at_rate or not (
                    marks == ["no"] or set(marks) <= {"rate", "rate_lo", "rate_hi", "freq_lo",
                                                      "freq_hi"}):
                fail(f"{path}: at_bound of row {row}")
            if row["rate_lo"] == "NA":
                if any(row[end] != "NA" for end in ends) or marks not in (["no"], ["rate"]):
                    fail(f"{path}: intervals of row {row}")
            else:
                lo, hi = number(path, row, "rate_lo"), number(path, row, "rate_hi")
                flo, fhi = number(path, row, "freq_lo"), number(path, row, "freq_hi")
                if not (lo <= number(path, row, "rate") <= hi and flo <= f0 <= fhi):
                    fail(f"{path}: intervals of row {row} do not hold the fit")
            at_bound += at_rate
        elif row["fitted"] == "no":
            if (row["log_likelihood"] != "NA" or row["at_bound"] != "NA" or lnl != "0.000000"
                    or any(row[end] != "NA" for end in ends)):
                fail(f"{path}: unfitted row {row} beside record {record}")
        else:
            fail(f"{path}: fitted is '{row['fitted']}' in row {row}")
        if not row["n_with_residue"].isdigit() or int(row["n_with_residue"]) < 2:
            fail(f"{path}: n_with_residue of row {row}")
    return f"SiteL.tsv rows={len(rows)} fitted={fitted} at_bound={at_bound}"


def check_sim_table(folder, seed):
    path = os.path.join(folder, f"{seed}_SimSeqs.tsv")
    rows = read_table(path, ["site", "rate", "class1_freq"])
    with open(os.path.join(folder, f"{seed}_SimSeqs.out")) as f:
        lines = [line.split() for line in f]
    if len(rows) != len(lines):
        fail(f"{path}: {len(rows)} rows beside {len(lines)} lines of {seed}_SimSeqs.out")
    for row, (site, freq, rate) in zip(rows, lines):
        if (row["site"], six(number(path, row, "class1_freq")),
                six(number(path, row, "rate"))) != (site, freq, rate):
            fail(f"{path}: row {row} beside line {site} {freq} {rate}")
    return f"{seed}_SimSeqs.tsv rows={len(rows)}"


def main():
    folder, seed = sys.argv[1], sys.argv[2]
    print(check_site_table(folder), check_sim_table(folder, seed))


if __name__ == "__main__":
    main()
