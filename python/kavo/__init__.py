"""KAVO for Python: the MUMs (maximal unique matches) shared by DNA sequences.

    >>> import kavo
    >>> table = kavo.find_mums(["reference.fa", "other.fa"], min_length=20)
    >>> table.starts[:3], table.lengths[:3]
    >>> table.write("result.mums")       # exactly kavo-cli's result file
    >>> table.to_paf("result.paf")       # for PAF viewers

find_mums runs the same engine as kavo-cli and gives the same numbers. Every
failure of a run is a kavo.Error, one class per kind (CannotOpenInputError,
...), with the message, the path and the system's reason.
"""

from __future__ import annotations

import os
from typing import Any, Callable, Iterator, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _engine

__version__: str = _engine.__version__

__all__ = [
    "find_mums", "MumTable", "Mum", "Error", "CannotOpenInputError", "CannotReadInputError",
    "CannotDecompressInputError", "FormatRefusedError", "TooLargeError", "NotEnoughMemoryError",
    "CannotOpenResultError", "CannotWriteResultError", "CancelledError",
]

PathLike = Union[str, "os.PathLike[str]"]


class Error(Exception):
    """A run or a write failed; the subclass tells the kind.

    message: the engine's fixed message ("I can't open the input file");
    path: the file concerned, or None; reason: the system's word for what went
    wrong ("No such file or directory"), or None. kind names the engine's
    failure kind ("cannot_open_input").
    """

    kind: str = ""

    def __init__(self, message: str, path: Optional[str] = None, reason: Optional[str] = None) -> None:
        super().__init__(message, path, reason)
        self.message = message
        self.path = path
        self.reason = reason

    def __str__(self) -> str:
        text = self.message
        if self.path is not None:
            text += f": {self.path!r}"
        if self.reason:
            text += f" ({self.reason})"
        return text


class CannotOpenInputError(Error):
    """An input is missing, unreadable or a folder (or "-" given twice)."""
    kind = "cannot_open_input"


class CannotReadInputError(Error):
    """An input failed part way through reading."""
    kind = "cannot_read_input"


class CannotDecompressInputError(Error):
    """A gzip-compressed input is damaged or truncated."""
    kind = "cannot_decompress_input"


class FormatRefusedError(Error):
    """An input is compressed in a format other than gzip."""
    kind = "format_refused"


class TooLargeError(Error):
    """The reference, or one of its records read as records, is too long for one tree.

    One tree holds fewer than 2^31 - 10 nucleotides; further files may be of any length.
    """
    kind = "too_large"


class NotEnoughMemoryError(Error):
    """The run does not fit in the memory available."""
    kind = "not_enough_memory"


class CannotOpenResultError(Error):
    """The result file cannot be created."""
    kind = "cannot_open_result"


class CannotWriteResultError(Error):
    """The result could not be written completely (the file is removed)."""
    kind = "cannot_write_result"


class CancelledError(Error):
    """The run was cancelled by the cancel event."""
    kind = "cancelled"


class Mum(NamedTuple):
    """One MUM: its start in each file (the reference first; counted from 1,
    negative on the reverse strand), its length, and with records the name of
    the record each start lies in (None otherwise)."""

    starts: tuple[int, ...]
    length: int
    records: Optional[tuple[str, ...]]


class MumTable:
    """The MUMs of a run, in reference order, as NumPy arrays (read-only).

    starts: int64, one row per MUM and one column per file (the reference,
    then the further files in the order given); counted from 1, within the
    record with records; -Q where the MUM occurs reverse-complemented, Q being
    the leftmost position of that occurrence on the forward strand.
    lengths: int32, one per MUM.
    records: with records=True, int32, shaped like starts: the index of each start's
    record in record_names[file]; None otherwise.
    record_names, record_lengths: with records, each file's records in file
    order (names and residues); empty lists otherwise.
    paths: each file's path as given; sequence_lengths: int64, each file's
    length in the positions the starts count.
    """

    def __init__(self, core: Any, both_strands: bool) -> None:
        self._core = core
        self.both_strands: bool = both_strands
        self.paths: list[str] = list(core.paths)
        self.starts: np.ndarray = core.starts
        self.lengths: np.ndarray = core.lengths
        self.records: Optional[np.ndarray] = core.records
        self.record_names: list[list[str]] = core.record_names
        self.record_lengths: list[np.ndarray] = [np.asarray(lengths, dtype=np.int64)
                                                 for lengths in core.record_lengths]
        self.sequence_lengths: np.ndarray = np.asarray(core.sequence_lengths, dtype=np.int64)

    @property
    def file_count(self) -> int:
        """The number of files: the columns of starts."""
        return len(self.paths)

    def __len__(self) -> int:
        return len(self.lengths)

    def __getitem__(self, m: int) -> Mum:
        if m < 0:
            m += len(self)
        if not 0 <= m < len(self):
            raise IndexError("MUM index out of range")
        starts = tuple(int(s) for s in self.starts[m])
        names = None
        if self.records is not None:
            names = tuple(self.record_names[j][int(r)] for j, r in enumerate(self.records[m]))
        return Mum(starts, int(self.lengths[m]), names)

    def __iter__(self) -> Iterator[Mum]:
        for m in range(len(self)):
            yield self[m]

    def __repr__(self) -> str:
        return f"<kavo.MumTable: {len(self)} MUMs in {self.file_count} files>"

    def to_lines(self) -> str:
        """The result as kavo-cli writes it: one line per MUM."""
        return self._core.text("mums")

    def write(self, path: PathLike) -> None:
        """Writes the result file kavo-cli -o would write, byte for byte.

        A file that cannot be written completely is removed; raises
        CannotOpenResultError or CannotWriteResultError.
        """
        self._core.write(os.fspath(path), "mums")

    def to_paf(self, path: Optional[PathLike] = None) -> Optional[str]:
        """The MUMs as PAF, as kavo-cli --format paf writes them.

        One line per MUM and further file, that file the query and the
        reference the target; starts from 0, ends exclusive; tag mi:i:N is the
        MUM's row in this table. Returns the text, or writes it to path and
        returns None.
        """
        if path is None:
            return self._core.text("paf")
        self._core.write(os.fspath(path), "paf")
        return None

    def to_pandas(self) -> Any:
        """A pandas DataFrame, one row per MUM: start_0 ... start_N (and with
        records record_0 ... record_N, the records' names), then length.
        Needs pandas, which kavo does not require."""
        import pandas as pd

        columns: dict[str, Any] = {}
        for j in range(self.file_count):
            columns[f"start_{j}"] = self.starts[:, j]
            if self.records is not None:
                names = np.asarray(self.record_names[j], dtype=object)
                columns[f"record_{j}"] = names[self.records[:, j]] if len(self) else names[:0]
        columns["length"] = self.lengths
        return pd.DataFrame(columns)


def find_mums(paths: Sequence[PathLike], min_length: int = 10, *, both_strands: bool = False,
              records: bool = False, threads: int = 0,
              progress: Optional[Callable[[str, Optional[int], float], Any]] = None,
              cancel: Any = None) -> MumTable:
    """Finds the MUMs of at least min_length nucleotides shared by all paths.

    paths[0] is the reference, the others the further files; FASTA or plain
    text, gzip-compressed or not; "-" reads standard input (once at most).
    Give the smallest sequence first: memory follows the reference. The result
    is the one kavo-cli gives for the same files and options.

    both_strands: also match the reverse complement (kavo-cli -b); a start on
        the reverse strand is negative.
    records: read FASTA records apart (kavo-cli -r): starts within records,
        no MUM across a record boundary.
    threads: scanning threads (further files scanned at once, one further
        file in pieces); 0 for one per processor.
    progress: called on this thread as progress(stage, file, done): stage
        "reading", "building", "reverse strand", "scanning" or "writing"; file
        the index into paths (None for none); done the share of the stage
        done, 0 to 1. Raising in it cancels the run and the exception goes on.
    cancel: an object with is_set(), such as threading.Event; once set (from
        any thread) the run stops and raises CancelledError.

    Ctrl-C cancels the run and raises KeyboardInterrupt. The GIL is released
    while the engine works, so other Python threads go on, and runs in several
    threads at once each give their own result.

    Raises a subclass of kavo.Error for a file that cannot be read, a run that
    does not fit in memory, or a cancelled run.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths is a list of files, the reference first")
    names = [os.fspath(p) for p in paths]
    if not names:
        raise ValueError("paths needs at least the reference")
    if threads < 0:
        raise ValueError("threads is 0 (one per processor) or more")
    if progress is not None and not callable(progress):
        raise TypeError("progress is a callable or None")
    core = _engine.find_mums(names, int(min_length), bool(both_strands), bool(records), int(threads), progress, cancel)
    return MumTable(core, bool(both_strands))
