"""Type stubs of the compiled part of kavo; use kavo.find_mums, kavo.MumTable and kavo.build_index."""

from typing import Any, Callable, Optional, Union

import numpy as np

__version__: str

# The most parts a reference may be dealt into (part's K).
max_part_count: int

# Where the installed kavo-plot.so lies, relative to the installed package's folder.
plot_module_from_package: str

# Paths are taken as bytes (os.fsencode) or str, and given back as str
# (os.fsdecode), as are the texts that hold them.
Path = Union[str, bytes]

class Table:
    """The MUMs of a run as the engine returns them."""

    @property
    def file_count(self) -> int: ...
    @property
    def both_strands(self) -> bool: ...
    @property
    def min_sequences(self) -> int: ...
    @property
    def starts(self) -> np.ndarray: ...
    @property
    def lengths(self) -> np.ndarray: ...
    @property
    def records(self) -> Optional[np.ndarray]: ...
    @property
    def paths(self) -> list[str]: ...
    @property
    def sequence_lengths(self) -> list[int]: ...
    @property
    def record_names(self) -> list[list[str]]: ...
    @property
    def record_lengths(self) -> list[list[int]]: ...
    @property
    def in_memory(self) -> list[bool]: ...
    def summary(self) -> list[tuple[str, int, int, int, int, int]]:
        """Per sequence: (name, forward MUMs, forward bases, reverse MUMs, reverse bases, length)."""
    def text(self, format: str, sequence: int = 0) -> str:
        """Every MUM's lines, as kavo-cli writes them in format 'mums', 'paf', 'bed' (for file number sequence,
        kavo-cli's --bed-sequence) or 'mummer'."""
    def write(self, path: Path, format: str, sequence: int = 0) -> None:
        """Writes the lines of text(format, sequence) to path, as kavo-cli -o does, unless path is one of the
        table's inputs."""
    # The MUM map.
    def plot(self, folders: list[bytes], width: int, height: int, format: str, file_order: bool) -> bytes:
        """The MUM map as PNG or SVG bytes, drawn by the first kavo-plot.so in folders."""
    def save_picture(self, path: Path, data: bytes) -> None:
        """Writes a picture of the table to path, whole, unless path is one of the table's inputs."""

class Index:
    """A reference prepared for runs; see kavo.Index."""

    @property
    def reference_path(self) -> str: ...
    @property
    def both_strands(self) -> bool: ...
    @property
    def records(self) -> bool: ...
    @property
    def part(self) -> Optional[str]: ...
    @property
    def bases(self) -> int: ...
    @property
    def bytes(self) -> int: ...
    @property
    def mapped(self) -> bool: ...
    def save(self, path: Path) -> None:
        """Writes the index to path, whole or not at all, unless path is its reference."""

# The names of the run settings find_mums takes, each checked as kavo-cli
# checks its option of that name: min_length, both_strands, records, threads,
# min_sequences, max_memory, part, index (an Index or the path of its file;
# paths are then the further files alone).
run_settings: tuple[str, ...]

# Those of them build_index takes: both_strands, records, threads, max_memory, part.
index_settings: tuple[str, ...]

def find_mums(paths: list[Path], settings: dict[str, Any],
              progress: Optional[Callable[[Any], Any]], cancel: Any,
              names: Optional[list[Optional[str]]] = None,
              first_records: Optional[list[Optional[str]]] = None) -> Table:
    """The MUMs of paths as a Table, settings by name; see kavo.find_mums."""

def build_index(reference: Path, settings: dict[str, Any],
                progress: Optional[Callable[[Any], Any]], cancel: Any) -> Index:
    """The Index of reference, settings by name; see kavo.build_index."""

def open_index(path: Path) -> Index:
    """The Index saved at path; see kavo.open_index."""

