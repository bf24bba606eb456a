"""simulate and replicates against talwick and talwick --replicates."""

import pandas
import pytest

import talwick
from conftest import EXAMPLES, example_inputs, read_table, run_program


def seed_of(folder):
    return int((folder / "control_file").read_text().splitlines()[2].split()[3])


@pytest.mark.parametrize("example", EXAMPLES)
def test_simulate_and_replicates_equal_talwick(example, example_copy):
    folder = example_copy(example)
    run_program("talwick-fit", folder)
    run_program("talwick", folder)
    run_program("talwick", folder, "--replicates", "3", "--threads", "2")
    seed = seed_of(folder)
    tree, alignment, scale = example_inputs(example)
    sites = talwick.fit_sites(tree, alignment, scale)

    simulated, table = talwick.simulate(tree, sites, seed)
    assert simulated.text == (folder / "seq.out").read_text()
    pandas.testing.assert_frame_equal(table, read_table(folder / f"{seed}_SimSeqs.tsv"),
                                      check_exact=True)

    made = talwick.replicates(tree, sites, 3, seed, threads=2)
    assert len(made) == 3
    for k, (simulated, table) in enumerate(made):
        simulated.write(folder / "again.pir")
        assert (folder / "again.pir").read_bytes() == \
            (folder / "replicates" / f"{seed + k}.pir").read_bytes()
        pandas.testing.assert_frame_equal(
            table, read_table(folder / "replicates" / f"{seed + k}_SimSeqs.tsv"),
            check_exact=True)


def test_a_sites_table_of_another_alignment_is_refused():
    kinases = talwick.fit_sites(*example_inputs("kinases"))
    tree, alignment, scale = example_inputs("villin")
    with pytest.raises(talwick.Error):
        talwick.simulate(tree, kinases, 1, alignment=alignment, scale=scale)
    with pytest.raises(talwick.Error):
        talwick.simulate(tree, kinases[["site", "rate"]], 1)
