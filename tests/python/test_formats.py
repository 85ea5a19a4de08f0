"""BED and MUMmer's layout from MumTable.to_bed and to_mummer: the lines
kavo-cli --format bed and --format mummer write, BED intervals that cut the
MUM out of their sequence, and files written whole, never over an input."""

import os

import pytest

import kavo
from conftest import EXAMPLES, GENOMES, MODES, random_case, reverse_complement, run_cli
from test_paf import sequences

TINY = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]
PAIRS = [[os.path.join(EXAMPLES, folder, name) for name in files]
         for folder, files in (("strands", ["reference.fa", "inverted.fa"]), ("records", ["reference.fa", "draft.fa"]))]


def check_bed(text, table, paths, sequence, records):
    """Every line cuts, on its strand, the reference's MUM out of its sequence,
    names the MUM's row, and gives the other files' starts as the table has them."""
    reference = sequences(paths[0], records)
    cut_from = sequences(paths[sequence], records)
    rows = []
    for line in text.splitlines():
        columns = line.split("\t")
        name, start, end, row, score, strand = columns[:6]
        start, end, row = int(start), int(end), int(row)
        mum = table[row]
        assert score == "0" and mum.starts[sequence] is not None, line
        assert (strand == "-") == ((mum.starts[sequence] < 0) != (mum.starts[0] < 0)), line
        ref_start = abs(mum.starts[0]) - 1
        ref_name = mum.records[0] if records else next(iter(reference))
        wanted = reference[ref_name][ref_start:ref_start + mum.length]
        cut = cut_from[name][start:end]
        assert (cut if strand == "+" else reverse_complement(cut)) == wanted, line
        others = [j for j in range(table.file_count) if j != sequence]
        expected = []
        for j in others:
            held = mum.starts[j] is not None
            if records:
                expected.append(mum.records[j] if held else ".")
            expected.append(str(mum.starts[j]) if held else ".")
        assert columns[6:] == expected, line
        rows.append(row)
    assert rows == sorted(rows)
    assert rows == [m for m in range(len(table)) if table[m].starts[sequence] is not None]


def expect_formats(paths, min_length, mode, extra=(), keywords_extra=None):
    options, keywords = MODES[mode]
    keywords = {**keywords, **(keywords_extra or {})}
    table = kavo.find_mums(paths, min_length, **keywords)
    for sequence in range(len(paths)):
        text = run_cli(paths, min_length, [*options, *extra, "--format", "bed", "--bed-sequence", str(sequence)])
        assert table.to_bed(sequence=sequence) == text.decode()
        check_bed(text.decode(), table, paths, sequence, keywords.get("records", False))
    text = run_cli(paths, min_length, [*options, *extra, "--format", "mummer"]).decode()
    assert table.to_mummer() == text
    return table


@pytest.mark.parametrize("mode", MODES)
def test_examples_as_the_cli_writes_them(mode):
    assert len(expect_formats(GENOMES[:3], 20, mode)) > 0
    for paths in PAIRS:
        expect_formats(paths, 3, mode)
    expect_formats(TINY, 3, mode, ["-k", "2"], {"min_sequences": 2})


@pytest.mark.parametrize("mode", MODES)
def test_seeded_random_cases(mode, work):
    for seed in range(10):
        paths, min_length = random_case(seed, work)
        expect_formats(paths, min_length, mode)


def test_mummer_sections_follow_the_strands():
    text = kavo.find_mums(PAIRS[0], 5, both_strands=True).to_mummer()
    assert text == ("> inverted\n"
                    "       1         1         8\n"
                    "      21        21         7\n"
                    "> inverted Reverse\n"
                    "       8         7        14\n")


@pytest.mark.parametrize("method", ["to_bed", "to_mummer"])
def test_writes_a_file_whole_and_never_over_an_input(method, work):
    table = kavo.find_mums(TINY, 3)
    result = os.path.join(work, "result")
    assert getattr(table, method)(result) is None
    with open(result) as written:
        assert written.read() == getattr(table, method)() != ""
    with open(TINY[1]) as before:
        kept = before.read()
    with pytest.raises(kavo.OutputClashError):
        getattr(table, method)(TINY[1])
    with open(TINY[1]) as after:
        assert after.read() == kept


@pytest.mark.parametrize("sequence, error", [(3, ValueError), (-1, ValueError), ("1", TypeError)])
def test_bed_sequence_outside_the_table_is_refused(sequence, error):
    table = kavo.find_mums(TINY, 3)
    with pytest.raises(error, match="sequence"):
        table.to_bed(sequence=sequence)
