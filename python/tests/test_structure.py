"""map_residues against talwick-structure's residue_map.tsv."""

import pandas
import pytest

import talwick
from conftest import example_inputs, run_program

CASES = [
    # (example, structure, chain, --row)
    ("kinases", "5dt0.pdb", "A", None),
    ("villin", "1vii.pdb", "A", None),
    ("villin", "1vii.pdb", "A", "variant_2"),
    ("kinases", "5dt0.pdb", "A", "BYR2_SCHPO/394-658"),
]


@pytest.mark.parametrize("example,structure,chain,row", CASES)
def test_map_residues_equals_talwick_structure(example, structure, chain, row, example_copy):
    folder = example_copy(example)
    run_program("talwick-structure", folder, *(["--row", row] if row else []), structure, chain)
    tree, alignment, _ = example_inputs(example)
    table = talwick.map_residues(folder / structure, chain, alignment, row, tree=tree)
    written = (folder / "residue_map.tsv").read_text()
    assert table.attrs["summary"] == written.split("\n")[0].lstrip("# ")
    want = pandas.read_csv(folder / "residue_map.tsv", sep="\t", skiprows=1)
    pandas.testing.assert_frame_equal(table, want, check_exact=True)


def test_a_missing_chain_names_the_structure():
    tree, alignment, _ = example_inputs("villin")
    structure = alignment.parent / "1vii.pdb"
    with pytest.raises(talwick.Error) as raised:
        talwick.map_residues(structure, "Q", alignment)
    assert raised.value.file == str(structure)
