"""scan_pairs against talwick-pairs' corrs.tsv."""

import os

import pandas
import pytest

import talwick
from conftest import example_inputs, read_table, run_program

CASES = [
    # (example, talwick-pairs words, scan_pairs keywords)
    ("kinases", ["--threads", "2", "5dt0.pdb", "A", "1"],
     {"mode": 1, "threads": 2, "structure": "5dt0.pdb", "chain": "A"}),
    ("kinases", ["-", "A", "1"], {"mode": 1}),
    # A null: p_null and q, and null_pairs.tsv in the table's attrs.
    ("kinases", ["--threads", "2", "--null", "2", "--null-pairs", "60", "5dt0.pdb", "A", "1"],
     {"mode": 1, "threads": 2, "structure": "5dt0.pdb", "chain": "A", "null": 2,
      "null_pairs": 60}),
]


@pytest.mark.parametrize("example,words,keywords", CASES)
def test_scan_pairs_equals_talwick_pairs(example, words, keywords, example_copy, tmp_path,
                                         monkeypatch):
    folder = example_copy(example)
    run_program("talwick-fit", folder)
    run_program("talwick-pairs", folder, *words)
    tree, alignment, scale = example_inputs(example)
    sites = talwick.fit_sites(tree, alignment, scale)
    if "structure" in keywords:
        keywords = dict(keywords, structure=folder / keywords["structure"])
    # The scan's own files stay out of the caller's folder.
    work = tmp_path / "caller"
    work.mkdir()
    monkeypatch.chdir(work)
    table = talwick.scan_pairs(tree, alignment, scale, sites, **keywords)
    assert os.listdir(work) == []
    pandas.testing.assert_frame_equal(table, read_table(folder / "corrs.tsv"), check_exact=True)
    if "null" in keywords:
        assert table["p_null"].notna().any()
        pandas.testing.assert_frame_equal(table.attrs["null_pairs"],
                                          read_table(folder / "null_pairs.tsv"), check_exact=True)
    else:
        assert "null_pairs" not in table.attrs


@pytest.mark.parametrize("keywords,message", [
    ({"null": -1}, "null takes a whole number from 0 to 100000, not -1"),
    ({"null": 1, "null_pairs": 0}, "null_pairs takes a whole number from 1 to 10000000, not 0"),
    ({"null": 5, "seed": 2147483645}, "would need seeds beyond"),
])
def test_a_bad_null_is_refused(keywords, message):
    tree, alignment, scale = example_inputs("kinases")
    sites = talwick.fit_sites(tree, alignment, scale)
    with pytest.raises(talwick.Error, match=message):
        talwick.scan_pairs(tree, alignment, scale, sites, **keywords)


def test_progress_and_ctrl_c_stop_a_scan():
    import signal
    tree, alignment, scale = example_inputs("kinases")
    sites = talwick.fit_sites(tree, alignment, scale)
    seen = []
    want = talwick.scan_pairs(tree, alignment, scale, sites, mode=1,
                              progress=lambda done, total: seen.append((done, total)))
    assert len(want) > 2 and seen == [(k, len(want)) for k in range(1, len(want) + 1)]

    def interrupt(done, total):
        if done == 2:
            os.kill(os.getpid(), signal.SIGINT)

    # The scan's files, begun before the stop, are closed with it.
    opened = len(os.listdir("/proc/self/fd"))
    for threads in (1, 2):
        with pytest.raises(KeyboardInterrupt):
            talwick.scan_pairs(tree, alignment, scale, sites, mode=1, threads=threads,
                               progress=interrupt)
    assert len(os.listdir("/proc/self/fd")) == opened
    again = talwick.scan_pairs(tree, alignment, scale, sites, mode=1, threads=2)
    pandas.testing.assert_frame_equal(again, want, check_exact=True)
