#!/usr/bin/env python3
"""The Python package's overhead: fit_sites against talwick-fit, side by side.

    bench/python_overhead.py [BUILD_DIR] [RUNS]

Runs talwick-fit RUNS times (default 20) on a copy of examples/kinases and
sums the CPU time (user + system) of those processes, then calls
talwick.fit_sites RUNS times on the same inputs in this process and sums the
CPU time of the calls (reading the inputs, the fit, the table as a
DataFrame; the interpreter's start and `import talwick` are left out, as the
program's own start is not).  The two are alternated run by run, so both see
the same machine.  Prints both sums, their ratio, and whether the tables
agree.  BUILD_DIR (default build/) holds talwick-fit and python/talwick.
The goal: a ratio of 1.2 or less, plain and with --intervals.
"""

import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
sys.path.insert(0, str(BUILD / "python"))

import pandas  # noqa: E402
import talwick  # noqa: E402


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="talwick_overhead_"))
    try:
        folder = work / "kinases"
        shutil.copytree(ROOT / "examples" / "kinases", folder)
        print(f"talwick-fit against talwick.fit_sites on examples/kinases, {RUNS} runs each")
        for flags, keywords in (([], {}), (["--intervals"], {"intervals": True})):
            program = 0.0
            package = 0.0
            for _ in range(RUNS):
                before = children_cpu()
                subprocess.run([str(BUILD / "talwick-fit"), *flags], cwd=folder, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                program += children_cpu() - before
                before = time.process_time()
                table = talwick.fit_sites(folder / "kinases.nwk", folder / "kinases.pir",
                                          folder / "splitdef", **keywords)
                package += time.process_time() - before
            same = table.equals(pandas.read_csv(folder / "SiteL.tsv", sep="\t"))
            name = " ".join(["talwick-fit", *flags])
            print(f"  {name:26} {program:8.3f} s CPU   fit_sites {package:8.3f} s CPU   "
                  f"ratio {package / program:5.2f}   tables {'agree' if same else 'DIFFER'}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
