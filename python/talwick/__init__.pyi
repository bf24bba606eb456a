import os
from typing import Callable, Dict, List, Optional, Tuple, Union

import pandas

__version__: str

PathLike = Union[str, os.PathLike[str]]
Progress = Callable[[int, int], None]

class Error(Exception):
    message: str
    file: Optional[str]
    line: Optional[int]
    def __init__(self, message: str, file: Optional[str] = ..., line: Optional[int] = ...) -> None: ...

class TalwickWarning(UserWarning): ...

class Alignment:
    names: List[str]
    sequences: List[str]
    def __init__(self, text: Union[str, bytes], name: str = ...) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def text(self) -> str: ...
    def write(self, path: PathLike) -> None: ...
    def __len__(self) -> int: ...

class Tree:
    labels: List[str]
    def __init__(self, text: Union[str, bytes], name: str = ...) -> None: ...
    @property
    def name(self) -> str: ...

class Scale:
    values: Dict[str, float]
    def __init__(self, text: Union[str, bytes], name: str = ...) -> None: ...
    @property
    def name(self) -> str: ...

def read_alignment(path: PathLike) -> Alignment: ...
def read_tree(path_or_newick: Union[PathLike, str]) -> Tree: ...
def read_scale(path: PathLike) -> Scale: ...
def fit_sites(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
              scale: Union[Scale, PathLike], threads: int = ..., intervals: bool = ...,
              conditional: bool = ..., *, integrated: bool = ..., start_rate: float = ...,
              resmax: int = ..., progress: Optional[Progress] = ...) -> pandas.DataFrame: ...
def map_residues(structure_path: PathLike, chain: str, alignment: Union[Alignment, PathLike],
                 row: Optional[str] = ..., *,
                 tree: Union[Tree, PathLike, str, None] = ...) -> pandas.DataFrame: ...
def profile(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
            scale: Union[Scale, PathLike], site: int, grid: Tuple[int, int] = ..., *,
            start_rate: float = ..., resmax: int = ...) -> pandas.DataFrame: ...
def simulate(tree: Union[Tree, PathLike, str], sites: pandas.DataFrame, seed: int, *,
             alignment: Union[Alignment, PathLike, None] = ...,
             scale: Union[Scale, PathLike, None] = ...,
             resmax: int = ...) -> Tuple[Alignment, pandas.DataFrame]: ...
def replicates(tree: Union[Tree, PathLike, str], sites: pandas.DataFrame, n: int, seed: int,
               threads: int = ..., *, alignment: Union[Alignment, PathLike, None] = ...,
               scale: Union[Scale, PathLike, None] = ...,
               resmax: int = ...) -> List[Tuple[Alignment, pandas.DataFrame]]: ...
def scan_pairs(tree: Union[Tree, PathLike, str], alignment: Union[Alignment, PathLike],
               scale: Union[Scale, PathLike], sites: pandas.DataFrame, mode: int = ...,
               null: int = ..., threads: int = ..., structure: Optional[PathLike] = ...,
               chain: Optional[str] = ..., *, row: Optional[str] = ...,
               restrictions: Tuple[int, ...] = ..., seed: int = ...,
               resmax: int = ..., null_pairs: int = ..., start_rate: float = ...,
               progress: Optional[Progress] = ...) -> pandas.DataFrame: ...
