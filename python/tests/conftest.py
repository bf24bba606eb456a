"""Shared fixtures: the bundled examples and the built programs.

TALWICK_BUILD names the build folder (its programs are compared with the
package) and TALWICK_SOURCE the source tree (its examples/); ctest sets both.
"""

import os
import pathlib
import shutil
import subprocess

import pandas
import pytest

SOURCE = pathlib.Path(os.environ.get("TALWICK_SOURCE", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("TALWICK_BUILD", SOURCE / "build"))
EXAMPLES = ["kinases", "villin"]


def example_inputs(name):
    """The tree, alignment and scale paths of a bundled example."""
    folder = SOURCE / "examples" / name
    lines = (folder / "control_file").read_text().splitlines()
    return folder / lines[0].strip(), folder / lines[1].strip(), folder / "splitdef"


def run_program(program, folder, *args):
    """Runs a built program in `folder`; its status must be 0."""
    done = subprocess.run([str(BUILD / program), *args], cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    return done


def read_table(path):
    return pandas.read_csv(path, sep="\t")


@pytest.fixture
def example_copy(tmp_path):
    """A fresh copy of a bundled example: example_copy('kinases')."""
    def copy(name):
        folder = tmp_path / name
        shutil.copytree(SOURCE / "examples" / name, folder)
        return folder
    return copy
