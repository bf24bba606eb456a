"""profile against talwick-surface --profile."""

import pandas
import pytest

import talwick
from conftest import example_inputs, read_table, run_program

CASES = [
    # (example, site, grid or None for the default)
    ("kinases", 13, None),
    ("kinases", 12, (7, 5)),
    ("villin", 7, (30, 20)),
]


@pytest.mark.parametrize("example,site,grid", CASES)
def test_profile_equals_talwick_surface(example, site, grid, example_copy):
    folder = example_copy(example)
    run_program("talwick-fit", folder)
    run_program("talwick-surface", folder, "--profile", str(site),
                *(["--grid", f"{grid[0]}x{grid[1]}"] if grid else []))
    table = talwick.profile(*example_inputs(example), site, **({"grid": grid} if grid else {}))
    pandas.testing.assert_frame_equal(table, read_table(folder / f"profile_{site}.tsv"),
                                      check_exact=True)


@pytest.mark.parametrize("site,grid", [(-1, (5, 5)), (100000, (5, 5)), (7, (5, 5)), (13, (1, 5))])
def test_a_column_or_grid_out_of_reach_is_refused(site, grid):
    with pytest.raises(talwick.Error):
        talwick.profile(*example_inputs("kinases"), site, grid=grid)
