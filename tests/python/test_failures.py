"""Every failure kind of the engine raises its own kavo exception, with the path."""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import warnings

import pytest

import kavo
from kavo import _engine
from conftest import EXAMPLES, GENOMES, run_cli

GOOD = ">g\nACGTTGCA\n"


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(data.encode() if isinstance(data, str) else data)
    return path


def find(paths, **keywords):
    return kavo.find_mums(paths, 1, **keywords)


def written_to(result):
    def run(folder):
        good = write(folder, "good.fa", GOOD)
        find([good, good]).write(result(folder))
    return run


def truncated_gzip(folder):
    packed = gzip.compress((">chr\n" + "A" * 20000 + "CGT\n").encode())
    return write(folder, "truncated.gz", packed[:len(packed) // 2])


def set_event():
    event = threading.Event()
    event.set()
    return event


def saved_index(folder, name="index"):
    path = os.path.join(folder, name)
    kavo.build_index(write(folder, "good", GOOD)).save(path)
    return path


def truncated_index(folder):
    path = saved_index(folder)
    os.truncate(path, os.path.getsize(path) // 2)
    return path


def index_of_a_changed_reference(folder):
    path = saved_index(folder)
    write(folder, "good", GOOD + "ACGT\n")
    return path


# Each case: what to run in a fresh folder, the class it raises, the path it names.
CASES = {
    "missing_reference": (lambda f: find([os.path.join(f, "missing"), write(f, "good", GOOD)]),
                          kavo.CannotOpenInputError, "{f}/missing"),
    "missing_further": (lambda f: find([write(f, "good", GOOD), os.path.join(f, "missing")]),
                        kavo.CannotOpenInputError, "{f}/missing"),
    "folder": (lambda f: find([write(f, "good", GOOD), f]), kavo.CannotOpenInputError, "{f}"),
    "standard_input_twice": (lambda f: find(["-", write(f, "good", GOOD), "-"]), kavo.CannotOpenInputError, "-"),
    "read_error": (lambda f: find(["/proc/self/mem", write(f, "good", GOOD)]), kavo.CannotReadInputError,
                   "/proc/self/mem"),
    "truncated_gzip": (lambda f: find([write(f, "good", GOOD), truncated_gzip(f)]), kavo.CannotDecompressInputError,
                       "{f}/truncated.gz"),
    "bzip2": (lambda f: find([write(f, "x.bz2", b"BZh91AY&SY\x8b\xca"), write(f, "good", GOOD)]),
              kavo.FormatRefusedError, "{f}/x.bz2"),
    "result_folder_missing": (written_to(lambda f: os.path.join(f, "missing", "result")),
                              kavo.CannotOpenResultError, "{f}/missing/result"),
    "disk_full": (written_to(lambda f: "/dev/full"), kavo.CannotWriteResultError, "/dev/full"),
    "cancelled": (lambda f: find([write(f, "good", GOOD)] * 2, cancel=set_event()), kavo.CancelledError, None),
    "index_missing": (lambda f: find([write(f, "good", GOOD)], index=os.path.join(f, "missing")),
                      kavo.CannotOpenInputError, "{f}/missing"),
    "index_truncated": (lambda f: find([write(f, "good", GOOD)], index=truncated_index(f)), kavo.IndexRefusedError,
                        "{f}/index"),
    "index_of_a_changed_reference": (lambda f: kavo.open_index(index_of_a_changed_reference(f)),
                                     kavo.IndexOutdatedError, "{f}/good"),
    "index_of_standard_input": (lambda f: kavo.build_index("-"), kavo.CannotOpenInputError, "-"),
    "index_saved_into_a_missing_folder": (lambda f: saved_index(f, os.path.join("missing", "index")),
                                          kavo.CannotOpenResultError, "{f}/missing/index"),
    "index_building_cancelled": (lambda f: kavo.build_index(write(f, "good", GOOD), cancel=set_event()),
                                 kavo.CancelledError, None),
}


@pytest.mark.parametrize("case", CASES)
def test_failure_raises_its_class_with_its_path(case, work):
    run, error_class, path = CASES[case]
    with pytest.raises(error_class) as raised:
        run(work)
    error = raised.value
    assert isinstance(error, kavo.Error)
    assert error.path == (path.format(f=work) if path else None)
    assert error.kind and error_class.kind == error.kind
    assert error.message and not error.message.endswith("\n")
    assert error.message in str(error)


def test_reason_is_the_systems_word(work):
    with pytest.raises(kavo.CannotOpenInputError) as raised:
        find([os.path.join(work, "missing")])
    assert raised.value.reason == os.strerror(2)
    assert str(raised.value).endswith("(No such file or directory)")


# The engine takes its working arrays when it starts; a process limited to a
# few hundred MiB of address space cannot have them for a 16 Mbp reference.
# The limit would also take AddressSanitizer's shadow memory.
@pytest.mark.skipif(bool(os.environ.get("KAVO_SANITIZED")), reason="an address space limit breaks the sanitizers")
def test_run_that_does_not_fit_raises_not_enough_memory(work):
    reference = write(work, "large.fa", os.urandom(16 << 20).translate(bytes(b"ACGT"[b % 4] for b in range(256))))
    program = f"""
import json, resource, kavo
resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
try:
    kavo.find_mums([{reference!r}, {reference!r}], 20, threads=1)
    print(json.dumps(None))
except kavo.Error as error:
    print(json.dumps([type(error).__name__, error.path]))
"""
    out = subprocess.run([sys.executable, "-c", program], capture_output=True, check=True, text=True).stdout
    name, path = json.loads(out)
    assert name == "NotEnoughMemoryError"
    assert path in (None, reference)


def package_for_another_python(folder):
    """A copy of the package whose compiled engine is for a Python 3.99."""
    package = os.path.join(folder, "kavo")
    shutil.copytree(os.path.dirname(kavo.__file__), package)
    for name in os.listdir(package):
        if name.startswith("_engine.cpython-"):
            os.rename(os.path.join(package, name), os.path.join(package, re.sub(r"cpython-\d+", "cpython-399", name)))
    return folder


TINY = os.path.join(EXAMPLES, "tiny", "reference.fa")

# Each case: a program, what to set up for it in a fresh folder (a folder to
# put first on the import path, or None), and what its ImportError says.
IMPORT_CASES = {
    "built_for_another_python": ("import kavo", package_for_another_python,
                                 f"kavo was built for Python 3.99; this is Python {sys.version_info[0]}."
                                 f"{sys.version_info[1]}"),
    "numpy_missing": ("import sys; sys.modules['numpy'] = None; import kavo", lambda f: None, "python3-numpy"),
    "pandas_missing": ("import sys, kavo; sys.modules['pandas'] = None; "
                       f"kavo.find_mums([{TINY!r}], 3).to_pandas()", lambda f: None, "python3-pandas"),
}


@pytest.mark.parametrize("case", IMPORT_CASES)
def test_import_error_says_what_is_missing(case, work):
    program, set_up, message = IMPORT_CASES[case]
    environment = dict(os.environ)
    first = set_up(work)
    if first:
        environment["PYTHONPATH"] = os.pathsep.join([first, environment.get("PYTHONPATH", "")])
    run = subprocess.run([sys.executable, "-c", program], env=environment, capture_output=True, text=True)
    assert run.returncode != 0
    last_line = run.stderr.strip().splitlines()[-1]
    assert last_line.startswith("ImportError: ") and message in last_line, run.stderr


@pytest.mark.parametrize("empty_at", [0, 1])
def test_a_file_without_a_nucleotide_is_warned_of_and_the_run_goes_on(empty_at, work):
    empty = os.path.join(work, "empty.fa")
    with open(empty, "w") as out:
        out.write(">only a header\nNNNN\n")
    paths = [GENOMES[0]]
    paths.insert(empty_at, empty)
    with pytest.warns(UserWarning, match=re.escape(empty) + " holds no nucleotide"):
        table = kavo.find_mums(paths, 20)
    assert len(table) == 0


def test_engine_warnings_reach_python_on_the_calling_thread(work):
    # Two further files, scanned on threads of the engine's own, each with a
    # Ctrl-Z that ends its data early.
    paths = [write(work, "ref.fa", GOOD)] + [
        write(work, f"cut{j}.fa", b">q\nACGTTG\x1aCAACGT\n") for j in range(2)]
    seen = []
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = lambda message, category, *rest: seen.append(
            (category, str(message), threading.get_ident()))
        kavo.find_mums(paths, 1, threads=2)
    assert sorted(message for _, message, _ in seen) == sorted(
        f"{path}: a Ctrl-Z byte (0x1A) at offset 9 ends this file's data; the 7 bytes after it are not read"
        for path in paths[1:])
    assert {(category, ident) for category, _, ident in seen} == {(kavo.KavoWarning, threading.get_ident())}
    assert issubclass(kavo.KavoWarning, UserWarning)


def test_engine_warning_turned_into_an_error_is_raised(work):
    paths = [write(work, "ref.fa", GOOD), write(work, "cut.fa", b">q\nACGT\0TTGCA\n")]
    with warnings.catch_warnings():
        warnings.simplefilter("error", kavo.KavoWarning)
        with pytest.raises(kavo.KavoWarning, match="ends this file's data"):
            kavo.find_mums(paths, 1)


# Each case: the files of a run (the reference first), whether it reads them
# as records, and the file the warning names.
WARNED = {
    "no_nucleotide": ([">only a header\nNNNN\n", GOOD], False, 0),
    "byte_0_in_the_data": ([GOOD, b">q\nACGTT\0GCAACGT\nTTGCA\n"], False, 1),
    "ctrl_z_in_the_data": ([b">r\nACGTTGCA\x1aGGTTAACC\n", GOOD], False, 0),
    "ctrl_z_in_records": ([GOOD, b">q1\nACGT\n>q2\nTT\x1aGCA\n>q3\nGGCCA\n"], True, 1),
    "text_after_gzip": ([GOOD, gzip.compress(b">q\nACGTTG\n") + b">more\nGCAGCA\n"], False, 1),
    "duplicate_record_names": ([GOOD, ">dup\nACGT\n>dup\nTTGCA\n>other\nGCA\n"], True, 1),
}


@pytest.mark.parametrize("case", WARNED)
def test_run_goes_on_past_what_it_warns_of_with_the_cli_result(case, work):
    files, records, named = WARNED[case]
    paths = [write(work, f"{case}{j}.fa", data) for j, data in enumerate(files)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        table = kavo.find_mums(paths, 1, records=records)
    assert table.to_lines().encode() == run_cli(paths, 1, ["-r"] if records else [])
    assert [warning.category for warning in caught] == [kavo.KavoWarning]
    assert paths[named] in str(caught[0].message)
    assert caught[0].filename == __file__  # issued where kavo.find_mums was called
