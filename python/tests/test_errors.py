"""Refused inputs raise talwick.Error naming the file and the line, and the
interpreter carries on."""

import pandas
import pytest

import talwick
from conftest import example_inputs

GOOD_PIR = ">P1;a\nt\nACDE*\n>P1;b\nt\nACDE*\n"
BAD = [
    # (reader, file name, text, line named)
    ("read_alignment", "short.pir", ">P1;a\nt\nACDE*\n>P1;b\nt\nACD*\n", 4),
    ("read_alignment", "open.pir", ">P1;a\nt\nACDE*\n>P1;b\nt\nACDE\n", 4),
    ("read_alignment", "what.txt", "hello\n", 1),
    ("read_tree", "cut.nwk", "(a:1,\n(b:1,c:1):1,\nd:x);\n", 3),
    ("read_tree", "twice.nwk", "(a:1,b:1,\na:2);\n", 2),
    ("read_scale", "splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n"
     "1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17 18 19 x\n", 3),
]


@pytest.mark.parametrize("reader,name,text,line", BAD, ids=[b[1] for b in BAD])
def test_a_bad_file_names_its_file_and_line(reader, name, text, line, tmp_path):
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(talwick.Error) as raised:
        getattr(talwick, reader)(path)
    assert raised.value.file == str(path)
    assert raised.value.line == line, raised.value.message
    assert str(path) in raised.value.message


def test_a_missing_file_is_an_error(tmp_path):
    with pytest.raises(talwick.Error) as raised:
        talwick.read_alignment(tmp_path / "none.pir")
    assert raised.value.file == str(tmp_path / "none.pir")


def test_a_fit_names_the_input_at_fault():
    tree, alignment, scale = example_inputs("kinases")
    stranger = talwick.Alignment(GOOD_PIR, "strangers.pir")
    with pytest.raises(talwick.Error) as raised:
        talwick.fit_sites(tree, stranger, scale)
    assert raised.value.file == str(tree)


def test_the_interpreter_survives_a_thousand_failing_calls():
    tree, alignment, scale = example_inputs("kinases")
    stranger = talwick.Alignment(GOOD_PIR, "strangers.pir")
    want = talwick.fit_sites(tree, alignment, scale)
    for k in range(1000):
        with pytest.raises(talwick.Error):
            if k % 2:
                talwick.Tree("(a:1,b:1,a:2);")
            else:
                talwick.fit_sites(tree, stranger, scale)
    pandas.testing.assert_frame_equal(talwick.fit_sites(tree, alignment, scale), want,
                                      check_exact=True)
