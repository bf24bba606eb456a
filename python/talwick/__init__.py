"""Talwick from Python: the programs' analyses as functions that return tables.

Inputs are read with ``read_alignment``, ``read_tree`` and ``read_scale`` (or
made from text in memory with ``Alignment``, ``Tree`` and ``Scale``); every
analysis takes these objects or paths and returns a pandas DataFrame with the
columns of the table the matching program writes, value for value.

The library underneath keeps one run's state for the whole process, so the
calls run one at a time (a process-wide lock, taken with Python's own lock
released) and every call rebuilds its run from the texts its objects keep.
Failures raise ``talwick.Error`` with the message, the file and the line.
"""

from __future__ import annotations

import io
import os
import re
import warnings
from typing import Callable, List, Optional, Tuple, Union

from . import _core
from ._errors import Error, TalwickWarning

__version__: str = _core.__version__

__all__ = [
    "Alignment", "Tree", "Scale", "Error", "TalwickWarning",
    "read_alignment", "read_tree", "read_scale", "fit_sites", "simulate", "replicates", "scan_pairs", "map_residues",
    "profile",
    "__version__",
]

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[int, int], None]


def _warn(lines: List[str]) -> None:
    for line in lines:
        warnings.warn(line, TalwickWarning, stacklevel=3)


def _line_of(message: str, text: bytes) -> Optional[int]:
    """The line of an input that a library message points into (by byte
    offset, record or value), or None."""
    found = re.search(r"byte offsets? (\d+)(?: and (\d+))?", message)
    if found:
        offset = int(found.group(2) or found.group(1))
        return text[:offset].count(b"\n") + 1
    lines = text.splitlines()
    found = re.search(r"record (\d+)", message)
    if found:
        headers = [k for k, line in enumerate(lines) if line.startswith(b">")]
        record = int(found.group(1))
        return headers[record - 1] + 1 if 0 < record <= len(headers) else None
    found = re.search(r"value (\d+) of the 20", message)
    if found:
        wanted = int(found.group(1))
        for k, line in enumerate(lines[1:], start=2):
            wanted -= len(line.split())
            if wanted <= 0:
                return k
        return len(lines)
    if "an alignment starts with" in message:
        return 1
    return None


def _call(function: Callable, *args: object) -> object:
    """Calls the module, giving an Error the line of the input it names."""
    try:
        return function(*args)
    except Error as error:
        if error.line is None:
            for given in args:
                if isinstance(given, _core.Input) and given.name == error.file:
                    error.line = _line_of(error.message, given.text)
                    break
        raise


def _read_bytes(path: PathLike) -> bytes:
    name = os.fspath(path)
    try:
        with open(name, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise Error(f"cannot open '{name}': {error.strerror}", name, None) from None


def _as_bytes(text: Union[str, bytes]) -> bytes:
    return text.encode() if isinstance(text, str) else bytes(text)


class Alignment:
    """An alignment (PIR, FASTA, Stockholm or Clustal, told by its first line).

    ``Alignment(text, name)`` reads it from memory; ``name`` stands for the
    file in messages.  ``names`` and ``sequences`` give the records as read
    (each sequence without its closing '*').
    """

    def __init__(self, text: Union[str, bytes], name: str = "<alignment>") -> None:
        self._input = _core.Input(_as_bytes(text), name)
        names, rows, found = _call(_core.check_alignment, self._input)
        _warn(found)
        self.names: List[str] = list(names)
        self.sequences: List[str] = list(rows)

    @property
    def name(self) -> str:
        """The path it was read from, or the name it was given."""
        return self._input.name

    @property
    def text(self) -> str:
        """The alignment's text as read (a simulated one: as talwick writes
        seq.out)."""
        return self._input.text.decode("utf-8", "surrogateescape")

    def write(self, path: PathLike) -> None:
        """Writes the alignment's text, byte for byte as read, to path."""
        with open(os.fspath(path), "wb") as handle:
            handle.write(self._input.text)

    def __len__(self) -> int:
        return len(self.names)

    def __repr__(self) -> str:
        sites = len(self.sequences[0]) if self.sequences else 0
        return f"<talwick.Alignment {self.name!r}: {len(self)} sequences, {sites} sites>"


class Tree:
    """A tree in Newick form; ``Tree(text, name)`` reads it from memory."""

    def __init__(self, text: Union[str, bytes], name: str = "<newick>") -> None:
        self._input = _core.Input(_as_bytes(text), name)
        labels, found = _call(_core.check_tree, self._input)
        _warn(found)
        self.labels: List[str] = list(labels)

    @property
    def name(self) -> str:
        """The path it was read from, or the name it was given."""
        return self._input.name

    def __repr__(self) -> str:
        return f"<talwick.Tree {self.name!r}: {len(self.labels)} labels>"


class Scale:
    """A residue property scale (the "splitdef" file: the 20 residue letters,
    then their 20 values); ``Scale(text, name)`` reads it from memory.
    ``values`` maps each residue letter to its value."""

    def __init__(self, text: Union[str, bytes], name: str = "<scale>") -> None:
        self._input = _core.Input(_as_bytes(text), name)
        values, found = _call(_core.check_scale, self._input)
        _warn(found)
        self.values = dict(values)

    @property
    def name(self) -> str:
        """The path it was read from, or the name it was given."""
        return self._input.name

    def __repr__(self) -> str:
        return f"<talwick.Scale {self.name!r}>"


def read_alignment(path: PathLike) -> Alignment:
    """Reads an alignment file (PIR, FASTA, Stockholm or Clustal)."""
    return Alignment(_read_bytes(path), os.fspath(path))


def read_tree(path_or_newick: Union[PathLike, str]) -> Tree:
    """Reads a Newick tree from a file, or from the text itself when the
    argument is no file's name and begins with '('."""
    if isinstance(path_or_newick, str) and not os.path.exists(path_or_newick) \
            and path_or_newick.lstrip().startswith("("):
        return Tree(path_or_newick)
    return Tree(_read_bytes(path_or_newick), os.fspath(path_or_newick))


def read_scale(path: PathLike) -> Scale:
    """Reads a residue property scale (a "splitdef" file)."""
    return Scale(_read_bytes(path), os.fspath(path))


def _alignment(value: Union[Alignment, PathLike]) -> Alignment:
    return value if isinstance(value, Alignment) else read_alignment(value)


def _tree(value: Union[Tree, PathLike, str]) -> Tree:
    return value if isinstance(value, Tree) else read_tree(value)


def _scale(value: Union[Scale, PathLike]) -> Scale:
    return value if isinstance(value, Scale) else read_scale(value)


def _table(text: str) -> "pandas.DataFrame":  # noqa: F821
    import pandas
    return pandas.read_csv(io.StringIO(text), sep="\t")


def fit_sites(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
              scale: Union[Scale, PathLike], threads: int = 1, intervals: bool = False,
              conditional: bool = False, *, integrated: bool = False,
              start_rate: float = 1.0, resmax: int = 2,
              progress: Optional[Progress] = None) -> "pandas.DataFrame":  # noqa: F821
    """Fits each kept column's rate and class-1 frequency by maximum likelihood,
    as talwick-fit does, and returns its SiteL.tsv table.

    threads: fit the columns on this many threads (0: every usable core);
    the table is the same for every number.  intervals: the 95 % profile
    likelihood intervals (rate_lo ... freq_hi).  conditional: the likelihood
    conditioned on the column being one the fit keeps (talwick-fit
    --conditional); integrated: the rate with the frequency integrated out
    (--integrate-frequency).  start_rate: where every search starts (the
    control file's start rate).  resmax: the largest number of different
    residues a column may hold.  progress(done, total) is called after each
    column; an exception it raises, or Ctrl-C, stops the fit.
    """
    table, found = _call(_core.fit_sites, _tree(tree)._input, _alignment(alignment)._input,
                                   _scale(scale)._input, int(threads), bool(intervals),
                                   bool(conditional), bool(integrated), float(start_rate),
                                   int(resmax), progress)
    _warn(found)
    result = _table(table)
    # What simulate and replicates need besides the table.
    result.attrs["alignment"] = _alignment(alignment)
    result.attrs["scale"] = _scale(scale)
    return result


def _simulations(tree: Union[Tree, PathLike, str], sites: "pandas.DataFrame",  # noqa: F821
                 seeds: List[int], alignment: Union[Alignment, PathLike, None],
                 scale: Union[Scale, PathLike, None],
                 resmax: int, threads: int = 1) -> List[Tuple[Alignment, "pandas.DataFrame"]]:  # noqa: F821,E501
    alignment = sites.attrs.get("alignment") if alignment is None else alignment
    scale = sites.attrs.get("scale") if scale is None else scale
    if alignment is None or scale is None:
        raise Error("the sites table carries no alignment and scale (a table of fit_sites does);"
                    " give alignment= and scale=")
    numbers = _site_columns(sites)
    results, found = _call(_core.simulate, _tree(tree)._input, _alignment(alignment)._input,
                           _scale(scale)._input, *numbers, seeds, int(threads), int(resmax))
    _warn(found)
    return [(Alignment(text, f"seed {seed}"), _table(table))
            for seed, (text, table) in zip(seeds, results)]


def simulate(tree: Union[Tree, PathLike, str], sites: "pandas.DataFrame",  # noqa: F821
             seed: int, *, alignment: Union[Alignment, PathLike, None] = None,
             scale: Union[Scale, PathLike, None] = None,
             resmax: int = 2) -> Tuple[Alignment, "pandas.DataFrame"]:  # noqa: F821
    """Simulates an alignment on the tree with each kept column's fitted rate
    and class-1 frequency, as talwick does with SiteL.crypt and the seed of its
    control file, and returns it (seq.out: "A" and "K" for the two classes,
    "G" in every column not simulated) with the table of the simulated sites
    (<seed>_SimSeqs.tsv: site, rate, class1_freq).

    sites: a table of fit_sites (its rate and class1_freq as SiteL.crypt holds
    them, to six decimals, as the program reads them); the alignment and the
    scale it was fitted with come with it, or are given here.
    """
    return _simulations(tree, sites, [int(seed)], alignment, scale, resmax)[0]


def replicates(tree: Union[Tree, PathLike, str], sites: "pandas.DataFrame",  # noqa: F821
               n: int, seed: int, threads: int = 1, *,
               alignment: Union[Alignment, PathLike, None] = None,
               scale: Union[Scale, PathLike, None] = None,
               resmax: int = 2) -> List[Tuple[Alignment, "pandas.DataFrame"]]:  # noqa: F821
    """n simulations with the seeds seed, seed+1, ..., seed+n-1, as talwick
    --replicates n --threads threads: replicate k is simulate(tree, sites,
    seed + k).  The replicates come from one reading of the inputs, spread
    over the threads (0: every core the process may use); the result does
    not depend on them."""
    if n < 1:
        raise Error(f"replicates needs 1 or more, not {n}")
    if threads < 0:
        raise Error(f"threads is 0 (every core) or more, not {threads}")
    return _simulations(tree, sites, [int(seed) + k for k in range(int(n))], alignment, scale,
                        resmax, int(threads))


def _site_columns(sites: "pandas.DataFrame") -> Tuple[List[int], List[float], List[float]]:  # noqa: F821,E501
    for column in ("site", "rate", "class1_freq"):
        if column not in sites.columns:
            raise Error(f"the sites table has no column '{column}' (fit_sites gives it)")
    return ([int(v) for v in sites["site"]], [float(v) for v in sites["rate"]],
            [float(v) for v in sites["class1_freq"]])


def scan_pairs(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
               scale: Union[Scale, PathLike], sites: "pandas.DataFrame",  # noqa: F821
               mode: int = 1, null: int = 0, threads: int = 1,
               structure: Optional[PathLike] = None, chain: Optional[str] = None, *,
               row: Optional[str] = None, restrictions: Tuple[int, ...] = (0, 0, 0, 0, 0),
               seed: int = 17, resmax: int = 2, null_pairs: int = 10000,
               start_rate: float = 1.0,
               progress: Optional[Progress] = None) -> "pandas.DataFrame":  # noqa: F821
    """Fits the model of two correlated columns to each pair of kept columns,
    as talwick-pairs [--threads N] [--null R --null-pairs M] PDBFILE CHAIN
    PAIRMODE does, and returns
    its corrs.tsv table (the pair's gain, its tests and, with a structure, the
    residues and their distance).

    sites: the table of fit_sites on the same inputs (its rates and
    frequencies as SiteL.crypt holds them).  mode: the pair list (0 every
    pair; 1 pairs at most 5 columns apart; 2, 3, 4 as talwick-pairs).
    structure, chain: a PDB or mmCIF file and its chain identifier, whose
    residues the columns are mapped to (row: the record to map, as --row);
    without them the table has no structure fields.  restrictions: the
    control file's restriction flags.  seed: the control file's seed (mode 4
    draws its pairs with it; the null alignments take seeds seed+1 ..
    seed+null).  null: R alignments simulated under the fitted sites, their
    columns fitted afresh (from start_rate, the control file's start rate)
    and null_pairs random pairs of them in all scanned, as talwick-pairs
    --null R --null-pairs M does; the table's p_null and q come from them, and
    its attrs["null_pairs"] holds null_pairs.tsv's table.  progress(done,
    total) is called after each pair of the scan (not of its null); an
    exception it raises, or Ctrl-C, stops the scan.
    """
    if structure is not None and chain is None:
        raise Error("a structure needs its chain (chain='A')")
    numbers = _site_columns(sites)
    text, null_text, found = _call(_core.scan_pairs, _tree(tree)._input,
                                   _alignment(alignment)._input, _scale(scale)._input, *numbers,
                                   int(mode), int(threads),
                                   None if structure is None else os.fspath(structure),
                                   chain or "A", row, [int(v) for v in restrictions], int(seed),
                                   int(resmax), int(null), int(null_pairs), float(start_rate),
                                   progress)
    _warn(found)
    table = _table(text)
    if null:
        table.attrs["null_pairs"] = _table(null_text)
    return table


def map_residues(structure_path: PathLike, chain: str, alignment: Union[Alignment, PathLike],
                 row: Optional[str] = None, *,
                 tree: Union[Tree, PathLike, str, None] = None) -> "pandas.DataFrame":  # noqa: F821
    """Maps the alignment's columns to the residues of a chain of a structure
    (PDB, or mmCIF where the build reads it), as talwick-structure does, and
    returns its residue_map.tsv table: column, row letter, chain, residue
    number, insertion code, residue name, identical.

    chain: the chain's identifier, or its place (A for the first).  row: the
    record to map (None: the first of the chain's sequence, else the one that
    scores best).  tree: match the records to its tips as the program does
    (only the tree's records are candidates); without it every record is.
    The table's attrs hold "summary" (the map's identity and score, the
    table's first line) and "report" (the program's line about the map).
    """
    given_tree = None if tree is None else _tree(tree)._input
    text, report, found = _call(_core.map_residues, os.fspath(structure_path), chain,
                                _alignment(alignment)._input, row, given_tree)
    _warn(found)
    first, _, body = text.partition("\n")
    table = _table(body)
    table.attrs["summary"] = first.lstrip("# ")
    table.attrs["report"] = report
    return table


def profile(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
            scale: Union[Scale, PathLike], site: int, grid: Tuple[int, int] = (141, 99), *,
            start_rate: float = 1.0, resmax: int = 2) -> "pandas.DataFrame":  # noqa: F821
    """The log-likelihood of one kept column over a grid of rates and class-1
    frequencies, as talwick-surface --profile SITE --grid RxF writes it in
    profile_SITE.tsv: columns rate, class1_freq, lnl, rates outer.

    grid: (rates, frequencies), each from 2 to 10000; the rates are evenly
    spaced on a log scale over the fit's search range, the frequencies from
    0.01 to 0.99.  A column the fit does not keep is refused.
    """
    rates, freqs = grid
    table, found = _call(_core.profile, _tree(tree)._input, _alignment(alignment)._input,
                         _scale(scale)._input, int(site), int(rates), int(freqs),
                         float(start_rate), int(resmax))
    _warn(found)
    return _table(table)
