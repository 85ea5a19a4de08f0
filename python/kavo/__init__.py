"""KAVO for Python: the MUMs (maximal unique matches) shared by DNA sequences.

    >>> import kavo
    >>> table = kavo.find_mums(["reference.fa", "other.fa"], min_length=20)
    >>> table.starts[:3], table.lengths[:3]
    >>> table.write("result.mums")       # exactly kavo-cli's result file
    >>> table.to_paf("result.paf")       # for PAF viewers
    >>> table.plot()                     # the MUM map, shown inline by Jupyter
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
import tempfile
import zlib
from functools import cached_property
from typing import Any, Callable, Iterator, NamedTuple, Optional, Union
from typing import Sequence as Ordered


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
    "find_mums", "Sequence", "MumTable", "Mum", "Progress", "build_index", "open_index", "Index", "Error",
    "CannotOpenInputError", "CannotReadInputError", "CannotDecompressInputError", "FormatRefusedError",
    "TooLargeError", "NotEnoughMemoryError", "CannotOpenResultError", "CannotWriteResultError", "CancelledError",
    "IndexRefusedError", "IndexOutdatedError", "InvalidSettingError", "OutputClashError", "KavoWarning",
    "Picture", "PlotModuleError",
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

    def __repr__(self) -> str:
        # As the exception is written in code: CancelledError('The run was
        # cancelled'), not the tuple of its three arguments.
        given = [repr(self.message)]
        if self.path is not None:
            given.append(f"path={self.path!r}")
        if self.reason is not None:
            given.append(f"reason={self.reason!r}")
        return f"{type(self).__name__}({', '.join(given)})"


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


class PlotModuleError(Error):
    """The MUM map cannot be drawn: its module kavo-plot.so, which the kavo
    package installs with the Qt libraries it needs, is missing or does not
    load; reason says which, and where it was looked for."""
    kind = "plot_module"

    def __str__(self) -> str:
        return (super().__str__() + "; install the kavo package again (it brings the module and Qt 6), "
                "or build KAVO with Qt 6 and its target kavo_plot_module")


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


def _check_callbacks(progress: Any, cancel: Any) -> None:
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable or None, not {type(progress).__name__}")
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError("cancel must be an object with is_set(), such as threading.Event, or None, not "
                        f"{type(cancel).__name__}")


# ---- Sequences held in memory ----

class Sequence:
    """Sequence text held in memory, for find_mums beside files or instead.

    data: the text a file would hold, FASTA or plain, as a str, bytes,
    bytearray, memoryview or NumPy array of bytes (dtype uint8 or "S1");
    read exactly as a file of that content would be, so ">a\\nACGT\\n>b\\nGG\\n"
    is two records with records=True. name: what the table, the PAF lines,
    the summary and the errors call it; None for "sequence_N", N its place
    in the list given to find_mums, from 1.

    A plain str given to find_mums is always a path, and so is bytes: wrap
    text in Sequence to have it read as a sequence.
    """

    __slots__ = ("data", "name")

    def __init__(self, data: Any, name: Optional[str] = None) -> None:
        self.data: bytes = data.encode("utf-8", "surrogateescape") if isinstance(data, str) else \
            _sequence_bytes("data", data)
        if name is not None:
            _check_name("name", name)
        self.name: Optional[str] = name

    def __repr__(self) -> str:
        return f"kavo.Sequence(<{len(self.data)} bytes>, name={self.name!r})"


def _sequence_bytes(where: str, data: Any) -> bytes:
    """The bytes of a bytes-like sequence or a NumPy array of bytes."""
    if isinstance(data, np.ndarray):
        if data.dtype not in (np.dtype(np.uint8), np.dtype("S1")) or data.ndim != 1:
            raise TypeError(f"{where}: a NumPy array of a sequence is one-dimensional, of dtype uint8 or 'S1', "
                            f"not {data.ndim}-dimensional of dtype {data.dtype}")
        return np.ascontiguousarray(data).tobytes()
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"{where} must be sequence text (str, bytes, bytearray, memoryview or a NumPy array "
                        f"of bytes), not {type(data).__name__}") from None
    if view.itemsize != 1:
        raise TypeError(f"{where}: a memoryview of a sequence holds bytes, not items of {view.itemsize} bytes")
    return view.tobytes()


def _check_name(where: str, name: Any) -> None:
    # A name stands in the result's lines, between tabs: one that breaks a
    # line or a column would make them unreadable.
    if not isinstance(name, str):
        raise TypeError(f"{where} must be a str, not {type(name).__name__}")
    if not name or any(c in name for c in "\t\n\r\0"):
        raise ValueError(f"{where} must be a name without tab, line break or NUL, not {name!r}")


def _is_record(item: Any) -> bool:
    """An object such as Biopython's SeqRecord: .seq with the letters, .id its name."""
    return (hasattr(item, "seq") and hasattr(item, "id")
            and not isinstance(item, (str, bytes, os.PathLike, Sequence)))


def _held(item: Any) -> bool:
    """Whether an item of paths is a sequence held in memory rather than a path."""
    return (isinstance(item, (Sequence, bytearray, memoryview, np.ndarray)) or _is_record(item))


def _held_content(where: str, item: Any) -> tuple[bytes, Optional[str]]:
    """The content a file of the sequence would hold, and the sequence's own name."""
    if isinstance(item, Sequence):
        return item.data, item.name
    if _is_record(item):
        letters = str(item.seq).encode("utf-8", "surrogateescape")
        name = None if item.id is None or str(item.id) == "" else str(item.id)
        if name is None:
            return letters + b"\n", None
        _check_name(f"{where}.id", name)
        return b">" + name.encode("utf-8", "surrogateescape") + b"\n" + letters + b"\n", name
    return _sequence_bytes(where, item), None


def _residues_before_header(content: bytes) -> bool:
    """Whether the reader finds residues before any header line: a record
    it names after the file, here after the sequence. Gzip data is looked at
    in its first megabyte decompressed."""
    if content[:2] == b"\x1f\x8b":
        try:
            content = zlib.decompressobj(47).decompress(content, 1 << 20)
        except zlib.error:
            return False  # refused by the reader, which says why
    # The data ends at a byte 0 or Ctrl-Z, as the reader's does.
    content = content.split(b"\0", 1)[0].split(b"\x1a", 1)[0]
    for line in content.split(b"\n"):
        if line.startswith(b">"):
            return False
        if line.strip(b" \t\r"):
            return True
    return False


class _Inputs(NamedTuple):
    """A run's inputs as the engine takes them: a path each, and per input the
    name of a sequence held in memory (None for a file)."""

    paths: list[bytes]
    names: list[Optional[str]]
    contents: list[Optional[bytes]]
    first_records: list[Optional[str]]  # the name of a first record without a header


def _inputs(paths: Any, indexed: bool, names: Any) -> _Inputs:
    """The run's files and sequences, in the caller's order."""
    files = "a list of files and sequences, the further ones" if indexed else \
        "a list of files and sequences, the reference first"
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"paths is {files}, not one path")
    if _held(paths):
        raise TypeError(f"paths is {files}, not one sequence: give [sequence]")
    if isinstance(paths, _UNORDERED):
        raise TypeError(f"paths must be an ordered sequence such as a list ({files}), not "
                        f"{type(paths).__name__}, whose order is not yours")
    try:
        given = list(paths)
    except TypeError:
        raise TypeError(f"paths is {files}, not {type(paths).__name__}") from None
    if names is not None:
        if isinstance(names, (str, bytes)) or isinstance(names, _UNORDERED):
            raise TypeError(f"names must be a list, one name or None per input, not {type(names).__name__}")
        names = list(names)
        if len(names) != len(given):
            raise ValueError(f"names has {len(names)} entries for the {len(given)} inputs: give one per input "
                             "(None to keep the default)")
    inputs = _Inputs([], [], [], [])
    for j, item in enumerate(given):
        wanted = None if names is None else names[j]
        if not _held(item):
            if wanted is not None:
                raise ValueError(f"names[{j}] names a file, {item!r}, which is named by its path: give None "
                                 "there (names are for sequences held in memory)")
            inputs.paths.append(_path(f"paths[{j}]", item))
            inputs.names.append(None)
            inputs.contents.append(None)
            inputs.first_records.append(None)
            continue
        content, own = _held_content(f"paths[{j}]", item)
        if wanted is not None:
            _check_name(f"names[{j}]", wanted)
        inputs.paths.append(b"")  # its descriptor's path, once opened
        inputs.names.append(wanted or own or f"sequence_{j + 1}")
        inputs.contents.append(content)
        inputs.first_records.append(inputs.names[-1] if _residues_before_header(content) else None)
    return inputs


class _HeldFiles:
    """The files the engine reads the sequences held in memory from: each an
    anonymous file in memory (memfd), read through /proc/self/fd/N, closed
    and gone once the run ends; where the system has none, a private
    temporary file, removed as soon as it is opened."""

    def __init__(self, inputs: _Inputs) -> None:
        self.inputs = inputs
        self.fds: list[int] = []

    def __enter__(self) -> list[bytes]:
        paths = list(self.inputs.paths)
        try:
            for j, content in enumerate(self.inputs.contents):
                if content is None:
                    continue
                fd = self._open(self.inputs.names[j] or "", content)
                self.fds.append(fd)
                paths[j] = os.fsencode(f"/proc/self/fd/{fd}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return paths

    @staticmethod
    def _open(name: str, content: bytes) -> int:
        try:
            try:
                fd = os.memfd_create("kavo-sequence", os.MFD_CLOEXEC)
            except (AttributeError, OSError):
                with tempfile.TemporaryFile() as private:
                    fd = os.dup(private.fileno())
            try:
                view = memoryview(content)
                while view:
                    view = view[os.write(fd, view):]
            except BaseException:
                os.close(fd)
                raise
        except OSError as error:
            raise NotEnoughMemoryError("I can't hold the sequence for the run", name,
                                       os.strerror(error.errno) if error.errno else str(error)) from error
        return fd

    def __exit__(self, *_: Any) -> None:
        for fd in self.fds:
            os.close(fd)
        self.fds = []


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
    records: with records=True, the name of each start's record, shaped like
    starts (an array of str, None where a file does not hold the MUM), as
    Mum.records gives them row by row; None otherwise.
    record_indexes: with records=True, int32, shaped like starts: the index of
    each start's record in record_names[file], -1 where not held; None otherwise.
    record_names, record_lengths: with records, each file's records in file
    order (names and residues); empty lists otherwise.
    paths: each file's path as given (a path given as bytes comes back as
    os.fsdecode gives it), or the name of a sequence held in memory;
    in_memory: per sequence, True for one held in memory (no file);
    sequence_names: the names to_pandas() and summary() give the sequences
    (see there); sequence_lengths: int64, each file's length in the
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
        self.record_indexes: Optional[np.ndarray] = core.records
        self.in_memory: list[bool] = list(core.in_memory)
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
        if self.record_indexes is not None:
            names = tuple(self.record_names[j][r] if r >= 0 else None
                          for j, r in enumerate(self.record_indexes[m].tolist()))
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

    def plot(self, width: int = 1200, height: int = 900, *, format: str = "png",
             order: str = "reference") -> "Picture":
        """The MUM map of the table, as kavo-cli --plot draws it for the same
        run: a kavo.Picture that Jupyter shows inline, and that save() writes.

        width, height: the picture's size in pixels, 200x150 to 20000x20000
        (kavo-cli --plot-size). format: "png" or "svg". order: "reference"
        places and orients a further sequence's records along the reference,
        "file" keeps the file's order and strands (kavo-cli --plot-order).
        The legend tells the run's minimum length and strands.

        Draws with kavo-plot.so, which comes with the kavo package and needs
        Qt 6; without it, raises kavo.PlotModuleError. The environment
        variable KAVO_PLOT_MODULE_DIR names another folder to take it from.
        """
        return _plot(self, width, height, format, order)

    def to_pandas(self) -> Any:
        """A pandas DataFrame, one row per MUM: a column of starts per
        sequence, named after it (sequence_names), with records followed by
        "NAME record", its records' names; then length. With min_sequences
        below the file count the starts are pandas' nullable "Int64", <NA>
        (and the record None) where a file does not hold the MUM. Needs
        pandas (the python3-pandas package), which kavo does not require."""
        pd = _pandas("to_pandas()")
        partial = self.min_sequences < self.file_count
        columns: dict[str, Any] = {}
        for j, name in enumerate(self.sequence_names):
            starts = self.starts[:, j]
            held = starts != 0
            columns[name] = pd.arrays.IntegerArray(np.array(starts), ~held) if partial else starts
            if self.records is not None:
                columns[f"{name} record"] = self.records[:, j]
        columns["length"] = self.lengths
        return pd.DataFrame(columns)

    # ---- Names of the sequences, records by name, summary ----

    @cached_property
    def records(self) -> Optional[np.ndarray]:
        if self.record_indexes is None:
            return None
        names = np.empty(self.record_indexes.shape, dtype=object)
        for j in range(self.file_count):
            file_names = np.asarray(self.record_names[j] + [None], dtype=object)
            names[:, j] = file_names[self.record_indexes[:, j]]  # -1, not held: the None at the end
        names.setflags(write=False)
        return names

    @property
    def sequence_names(self) -> list[str]:
        """Each sequence's name as to_pandas() and summary() show it: a
        file's base name ("a.fa" for "data/a.fa"), a sequence held in memory
        by its own name. A name already taken (by an earlier sequence, or
        the column "length") gets " (2)", " (3)", ...: a.fa, a.fa (2)."""
        taken = {"length"}
        names = []
        for path, held in zip(self.paths, self.in_memory):
            name = path if held else (os.path.basename(path.rstrip("/")) or path)
            unique, n = name, 1
            while unique in taken or f"{unique} record" in taken:
                n += 1
                unique = f"{name} ({n})"
            taken.update((unique, f"{unique} record"))
            names.append(unique)
        return names

    def summary(self) -> Any:
        """What each sequence holds, as a pandas DataFrame with the columns
        and numbers kavo-cli --summary writes for the same run: sequence
        (its path as given, or its name), mums, bases, share; with
        both_strands forward_mums, forward_bases, forward_share, reverse_mums,
        reverse_bases, reverse_share. mums counts the MUMs with a start in
        the sequence, bases the positions they cover (each once, though MUMs
        may overlap), share is bases over the sequence's length (kavo-cli
        writes it with 4 decimals). Needs pandas."""
        pd = _pandas("summary()")
        rows = self._core.summary()
        strands = ("forward_", "reverse_") if self.both_strands else ("",)
        columns: dict[str, Any] = {"sequence": [row[0] for row in rows]}
        for s, prefix in enumerate(strands):
            mums = np.array([row[1 + 2 * s] for row in rows], dtype=np.int64)
            bases = np.array([row[2 + 2 * s] for row in rows], dtype=np.int64)
            lengths = np.array([row[5] for row in rows], dtype=np.int64)
            columns[prefix + "mums"] = mums
            columns[prefix + "bases"] = bases
            columns[prefix + "share"] = np.divide(bases, lengths, out=np.zeros(len(rows)), where=lengths > 0)
        return pd.DataFrame(columns)


def _pandas(what: str) -> Any:
    try:
        import pandas as pd
    except ImportError as error:
        raise ImportError(f"{what} needs pandas, which this Python does not have: "
                          "install the python3-pandas package") from error
    return pd


# ---- The MUM map: MumTable.plot and its Picture.

_PICTURE_FORMATS = ("png", "svg")


def _plot_module_folders() -> list[bytes]:
    """Where kavo-plot.so is looked for, in order: KAVO_PLOT_MODULE_DIR alone
    when set; otherwise this package's folder (in the build tree, a link to
    the module beside kavo-cli), then the installed module's folder."""
    chosen = os.environ.get("KAVO_PLOT_MODULE_DIR")
    if chosen:
        return [os.fsencode(chosen)]
    package = os.path.dirname(os.path.abspath(__file__))
    return [os.fsencode(package),
            os.fsencode(os.path.normpath(os.path.join(package, _engine.plot_module_from_package)))]


def _whole_in(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} is from {low} to {high} pixels, not {value}")
    return int(value)


def _plot(table: MumTable, width: Any, height: Any, format: Any, order: Any) -> "Picture":
    width = _whole_in("width", width, 200, 20000)
    height = _whole_in("height", height, 150, 20000)
    if format not in _PICTURE_FORMATS:
        raise ValueError(f"format is 'png' or 'svg', not {format!r}")
    if order not in ("reference", "file"):
        raise ValueError(f"order is 'reference' or 'file', not {order!r}")
    data = table._core.plot(_plot_module_folders(), width, height, format, order == "file")
    return Picture(data, format, width, height, table._core)


class Picture:
    """A MUM map drawn by MumTable.plot: the bytes of a PNG or SVG file, as
    kavo-cli --plot would write them.

    data: the file's bytes; format: "png" or "svg"; width, height: its size
    in pixels. Jupyter shows it inline; save(path) writes it."""

    def __init__(self, data: bytes, format: str, width: int, height: int, core: Any) -> None:
        self.data = data
        self.format = format
        self.width = width
        self.height = height
        self._core = core  # the table's, whose inputs save() refuses to replace

    def save(self, path: PathLike) -> None:
        """Writes the picture to path, whole or not at all (an earlier file
        stays as it was on a failure). A path whose extension names the other
        format is a ValueError; one that is a file the table was made from
        raises OutputClashError before anything is written;
        CannotOpenResultError or CannotWriteResultError when it cannot be
        written."""
        encoded = _path("path", path)
        extension = os.path.splitext(encoded)[1].lower().lstrip(b".").decode("ascii", "replace")
        if extension in _PICTURE_FORMATS and extension != self.format:
            raise ValueError(f"this picture is {self.format.upper()}, not {extension.upper()}: save it as "
                             f".{self.format}, or draw it again with plot(format={extension!r})")
        self._core.save_picture(encoded, self.data)

    def _repr_png_(self) -> Optional[bytes]:
        return self.data if self.format == "png" else None

    def _repr_svg_(self) -> Optional[str]:
        return self.data.decode("utf-8") if self.format == "svg" else None

    def __repr__(self) -> str:
        return f"<kavo.Picture: MUM map, {self.format.upper()} {self.width}x{self.height}, {len(self.data)} bytes>"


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
        CannotWriteResultError, and OutputClashError, writing nothing, when
        path is the reference."""
        self._core.save(_path("path", path))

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


def find_mums(paths: Ordered[Union[PathLike, "Sequence", Any]], min_length: int = 10, *, both_strands: bool = _FALSE,
              records: bool = _FALSE, threads: int = 0, min_sequences: Optional[int] = None,
              max_memory: Union[int, str, None] = None, part: Union[tuple[int, int], str, None] = _NONE,
              index: Union[Index, PathLike, None] = None, progress: Optional[Callable[[Progress], Any]] = None,
              cancel: Any = None, names: Optional[Ordered[Optional[str]]] = None) -> MumTable:
    """Finds the MUMs of at least min_length nucleotides shared by the paths.

    paths[0] is the reference, the others the further files, in a list or
    another ordered sequence (not a set); each a str, bytes or os.PathLike;
    FASTA or plain text, gzip-compressed or not; "-" reads standard input
    (once at most). A sequence held in memory may stand for a file: a
    kavo.Sequence(text, name=...), an object with .seq and .id such as
    Biopython's SeqRecord (read as the file ">ID\\nLETTERS\\n"), a
    bytearray, a memoryview or a NumPy array of bytes (uint8 or "S1"); each
    read exactly as a file of that content would be. A str or bytes is
    always a path.
    names: one per input, each None or the name of a sequence held in memory
    (a file is named by its path); a sequence's name is, first to last, its
    entry in names, its Sequence name or record .id, "sequence_N" (N its
    place in paths, from 1). The table, the PAF lines, the summary, the
    warnings and the errors name it so.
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
    del settings["paths"], settings["progress"], settings["cancel"], settings["names"]
    inputs = _inputs(paths, index is not None, names)
    if isinstance(index, Index):
        settings["index"] = index._core
    elif index is not None:
        try:
            settings["index"] = _path("index", index)
        except TypeError:
            raise TypeError("index must be a kavo.Index or the path of an index file (str, bytes or "
                            f"os.PathLike), not {type(index).__name__}") from None
    _check_callbacks(progress, cancel)
    with _HeldFiles(inputs) as engine_paths:
        return MumTable(_engine.find_mums(engine_paths, settings, progress, cancel, inputs.names,
                                          inputs.first_records))


def build_index(reference: PathLike, *, both_strands: bool = False, records: bool = False, threads: int = 0,
                max_memory: Union[int, str, None] = None, part: Union[tuple[int, int], str, None] = None,
                progress: Optional[Callable[[Progress], Any]] = None, cancel: Any = None) -> Index:
    """The index of the reference for runs with these settings: the reading
    and building stages of a run, done once (kavo-cli index).

    Each keyword is find_mums's of that name: both_strands, records and part
    are those of every run from the index; threads and max_memory bound the
    building. A reference too large for max_memory is refused with
    NotEnoughMemoryError, not split: build an index per part. The index takes
    up to 24 bytes per base of the reference (or of its part), in memory and
    in its file. Standard input ("-") cannot be indexed.

    reference: one path, a str, bytes or os.PathLike. A sequence held in
    memory cannot be indexed: an index is checked against its reference file
    at every use; write it to a file and index that. progress and cancel,
    Ctrl-C, the GIL and warnings as in find_mums. Raises TypeError and
    ValueError (InvalidSettingError for the engine's refusals) for a wrong
    argument, a kavo.Error as find_mums does for the reference.
    """
    settings = dict(locals())
    del settings["reference"], settings["progress"], settings["cancel"]
    if _held(reference):
        raise TypeError("build_index needs the reference as a file: an index is checked against its reference "
                        "file at every use, and a sequence held in memory has none; write it to a file and index that")
    encoded = _path("reference", reference)
    _check_callbacks(progress, cancel)
    return Index(_engine.build_index(encoded, settings, progress, cancel))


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
    return Index(_engine.open_index(_path("path", path)))
