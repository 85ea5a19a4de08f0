"""Sequences held in memory, tables named after their sequences, summary(),
and the exceptions' reprs."""

import gzip
import os
import subprocess
import threading
import warnings

import numpy as np
import pytest

import kavo
from conftest import GENOMES, MODES


class Record:
    """What Biopython's SeqRecord offers kavo: .id and .seq (str() gives the letters)."""

    def __init__(self, id, seq):
        self.id, self.seq = id, seq


class Letters:
    """A stand-in for Bio.Seq.Seq: not a str, but str() of it is."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


REFERENCE = b">chr1 first\nACGTTGCAATGCCGTAGGA\nTTCAG\n>plasmid1\nTTGACCAGGTACCA\n"
QUERY = b"GGACGTTGCAATGCNNCCAATGCCGTATTGACCAGG\n"  # residues before any header: one record named after the file
READS = b">read1\nTGGTACCTGGTCAA\n>read2\nCTGAATCCTACGG\n"

# Each kind of sequence held in memory: how to give it, the name the table
# gives it, and the file content it stands for.
HELD = {
    "Sequence_of_str": (lambda: kavo.Sequence(QUERY.decode(), name="q"), "q", QUERY),
    "Sequence_of_bytes": (lambda: kavo.Sequence(QUERY, name="q"), "q", QUERY),
    "Sequence_of_gzip": (lambda: kavo.Sequence(gzip.compress(READS), name="reads"), "reads", READS),
    "Sequence_unnamed": (lambda: kavo.Sequence(READS), "sequence_2", READS),
    "bytearray": (lambda: bytearray(QUERY), "sequence_2", QUERY),
    "memoryview": (lambda: memoryview(READS), "sequence_2", READS),
    "numpy_uint8": (lambda: np.frombuffer(QUERY, dtype=np.uint8), "sequence_2", QUERY),
    "numpy_S1": (lambda: np.array(list(READS), dtype=np.uint8).view("S1"), "sequence_2", READS),
    "record": (lambda: Record("contig7", Letters(QUERY.decode().strip())), "contig7",
               b">contig7\n" + QUERY),
    "record_without_id": (lambda: Record("", QUERY.decode().strip()), "sequence_2", QUERY),
}


def cli(folder, names, options):
    command = [os.environ["KAVO_CLI"], "-q", "-l", "4", *options, *names]
    return subprocess.run(command, cwd=folder, capture_output=True, check=True).stdout


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("kind", HELD)
def test_a_sequence_in_memory_gives_the_result_of_a_file_of_that_content(kind, mode, tmp_path):
    make, name, content = HELD[kind]
    options, keywords = MODES[mode]
    (tmp_path / "ref.fa").write_bytes(REFERENCE)
    (tmp_path / name).write_bytes(content)
    for reference in (kavo.Sequence(REFERENCE, name="ref.fa"), str(tmp_path / "ref.fa")):
        table = kavo.find_mums([reference, make()], 4, **keywords)
        assert table.paths[1] == name and table.in_memory[1]
        assert table.to_lines().encode() == cli(tmp_path, ["ref.fa", name], options)
        if isinstance(reference, kavo.Sequence):  # named as the file is, the PAF lines are the same
            assert table.to_paf().encode() == cli(tmp_path, ["ref.fa", name], [*options, "--format", "paf"])


def test_names_come_from_names_then_the_sequence_then_its_place(tmp_path):
    (tmp_path / "ref.fa").write_bytes(REFERENCE)
    given = [str(tmp_path / "ref.fa"), kavo.Sequence(QUERY, name="own"), Record("rid", "ACGTTGCAATG"),
             bytearray(READS), kavo.Sequence(READS)]
    table = kavo.find_mums(given, 4)
    assert table.paths[1:] == ["own", "rid", "sequence_4", "sequence_5"]
    assert table.in_memory == [False, True, True, True, True]
    renamed = kavo.find_mums(given, 4, names=[None, "x", "y", None, "z"])
    assert renamed.paths[1:] == ["x", "y", "sequence_4", "z"]


@pytest.mark.parametrize("paths, keywords, error, words", [
    (["ref.fa", bytearray(QUERY)], {"names": ["r", None]}, ValueError, ["names[0]", "named by its path"]),
    ([bytearray(QUERY), bytearray(QUERY)], {"names": ["a"]}, ValueError, ["1 entries for the 2 inputs"]),
    ([bytearray(QUERY), bytearray(QUERY)], {"names": "ab"}, TypeError, ["names must be a list"]),
    ([bytearray(QUERY), bytearray(QUERY)], {"names": [None, "a\tb"]}, ValueError, ["names[1]", "tab"]),
    ([bytearray(QUERY), Record("a\nb", "ACGT")], {}, ValueError, ["paths[1].id"]),
    ([bytearray(QUERY), np.zeros(4, dtype=np.int32)], {}, TypeError, ["paths[1]", "uint8", "int32"]),
    ([bytearray(QUERY), memoryview(np.zeros(4, dtype=np.int32))], {}, TypeError, ["paths[1]", "4 bytes"]),
    (bytearray(QUERY), {}, TypeError, ["not one sequence"]),
    (Record("r", "ACGT"), {}, TypeError, ["not one sequence"]),
])
def test_wrong_sequences_and_names_are_refused_naming_the_argument(paths, keywords, error, words):
    with pytest.raises(error) as raised:
        kavo.find_mums(paths, 4, **keywords)
    for word in words:
        assert word in str(raised.value)


def test_a_str_or_bytes_of_sequence_text_stays_a_path():
    for text in ("ACGTACGTTGCA", b"ACGTACGTTGCA"):
        with pytest.raises(kavo.CannotOpenInputError) as raised:
            kavo.find_mums([text, kavo.Sequence("ACGTACGTTGCA")], 4)
        assert raised.value.path == "ACGTACGTTGCA"


def test_failures_and_warnings_name_the_sequence_not_its_descriptor():
    with pytest.raises(kavo.FormatRefusedError) as raised:
        kavo.find_mums([kavo.Sequence(REFERENCE), kavo.Sequence(b"BZh91AY&SY", name="packed")], 4)
    assert raised.value.path == "packed"
    with pytest.warns(kavo.KavoWarning) as caught:
        kavo.find_mums([kavo.Sequence(REFERENCE), kavo.Sequence("NNNN", name="blank"),
                        kavo.Sequence(">dup\nACGT\n>dup\nTTGCA\n", name="dups")], 4, records=True)
    texts = [str(w.message) for w in caught]
    assert texts[0].startswith("blank holds no nucleotide")
    # The engine's own warnings (records sharing a name) name the file at their start.
    assert all(text.startswith(("blank", "dups")) for text in texts) and not any("/proc/" in t for t in texts)


def test_progress_names_the_sequence():
    reports = []
    kavo.find_mums([kavo.Sequence(REFERENCE, name="ref"), kavo.Sequence(READS, name="reads")], 4,
                   progress=reports.append)
    assert any("(reads)" in report.text for report in reports)
    assert not any("/proc/" in report.text for report in reports)


def test_an_index_takes_a_file_alone_but_runs_on_sequences_in_memory(tmp_path):
    with pytest.raises(TypeError, match="write it to a file"):
        kavo.build_index(kavo.Sequence(REFERENCE))
    (tmp_path / "ref.fa").write_bytes(REFERENCE)
    index = kavo.build_index(str(tmp_path / "ref.fa"))
    table = kavo.find_mums([kavo.Sequence(QUERY, name="q")], 4, index=index)
    assert table.paths == [str(tmp_path / "ref.fa"), "q"] and table.in_memory == [False, True]
    assert table.to_lines() == kavo.find_mums([str(tmp_path / "ref.fa"), kavo.Sequence(QUERY)], 4).to_lines()


def test_a_table_of_sequences_in_memory_is_never_written_over_a_file_of_their_name(tmp_path):
    os.chdir(tmp_path)
    table = kavo.find_mums([kavo.Sequence(REFERENCE, name="out.txt"), kavo.Sequence(QUERY)], 4)
    table.write("out.txt")  # no file of that name is an input
    assert (tmp_path / "out.txt").read_text() == table.to_lines()


def test_sequence_names_tell_apart_files_and_sequences_sharing_a_name(tmp_path):
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "x.fa").write_bytes(REFERENCE)
    table = kavo.find_mums([str(tmp_path / "a" / "x.fa"), str(tmp_path / "b" / "x.fa"),
                            kavo.Sequence(QUERY, name="x.fa"), kavo.Sequence(QUERY, name="length")], 4,
                           records=True, min_sequences=2)
    assert table.sequence_names == ["x.fa", "x.fa (2)", "x.fa (3)", "length (2)"]
    pytest.importorskip("pandas")
    assert list(table.to_pandas().columns) == [
        "x.fa", "x.fa record", "x.fa (2)", "x.fa (2) record", "x.fa (3)", "x.fa (3) record",
        "length (2)", "length (2) record", "length"]


def test_the_table_and_its_rows_give_the_record_names_alike():
    table = kavo.find_mums([kavo.Sequence(REFERENCE), kavo.Sequence(QUERY), kavo.Sequence(READS)], 4,
                           records=True, min_sequences=2)
    assert len(table) > 0 and (table.record_indexes == -1).any()
    assert [tuple(row) for row in table.records.tolist()] == [mum.records for mum in table]
    assert not table.records.flags.writeable


@pytest.mark.parametrize("mode", MODES)
def test_summary_is_kavo_clis(mode, tmp_path):
    pd = pytest.importorskip("pandas")
    options, keywords = MODES[mode]
    written = tmp_path / "summary.tsv"
    subprocess.run([os.environ["KAVO_CLI"], "-q", "-l", "20", *options, "--summary", str(written),
                    "-o", str(tmp_path / "out"), *GENOMES[:3]], check=True)
    frame = kavo.find_mums(GENOMES[:3], 20, **keywords).summary()
    expected = pd.read_csv(written, sep="\t", dtype={"sequence": str})
    assert list(frame.columns) == list(expected.columns)
    lines = ["\t".join(frame.columns)]
    for row in frame.itertuples(index=False):
        lines.append("\t".join(f"{value:.4f}" if column.endswith("share") else str(value)
                               for column, value in zip(frame.columns, row)))
    assert "\n".join(lines) + "\n" == written.read_text()
    assert (frame[frame.columns[3]] > 0).all()  # a forward share: the numbers compared are not all 0


def test_summary_names_sequences_in_memory(tmp_path):
    pytest.importorskip("pandas")
    (tmp_path / "ref.fa").write_bytes(REFERENCE)
    (tmp_path / "q").write_bytes(QUERY)
    summary = tmp_path / "summary.tsv"
    cli(tmp_path, ["--summary", "summary.tsv", "-o", "out", "ref.fa", "q"], [])
    frame = kavo.find_mums([kavo.Sequence(REFERENCE, name="ref.fa"), kavo.Sequence(QUERY, name="q")], 4).summary()
    assert frame["sequence"].tolist() == ["ref.fa", "q"]
    assert frame.to_csv(sep="\t", index=False, float_format="%.4f") == summary.read_text()


@pytest.mark.parametrize("error, shown", [
    (kavo.CancelledError("The run was cancelled"), "CancelledError('The run was cancelled')"),
    (kavo.CannotOpenInputError("I can't open the input file", "a.fa", "No such file or directory"),
     "CannotOpenInputError(\"I can't open the input file\", path='a.fa', reason='No such file or directory')"),
])
def test_exceptions_show_as_written_in_code(error, shown):
    assert repr(error) == shown


def test_a_cancelled_run_shows_its_message():
    cancel = threading.Event()
    cancel.set()
    with pytest.raises(kavo.CancelledError) as raised:
        kavo.find_mums([kavo.Sequence(REFERENCE), kavo.Sequence(QUERY)], 4, cancel=cancel)
    assert repr(raised.value) == f"CancelledError({raised.value.message!r})"


def test_no_descriptor_is_left_open():
    before = set(os.listdir("/proc/self/fd"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        kavo.find_mums([kavo.Sequence(REFERENCE), bytearray(QUERY)], 4)
        with pytest.raises(kavo.FormatRefusedError):
            kavo.find_mums([kavo.Sequence(REFERENCE), kavo.Sequence(b"BZh91AY&SY")], 4)
    assert set(os.listdir("/proc/self/fd")) == before
