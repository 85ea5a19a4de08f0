"""Arguments from Python: a wrong one is refused in words naming it before any
file is read; a path is anything os.fsencode takes and comes back as
os.fsdecode gives it, whatever its bytes; nothing is written over a file the
result or the index was made from."""

import os
import pathlib
import subprocess

import pytest

import kavo
from kavo import _engine
from conftest import EXAMPLES, run_cli

TINY = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]


def table():
    return kavo.find_mums(TINY, 3)


def missing(folder, count=2):
    return [os.path.join(folder, f"missing{j}.fa") for j in range(count)]


def copy_of_tiny(folder, name="q.fa"):
    path = os.path.join(folder, name)
    with open(TINY[0], "rb") as source, open(path, "wb") as out:
        out.write(source.read())
    return path


# Each case: a call in a fresh folder, the error, and what its message says.
# Files that do not exist are named where a late check would fail on them
# instead; "q.fa" exists where cutting a path at its NUL would read it.
WRONG = {
    "paths_a_set": (lambda f: kavo.find_mums(set(missing(f)), 3), TypeError, "ordered sequence such as a list"),
    "paths_a_frozenset": (lambda f: kavo.find_mums(frozenset(missing(f)), 3), TypeError, "ordered sequence"),
    "paths_a_dict": (lambda f: kavo.find_mums(dict.fromkeys(missing(f)), 3), TypeError, "ordered sequence"),
    "paths_dict_keys": (lambda f: kavo.find_mums(dict.fromkeys(missing(f)).keys(), 3), TypeError,
                        "ordered sequence"),
    "paths_dict_values": (lambda f: kavo.find_mums({1: missing(f)[0]}.values(), 3), TypeError, "ordered sequence"),
    "paths_set_with_an_index": (lambda f: kavo.find_mums(set(missing(f)), 3, index=missing(f)[0]), TypeError,
                                "ordered sequence"),
    "paths_not_iterable": (lambda f: kavo.find_mums(5, 3), TypeError, "paths"),
    "path_an_int": (lambda f: kavo.find_mums([missing(f)[0], 5], 3), TypeError, r"paths\[1\].*int"),
    "path_with_nul": (lambda f: kavo.find_mums([copy_of_tiny(f) + "\0.gz", TINY[1]], 3), ValueError,
                      r"paths\[0\] holds a NUL"),
    "bytes_path_with_nul": (lambda f: kavo.find_mums([TINY[1], os.fsencode(copy_of_tiny(f)) + b"\0x"], 3),
                            ValueError, r"paths\[1\] holds a NUL"),
    "index_path_with_nul": (lambda f: kavo.find_mums(TINY[1:], 3, index=copy_of_tiny(f) + "\0"), ValueError,
                            "index holds a NUL"),
    "reference_with_nul": (lambda f: kavo.build_index(pathlib.Path(copy_of_tiny(f) + "\0.gz")), ValueError,
                           "reference holds a NUL"),
    "index_file_with_nul": (lambda f: kavo.open_index(copy_of_tiny(f) + "\0"), ValueError, "path holds a NUL"),
    "result_with_nul": (lambda f: table().write(os.path.join(f, "result\0x")), ValueError, "path holds a NUL"),
    "paf_with_nul": (lambda f: table().to_paf(os.path.join(f, "result\0x")), ValueError, "path holds a NUL"),
    "saved_index_with_nul": (lambda f: kavo.build_index(TINY[0]).save(os.path.join(f, "index\0x")), ValueError,
                             "path holds a NUL"),
    "cancel_an_int": (lambda f: kavo.find_mums(missing(f), 3, cancel=5), TypeError,
                      r"cancel must be an object with is_set\(\), such as threading.Event, or None, not int"),
    "cancel_a_bool": (lambda f: kavo.find_mums(missing(f), 3, cancel=True), TypeError, "cancel.*not bool"),
    "cancel_of_building": (lambda f: kavo.build_index(missing(f)[0], cancel="yes"), TypeError, "cancel.*not str"),
    "progress_not_callable": (lambda f: kavo.find_mums(missing(f), 3, progress=5), TypeError, "progress"),
    "index_an_int": (lambda f: kavo.find_mums(missing(f), 3, index=5), TypeError, "index must be a kavo.Index"),
    "index_a_float": (lambda f: kavo.find_mums(missing(f), 3, index=1.5), TypeError, "index.*not float"),
    "index_a_list": (lambda f: kavo.find_mums(missing(f), 3, index=missing(f)), TypeError, "index.*not list"),
    "row_a_str": (lambda f: table()["a"], TypeError, "MumTable index must be an int.*not str"),
    "row_a_float": (lambda f: table()[1.5], TypeError, "MumTable index must be an int.*not float"),
    "row_none": (lambda f: table()[None], TypeError, "MumTable index.*not NoneType"),
    "no_path": (lambda f: kavo.find_mums([], 3), kavo.InvalidSettingError, "at least the reference"),
    "threads_negative": (lambda f: kavo.find_mums(missing(f), 3, threads=-1), kavo.InvalidSettingError, "threads"),
    "threads_beyond_an_int": (lambda f: kavo.find_mums(missing(f), 3, threads=1 << 40), ValueError, "threads"),
    "part_count_beyond_the_engines": (lambda f: kavo.find_mums(missing(f), 3, records=True,
                                                               part=(1, _engine.max_part_count + 1)),
                                      kavo.InvalidSettingError, f"at most {_engine.max_part_count} parts"),
    "part_count_ten_million": (lambda f: kavo.find_mums(missing(f), 3, records=True, part=(1, 10 ** 7)),
                               kavo.InvalidSettingError, "at most"),
    "part_count_text_beyond_the_engines": (lambda f: kavo.find_mums(missing(f), 3, records=True,
                                                                    part=f"1/{_engine.max_part_count + 1}"),
                                           ValueError, f"K <= {_engine.max_part_count}"),
    "part_beyond_an_int": (lambda f: kavo.find_mums(missing(f), 3, records=True, part=(1, 1 << 40)), ValueError,
                           f"K <= {_engine.max_part_count}"),
    "part_count_of_an_index_beyond_the_engines": (lambda f: kavo.build_index(missing(f)[0], records=True,
                                                                             part=(1, 10 ** 7)),
                                                  kavo.InvalidSettingError, "at most"),
}


@pytest.mark.parametrize("case", WRONG)
def test_wrong_argument_is_refused_in_words_naming_it(case, work):
    call, error, said = WRONG[case]
    with pytest.raises(error, match=said):
        call(work)


def test_largest_part_count_is_taken_as_kavo_cli_takes_it(work):
    largest = _engine.max_part_count
    tables = [kavo.find_mums(TINY, 3, records=True, part=part) for part in ((1, largest), f"{largest}/{largest}")]
    expected = b"".join(run_cli(TINY, 3, ["-r", "--part", part]) for part in (f"1/{largest}", f"{largest}/{largest}"))
    assert "".join(t.to_lines() for t in tables).encode() == expected


def test_refused_setting_is_a_value_error_with_the_engines_reason():
    with pytest.raises(kavo.InvalidSettingError) as refused:
        kavo.find_mums(TINY, 3, part=(1, 2))
    error = refused.value
    assert isinstance(error, ValueError) and isinstance(error, kavo.Error)
    assert error.kind == "invalid_setting" and error.path is None
    assert "needs the files read as records" in error.reason and error.reason in str(error)


@pytest.fixture
def strange_names(work):
    """The tiny example under names that are not UTF-8, as bytes, and a
    reference whose record's name is not either."""
    paths = []
    for j, source in enumerate(TINY):
        path = os.path.join(os.fsencode(work), b"file\xff%d.fa" % j)
        with open(source, "rb") as text, open(path, "wb") as out:
            out.write(text.read())
        paths.append(path)
    with open(paths[0], "rb") as text:
        data = text.read()
    with open(paths[0], "wb") as out:
        out.write(b">r\xe9f\n" + data.split(b"\n", 1)[1] + b">second\nACGT\n")  # two records: named by path in PAF
    return paths


def test_path_that_is_not_utf8_keeps_the_result(strange_names, work):
    reports = []
    table = kavo.find_mums(strange_names, 3, progress=reports.append)
    expected = run_cli(strange_names, 3)
    assert expected
    assert [os.fsencode(path) for path in table.paths] == strange_names
    assert table.to_lines().encode() == expected
    assert os.fsencode(table.to_paf()) == run_cli(strange_names, 3, ["--format", "paf"])
    assert any(os.fsdecode(strange_names[1]) in report.text for report in reports)
    records = kavo.find_mums(strange_names, 3, records=True)
    assert os.fsencode(records.record_names[0][0]) == b"r\xe9f"
    assert os.fsencode(records.to_lines()) == run_cli(strange_names, 3, ["-r"])
    result = os.path.join(os.fsencode(work), b"result\xfe")
    table.write(result)
    with open(result, "rb") as written:
        assert written.read() == expected


def test_path_given_as_str_bytes_or_path_object_gives_one_result(strange_names):
    decoded = [os.fsdecode(path) for path in strange_names]
    results = [kavo.find_mums(form, 3) for form in (strange_names, decoded, [pathlib.Path(p) for p in decoded])]
    assert [r.paths for r in results] == [decoded] * 3
    assert len({r.to_lines() for r in results}) == 1


def test_index_of_a_path_that_is_not_utf8(strange_names, work):
    built = kavo.build_index(strange_names[0])
    assert os.fsencode(built.reference_path) == strange_names[0]
    saved = os.path.join(os.fsencode(work), b"index\xfd")
    built.save(saved)
    table = kavo.find_mums(strange_names[1:], 3, index=saved)
    assert os.fsencode(table.paths[0]) == strange_names[0]
    assert table.to_lines() == kavo.find_mums(strange_names, 3).to_lines()


def test_failure_names_a_path_that_is_not_utf8(work):
    absent = os.path.join(os.fsencode(work), b"absent\xff.fa")
    with pytest.raises(kavo.CannotOpenInputError) as refused:
        kavo.find_mums([absent], 3)
    assert os.fsencode(refused.value.path) == absent


def link(folder, target, name="link"):
    path = os.path.join(folder, name)
    os.symlink(target, path)
    return path


def hard_link(folder, target, name="hard-link"):
    path = os.path.join(folder, name)
    os.link(target, path)
    return path


def saved_index(folder, reference):
    path = os.path.join(folder, "reference.kavo-index")
    kavo.build_index(reference).save(path)
    return path


def onto_the_index_file(opened):
    """A table of a run from a saved index, written onto that index file."""
    def set_up(folder, files):
        path = saved_index(folder, files[0])
        index = kavo.open_index(path) if opened else path
        return lambda: kavo.find_mums(files[1:], 3, index=index).to_paf(path), path
    return set_up


def opened_index_onto_its_reference(folder, files):
    index = kavo.open_index(saved_index(folder, files[0]))
    return lambda: index.save(os.fsencode(files[0])), files[0]


# Each case: set_up(folder, files), files being copies of the tiny example in
# a fresh folder, the reference first, giving the write to try and the input
# it would destroy.
CLASHES = {
    "index_saved_onto_its_reference": lambda f, files: (lambda: kavo.build_index(files[0]).save(files[0]), files[0]),
    "index_saved_onto_its_reference_by_a_link": lambda f, files: (
        lambda: kavo.build_index(files[0]).save(link(f, files[0])), files[0]),
    "index_saved_onto_its_reference_by_another_spelling": lambda f, files: (
        lambda: kavo.build_index(files[0]).save(os.path.join(f, ".", "reference.fa")), files[0]),
    "opened_index_saved_onto_its_reference": opened_index_onto_its_reference,
    "result_onto_the_reference": lambda f, files: (lambda: kavo.find_mums(files, 3).write(files[0]), files[0]),
    "result_onto_a_further_file": lambda f, files: (lambda: kavo.find_mums(files, 3).write(files[2]), files[2]),
    "paf_onto_a_further_file": lambda f, files: (
        lambda: kavo.find_mums(files, 3).write(files[1], format="paf"), files[1]),
    "to_paf_onto_a_further_file_by_a_hard_link": lambda f, files: (
        lambda: kavo.find_mums(files, 3).to_paf(hard_link(f, files[1])), files[1]),
    "result_onto_the_reference_of_an_index": lambda f, files: (
        lambda: kavo.find_mums(files[1:], 3, index=kavo.build_index(files[0])).write(pathlib.Path(files[0])),
        files[0]),
    "result_onto_the_index_file_it_read": onto_the_index_file(opened=False),
    "result_onto_the_file_of_an_opened_index": onto_the_index_file(opened=True),
}


def folder_contents(folder):
    contents = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if not os.path.islink(path):
            with open(path, "rb") as data:
                contents[name] = data.read()
    return contents


@pytest.mark.parametrize("case", CLASHES)
def test_output_onto_an_input_is_refused_and_the_input_stays(case, work):
    files = [copy_of_tiny(work, "reference.fa")]
    for source in TINY[1:]:
        files.append(os.path.join(work, os.path.basename(source)))
        with open(source, "rb") as text, open(files[-1], "wb") as out:
            out.write(text.read())
    write, destroyed = CLASHES[case](work, files)
    before = folder_contents(work)
    with pytest.raises(kavo.OutputClashError) as refused:
        write()
    after = folder_contents(work)
    for name in after.keys() - before.keys():  # a link the write made to reach the input
        assert after.pop(name) == before[os.path.basename(destroyed)]
    assert after == before  # every file byte for byte, and nothing left beside them
    error = refused.value
    assert isinstance(error, ValueError) and isinstance(error, kavo.Error) and error.kind == "output_clash"
    assert error.reason.startswith(("the result file " + error.path, "the index file " + error.path))
    assert error.reason.endswith(" " + destroyed)
    assert error.path in str(error) and destroyed in str(error) and "give another path" in str(error)
