"""Type stubs of the compiled part of kavo; use kavo.find_mums and kavo.MumTable."""

from typing import Any, Callable, Optional

import numpy as np

__version__: str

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
    def text(self, format: str) -> str:
        """Every MUM's lines, as kavo-cli writes them in format 'mums' or 'paf'."""
    def write(self, path: str, format: str) -> None:
        """Writes the lines of text(format) to path, as kavo-cli -o does."""

# The names of the run settings find_mums takes, each checked as kavo-cli
# checks its option of that name: min_length, both_strands, records, threads,
# min_sequences, max_memory, part.
run_settings: tuple[str, ...]

def find_mums(paths: list[str], settings: dict[str, Any],
              progress: Optional[Callable[[Any], Any]], cancel: Any) -> Table:
    """The MUMs of paths as a Table, settings by name; see kavo.find_mums."""
