"""kavo.find_mums gives kavo-cli's result, as arrays and as the result file."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest

import kavo
from conftest import EXAMPLES, GENOMES, MODES, SOURCE_DIR, random_case, run_cli


def parsed_cli_lines(text, file_count, records):
    """kavo-cli's lines as (starts, lengths, record names per row)."""
    starts, lengths, names = [], [], []
    for line in text.decode().splitlines():
        words = line.split(" ")
        lengths.append(int(words[-1]))
        if records:
            names.append(tuple(words[0:-1:2]))
            starts.append([int(w) for w in words[1:-1:2]])
        else:
            starts.append([int(w) for w in words[:-1]])
    return np.array(starts, dtype=np.int64).reshape(-1, file_count), np.array(lengths, dtype=np.int32), names


def expect_table_is_cli_result(paths, min_length, mode, folder):
    options, keywords = MODES[mode]
    expected = run_cli(paths, min_length, options)
    table = kavo.find_mums(paths, min_length, **keywords)
    assert table.to_lines().encode() == expected
    result = os.path.join(folder, "result")
    table.write(result)
    with open(result, "rb") as written:
        assert written.read() == expected
    starts, lengths, names = parsed_cli_lines(expected, len(paths), keywords.get("records", False))
    np.testing.assert_array_equal(table.starts, starts)
    np.testing.assert_array_equal(table.lengths, lengths)
    assert table.starts.dtype == np.int64 and table.starts.shape == (len(table), len(paths))
    if keywords.get("records"):
        assert [mum.records for mum in table] == names
    else:
        assert table.records is None
    assert [list(mum.starts) for mum in table] == starts.tolist()
    return table


@pytest.mark.parametrize("mode", MODES)
def test_example_genomes_give_the_cli_result(mode, work):
    table = expect_table_is_cli_result(GENOMES, 20, mode, work)
    assert len(table) > 0
    assert table.paths == GENOMES


@pytest.mark.parametrize("mode", MODES)
def test_seeded_random_cases_give_the_cli_result(mode, work):
    for seed in range(30):
        paths, min_length = random_case(seed, work)
        expect_table_is_cli_result(paths, min_length, mode, work)


def test_table_describes_each_file_and_record():
    paths = [os.path.join(EXAMPLES, "records", name) for name in ("reference.fa", "draft.fa")]
    table = kavo.find_mums(paths, 5, both_strands=True, records=True)
    assert list(table) == [
        kavo.Mum((13, 1), 15, ("chr1", "contig1")),
        kavo.Mum((33, -1), 8, ("chr1", "contig3")),
        kavo.Mum((1, -1), 11, ("plasmid1", "contig2")),
    ]
    assert table.record_names == [["chr1", "plasmid1"], ["contig1", "contig2", "contig3"]]
    assert [lengths.tolist() for lengths in table.record_lengths] == [[40, 11], [18, 11, 10]]
    assert table.sequence_lengths.tolist() == [51, 39]
    assert table.file_count == 2 and table[-1] == table[2]
    with pytest.raises(IndexError):
        table[3]
    with pytest.raises(ValueError):
        table.starts[0, 0] = 5  # the result as written, not to be changed in place


def test_no_mum_gives_empty_arrays_of_the_right_shape():
    paths = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]
    for records in (False, True):
        table = kavo.find_mums(paths, 1000, records=records)
        assert len(table) == 0 and list(table) == []
        assert table.starts.shape == (0, 3) and table.lengths.shape == (0,)
        assert (table.records is not None) == records
        assert table.to_lines() == "" and table.to_paf() == ""


def test_to_pandas_has_a_column_per_start_and_record():
    pd = pytest.importorskip("pandas")
    paths = [os.path.join(EXAMPLES, "records", name) for name in ("reference.fa", "draft.fa")]
    frame = kavo.find_mums(paths, 5, both_strands=True, records=True).to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == ["reference.fa", "reference.fa record", "draft.fa", "draft.fa record", "length"]
    assert frame["draft.fa record"].tolist() == ["contig1", "contig3", "contig2"]


def test_standard_input_is_read_for_a_dash():
    paths = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]
    program = "import kavo, sys; sys.stdout.write(kavo.find_mums(['-'] + sys.argv[1:], 3).to_lines())"
    with open(paths[0], "rb") as reference:
        piped = subprocess.run([sys.executable, "-c", program, *paths[1:]], stdin=reference, capture_output=True,
                               check=True).stdout
    assert piped == run_cli(paths, 3)


@pytest.mark.parametrize("paths, error", [
    ("reference.fa", TypeError),
    ([], ValueError),
])
def test_wrong_arguments_are_python_errors(paths, error):
    with pytest.raises(error):
        kavo.find_mums(paths)


def test_help_explains_find_mums():
    assert "both_strands" in kavo.find_mums.__doc__ and "CancelledError" in kavo.find_mums.__doc__
    assert kavo.MumTable.to_paf.__doc__ and kavo.MumTable.write.__doc__


def test_worked_examples_of_the_python_page_print_what_they_show():
    with open(os.path.join(SOURCE_DIR, "docs", "python.md")) as page:
        text = page.read()
    block = r"((?:(?!```).)*)```"  # up to the block's end
    examples = re.findall(r"```python\n" + block + r"\n\nprints\n\n```text\n" + block, text, re.DOTALL)
    assert examples
    for program, shown in examples:
        if "to_pandas" in program:
            pytest.importorskip("pandas")
        printed = subprocess.run([sys.executable, "-c", program], cwd=SOURCE_DIR, capture_output=True, text=True,
                                 check=True).stdout
        assert printed == shown
