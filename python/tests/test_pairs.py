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


def test_a_null_scan_is_refused_with_the_program_named():
    tree, alignment, scale = example_inputs("villin")
    sites = talwick.fit_sites(tree, alignment, scale)
    with pytest.raises(talwick.Error, match="talwick-pairs --null"):
        talwick.scan_pairs(tree, alignment, scale, sites, null=10)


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

    for threads in (1, 2):
        with pytest.raises(KeyboardInterrupt):
            talwick.scan_pairs(tree, alignment, scale, sites, mode=1, threads=threads,
                               progress=interrupt)
    again = talwick.scan_pairs(tree, alignment, scale, sites, mode=1, threads=2)
    pandas.testing.assert_frame_equal(again, want, check_exact=True)
