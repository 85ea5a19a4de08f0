"""The reference index from Python: a run from it gives the run's result from
the reference, byte for byte, whether the index was built, opened or named by
its file; it is saved and opened again as it was; settings that contradict it
and files that are no index are refused."""

import inspect
import os
import pathlib
import random
import shutil
import subprocess
import threading

import numpy as np
import pytest

import kavo
from kavo import _engine
from conftest import EXAMPLES, GENOMES, MODES, random_case, run_cli

RECORDS = [os.path.join(EXAMPLES, "records", name) for name in ("reference.fa", "draft.fa")]


def saved(index, folder, name="reference.kavo-index"):
    path = os.path.join(folder, name)
    index.save(path)
    return path


def expect_plain_result(paths, min_length, built, folder, **keywords):
    """find_mums from the index, built, opened again and named by its file,
    gives the plain run's table: lines, PAF, arrays and description."""
    plain = kavo.find_mums(paths, min_length, **keywords)
    path = saved(built, folder)
    for index in (built, kavo.open_index(path), path, pathlib.Path(path), os.fsencode(path)):
        table = kavo.find_mums(paths[1:], min_length, index=index, **keywords)
        for format in ("mums", "paf"):
            assert table.to_lines(format=format) == plain.to_lines(format=format), (format, index)
        np.testing.assert_array_equal(table.starts, plain.starts)
        np.testing.assert_array_equal(table.lengths, plain.lengths)
        if plain.records is None:
            assert table.records is None
        else:
            np.testing.assert_array_equal(table.records, plain.records)
        assert (table.paths, table.record_names, table.both_strands, table.min_sequences) == \
            (plain.paths, plain.record_names, plain.both_strands, plain.min_sequences)
        np.testing.assert_array_equal(table.sequence_lengths, plain.sequence_lengths)
    return plain


# Each case: the files, build_index's keywords (the run's too), and the run's
# own keywords.
CASES = {
    "forward": ("genomes", {}, {}),
    "both_strands": ("genomes", {"both_strands": True}, {}),
    "records": ("genomes", {"records": True}, {}),
    "both_strands_records": ("genomes", {"both_strands": True, "records": True}, {}),
    "min_sequences_3": ("genomes", {}, {"min_sequences": 3}),
    "min_sequences_2_both_strands_records": ("genomes", {"both_strands": True, "records": True},
                                             {"min_sequences": 2}),
    "part_1_of_2": ("records", {"records": True, "part": "1/2"}, {}),
    "part_2_of_2": ("records", {"records": True, "part": (2, 2)}, {}),
    "part_2_of_3_both_strands_min_sequences_2": ("records", {"records": True, "both_strands": True, "part": "2/3"},
                                                 {"min_sequences": 2}),
    "threads_1": ("records", {"records": True, "threads": 1}, {}),
}


@pytest.mark.parametrize("case", CASES)
def test_run_from_the_index_gives_the_plain_result(case, inputs, work):
    files, index_keywords, run_keywords = CASES[case]
    paths = inputs[files]
    built = kavo.build_index(paths[0], **index_keywords)
    assert len(expect_plain_result(paths, 12, built, work, **index_keywords, **run_keywords)) > 0


@pytest.mark.parametrize("mode", MODES)
def test_seeded_random_cases_from_the_index_give_the_plain_result(mode, work):
    # Some cases are a reference alone: the run from its index has no further file.
    _, keywords = MODES[mode]
    for seed in range(30):
        paths, min_length = random_case(seed, work)
        k = random.Random(seed).randint(1, len(paths))
        built = kavo.build_index(paths[0], **keywords)
        expect_plain_result(paths, min_length, built, work, **keywords, min_sequences=k)


def test_runs_in_several_threads_share_one_index(work):
    alone = kavo.find_mums(GENOMES, 15, both_strands=True).to_lines()
    built = kavo.build_index(GENOMES[0], both_strands=True)
    shared = (built, kavo.open_index(saved(built, work)))
    together = [None] * 4

    def run(k):
        together[k] = kavo.find_mums(GENOMES[1:], 15, index=shared[k // 2], threads=1 + k % 2).to_lines()

    threads = [threading.Thread(target=run, args=(k,)) for k in range(1, 4)]
    for thread in threads:
        thread.start()
    run(0)
    for thread in threads:
        thread.join()
    assert together == [alone] * 4


def test_saved_index_opens_as_it_was_built(work):
    built = kavo.build_index(RECORDS[0], both_strands=True, records=True, part=(1, 2))
    path = saved(built, work)
    opened = kavo.open_index(pathlib.Path(path))
    names = ("reference_path", "both_strands", "records", "part", "bases", "bytes")
    assert [getattr(opened, name) for name in names] == [getattr(built, name) for name in names]
    assert (built.mapped, opened.mapped) == (False, True)
    assert (opened.reference_path, opened.both_strands, opened.records, opened.part) == (RECORDS[0], True, True, "1/2")
    assert opened.bytes == os.path.getsize(path)
    # The first of two parts holds the first record alone.
    assert 0 < opened.bases < kavo.build_index(RECORDS[0], records=True).bases
    assert repr(opened) == (f"<kavo.Index of {RECORDS[0]!r} (both_strands=True, records=True, part='1/2'): "
                            f"{opened.bases} bases, {opened.bytes} bytes, opened from a file>")
    with pytest.raises(AttributeError):
        opened.bases = 1  # read-only, as the file is


def test_index_of_the_whole_reference_describes_it():
    built = kavo.build_index(GENOMES[0])
    assert (built.both_strands, built.records, built.part, built.mapped) == (False, False, None, False)
    assert built.bases == kavo.find_mums(GENOMES[:1], 20).sequence_lengths[0]
    assert repr(built).endswith(f"{built.bases} bases, {built.bytes} bytes, built in memory>")


# Each case: build_index's keywords, find_mums's that contradict them, the
# error, and what its message says in that order: the one given, then the
# index's. A setting switched on that the index lacks is the engine's to
# refuse, in its words; one given as off where the index has it on only
# Python can tell from one left out, and it names both values and the reference.
CONTRADICTIONS = [
    ({"both_strands": True}, {"both_strands": False}, ValueError,
     ["both_strands=False", RECORDS[0], "both_strands=True"]),
    ({}, {"both_strands": True}, kavo.InvalidSettingError, ["both strands asked for", "forward strand alone"]),
    ({"records": True}, {"records": False}, ValueError, ["records=False", RECORDS[0], "records=True"]),
    ({}, {"records": True}, kavo.InvalidSettingError, ["records asked for", "with files joined"]),
    ({"records": True, "part": "1/2"}, {"part": "2/2"}, kavo.InvalidSettingError,
     ["part 2 of 2 asked for", "part 1 of 2"]),
    ({"records": True, "part": "1/2"}, {"part": None}, ValueError, ["part=None", RECORDS[0], "part='1/2'"]),
    ({"records": True}, {"part": (1, 2)}, kavo.InvalidSettingError, ["part 1 of 2 asked for", "whole reference"]),
]


@pytest.mark.parametrize("index_keywords, run_keywords, error, said", CONTRADICTIONS,
                         ids=[repr(case[1]) for case in CONTRADICTIONS])
def test_setting_that_contradicts_the_index_is_refused_naming_both(index_keywords, run_keywords, error, said,
                                                                      work):
    built = kavo.build_index(RECORDS[0], **index_keywords)
    for index in (built, saved(built, work)):
        with pytest.raises(error) as refused:
            kavo.find_mums(RECORDS[1:], 3, index=index, **run_keywords)
        message = str(refused.value)
        assert all(words in message for words in said), message
        assert [message.index(words) for words in said] == sorted(message.index(words) for words in said)


@pytest.mark.parametrize("index_keywords, run_keywords", [
    ({"both_strands": True}, {"both_strands": True}),
    ({"records": True, "part": "1/2"}, {"records": True, "part": (1, 2)}),
    ({"records": True, "part": (2, 2)}, {"part": "2/2"}),
    ({}, {"both_strands": False, "records": False, "part": None}),
])
def test_setting_that_agrees_with_the_index_is_taken(index_keywords, run_keywords):
    built = kavo.build_index(RECORDS[0], **index_keywords)
    expected = kavo.find_mums(RECORDS, 3, **index_keywords).to_lines()
    assert expected
    assert kavo.find_mums(RECORDS[1:], 3, index=built, **run_keywords).to_lines() == expected


def indexed_copy(folder):
    """A copy of a genome and the path of its saved index."""
    reference = os.path.join(folder, "reference.fa")
    shutil.copyfile(GENOMES[0], reference)
    return reference, saved(kavo.build_index(reference), folder)


def test_touched_reference_keeps_its_index(work):
    reference, path = indexed_copy(work)
    os.utime(reference, (1, 1))
    assert kavo.find_mums(GENOMES[1:2], 20, index=path).to_lines() == \
        kavo.find_mums([reference, GENOMES[1]], 20).to_lines()


def rewritten(change):
    def rewrite(reference):
        with open(reference, "rb") as text:
            data = text.read()
        with open(reference, "wb") as out:
            out.write(change(data))
        os.utime(reference, (1, 1))  # a time of its own, whatever the clock's resolution
    return rewrite


# Each case: what becomes of the reference once its index is saved.
OUTDATED = {
    "removed": os.remove,
    "a_base_changed": rewritten(lambda data: data[:-2] + (b"A" if data[-2:-1] != b"A" else b"C") + data[-1:]),
    "a_base_added": rewritten(lambda data: data + b"A\n"),
}


@pytest.mark.parametrize("case", OUTDATED)
def test_index_of_a_reference_changed_since_is_refused_naming_it(case, work):
    reference, path = indexed_copy(work)
    OUTDATED[case](reference)
    for open_it in (kavo.open_index, lambda path: kavo.find_mums(GENOMES[1:2], 20, index=path)):
        with pytest.raises(kavo.IndexOutdatedError) as refused:
            open_it(path)
        assert refused.value.path == reference and refused.value.reason


# Each case: what becomes of an index file once it is open.
CHANGED_UNDER = {
    "rewritten_in_place_with_another_index": lambda path, other: shutil.copyfile(other, path),
    "cut_short": lambda path, other: os.truncate(path, 100),
    "removed": lambda path, other: os.remove(path),
}


@pytest.mark.parametrize("case", CHANGED_UNDER)
def test_open_index_outlives_changes_to_its_file(case, work):
    """The index is read whole when opened: runs from it go on as before,
    where a file mapped and then cut would end the interpreter."""
    reference, path = indexed_copy(work)
    other = saved(kavo.build_index(GENOMES[1]), work, "other.kavo-index")
    index = kavo.open_index(path)
    expected = kavo.find_mums([reference, GENOMES[1]], 20).to_lines()
    CHANGED_UNDER[case](path, other)
    assert kavo.find_mums(GENOMES[1:2], 20, index=index).to_lines() == expected


def damaged(change):
    """An index file of the example reference, then changed by change(data)."""
    def make(folder):
        path = saved(kavo.build_index(RECORDS[0], records=True), folder)
        with open(path, "rb") as index:
            data = index.read()
        with open(path, "wb") as out:
            out.write(change(data))
        return path
    return make


def flipped(at):
    return lambda data: data[:at(len(data))] + bytes([data[at(len(data))] ^ 0x10]) + data[at(len(data)) + 1:]


def fasta(folder):
    return RECORDS[0]


# Each case: an index file that is not one to use, made in a fresh folder.
REFUSED = {
    "empty": damaged(lambda data: b""),
    "first_bytes": damaged(lambda data: data[:16]),
    "half": damaged(lambda data: data[:len(data) // 2]),
    "last_byte_missing": damaged(lambda data: data[:-1]),
    "byte_added": damaged(lambda data: data + b"\0"),
    "byte_changed_at_the_start": damaged(flipped(lambda size: 3)),
    "byte_changed_in_the_middle": damaged(flipped(lambda size: size // 2)),
    "byte_changed_at_the_end": damaged(flipped(lambda size: size - 1)),
    "a_fasta_file": fasta,
}


@pytest.mark.parametrize("case", REFUSED)
def test_file_that_is_no_usable_index_is_refused(case, work):
    path = REFUSED[case](work)
    with pytest.raises(kavo.IndexRefusedError) as refused:
        kavo.open_index(path)
    assert refused.value.path == path and refused.value.reason
    with pytest.raises(kavo.IndexRefusedError):
        kavo.find_mums(RECORDS[1:], 3, index=path)


@pytest.mark.parametrize("call, error, name", [
    (lambda: kavo.find_mums(RECORDS[1:], 3, index=3), TypeError, "index"),
    (lambda: kavo.find_mums(RECORDS[1:], 3, index=[RECORDS[0]]), TypeError, "index"),
    (lambda: kavo.find_mums(RECORDS[1], 3, index=RECORDS[0]), TypeError, "paths"),
    (lambda: kavo.build_index(RECORDS), TypeError, "reference"),
    (lambda: kavo.build_index(RECORDS[0], both_strands="yes"), TypeError, "both_strands"),
    (lambda: kavo.build_index(RECORDS[0], part="1/2"), ValueError, "part"),
    (lambda: kavo.build_index(RECORDS[0], records=True, part=(3, 2)), ValueError, "part"),
    (lambda: kavo.build_index(RECORDS[0], threads=-1), ValueError, "threads"),
    (lambda: kavo.build_index(RECORDS[0], max_memory="8X"), ValueError, "max_memory"),
    (lambda: _engine.build_index(RECORDS[0], {"min_sequences": 2}, None, None), TypeError,
     "build_index\\(\\) got an unexpected keyword argument 'min_sequences'"),
    (lambda: kavo.open_index(3), TypeError, "path"),
    # A wrong setting is refused before the index file is looked at; the
    # index's reference counts among the sequences.
    (lambda: kavo.find_mums(RECORDS[1:], 3, threads=-1, index="missing.kavo-index"), ValueError, "threads"),
    (lambda: kavo.find_mums(RECORDS[1:], 3, min_sequences=3, index="missing.kavo-index"), ValueError,
     "min_sequences: 3 is more than the 2 sequences given"),
    (lambda: kavo.find_mums(RECORDS[1:], 3, min_sequences=2, index="missing.kavo-index"), kavo.CannotOpenInputError,
     "missing.kavo-index"),
])
def test_wrong_arguments_are_refused_naming_them(call, error, name):
    with pytest.raises(error, match=name):
        call()


def test_build_index_takes_the_engines_index_settings_by_their_names():
    keywords = [name for name in inspect.signature(kavo.build_index).parameters
                if name not in ("reference", "progress", "cancel")]
    assert keywords == list(_engine.index_settings)
    assert set(keywords) < set(_engine.run_settings)


def test_signature_shows_the_defaults():
    parameters = inspect.signature(kavo.find_mums).parameters
    assert [repr(parameters[name].default) for name in ("both_strands", "records", "part", "index")] == \
        ["False", "False", "None", "None"]


def test_progress_of_the_building_and_of_a_run_from_the_index():
    building = []
    built = kavo.build_index(GENOMES[0], both_strands=True, progress=building.append)
    assert {(report.stage, report.file) for report in building} == \
        {("reading", 0), ("building", 0), ("reverse strand", 0)}
    assert building[-1].run_done == 1.0
    running = []
    kavo.find_mums(GENOMES[1:3], 20, index=built, progress=running.append)
    # Nothing of the reference: files are counted as in the table's paths, the
    # index's reference first.
    assert {(report.stage, report.file) for report in running} == \
        {("reading", 1), ("reading", 2), ("scanning", 1), ("scanning", 2), ("writing", None)}
    assert "Al-Hasa_1_2013.fna" in running[0].text and running[-1].run_done == 1.0


def test_index_files_are_kavo_clis(work):
    """kavo-cli runs from an index Python saved, and Python from one kavo-cli wrote."""
    options = ["-r", "-b", "--part", "2/2"]
    from_python = saved(kavo.build_index(RECORDS[0], records=True, both_strands=True, part="2/2"), work)
    from_cli = os.path.join(work, "cli.kavo-index")
    subprocess.run([os.environ["KAVO_CLI"], "index", "-q", *options, RECORDS[0], "-o", from_cli], check=True)
    expected = run_cli(RECORDS, 3, options)
    assert expected
    assert run_cli(RECORDS[1:], 3, ["--index", from_python]) == expected
    opened = kavo.open_index(from_cli)
    assert (opened.reference_path, opened.records, opened.both_strands, opened.part) == (RECORDS[0], True, True, "2/2")
    assert kavo.find_mums(RECORDS[1:], 3, index=opened).to_lines().encode() == expected
