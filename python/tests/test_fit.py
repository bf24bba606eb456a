"""fit_sites against talwick-fit, and the package's handling of threads,
inputs and the working folder."""

import os
import threading

import pandas
import pytest

import talwick
from conftest import EXAMPLES, example_inputs, read_table, run_program

OPTIONS = [
    ([], {}),
    (["--intervals"], {"intervals": True}),
    (["--conditional"], {"conditional": True}),
    (["--integrate-frequency"], {"integrated": True}),
    (["--threads", "2", "--intervals", "--conditional"],
     {"threads": 2, "intervals": True, "conditional": True}),
]


@pytest.mark.parametrize("example", EXAMPLES)
@pytest.mark.parametrize("flags,keywords", OPTIONS, ids=lambda o: " ".join(o) if isinstance(o, list) else None)
def test_fit_sites_equals_talwick_fit(example, flags, keywords, example_copy):
    folder = example_copy(example)
    run_program("talwick-fit", folder, *flags)
    tree, alignment, scale = example_inputs(example)
    table = talwick.fit_sites(tree, alignment, scale, **keywords)
    pandas.testing.assert_frame_equal(table, read_table(folder / "SiteL.tsv"), check_exact=True)


def test_objects_paths_and_text_give_one_table(tmp_path, monkeypatch):
    tree, alignment, scale = example_inputs("kinases")
    by_path = talwick.fit_sites(tree, alignment, scale)
    # From memory, in a folder of its own: nothing is written there.
    monkeypatch.chdir(tmp_path)
    in_memory = talwick.fit_sites(
        talwick.read_tree(tree.read_text()),
        talwick.Alignment(alignment.read_bytes(), "kinases"),
        talwick.Scale(scale.read_text(), "scale"))
    pandas.testing.assert_frame_equal(in_memory, by_path, check_exact=True)
    assert os.listdir(tmp_path) == []


def test_calls_in_any_order_and_from_two_threads_equal_sequential_fits():
    kinases = [talwick.read_tree(example_inputs("kinases")[0]),
               talwick.read_alignment(example_inputs("kinases")[1]),
               talwick.read_scale(example_inputs("kinases")[2])]
    villin = [talwick.read_tree(example_inputs("villin")[0]),
              talwick.read_alignment(example_inputs("villin")[1]),
              talwick.read_scale(example_inputs("villin")[2])]
    expected = [talwick.fit_sites(*kinases, intervals=True), talwick.fit_sites(*villin)]
    results = [None, None]

    def fit(k):
        results[k] = (talwick.fit_sites(*kinases, intervals=True) if k == 0
                      else talwick.fit_sites(*villin))

    for _ in range(3):
        workers = [threading.Thread(target=fit, args=(k,)) for k in (0, 1)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        for got, want in zip(results, expected):
            pandas.testing.assert_frame_equal(got, want, check_exact=True)


def test_progress_is_reported_and_an_exception_in_it_stops_the_fit():
    inputs = example_inputs("kinases")
    seen = []
    talwick.fit_sites(*inputs, threads=2, progress=lambda done, total: seen.append((done, total)))
    total = seen[-1][1]
    assert seen == [(k, total) for k in range(1, total + 1)]

    class Stop(Exception):
        pass

    def stop(done, total):
        if done == 3:
            raise Stop()

    for threads in (1, 2):
        with pytest.raises(Stop):
            talwick.fit_sites(*inputs, threads=threads, progress=stop)

    def again(done, total):
        talwick.read_scale(inputs[2])

    with pytest.raises(talwick.Error, match="progress callback"):
        talwick.fit_sites(*inputs, progress=again)
    # The lock and the library's state are free again.
    pandas.testing.assert_frame_equal(talwick.fit_sites(*inputs), talwick.fit_sites(*inputs))


def test_ctrl_c_interrupts_a_fit():
    import signal
    inputs = example_inputs("kinases")

    def interrupt(done, total):
        if done == 2:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        talwick.fit_sites(*inputs, progress=interrupt)
    assert len(talwick.fit_sites(*inputs)) > 0


def test_version_is_the_projects():
    cmake = (pathlib_source() / "CMakeLists.txt").read_text()
    assert f"project(Talwick VERSION {talwick.__version__} " in cmake


def pathlib_source():
    from conftest import SOURCE
    return SOURCE
