"""PAF from kavo-cli --format paf and MumTable.to_paf: the same lines, every
one of which cuts the same sequence out of its query and its target."""

import os
import re
from collections import defaultdict

import pytest

import kavo
from conftest import EXAMPLES, GENOMES, MODES, random_case, reverse_complement, run_cli


def sequences(path, records):
    """The sequences PAF lines name, by name: a file's nucleotides joined, named
    by its one FASTA record or else by its path, or with records each record's
    residues (every byte of its lines but blanks)."""
    with open(path) as text:
        lines = text.read().split("\n")
    if not records:
        joined = "".join(line for line in lines if not line.startswith(">"))
        headers = [at for at, line in enumerate(lines) if line.startswith(">")]
        name = path
        if len(headers) == 1 and not any(c in "ACGTUacgtu" for line in lines[:headers[0]] for c in line):
            name = re.split("[ \t\r]", lines[headers[0]][1:])[0] or path
        return {name: "".join(c for c in joined.upper() if c in "ACGTU")}
    named, order = {}, []
    for line in lines:
        if line.startswith(">"):
            word = re.split("[ \t\r]", line[1:])[0]  # the first word ends at the first blank
            order.append(word or f"unnamed_{len(order) + 1}")
            named[order[-1]] = ""
        elif line.strip():
            if not order:
                order.append(os.path.basename(path))
                named[order[-1]] = ""
            named[order[-1]] += "".join(line.split()).upper()
    return named


def check_paf(text, paths, records):
    """Every line: 12 or more columns, coordinates inside the sequences, the same
    letters in query and target; the lines of a MUM join by mi:i: into one per
    further file, in file order (records of two files may share a name)."""
    targets = sequences(paths[0], records)
    queries = [sequences(path, records) for path in paths[1:]]
    mums = defaultdict(list)
    for line in text.splitlines():
        columns = line.split("\t")
        assert len(columns) >= 12, line
        qname, qlen, qstart, qend, strand, tname, tlen, tstart, tend, matches, block, quality = columns[:12]
        qlen, qstart, qend, tlen, tstart, tend = map(int, (qlen, qstart, qend, tlen, tstart, tend))
        index = [tag for tag in columns[12:] if tag.startswith("mi:i:")]
        assert len(index) == 1, line
        lines = mums[int(index[0][5:])]
        assert len(lines) < len(queries), line
        query, target = queries[len(lines)][qname], targets[tname]
        assert (qlen, tlen) == (len(query), len(target)), line
        assert 0 <= qstart < qend <= qlen and 0 <= tstart < tend <= tlen, line
        assert int(matches) == int(block) == qend - qstart == tend - tstart and quality == "255", line
        assert strand in "+-", line
        cut = query[qstart:qend]
        assert (cut if strand == "+" else reverse_complement(cut)).replace("U", "T") == \
            target[tstart:tend].replace("U", "T"), line
        lines.append((tname, tstart, tend))
    assert sorted(mums) == list(range(len(mums)))
    for lines in mums.values():
        assert len(lines) == len(paths) - 1 and len(set(lines)) == 1
    return len(mums)


def expect_checked_paf(paths, min_length, mode):
    options, keywords = MODES[mode]
    text = run_cli(paths, min_length, [*options, "--format", "paf"]).decode()
    assert kavo.find_mums(paths, min_length, **keywords).to_paf() == text
    return check_paf(text, paths, keywords.get("records", False))


@pytest.mark.parametrize("mode", MODES)
def test_examples_in_paf(mode):
    assert expect_checked_paf(GENOMES, 20, mode) > 0
    for folder, files in (("strands", ["reference.fa", "inverted.fa"]), ("records", ["reference.fa", "draft.fa"])):
        expect_checked_paf([os.path.join(EXAMPLES, folder, name) for name in files], 3, mode)


@pytest.mark.parametrize("mode", MODES)
def test_seeded_random_cases_in_paf(mode, work):
    for seed in range(30):
        paths, min_length = random_case(seed, work)
        expect_checked_paf(paths, min_length, mode)


def test_to_paf_writes_a_file(work):
    paths = [os.path.join(EXAMPLES, "tiny", name) for name in ("reference.fa", "first.fa", "second.fa")]
    table = kavo.find_mums(paths, 3)
    result = os.path.join(work, "result.paf")
    assert table.to_paf(result) is None
    with open(result) as written:
        assert written.read() == table.to_paf() != ""
