"""KAVO for Python: the MUMs (maximal unique matches) shared by DNA sequences.

    >>> import kavo
    >>> table = kavo.find_mums(["reference.fa", "other.fa"], min_length=20)
    >>> table.starts[:3], table.lengths[:3]
    >>> table.write("result.mums")       # exactly kavo-cli's result file
    >>> table.to_paf("result.paf")       # for PAF viewers
    >>> kavo.build_index("reference.fa").save("reference.kavo-index")
    >>> kavo.find_mums(["other.fa"], 20, index="reference.kavo-index")  # no tree built

find_mums runs the same engine as kavo-cli and gives the same numbers; its
keywords are kavo-cli's options by their long names (min_sequences=3 for
--min-sequences 3). Every failure of a run is a kavo.Error, one class per
kind (CannotOpenInputError, ...), with the message, the path and the
system's reason.
"""

from __future__ import annotations

import os
import re
import sys
from typing import Any, Callable, Iterator, NamedTuple, Optional, Sequence, Union


def _built_for() -> Optional[str]:
    """The Python the compiled engine beside this file was built for ("3.11"),
    read from its file name; None when it does not say."""
    folder = os.path.dirname(os.path.abspath(__file__))
    for name in sorted(os.listdir(folder)):
        found = re.fullmatch(r"_engine\.cpython-(\d)(\d+)\b.*\.so", name)
        if found:
            return f"{found[1]}.{found[2]}"
    return None


try:
    from . import _engine
except ImportError as error:
    # A compiled module only loads in the Python it was built for, and the
    # bare error does not say so.
    _this = f"{sys.version_info.major}.{sys.version_info.minor}"
    _wanted = _built_for()
    if _wanted is None or _wanted == _this:
        raise
    raise ImportError(f"kavo was built for Python {_wanted}; this is Python {_this} ({sys.executable}): "
                      f"run it with python{_wanted}") from error

try:
    import numpy as np
except ImportError as error:
    raise ImportError(f"kavo needs NumPy, which this Python ({sys.executable}) does not have: "
                      "install the python3-numpy package") from error

__version__: str = _engine.__version__

__all__ = [
    "find_mums", "MumTable", "Mum", "Progress", "build_index", "open_index", "Index", "Error",
    "CannotOpenInputError", "CannotReadInputError", "CannotDecompressInputError", "FormatRefusedError",
    "TooLargeError", "NotEnoughMemoryError", "CannotOpenResultError", "CannotWriteResultError", "CancelledError",
    "IndexRefusedError", "IndexOutdatedError",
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


class IndexRefusedError(Error):
    """An index file is not one, or is damaged, truncated, or of another format
    version or byte order; reason says what is wrong. Build it again."""
    kind = "index_refused"


class IndexOutdatedError(Error):
    """The reference of an index is gone or has changed since the index was
    built; path names the reference. Build the index again."""
    kind = "index_outdated"


class Mum(NamedTuple):
    """One MUM: its start in each file (the reference first; counted from 1,
    negative on the reverse strand), its length, and with records the name of
    the record each start lies in (None otherwise). With min_sequences, a
    sequence that does not hold the MUM has None for its start and record."""

    starts: tuple[Optional[int], ...]
    length: int
    records: Optional[tuple[Optional[str], ...]]


class Progress(NamedTuple):
    """How far a run is, as kavo-cli and the window read it.

    stage: "reading", "building", "other records", "reverse strand",
    "scanning", "writing" or "part"; file: the index into paths of the file
    concerned, or None; part, part_count: the part of the reference running
    and the parts of the run (0 and 0 for the whole reference); stage_done:
    the share of the stage done, 0 to 1 (each stage is reported with 0 as it
    begins and 1 when complete); run_done: the share of the whole run, 0 to 1,
    never decreasing; text: the report as kavo-cli shows it, "scanning 2 of 6
    (b.fa)  25%  run 41%"."""

    stage: str
    file: Optional[int]
    part: int
    part_count: int
    stage_done: float
    run_done: float
    text: str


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
    min_sequences: the fewest files that hold each MUM (file_count unless the
    run asked for fewer). In the arrays, a file that does not hold a MUM has
    start 0 and record -1; rows and to_pandas() show None and <NA> instead.
    """

    def __init__(self, core: Any) -> None:
        self._core = core
        self.both_strands: bool = core.both_strands
        self.min_sequences: int = core.min_sequences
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
        # Start 0 and record -1: a file that does not hold the MUM (with min_sequences).
        starts = tuple(s if s != 0 else None for s in self.starts[m].tolist())
        names = None
        if self.records is not None:
            names = tuple(self.record_names[j][r] if r >= 0 else None
                          for j, r in enumerate(self.records[m].tolist()))
        return Mum(starts, int(self.lengths[m]), names)

    def __iter__(self) -> Iterator[Mum]:
        for m in range(len(self)):
            yield self[m]

    def __repr__(self) -> str:
        return f"<kavo.MumTable: {len(self)} MUMs in {self.file_count} files>"

    def to_lines(self, *, format: str = "mums") -> str:
        """The result as kavo-cli writes it: one line per MUM, or with
        format="paf" its PAF lines (kavo-cli --format)."""
        return self._core.text(format)

    def write(self, path: PathLike, *, format: str = "mums") -> None:
        """Writes the result file kavo-cli -o would write, byte for byte;
        format is kavo-cli's --format: "mums" or "paf".

        A file that cannot be written completely is removed; raises
        CannotOpenResultError or CannotWriteResultError.
        """
        self._core.write(os.fspath(path), format)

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
        With min_sequences below the file count the starts are pandas'
        nullable "Int64", <NA> (and the record None) where a file does not
        hold the MUM. Needs pandas (the python3-pandas package), which kavo
        does not require."""
        try:
            import pandas as pd
        except ImportError as error:
            raise ImportError("to_pandas() needs pandas, which this Python does not have: "
                              "install the python3-pandas package") from error

        partial = self.min_sequences < self.file_count
        columns: dict[str, Any] = {}
        for j in range(self.file_count):
            starts = self.starts[:, j]
            held = starts != 0
            columns[f"start_{j}"] = pd.arrays.IntegerArray(np.array(starts), ~held) if partial else starts
            if self.records is not None:
                names = np.asarray(self.record_names[j] + [None], dtype=object)
                columns[f"record_{j}"] = names[self.records[:, j]]  # -1, not held: the None at the end
        columns["length"] = self.lengths
        return pd.DataFrame(columns)


class Index:
    """A reference prepared once for any number of runs: its suffix tree and
    what a run reads off it, for one setting of both_strands, records and part.

    build_index builds one in memory; save(path) writes it to a file, and
    open_index(path) reads that file into memory and checks it, so that
    later runs skip reading the reference and building its tree. find_mums(further, index=...) then gives byte for byte the result
    of the run from the reference. Read-only: runs in several threads at once
    may share one index.

    reference_path: the reference as given to build_index, which the result
    names first; both_strands, records: the settings it was built with;
    part: "I/K", the part of the reference's records it holds, or None for the
    whole reference; bases: the positions of the reference (or of its part) in
    the tree; bytes: its size in memory and on disk; mapped: True when opened
    from a file (read whole: the file may change or go afterwards), False
    when built.
    """

    def __init__(self, core: Any) -> None:
        self._core = core

    @property
    def reference_path(self) -> str:
        return self._core.reference_path

    @property
    def both_strands(self) -> bool:
        return self._core.both_strands

    @property
    def records(self) -> bool:
        return self._core.records

    @property
    def part(self) -> Optional[str]:
        return self._core.part

    @property
    def bases(self) -> int:
        return self._core.bases

    @property
    def bytes(self) -> int:
        return self._core.bytes

    @property
    def mapped(self) -> bool:
        return self._core.mapped

    def save(self, path: PathLike) -> None:
        """Writes the index to path, whole or not at all (an earlier file
        stays as it was on a failure), for open_index. The file records the
        reference's size, time and checksum, so that an index of a reference
        changed since is refused. Raises CannotOpenResultError or
        CannotWriteResultError."""
        self._core.save(os.fspath(path))

    def __repr__(self) -> str:
        settings = [f"both_strands={self.both_strands}", f"records={self.records}"]
        if self.part is not None:
            settings.append(f"part={self.part!r}")
        origin = "opened from a file" if self.mapped else "built in memory"
        return (f"<kavo.Index of {self.reference_path!r} ({', '.join(settings)}): "
                f"{self.bases} bases, {self.bytes} bytes, {origin}>")


class _Default:
    """A keyword's default, told apart from the same value given: with an
    index, a setting given must agree with the index's, one left out is
    taken from it. Shown as the value it stands for."""

    def __init__(self, value: Any) -> None:
        self.value = value

    def __repr__(self) -> str:
        return repr(self.value)


_FALSE: Any = _Default(False)
_NONE: Any = _Default(None)


def find_mums(paths: Sequence[PathLike], min_length: int = 10, *, both_strands: bool = _FALSE,
              records: bool = _FALSE, threads: int = 0, min_sequences: Optional[int] = None,
              max_memory: Union[int, str, None] = None, part: Union[tuple[int, int], str, None] = _NONE,
              index: Union[Index, PathLike, None] = None, progress: Optional[Callable[[Progress], Any]] = None,
              cancel: Any = None) -> MumTable:
    """Finds the MUMs of at least min_length nucleotides shared by the paths.

    paths[0] is the reference, the others the further files; FASTA or plain
    text, gzip-compressed or not; "-" reads standard input (once at most).
    Give the smallest sequence first: memory follows the reference. The result
    is the one kavo-cli gives for the same files and options; each setting is
    the kavo-cli option of that name, checked as kavo-cli checks it.

    min_length: an int (kavo-cli -l); 0 or less reports every MUM.
    both_strands: a bool; also match the reverse complement (kavo-cli -b); a
        start on the reverse strand is negative.
    records: a bool; read FASTA records apart (kavo-cli -r): starts within
        records, no MUM across a record boundary.
    threads: an int, scanning threads (further files scanned at once, one
        further file in pieces); 0 for one per processor (kavo-cli -t).
    min_sequences: an int K from 1 to len(paths), or None for all (kavo-cli
        -k): MUMs held by at least K files, the reference included, at most
        once in each; a file that does not hold one has None in its row.
    max_memory: the memory the run may take, as bytes (an int) or a size such
        as "8G", "512M"; None for what the machine has available. With
        records, a reference too large for it runs in parts, one after
        another, with the same result (kavo-cli --max-memory).
    part: with records, part I of K of the reference's records alone, as
        (I, K) or "I/K", 1 <= I <= K; the K results one after another are the
        whole result (kavo-cli --part).
    index: a kavo.Index, or the path of an index file (opened for this call),
        of the reference (kavo-cli --index): paths are then the further files
        alone, and the result is the run's from index.reference_path, which
        the table names first. both_strands, records and part are the index's;
        one given that says otherwise is a ValueError.
    progress: called on this thread as progress(report), report a
        kavo.Progress: the stage, the file, the part, the stage's share done
        and the run's. Raising in it cancels the run and the exception goes on.
    cancel: an object with is_set(), such as threading.Event; once set (from
        any thread) the run stops and raises CancelledError.

    Ctrl-C cancels the run and raises KeyboardInterrupt. The GIL is released
    while the engine works, so other Python threads go on, and runs in several
    threads at once each give their own result.

    Raises TypeError for a setting of the wrong type (a flag is a bool, a
    length or count an int, never a bool or float) and ValueError for a value
    kavo-cli would refuse, both naming the setting; a subclass of kavo.Error
    for a file that cannot be read, a run that does not fit in memory, or a
    cancelled run (IndexRefusedError, IndexOutdatedError for an index file
    that cannot be used).
    """
    # Every keyword but progress and cancel is a run setting, checked and
    # applied by name in the engine's one table of them (_engine.run_settings);
    # one left at its default is left out, for the engine to tell it from one given.
    settings = {name: value for name, value in dict(locals()).items() if not isinstance(value, _Default)}
    del settings["paths"], settings["progress"], settings["cancel"]
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths is a list of files, the reference first" if index is None else
                        "paths is a list of files, the further files")
    names = [os.fspath(p) for p in paths]
    if not names and index is None:
        raise ValueError("paths needs at least the reference")
    if isinstance(index, Index):
        settings["index"] = index._core
    elif isinstance(index, os.PathLike):
        settings["index"] = os.fspath(index)
    if progress is not None and not callable(progress):
        raise TypeError("progress is a callable or None")
    return MumTable(_engine.find_mums(names, settings, progress, cancel))


def build_index(reference: PathLike, *, both_strands: bool = False, records: bool = False, threads: int = 0,
                max_memory: Union[int, str, None] = None, part: Union[tuple[int, int], str, None] = None,
                progress: Optional[Callable[[Progress], Any]] = None, cancel: Any = None) -> Index:
    """The index of the reference for runs with these settings: the reading
    and building stages of a run, done once (kavo-cli index).

    Each keyword is find_mums's of that name: both_strands, records and part
    are those of every run from the index; threads and max_memory bound the
    building. A reference too large for max_memory is refused with
    NotEnoughMemoryError, not split: build an index per part. The index takes
    about 27 bytes per base of the reference (or of its part), in memory and
    in its file. Standard input ("-") cannot be indexed.

    progress and cancel, Ctrl-C and the GIL as in find_mums. Raises
    TypeError and ValueError for a wrong setting, a kavo.Error as find_mums
    does for the reference.
    """
    settings = dict(locals())
    del settings["reference"], settings["progress"], settings["cancel"]
    if not isinstance(reference, (str, os.PathLike)):
        raise TypeError(f"reference is the path of one file, not {type(reference).__name__}")
    if progress is not None and not callable(progress):
        raise TypeError("progress is a callable or None")
    return Index(_engine.build_index(os.fspath(reference), settings, progress, cancel))


def open_index(path: PathLike) -> Index:
    """The index that Index.save wrote at path, read into memory and
    checked: its checksum, then its arrays, before any run walks them (well
    under a second per GB). The file may then change or go without harm to the
    index.

    Raises CannotOpenInputError for a file that cannot be opened,
    IndexRefusedError for one that is not an index or is damaged, truncated,
    forged or from another version, and IndexOutdatedError when its reference
    is gone or has changed since, or its path now leads to another file
    whose sequence is another (a reference only touched is checked and
    accepted).
    """
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path is the path of an index file, not {type(path).__name__}")
    return Index(_engine.open_index(os.fspath(path)))
