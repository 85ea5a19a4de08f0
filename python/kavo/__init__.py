"""KAVO for Python: the MUMs (maximal unique matches) shared by DNA sequences.

    >>> import kavo
    >>> table = kavo.find_mums(["reference.fa", "other.fa"], min_length=20)
    >>> table.starts[:3], table.lengths[:3]
    >>> table.write("result.mums")       # exactly kavo-cli's result file
    >>> table.to_paf("result.paf")       # for PAF viewers
    >>> table.to_bed("result.bed")       # for genome browsers and bedtools
    >>> table.to_mummer("result.mums")   # for scripts that read mummer -mum
    >>> kavo.build_index("reference.fa").save("reference.kavo-index")
    >>> kavo.find_mums(["other.fa"], 20, index="reference.kavo-index")  # no tree built

find_mums runs the same engine as kavo-cli and gives the same numbers; its
keywords are kavo-cli's options by their long names (min_sequences=3 for
--min-sequences 3). Every failure of a run is a kavo.Error, one class per
kind (CannotOpenInputError, ...), with the message, the path and the
system's reason; what a run goes on past is a kavo.KavoWarning.
"""

from __future__ import annotations

import collections.abc
import operator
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
    "IndexRefusedError", "IndexOutdatedError", "InvalidSettingError", "OutputClashError", "KavoWarning",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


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


class InvalidSettingError(Error, ValueError):
    """A setting no run can take, as the engine checks it for every program
    (threads=-1, part (3, 2), a part without records, both_strands=True from
    an index built without): reason names the setting and what to give
    instead. A ValueError, raised before any file is read."""
    kind = "invalid_setting"


class OutputClashError(Error, ValueError):
    """A file to be written is one the result or index was made from (the
    reference, a further file, the index): path names it, reason says which
    input it is. Nothing is written, so the input stays as it was."""
    kind = "output_clash"

    def __str__(self) -> str:
        return super().__str__() + "; nothing was written: give another path"


class KavoWarning(UserWarning):
    """Something a run went on past that you should know of: a file without
    a nucleotide; the data of a file ended early by a byte 0 or Ctrl-Z; bytes
    after a file's gzip data that are not read; records of one file sharing a
    name. The message names the file. warnings.simplefilter("error",
    kavo.KavoWarning) turns it into an exception, which stops the run."""


# Collections whose order is not the caller's: a set's follows the hashes of
# its items, which change from one process to the next (PYTHONHASHSEED).
_UNORDERED = (collections.abc.Set, collections.abc.Mapping, collections.abc.MappingView)


def _path(name: str, path: Any) -> bytes:
    """path as the engine takes it: any path os.fsencode takes, refused in
    words naming the argument when it is none, or holds a NUL character,
    which would end it early and name another file."""
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{name} must be a file's path (str, bytes or os.PathLike), not {type(path).__name__}") from None
    except UnicodeEncodeError as error:
        raise ValueError(f"{name} cannot be a file name: {error}") from None
    if b"\0" in encoded:
        raise ValueError(f"{name} holds a NUL character, which no file name can: {path!r}")
    return encoded


def _paths(paths: Any, indexed: bool) -> list[bytes]:
    """The run's files, in the caller's order, as the engine takes them."""
    files = "a list of files, the further files" if indexed else "a list of files, the reference first"
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"paths is {files}, not one path")
    if isinstance(paths, _UNORDERED):
        raise TypeError(f"paths must be an ordered sequence such as a list ({files}), not "
                        f"{type(paths).__name__}, whose order is not yours")
    try:
        given = list(paths)
    except TypeError:
        raise TypeError(f"paths is {files}, not {type(paths).__name__}") from None
    return [_path(f"paths[{j}]", path) for j, path in enumerate(given)]


def _check_callbacks(progress: Any, cancel: Any) -> None:
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable or None, not {type(progress).__name__}")
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError("cancel must be an object with is_set(), such as threading.Event, or None, not "
                        f"{type(cancel).__name__}")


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
    paths: each file's path as given (a path given as bytes comes back as
    os.fsdecode gives it); sequence_lengths: int64, each file's length in the
    positions the starts count.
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
        try:
            m = operator.index(m)
        except TypeError:
            raise TypeError(f"a MumTable index must be an int, the MUM's row, not {type(m).__name__}") from None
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
        format="paf", "bed" or "mummer" those lines (kavo-cli --format; BED
        for the reference: to_bed gives another file's)."""
        return self._core.text(format)

    def write(self, path: PathLike, *, format: str = "mums") -> None:
        """Writes the result file kavo-cli -o would write, byte for byte;
        format is kavo-cli's --format: "mums", "paf", "bed" or "mummer".

        A file that cannot be written completely is removed, and an earlier
        file at path stays as it was; raises CannotOpenResultError or
        CannotWriteResultError. A path that is one of the files the table was
        made from (its paths, or the index file of the run) raises
        OutputClashError before anything is written.
        """
        self._core.write(_path("path", path), format)

    def to_paf(self, path: Optional[PathLike] = None) -> Optional[str]:
        """The MUMs as PAF, as kavo-cli --format paf writes them.

        One line per MUM and further file, that file the query and the
        reference the target; starts from 0, ends exclusive; tag mi:i:N is the
        MUM's row in this table. Returns the text, or writes it to path and
        returns None, as write(path, format="paf") does.
        """
        if path is None:
            return self._core.text("paf")
        self._core.write(_path("path", path), "paf")
        return None

    def to_bed(self, path: Optional[PathLike] = None, sequence: int = 0) -> Optional[str]:
        """The MUMs as BED, as kavo-cli --format bed --bed-sequence SEQUENCE
        writes them: one line per MUM that file sequence holds (0 the
        reference, 1.. the further files in order), on that file's forward
        strand, starts from 0 and ends exclusive; name is the MUM's row in this
        table, score 0, strand + or -, then every other file's start as in
        the result lines ("." where not held). Returns the text, or writes it
        to path and returns None, as write() does (whole or not at all, never
        over one of the table's inputs).
        """
        try:
            sequence = operator.index(sequence)
        except TypeError:
            raise TypeError(f"sequence must be a file's number (an int), not {type(sequence).__name__}") from None
        if not 0 <= sequence < self.file_count:
            raise ValueError(f"sequence {sequence} names no file of the table: give 0 for the reference, "
                             f"or 1 to {self.file_count - 1} for a further file")
        if path is None:
            return self._core.text("bed", sequence)
        self._core.write(_path("path", path), "bed", sequence)
        return None

    def to_mummer(self, path: Optional[PathLike] = None) -> Optional[str]:
        """The MUMs in the layout of MUMmer's mummer -mum, as kavo-cli
        --format mummer writes them: a "> NAME" section per further file (with
        records per record), with both strands a "> NAME Reverse" section
        after each. Returns the text, or writes it to path and returns None,
        as write(path, format="mummer") does.
        """
        if path is None:
            return self._core.text("mummer")
        self._core.write(_path("path", path), "mummer")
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
    open_index(path) maps that file read-only, without reading it into
    memory, so that later runs skip reading the reference and building its
    tree. find_mums(further, index=...) then gives byte for byte the result
    of the run from the reference. Read-only: runs in several threads at once
    may share one index.

    reference_path: the reference as given to build_index, which the result
    names first; both_strands, records: the settings it was built with;
    part: "I/K", the part of the reference's records it holds, or None for the
    whole reference; bases: the positions of the reference (or of its part) in
    the tree; bytes: its size in memory and on disk; mapped: True when opened
    from a file, False when built.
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
        CannotWriteResultError, and OutputClashError, writing nothing, when
        path is the reference."""
        self._core.save(_path("path", path))

    def __repr__(self) -> str:
        settings = [f"both_strands={self.both_strands}", f"records={self.records}"]
        if self.part is not None:
            settings.append(f"part={self.part!r}")
        origin = "mapped from a file" if self.mapped else "built in memory"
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

    paths[0] is the reference, the others the further files, in a list or
    another ordered sequence (not a set); each a str, bytes or os.PathLike;
    FASTA or plain text, gzip-compressed or not; "-" reads standard input
    (once at most).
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

    Each kavo.KavoWarning of the run (a file without a nucleotide, data
    ended early, ...) is issued on this thread.

    Raises TypeError for an argument of the wrong type (a set of paths, a
    flag that is not a bool, a length or count that is not an int, a cancel
    without is_set()) and ValueError for a value that cannot be taken (a path
    holding a NUL character, a setting kavo-cli would refuse: the engine's
    own refusals are InvalidSettingError, a ValueError), both naming the
    argument; a subclass of kavo.Error for a file that cannot be read, a run
    that does not fit in memory, or a cancelled run (IndexRefusedError,
    IndexOutdatedError for an index file that cannot be used).
    """
    # Every keyword but progress and cancel is a run setting, checked and
    # applied by name in the engine's one table of them (_engine.run_settings);
    # one left at its default is left out, for the engine to tell it from one given.
    settings = {name: value for name, value in dict(locals()).items() if not isinstance(value, _Default)}
    del settings["paths"], settings["progress"], settings["cancel"]
    names = _paths(paths, index is not None)
    if isinstance(index, Index):
        settings["index"] = index._core
    elif index is not None:
        try:
            settings["index"] = _path("index", index)
        except TypeError:
            raise TypeError("index must be a kavo.Index or the path of an index file (str, bytes or "
                            f"os.PathLike), not {type(index).__name__}") from None
    _check_callbacks(progress, cancel)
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

    reference: one path, a str, bytes or os.PathLike. progress and cancel,
    Ctrl-C, the GIL and warnings as in find_mums. Raises TypeError and
    ValueError (InvalidSettingError for the engine's refusals) for a wrong
    argument, a kavo.Error as find_mums does for the reference.
    """
    settings = dict(locals())
    del settings["reference"], settings["progress"], settings["cancel"]
    encoded = _path("reference", reference)
    _check_callbacks(progress, cancel)
    return Index(_engine.build_index(encoded, settings, progress, cancel))


def open_index(path: PathLike) -> Index:
    """The index that Index.save wrote at path, mapped read-only: opening
    costs a check of its checksum, not the reading of its arrays.

    Raises CannotOpenInputError for a file that cannot be opened,
    IndexRefusedError for one that is not an index or is damaged, truncated
    or from another version, and IndexOutdatedError when its reference is gone
    or has changed since (a reference only touched is checked and accepted).
    """
    return Index(_engine.open_index(_path("path", path)))
