"""Every run setting of kavo-cli as a keyword of find_mums: the result of the
option of that name, refused as kavo-cli refuses it; None where a file does
not hold a MUM."""

import inspect
import os
import random
import subprocess

import numpy as np
import pytest

import kavo
from kavo import _engine
from conftest import EXAMPLES, GENOMES, MODES, random_case, run_cli

TINY = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]


# A budget that holds the tree of each piece, but not the whole reference's,
# on one scanning thread (each thread's buffers count).
SPLITTING_BUDGET = "8600K"


def expect_cli_result(paths, min_length, options, keywords, folder):
    """find_mums with keywords gives kavo-cli's result with options, as text,
    as the written file and in PAF."""
    table = kavo.find_mums(paths, min_length, **keywords)
    for format in ("mums", "paf"):
        expected = run_cli(paths, min_length, [*options, "--format", format])
        assert table.to_lines(format=format).encode() == expected, format
        result = os.path.join(folder, "result." + format)
        table.write(result, format=format)
        with open(result, "rb") as written:
            assert written.read() == expected, format
    return table


# Each case: the files, kavo-cli's options and find_mums's keywords for them.
CASES = {
    "min_sequences_2": ("genomes", ["-k", "2"], {"min_sequences": 2}),
    "min_sequences_3": ("genomes", ["-k", "3"], {"min_sequences": 3}),
    "min_sequences_3_both_strands": ("genomes", ["-k", "3", "-b"], {"min_sequences": 3, "both_strands": True}),
    "min_sequences_4_records": ("genomes", ["-k", "4", "-r"], {"min_sequences": 4, "records": True}),
    "min_sequences_all": ("genomes", ["-k", "5"], {"min_sequences": 5}),
    "min_sequences_2_threads_1": ("records", ["-k", "2", "-r", "-t", "1"],
                                  {"min_sequences": 2, "records": True, "threads": 1}),
    "part_1_of_3": ("records", ["-r", "--part", "1/3"], {"records": True, "part": "1/3"}),
    "part_3_of_3": ("records", ["-r", "--part", "3/3"], {"records": True, "part": (3, 3)}),
    "part_2_of_2_both_strands": ("records", ["-r", "-b", "--part", "2/2"],
                                 {"records": True, "both_strands": True, "part": (2, 2)}),
    "part_2_of_4_min_sequences_2": ("records", ["-r", "-k", "2", "--part", "2/4"],
                                    {"records": True, "min_sequences": 2, "part": "2/4"}),
    "max_memory_split": ("records", ["-r", "-t", "1", "--max-memory", SPLITTING_BUDGET],
                         {"records": True, "threads": 1, "max_memory": SPLITTING_BUDGET}),
    "max_memory_split_both_strands": ("records", ["-r", "-b", "-t", "1", "--max-memory", "8806400"],
                                      {"records": True, "both_strands": True, "threads": 1,
                                       "max_memory": 8600 << 10}),
    "max_memory_split_min_sequences_2": ("records", ["-r", "-k", "2", "-t", "1", "--max-memory", SPLITTING_BUDGET],
                                         {"records": True, "min_sequences": 2, "threads": 1,
                                          "max_memory": SPLITTING_BUDGET}),
    "max_memory_plenty": ("genomes", ["--max-memory", "1G"], {"max_memory": 1 << 30}),
}


@pytest.mark.parametrize("case", CASES)
def test_settings_give_the_cli_result(case, inputs, work):
    files, options, keywords = CASES[case]
    assert len(expect_cli_result(inputs[files], 12, options, keywords, work)) > 0


@pytest.mark.parametrize("mode", MODES)
def test_min_sequences_on_seeded_random_cases_gives_the_cli_result(mode, work):
    options, keywords = MODES[mode]
    for seed in range(30):
        paths, min_length = random_case(seed, work)
        k = random.Random(seed).randint(1, len(paths))
        expect_cli_result(paths, min_length, [*options, "-k", str(k)], {**keywords, "min_sequences": k}, work)


def test_parts_one_after_another_and_a_split_by_memory_are_the_whole_result(inputs):
    paths = inputs["records"]
    whole = kavo.find_mums(paths, 12, records=True).to_lines()
    assert whole
    assert "".join(kavo.find_mums(paths, 12, records=True, part=(i, 3)).to_lines() for i in (1, 2, 3)) == whole
    # The budget is below the whole reference's need: refused without records,
    # run in parts with them.
    with pytest.raises(kavo.NotEnoughMemoryError):
        kavo.find_mums(paths, 12, threads=1, max_memory=SPLITTING_BUDGET)
    assert kavo.find_mums(paths, 12, records=True, threads=1, max_memory=SPLITTING_BUDGET).to_lines() == whole


@pytest.mark.parametrize("first, second", [
    ({"max_memory": "1G"}, {"max_memory": 1 << 30}),
    ({"max_memory": "1048576k"}, {"max_memory": np.uint64(1 << 30)}),
    ({"part": "2/3", "records": True}, {"part": [2, 3], "records": True}),
    ({"part": (2, 3), "records": True}, {"part": (np.int64(2), np.int32(3)), "records": True}),
    ({"min_length": 20, "threads": 2, "min_sequences": 3}, {"min_length": np.int16(20), "threads": np.int64(2),
                                                            "min_sequences": np.int8(3)}),
    ({"min_sequences": None}, {"min_sequences": 5}),
])
def test_forms_of_one_setting_give_one_result(first, second, inputs):
    paths = inputs["records"] if "part" in first else GENOMES
    one, other = (kavo.find_mums(paths, **dict({"min_length": 20}, **k)) for k in (first, second))
    assert one.to_lines() == other.to_lines() != ""


# Each case: keywords, the error, the setting its message names. Files that
# do not exist: a setting is refused before any file is looked at.
WRONG = [
    ({"both_strands": "no"}, TypeError, "both_strands"),
    ({"both_strands": 1}, TypeError, "both_strands"),
    ({"records": np.bool_(True)}, TypeError, "records"),
    ({"min_length": 20.9}, TypeError, "min_length"),
    ({"min_length": True}, TypeError, "min_length"),
    ({"min_length": "20"}, TypeError, "min_length"),
    ({"min_length": 1 << 31}, ValueError, "min_length"),
    ({"min_length": -(1 << 31) - 1}, ValueError, "min_length"),
    ({"threads": -1}, ValueError, "threads"),
    ({"threads": 2.0}, TypeError, "threads"),
    ({"threads": False}, TypeError, "threads"),
    ({"min_sequences": 0}, ValueError, "min_sequences"),
    ({"min_sequences": 4}, ValueError, "min_sequences"),
    ({"min_sequences": 1 << 70}, ValueError, "min_sequences"),
    ({"min_sequences": 2.0}, TypeError, "min_sequences"),
    ({"min_sequences": True}, TypeError, "min_sequences"),
    ({"max_memory": 0}, ValueError, "max_memory"),
    ({"max_memory": -1}, ValueError, "max_memory"),
    ({"max_memory": 1 << 64}, ValueError, "max_memory"),
    ({"max_memory": "8X"}, ValueError, "max_memory"),
    ({"max_memory": 8e9}, TypeError, "max_memory"),
    ({"max_memory": True}, TypeError, "max_memory"),
    ({"part": "1/2"}, ValueError, "part"),
    ({"part": (1, 2)}, ValueError, "part"),
    ({"part": (0, 2), "records": True}, ValueError, "part"),
    ({"part": (3, 2), "records": True}, ValueError, "part"),
    ({"part": (1, 2, 3), "records": True}, ValueError, "part"),
    ({"part": 1, "records": True}, TypeError, "part"),
    ({"part": (1.0, 2), "records": True}, TypeError, "part"),
    ({"part": (True, 2), "records": True}, TypeError, "part"),
]


@pytest.mark.parametrize("keywords, error, name", WRONG, ids=[repr(case[0]) for case in WRONG])
def test_wrong_setting_is_refused_naming_it(keywords, error, name, work):
    missing = [os.path.join(work, f"missing{j}") for j in range(3)]
    with pytest.raises(error, match=name):
        kavo.find_mums(missing, **keywords)


@pytest.mark.parametrize("call, error", [
    (lambda table, work: table.write(os.path.join(work, "result"), format="gff"), ValueError),
    (lambda table, work: table.write(os.path.join(work, "result"), format=b"paf"), TypeError),
    (lambda table, work: table.to_lines(format=None), TypeError),
])
def test_wrong_format_is_refused_naming_it(call, error, work):
    with pytest.raises(error, match="format"):
        call(kavo.find_mums(TINY, 3), work)
    assert not os.path.exists(os.path.join(work, "result"))


@pytest.mark.parametrize("option, keyword, text", [
    *[("--max-memory", "max_memory", text) for text in ("8G", "512m", "1000000", "0", "8X", "G", "-1", "1.5G",
                                                        "08M", "8 G", "9999999999999999")],
    *[("--part", "part", text) for text in ("1/2", "2/2", "0/2", "3/2", "2", "a/b", "1/2/3", "+1/2", "1/ 2",
                                            "1/1000000", "1/1000001", "1/10000000")],
])
def test_texts_are_taken_as_kavo_cli_takes_them(option, keyword, text, work):
    command = [os.environ["KAVO_CLI"], "-q", "-r", option, text, "-o", os.path.join(work, "result"), TINY[0]]
    refused_by_cli = subprocess.run(command, capture_output=True).returncode == 2
    try:
        kavo.find_mums(TINY[:1], 3, records=True, **{keyword: text})
        refused = False
    except ValueError:
        refused = True
    except kavo.NotEnoughMemoryError:
        refused = False  # taken, and found too small
    assert refused == refused_by_cli


def test_find_mums_takes_the_engines_run_settings_by_their_names():
    keywords = [name for name in inspect.signature(kavo.find_mums).parameters
                if name not in ("paths", "progress", "cancel", "names")]
    assert keywords == list(_engine.run_settings)
    with pytest.raises(TypeError, match="unexpected keyword argument 'minimum'"):
        _engine.find_mums(TINY, {"minimum": 3}, None, None)


def cli_rows(text, file_count, records):
    """kavo-cli's lines as rows: starts and record names, None for '.'."""
    rows = []
    for line in text.decode().splitlines():
        words = line.split(" ")[:-1]
        starts = words[1::2] if records else words
        names = tuple(None if w == "." else w for w in words[0::2]) if records else None
        rows.append((tuple(None if w == "." else int(w) for w in starts), names))
        assert len(rows[-1][0]) == file_count
    return rows


@pytest.mark.parametrize("mode", MODES)
def test_file_that_does_not_hold_a_mum_is_none_in_its_row(mode):
    options, keywords = MODES[mode]
    records = keywords.get("records", False)
    table = kavo.find_mums(GENOMES, 20, min_sequences=2, **keywords)
    rows = cli_rows(run_cli(GENOMES, 20, [*options, "-k", "2"]), len(GENOMES), records)
    assert [(mum.starts, mum.records) for mum in table] == rows
    assert any(None in starts for starts, _ in rows)
    # In the arrays: start 0 and, with records, record index -1.
    missing = np.array([[s is None for s in starts] for starts, _ in rows])
    np.testing.assert_array_equal(table.starts == 0, missing)
    if records:
        np.testing.assert_array_equal(table.record_indexes == -1, missing)
        np.testing.assert_array_equal(table.records == None, missing)  # noqa: E711, elementwise
    assert table.min_sequences == 2


@pytest.mark.parametrize("records", [False, True])
def test_to_pandas_has_missing_values_where_a_file_does_not_hold_a_mum(records):
    pd = pytest.importorskip("pandas")
    table = kavo.find_mums(GENOMES, 20, min_sequences=3, records=records)
    frame = table.to_pandas()
    missing = table.starts == 0
    assert missing.any()
    for j, name in enumerate(table.sequence_names):
        column = frame[name]
        assert column.dtype == pd.Int64Dtype()
        np.testing.assert_array_equal(column.isna().to_numpy(), missing[:, j])
        np.testing.assert_array_equal(column[~missing[:, j]].to_numpy(dtype=np.int64),
                                      table.starts[~missing[:, j], j])
        if records:
            names = frame[f"{name} record"]
            np.testing.assert_array_equal(names.isna().to_numpy(), missing[:, j])
            assert names.tolist() == [mum.records[j] for mum in table]


def test_to_pandas_of_mums_held_by_all_keeps_plain_integers():
    pytest.importorskip("pandas")
    for min_sequences in (None, len(GENOMES)):
        table = kavo.find_mums(GENOMES, 20, min_sequences=min_sequences)
        frame = table.to_pandas()
        assert all(frame[name].dtype == np.int64 for name in table.sequence_names)
