#!/usr/bin/env python3
"""Agreement check between kavo-cli and mummer on real sequence files.

    mum_check.py [--kavo PATH] [--mummer PATH] [-l MIN] [-b] [-r] REFERENCE QUERY [QUERY ...]

For each QUERY, runs `kavo-cli -q -l MIN REFERENCE QUERY` and `mummer -mum -l
MIN -n REFERENCE QUERY` (forward strand) and compares the MUMs as sets of
(reference start, query start, length), all 1-based. Differences are checked by
brute force on the sequences, which says which tool is right about each. A
pair without any MUM fails: it would test nothing.

With several queries, also runs kavo-cli over all the files at once and checks
its MUMs shared by all against those implied by mummer's pairwise MUMs (see
compare_multi).

The positions of the two tools agree only when both files hold one record of
A/C/G/T alone (mummer counts other letters and treats records separately), so
other files are not compared.

With -b (both strands), runs `kavo-cli -b` and `mummer -mum -b -n -c` and
checks how the two sets relate (see compare_both_pair): they are not the same
set, because mummer judges uniqueness on each strand of the query apart and
never looks at the reference's reverse strand.

With -r (records), takes the files as they are, of any number of records
and letters, and runs `kavo-cli -r` (with -b: `-r -b`) against the same
mummer: where the query is one record, forward strand, both must report the
same MUMs, with the same record names and positions (mummer counts every
letter and never matches across records or through letters other than
A/C/G/T, as kavo-cli -r does); with a query of several records, mummer judges
uniqueness in each query record apart, so kavo-cli's set must lie in mummer's
and mummer's other MUMs must repeat in the whole query (compare_records_pair).
Every kavo-cli -r MUM is also cut out of the files by record and start
(extraction_check).

Exit status: 0 the sets agree; 1 they differ or a tool failed; 2 usage;
77 skipped (mummer not installed, or the files are not one record of A/C/G/T).
Python 3 standard library only; run_bench.py imports the functions below.
"""

import argparse
import bisect
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
ACGT = frozenset("ACGT")


def read_fasta(path):
    """Returns (sequence, records): the sequence letters upper-cased, header
    lines dropped, records joined; records counts the header lines."""
    parts = []
    records = 0
    with open(path, "r", encoding="ascii", errors="replace") as f:
        for line in f:
            if line.startswith(">"):
                records += 1
                continue
            parts.append("".join(line.split()).upper())
    return "".join(parts), records


def comparable(sequence, records):
    """Why the file's positions may differ between the tools, or None."""
    if records > 1:
        return "%d records" % records
    others = set(sequence) - ACGT
    if others:
        return "letters other than A/C/G/T (%s)" % "".join(sorted(others))[:20]
    return None


def kavo_rows(path, columns):
    """The fields of each line of a kavo-cli result; a line of another
    number of columns is an error."""
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if fields and len(fields) != columns:
                raise ValueError("%s:%d: expected %d columns: %r" % (path, number, columns, line))
            if fields:
                yield fields


def comparable_sequences(paths):
    """The sequences of the files, and None; or None and why the tools would
    count the positions of one of them differently."""
    seqs = []
    for path in paths:
        seq, records = read_fasta(path)
        why = comparable(seq, records)
        if why:
            return None, "%s has %s" % (path, why)
        seqs.append(seq)
    return seqs, None


def parse_kavo(path, further=1):
    """The MUMs of a kavo-cli result: tuples (ref, q1 .. qN, length)."""
    return [tuple(int(x) for x in fields) for fields in kavo_rows(path, further + 2)]


def mummer_matches(path, both, need_query=False):
    """The match lines of a mummer output, as (fields, query name, reverse):
    comments skipped, headers ("> NAME", "> NAME Reverse" with both) giving
    the query record and strand of the lines after them. A line that is not a
    match of 3 or 4 columns (or, with need_query, comes before any header) is
    an error."""
    query, reverse = None, False
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0].startswith(">"):
                words = " ".join(fields)[1:].split()
                reverse = both and len(words) >= 2 and words[-1] == "Reverse"
                query = words[0] if words else ""
                continue
            if len(fields) not in (3, 4) or (need_query and query is None):
                raise ValueError("%s:%d: unexpected mummer line %r" % (path, number, line))
            yield fields, query, reverse


def parse_mummer(path, both=False):
    """The MUMs of `mummer -mum -n` output, one query: tuples (ref, qry, length).
    Header lines ("> name") and comments are skipped; a 4-column line (reference
    name first, as with several references or -F) keeps its last three columns.

    both: the output of `mummer -mum -b -c`, whose matches with the query's
    reverse strand follow a header "> name Reverse". With -c, mummer gives for
    such a match the forward-strand position of the match's first letter read
    on the reverse strand, which is the rightmost position of the region it
    occupies (reference GATTACCA.., query ..TGGTAATC.. at 8 to 21, length 14:
    mummer -c prints 21, without -c 7, the start on the reversed query). Those
    are returned as kavo-cli writes them: (ref, -leftmost, length)."""
    mums = []
    for fields, _, reverse in mummer_matches(path, both):
        r, q, length = (int(x) for x in fields[-3:])
        mums.append((r, -(q - length + 1), length) if reverse else (r, q, length))
    return mums


def judge_pair_mum(ref, qry, mum):
    """Brute-force verdict on one claimed pairwise MUM (1-based): the list of the
    properties that fail; empty when it is a MUM."""
    return judge_multi_mum([ref, qry], mum, pair=True)


def compare_pair(ref, qry, kavo_mums, mummer_mums, shown=5):
    """Compares the two sets. Returns (agree, lines of explanation)."""
    k = set(kavo_mums)
    m = set(mummer_mums)
    lines = []
    if len(k) != len(kavo_mums):
        lines.append("kavo-cli printed %d duplicate lines" % (len(kavo_mums) - len(k)))
    if k == m and len(k) == len(kavo_mums):
        lines.append("same %d MUMs" % len(k))
        return True, lines
    only_k = sorted(k - m)
    only_m = sorted(m - k)
    lines.append("differ: %d MUMs in both, %d only from kavo-cli, %d only from mummer"
                 % (len(k & m), len(only_k), len(only_m)))
    for label, items in (("only kavo-cli", only_k), ("only mummer", only_m)):
        for mum in items[:shown]:
            faults = judge_pair_mum(ref, qry, mum)
            verdict = "a MUM (brute force)" if not faults else "not a MUM: " + ", ".join(faults)
            lines.append("  %s: ref %d qry %d len %d -> %s" % (label, mum[0], mum[1], mum[2], verdict))
        if len(items) > shown:
            lines.append("  %s: %d more" % (label, len(items) - shown))
    return False, lines


def judge_multi_mum(seqs, mum, pair=False):
    """Brute-force verdict on one claimed MUM shared by all of seqs (the
    reference first): mum is (ref, start in each further sequence, length),
    1-based. Returns the list of the properties that fail; empty for a MUM.
    pair: worded for a reference and a query."""
    starts = [p - 1 for p in mum[:-1]]
    length = mum[-1]
    if len(starts) != len(seqs):
        return ["%d starts for %d sequences" % (len(starts), len(seqs))]
    if length <= 0 or any(p < 0 or p + length > len(s) for p, s in zip(starts, seqs)):
        return ["outside the sequences"]
    word = seqs[0][starts[0]:starts[0] + length]
    if any(s[p:p + length] != word for p, s in zip(starts, seqs)):
        return ["the two substrings differ" if pair else "the substrings differ"]
    everywhere = "" if pair else " in every sequence"
    faults = []
    if all(p > 0 for p in starts) and len({s[p - 1] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the left" + everywhere)
    if all(p + length < len(s) for p, s in zip(starts, seqs)) and \
            len({s[p + length] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the right" + everywhere)
    for index, s in enumerate(seqs):
        if count_occurrences(s, word, 2) > 1:
            faults.append("occurs more than once in " + (("the reference", "the query")[index] if pair
                                                         else "sequence %d" % index))
    return faults


COMPLEMENT = str.maketrans("ACGT", "TGCA")


def reverse_complement(sequence):
    return sequence.translate(COMPLEMENT)[::-1]


def count_occurrences(sequence, word, cap):
    """Occurrences of word in sequence, overlapping ones included, counted up to cap."""
    count = 0
    at = sequence.find(word)
    while at >= 0 and count < cap:
        count += 1
        at = sequence.find(word, at + 1) if count < cap else -1
    return count


def strand_counts(sequence, word, cap=2):
    """(occurrences of word, occurrences of its reverse complement) in
    sequence, each counted up to cap. A word equal to its reverse complement
    counts on both: it is never unique across the two strands."""
    return count_occurrences(sequence, word, cap), count_occurrences(sequence, reverse_complement(word), cap)


def _sequence_name(index, count):
    if count == 2:
        return ("the reference", "the query")[index]
    return "sequence %d" % index


def judge_both_mum(seqs, mum):
    """Brute-force verdict on one claimed MUM of both strands: mum is (ref, S_1
    .. S_N, length) as kavo-cli -b writes it (S_j = -Q when the reverse
    complement occupies Q .. Q+length-1 of sequence j). Returns the list of the
    properties that fail; empty for a MUM: the reference's substring occurs,
    with its reverse complement, once in every sequence (the reference too),
    and cannot be extended on either side in all sequences at once, each
    occurrence read in its own orientation."""
    starts, length = mum[:-1], mum[-1]
    if len(starts) != len(seqs):
        return ["%d starts for %d sequences" % (len(starts), len(seqs))]
    if length <= 0 or starts[0] <= 0 or 0 in starts:
        return ["outside the sequences"]
    if any(abs(p) - 1 + length > len(s) for p, s in zip(starts, seqs)):
        return ["outside the sequences"]
    word = seqs[0][starts[0] - 1:starts[0] - 1 + length]
    other = reverse_complement(word)
    if any(s[abs(p) - 1:abs(p) - 1 + length] != (word if p > 0 else other) for p, s in zip(starts, seqs)):
        return ["the substrings differ"]
    before, after = set(), set()
    for p, s in zip(starts, seqs):
        first = abs(p) - 1
        if p > 0:
            before.add(s[first - 1] if first > 0 else None)
            after.add(s[first + length] if first + length < len(s) else None)
        else:
            before.add(s[first + length].translate(COMPLEMENT) if first + length < len(s) else None)
            after.add(s[first - 1].translate(COMPLEMENT) if first > 0 else None)
    faults = []
    if len(before) == 1 and None not in before:
        faults.append("extends to the left in every sequence")
    if len(after) == 1 and None not in after:
        faults.append("extends to the right in every sequence")
    if word == other:
        faults.append("equal to its reverse complement")
    else:
        for index, s in enumerate(seqs):
            if sum(strand_counts(s, word)) != 1:
                faults.append("occurs more than once on the two strands of %s" % _sequence_name(index, len(seqs)))
    return faults


def why_not_both(ref, qry, mum):
    """Why a pairwise mummer MUM of one strand, mum = (ref, signed qry,
    length), is no MUM of both strands: the list of its repeats found by
    brute force, empty when it occurs once on the two strands of each."""
    r, q, length = mum
    word = ref[r - 1:r - 1 + length]
    if word == reverse_complement(word):
        return ["equal to its reverse complement"]
    reasons = []
    forward, reverse = strand_counts(ref, word)
    if reverse:
        reasons.append("its reverse complement in the reference")
    if forward > 1:
        reasons.append("twice in the reference")
    same, opposite = strand_counts(qry, word if q > 0 else reverse_complement(word))
    if opposite:
        reasons.append("on the query's other strand too")
    if same > 1:
        reasons.append("twice on the query's strand")
    return reasons


def coverage(mums, strand):
    """Reference bases covered by the MUMs whose first further start has the
    given sign (+1 forward, -1 reverse): the length of the union of their
    reference intervals."""
    intervals = sorted((m[0], m[0] + m[-1]) for m in mums if (m[1] > 0) == (strand > 0))
    covered, reach = 0, 0
    for start, end in intervals:
        if end > reach:
            covered += end - max(start, reach)
            reach = end
    return covered


def kavo_inside_mummer(kavo_mums, mummer_mums, shown, describe, outside_text="are not in mummer's set",
                       prefix="  only kavo-cli: "):
    """The start of a comparison in which kavo-cli's set must lie in mummer's:
    both sets, the report lines and the faults so far (duplicate lines, and
    each kavo-cli MUM outside mummer's set, the first `shown` described)."""
    k = set(kavo_mums)
    m = set(mummer_mums)
    lines = []
    faults = 0
    if len(k) != len(kavo_mums):
        lines.append("kavo-cli printed %d duplicate lines" % (len(kavo_mums) - len(k)))
        faults += 1
    outside = sorted(k - m)
    if outside:
        faults += len(outside)
        lines.append("%d kavo-cli MUMs %s" % (len(outside), outside_text))
        for mum in outside[:shown]:
            lines.append(prefix + describe(mum))
        if len(outside) > shown:
            lines.append(prefix + "%d more" % (len(outside) - shown))
    return k, m, lines, faults


def left_out(extra, why):
    """Each MUM of mummer's that kavo-cli left out, with why(mum) the list of
    its repeats: the reasons counted, and the MUMs that have none."""
    reasons, unexplained = {}, []
    for mum in extra:
        found = why(mum)
        if not found:
            unexplained.append(mum)
        for reason in found:
            reasons[reason] = reasons.get(reason, 0) + 1
    return reasons, unexplained


def counted(reasons):
    return ", ".join("%s %d" % (reason, count) for reason, count in sorted(reasons.items()))


def brute_force(mums, judge, sample, shown, lines, chooser=None):
    """Judges the MUMs by brute force (judge(mum): the faults of one), all of
    them or a fixed sample of `sample` (None: all); each failing one adds to
    lines. Returns (the MUMs judged, how many fail)."""
    chooser = chooser or random.Random(5)
    probe = mums if sample is None or len(mums) <= sample else chooser.sample(mums, sample)
    wrong = [(mum, faults) for mum, faults in ((mum, judge(mum)) for mum in probe) if faults]
    if wrong:
        lines.append("%d kavo-cli MUMs fail the brute-force check" % len(wrong))
        for mum, faults in wrong[:shown]:
            lines.append("  not a MUM: %s -> %s" % (" ".join(map(str, mum)), ", ".join(faults)))
    return probe, len(wrong)


def compare_both_pair(ref, qry, kavo_mums, mummer_mums, sample=500, shown=5):
    """Checks kavo-cli -b against mummer -mum -b -c on one pair. Returns
    (agree, lines).

    The two sets differ by design. mummer takes a string as unique when it
    occurs once in the reference's forward strand and once on the one strand
    of the query it is matched with; it never looks at the reference's reverse
    strand, and a string present once forward and once reversed in the query
    is a MUM on each strand. A MUM of both strands occurs once on the two
    strands of each sequence, so it is unique in mummer's sense too, and it is
    maximal the same way (extending it means extending its occurrence on that
    strand). Hence:

    - every kavo-cli MUM must be in mummer's set, as the same match: same
      reference start, length, query region and strand;
    - every mummer MUM not in kavo-cli's set must repeat on the two strands
      of the reference or of the query (why_not_both), by brute force: each
      one is checked. One occurring once on both strands of each sequence
      would be a MUM that kavo-cli missed;
    - kavo-cli's MUMs are checked by brute force (judge_both_mum) to occur once
      on both strands: all of them, or a fixed sample of `sample` when there
      are more (None: all)."""
    def describe(mum):
        verdict = judge_both_mum([ref, qry], mum)
        return "ref %d qry %d len %d -> %s" % (
            mum[0], mum[1], mum[2], "a MUM (brute force)" if not verdict else "not a MUM: " + ", ".join(verdict))
    k, m, lines, faults = kavo_inside_mummer(kavo_mums, mummer_mums, shown, describe)
    extra = sorted(m - k)
    reasons, unexplained = left_out(extra, lambda mum: why_not_both(ref, qry, mum))
    if unexplained:
        faults += len(unexplained)
        lines.append("%d mummer MUMs occur once on both strands of both sequences yet are not kavo-cli's"
                     % len(unexplained))
        lines += ["  only mummer: " + describe(mum) for mum in unexplained[:shown]]
    members = sorted(k & m)
    probe, wrong = brute_force(members, lambda mum: judge_both_mum([ref, qry], mum), sample, shown, lines)
    if faults + wrong == 0:
        forward = sum(1 for mum in k if mum[1] > 0)
        line = "all %d kavo-cli MUMs (%d forward, %d reverse) are mummer's, %s checked by brute force; " % (
            len(k), forward, len(k) - forward, "all" if len(probe) == len(members) else "%d" % len(probe))
        if extra:
            line += ("mummer's %d more (%d forward, %d reverse) all repeat across strands (%s; one may have "
                     "several)" % (len(extra), sum(1 for mum in extra if mum[1] > 0),
                                   sum(1 for mum in extra if mum[1] < 0), counted(reasons)))
        else:
            line += "mummer has no other MUM"
        lines.append(line)
    return faults + wrong == 0, lines


def _line(r, q, length):
    """The line a pairwise match (1-based, q signed) lies on. Forward: reference
    position x faces query position x - d, d = r - q. Reverse (q = -Q): x faces
    a - x on the query's forward strand, a = r + Q + length - 1."""
    return ("+", r - q) if q > 0 else ("-", r - q + length - 1)


def _query_start(low, high, line):
    """The signed 1-based query start of reference interval [low, high) (from 0) on line."""
    strand, offset = line
    return low + 1 - offset if strand == "+" else -(offset - high)


def outermost(pieces):
    """The pieces (low, high, lines) whose reference range lies inside no other
    piece's. Two pieces differ in the pairwise MUM of some sequence, that is in
    its diagonal there, so a range inside both pieces occurs twice in that
    sequence: no MUM shared by all lies in it. Without this, sequences whose
    repeats give overlapping pairwise MUMs multiply the pieces at every
    sequence."""
    pieces = sorted(set(pieces), key=lambda p: (p[0], -p[1]))
    kept = []
    reach = -1  # the greatest end among the pieces so far, all starting at or before this one
    for k, (low, high, lines) in enumerate(pieces):
        same_range = (k > 0 and pieces[k - 1][:2] == (low, high)) or \
                     (k + 1 < len(pieces) and pieces[k + 1][:2] == (low, high))
        if high > reach and not same_range:
            kept.append((low, high, lines))
        reach = max(reach, high)
    return kept


def shared_intersections(pairwise, min_length):
    """The MUMs shared by all sequences that the pairwise MUMs imply.

    pairwise[j] holds the MUMs (ref, qry, length) of the reference against
    further sequence j. A MUM shared by all is a common match unique in each
    sequence, so for every j it lies inside a pairwise MUM on its diagonal, and
    by maximality it is exactly the intersection of those pairwise MUMs.
    Returns every such intersection at least min_length long that lies inside
    no other (see outermost), as (ref, q1 .. qN, length): the MUMs shared by
    all are the ones among them that occur once in every sequence.

    Both strands: a negative qry, -Q, is a match with the query's reverse
    strand (Q the leftmost position of its region on the forward strand). Such
    a match lies on an antidiagonal; the same reasoning holds there, and each
    intersection keeps the strand of every query."""
    candidates = [(r - 1, r - 1 + length, (_line(r, q, length),))
                  for r, q, length in pairwise[0] if length >= min_length]
    for mums in pairwise[1:]:
        intervals = sorted((r - 1, r - 1 + length, _line(r, q, length)) for r, q, length in mums)
        starts = [interval[0] for interval in intervals]
        longest = max((e - s for s, e, _ in intervals), default=0)
        narrowed = []
        for start, end, lines in candidates:
            i = bisect.bisect_left(starts, start - longest + 1)
            while i < len(intervals) and intervals[i][0] < end:
                s, e, line = intervals[i]
                low, high = max(start, s), min(end, e)
                if high - low >= min_length:
                    narrowed.append((low, high, lines + (line,)))
                i += 1
        candidates = outermost(narrowed)
    return [(s + 1,) + tuple(_query_start(s, e, line) for line in lines) + (e - s,) for s, e, lines in candidates]


def compare_multi(seqs, kavo_mums, pairwise, min_length, sample=200, shown=5, both=False):
    """Checks kavo-cli's MUMs shared by all of seqs against mummer's pairwise
    MUMs of the reference with each further sequence. Returns (agree, lines).

    Agreement: kavo-cli's set equals the intersections of the pairwise MUMs
    (shared_intersections) that occur once in every sequence. Each
    intersection kavo-cli left out is checked by brute force to occur more
    than once somewhere (all of them, or a fixed sample of `sample` when
    there are more), and a fixed sample of kavo-cli's MUMs is checked by
    brute force to be MUMs.

    both: kavo-cli ran with -b and mummer with -b -c (parse_mummer(both=True)).
    A MUM of both strands is unique on each strand of every sequence, so it
    lies inside a pairwise mummer MUM of the same strand; occurring once is
    then judged on both strands (judge_both_mum)."""
    judge = judge_both_mum if both else judge_multi_mum

    def describe(mum):
        verdict = judge(seqs, mum)
        return "ref %d len %d -> %s" % (mum[0], mum[-1], "a MUM (brute force)" if not verdict else ", ".join(verdict))

    k, implied, lines, faults = kavo_inside_mummer(
        kavo_mums, shared_intersections(pairwise, min_length), shown, describe,
        outside_text="are not intersections of mummer's pairwise MUMs", prefix="  ")
    missing = sorted(implied - k)
    chooser = random.Random(5)
    checked = missing if len(missing) <= sample else chooser.sample(missing, sample)
    unique_missing = [mum for mum in checked if not judge(seqs, mum)]
    if unique_missing:
        faults += len(unique_missing)
        lines.append("%d MUMs implied by mummer's pairwise MUMs are missing from kavo-cli" % len(unique_missing))
        for mum in unique_missing[:shown]:
            lines.append("  missing: " + " ".join(map(str, mum)))
    members = sorted(k & implied)
    probe, wrong = brute_force(members, lambda mum: judge(seqs, mum), sample, shown, lines, chooser)
    if faults + wrong == 0:
        lines.append("same %d MUMs: the intersections of mummer's pairwise MUMs that are unique in all "
                     "%d sequences%s (%d other intersections, %s of them checked to repeat; %s of kavo-cli's "
                     "checked by brute force)" % (len(k), len(seqs), ", counting both strands" if both else "",
                                                  len(missing),
                                                  "all" if len(checked) == len(missing) else "%d" % len(checked),
                                                  "all" if len(probe) == len(members) else "%d" % len(probe)))
    return faults + wrong == 0, lines


# Records (kavo-cli -r): each file read as its FASTA records, starts within
# records, each with its record's name.

NUCLEOTIDES = frozenset("ACGTUacgtu")
BLANKS = b" \t\r"


def read_records(path):
    """The records of a FASTA file as [(name, residues)], in file order, read
    on their own (not the way kavo-cli does it in C++): a record starts at a
    line whose first byte is '>', its name is the header's first word (up to a
    blank, tab or CR); every byte of a sequence line but the line end, blanks
    and tabs is a residue, kept as it is (case included). Lines before the
    first header form a record named after the file. Gzip-compressed files
    are read through."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    data = data.split(b"\0", 1)[0]  # a byte 0 ends the data, as in kavo-cli
    records = []
    name, parts = None, []

    def close():
        if name is not None:
            records.append((name, b"".join(parts)))
        elif any(parts):  # residues before any header: a record named after the file
            records.append((os.path.basename(path).encode(), b"".join(parts)))

    for line in data.split(b"\n"):
        if line.startswith(b">"):
            close()
            word = line[1:]
            for blank in BLANKS:
                cut = word.find(bytes([blank]))
                if cut >= 0:
                    word = word[:cut]
            name, parts = word, []
            continue
        parts.append(line.translate(None, BLANKS))
    close()
    return [(n.decode("ascii", "replace"), r.decode("ascii", "replace")) for n, r in records]


def parse_kavo_records(path, files=2):
    """The MUMs of a kavo-cli -r result: tuples (record_0, start_0, ...,
    record_N, start_N, length), starts signed as written."""
    return [tuple(x if i % 2 == 0 and i < 2 * files else int(x) for i, x in enumerate(fields))
            for fields in kavo_rows(path, 2 * files + 1)]


def parse_mummer_records(path, reference_name, both=False):
    """The MUMs of `mummer -mum -n` (with both: `-b -c`) on a reference of one
    or more records and a query of one or more: tuples (reference record,
    reference position, query record, query start, length), as kavo-cli -r
    writes them. mummer heads each query record's matches with "> NAME" (and
    "> NAME Reverse" for its reverse strand), and writes the reference record
    as a first column when the reference has several; with one,
    reference_name is used. Reverse matches are turned into -leftmost, as in
    parse_mummer."""
    mums = []
    for fields, query, reverse in mummer_matches(path, both, need_query=True):
        reference = fields[0] if len(fields) == 4 else reference_name
        r, q, length = (int(x) for x in fields[-3:])
        mums.append((reference, r, query, -(q - length + 1) if reverse else q, length))
    return mums


class RecordFile:
    """A file read as records (read_records), with what the checks need: the
    records by name, and the records joined into one string of upper-case
    A/C/G/T where every other residue and every record boundary is the letter
    `junk`. Give each file its own junk letter, and no match can run through
    either: a brute-force search on the joined strings sees exactly what a
    search within records, over nucleotides alone, would."""

    def __init__(self, path, junk):
        self.path = path
        self.records = read_records(path)
        self.by_name = {}
        for index, (name, _) in enumerate(self.records):
            self.by_name.setdefault(name, []).append(index)
        self.offsets = []
        parts, at = [], 0
        clean = str.maketrans("acgtuU", "ACGTTT")
        for name, residues in self.records:
            self.offsets.append(at + 1)
            text = residues.translate(clean)
            parts.append("".join(c if c in ACGT else junk for c in text) if set(text) - ACGT else text)
            parts.append(junk)
            at += len(text) + 1
        self.joined = "".join(parts)

    @property
    def names(self):
        return [name for name, _ in self.records]

    def record(self, name):
        """The index of the record called name, or None (absent or ambiguous)."""
        found = self.by_name.get(name, [])
        return found[0] if len(found) == 1 else None

    def joined_start(self, name, start):
        """A signed start within a record as a signed start in the joined string."""
        index = self.record(name)
        if index is None:
            raise ValueError("no single record named %r in %s" % (name, self.path))
        offset = self.offsets[index] - 1
        return start + offset if start > 0 else start - offset


def extraction_check(files, mums, shown=5):
    """Cuts every kavo-cli -r MUM out of each file by its record and start,
    with read_records: the residues of that record from |start| on, LENGTH of
    them, reverse-complemented where the start is negative. Each piece must
    lie inside its record, all pieces must be the same string, and that
    string must hold only A, C, G, T (U read as T, either case). files:
    RecordFile per file, the reference first. Returns (ok, lines)."""
    clean = str.maketrans("acgtuU", "ACGTTT")
    faults, reverse, lines = [], 0, []
    for mum in mums:
        length = mum[-1]
        pieces = []
        for j, f in enumerate(files):
            name, start = mum[2 * j], mum[2 * j + 1]
            index = f.record(name)
            if index is None:
                faults.append((mum, "no single record named %r in %s" % (name, os.path.basename(f.path))))
                break
            residues = f.records[index][1]
            begin = abs(start) - 1
            if start == 0 or length <= 0 or begin + length > len(residues):
                faults.append((mum, "outside record %s (%d residues)" % (name, len(residues))))
                break
            piece = residues[begin:begin + length].translate(clean)
            if start < 0:
                piece = reverse_complement(piece)
                reverse += 1
            pieces.append(piece)
        else:
            if len(set(pieces)) != 1:
                faults.append((mum, "the pieces differ"))
            elif set(pieces[0]) - ACGT:
                faults.append((mum, "holds %s" % "".join(sorted(set(pieces[0]) - ACGT))))
    if faults:
        lines.append("%d of %d MUMs fail the extraction check" % (len(faults), len(mums)))
        for mum, why in faults[:shown]:
            lines.append("  %s -> %s" % (" ".join(map(str, mum)), why))
        return False, lines
    lines.append("all %d MUMs (%d reverse starts) cut out of each file by record and start are the same "
                 "A/C/G/T string, inside their records" % (len(mums), reverse))
    return True, lines


def _joined_mum(files, mum):
    """A pairwise records MUM as a pairwise MUM of the joined strings."""
    return (files[0].joined_start(mum[0], mum[1]), files[1].joined_start(mum[2], mum[3]), mum[-1])


def why_not_records(files, mum, both=False):
    """Why a pairwise mummer MUM (reference record, position, query record,
    signed start, length) is not a MUM of kavo-cli -r: the list of its repeats
    in the whole files, found by brute force on the joined strings; empty when
    it occurs once in each file (with both: on its two strands)."""
    ref, qry = files[0].joined, files[1].joined
    joined = _joined_mum(files, mum)
    if both:
        return why_not_both(ref, qry, joined)
    r, q, length = joined
    word = ref[r - 1:r - 1 + length]
    reasons = []
    if count_occurrences(ref, word, 2) > 1:
        reasons.append("twice in the reference")
    if count_occurrences(qry, word, 2) > 1:
        reasons.append("in another record of the query" if len(files[1].records) > 1 else "twice in the query")
    return reasons


def compare_records_pair(files, kavo_mums, mummer_mums, both=False, sample=500, shown=5):
    """Checks kavo-cli -r [-b] against mummer -mum -n [-b -c] on one pair of
    files read as records (RecordFile each, the reference first). Returns
    (agree, lines).

    mummer judges uniqueness in the reference over all its records, never
    matches across records or through letters other than a/c/g/t (-n), and
    counts every letter in its positions, as kavo-cli -r does; but it judges
    uniqueness in the query within each query record apart (and on each strand
    apart, with -b). A kavo-cli -r MUM occurs once in the whole further file,
    hence in its record, so it is a mummer MUM, the same match: kavo-cli's set
    must lie in mummer's. Where the query is one record (forward strand) the
    two definitions meet and the sets must be equal. Otherwise every mummer MUM
    left out must repeat in the whole files (in another record of the query;
    with -b, across strands), checked by brute force for each one. A fixed
    sample of `sample` kavo-cli MUMs (all, when fewer) is checked by brute
    force to be MUMs of the whole files."""
    k, m, lines, faults = kavo_inside_mummer(kavo_mums, mummer_mums, shown, lambda mum: " ".join(map(str, mum)))
    extra = sorted(m - k)
    one_record = len(files[1].records) == 1 and not both
    reasons, unexplained = left_out(extra, lambda mum: [] if one_record else why_not_records(files, mum, both))
    if unexplained:
        faults += len(unexplained)
        lines.append("%d mummer MUMs are not kavo-cli's%s" % (
            len(unexplained), "" if one_record else ", yet occur once in each whole file"))
        for mum in unexplained[:shown]:
            lines.append("  only mummer: %s" % " ".join(map(str, mum)))
    members = sorted(k & m)
    judge = judge_both_mum if both else judge_multi_mum
    seqs = [f.joined for f in files]
    probe, wrong = brute_force(members, lambda mum: judge(seqs, _joined_mum(files, mum)), sample, shown, lines)
    if faults + wrong == 0:
        checked = "all" if len(probe) == len(members) else "%d" % len(probe)
        if one_record:
            lines.append("same %d MUMs (%s checked by brute force)" % (len(k), checked))
        else:
            line = "all %d kavo-cli MUMs are mummer's, %s checked by brute force; " % (len(k), checked)
            if extra:
                line += "mummer's %d more all repeat in the whole files (%s; one may have several)" % (
                    len(extra), counted(reasons))
            else:
                line += "mummer has no other MUM"
            lines.append(line)
    return faults + wrong == 0, lines


def nucleotide_segments(records):
    """Where the runs of nucleotides (A/C/G/T/U, either case) of a file read
    as records begin, counted as kavo-cli's default mode counts (nucleotides
    only, records joined, from 1): a sorted list of (first position, record
    index, kind), kind "record" when the run is the first of its record (what
    comes before it is another record) and "other residue" when it follows a
    residue that is not a nucleotide within its record."""
    segments, count = [], 0
    for index, (_, residues) in enumerate(records):
        first = True
        for run in re.finditer("[ACGTUacgtu]+", residues):
            segments.append((count + 1, index, "record" if first else "other residue"))
            first = False
            count += run.end() - run.start()
    return segments


def junction_crossings(segment_lists, mums):
    """The default-mode MUMs (rows of starts, signed, then the length; one
    start per file) whose region, mapped back to the records of some file,
    spans more than one run of nucleotides: it runs across a record boundary
    or through a residue that is not A/C/G/T (an N run). segment_lists: per
    file, nucleotide_segments. Returns [(mum, crossed)] for the crossing
    MUMs, crossed the set of (file index, kind) of the boundaries they cross,
    kind "record" or "other residue"."""
    starts = [[s[0] for s in segments] for segments in segment_lists]
    crossing = []
    for mum in mums:
        length = mum[-1]
        kinds = set()
        for j, start in enumerate(mum[:-1]):
            first = abs(start)
            low = bisect.bisect_right(starts[j], first)
            high = bisect.bisect_right(starts[j], first + length - 1)
            for s in range(low, high):
                kinds.add((j, segment_lists[j][s][2]))
        if kinds:
            crossing.append((mum, kinds))
    return crossing


def find_mummer(explicit=None):
    if explicit:
        return explicit if os.path.isfile(explicit) and os.access(explicit, os.X_OK) else None
    return shutil.which("mummer")


def run_to_file(command, out_path):
    """Runs command with its standard output in out_path; raises on failure."""
    with open(out_path, "wb") as out:
        done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (os.path.basename(command[0]), done.returncode,
                                                      done.stderr.decode(errors="replace")[-400:]))


def kavo_command(kavo, min_length, files, out_path, both=False, records=False):
    return ([kavo, "-q"] + (["-r"] if records else []) + (["-b"] if both else [])
            + ["-l", str(min_length), "-o", out_path] + list(files))


def mummer_command(mummer, min_length, ref, qry, both=False):
    if both:
        return [mummer, "-mum", "-b", "-n", "-c", "-l", str(min_length), ref, qry]
    return [mummer, "-mum", "-l", str(min_length), "-n", ref, qry]


def default_kavo():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "build", "release", "cli", "kavo-cli")


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kavo", default=default_kavo(), help="kavo-cli to check (default: %(default)s)")
    parser.add_argument("--mummer", help="mummer executable (default: mummer on PATH)")
    parser.add_argument("-l", "--min-length", type=int, default=20, help="minimum MUM length (default: 20)")
    parser.add_argument("-b", "--both-strands", action="store_true",
                        help="kavo-cli -b against mummer -b -c (compare_both_pair)")
    parser.add_argument("-r", "--records", action="store_true",
                        help="kavo-cli -r against mummer on the files as they are, read as records "
                        "(compare_records_pair, extraction_check)")
    parser.add_argument("reference")
    parser.add_argument("query", nargs="+")
    args = parser.parse_args(argv)

    mummer = find_mummer(args.mummer)
    if not mummer:
        print("SKIP: mummer is not installed (Debian package mummer)")
        return SKIP
    if not (os.path.isfile(args.kavo) and os.access(args.kavo, os.X_OK)):
        print("FAIL: no kavo-cli at %s" % args.kavo)
        return 1
    paths = [args.reference] + args.query
    both, records, length = args.both_strands, args.records, args.min_length
    try:
        if records:
            files = [RecordFile(path, "#" if index == 0 else "$") for index, path in enumerate(paths)]
        else:
            seqs, why = comparable_sequences(paths)
    except OSError as failure:
        print("FAIL: cannot read %s: %s" % (failure.filename, failure.strerror))
        return 1
    if not records:
        if why:
            print("SKIP: %s; the tools count positions differently there" % why)
            return SKIP
        sizes = ["%d bases" % len(seq) for seq in seqs]
    else:
        sizes = [plural(len(f.records), "record") for f in files]

    def compare(index, kavo_mums, mummer_mums):
        if records:
            pair = [files[0], files[index]]
            agree, lines = compare_records_pair(pair, kavo_mums, mummer_mums, both)
            cut, cut_lines = extraction_check(pair, kavo_mums)
            return agree and cut, lines + cut_lines
        if both:
            return compare_both_pair(seqs[0], seqs[index], kavo_mums, mummer_mums)
        return compare_pair(seqs[0], seqs[index], kavo_mums, mummer_mums)

    def verdict(title, agree, lines):
        print("%s%s%s: %s" % (title, ", records" if records else "", ", both strands" if both else "",
                              "agree" if agree else "FAIL"))
        for line in lines:
            print("  " + line)
        return agree

    name = os.path.basename
    failed = False
    pairwise = []
    with tempfile.TemporaryDirectory(prefix="kavo-mum-check-") as work:
        out = os.path.join(work, "out.txt")

        def kavo(files_in):
            run_to_file(kavo_command(args.kavo, length, files_in, out, both, records), os.devnull)
            return parse_kavo_records(out, len(files_in)) if records else parse_kavo(out, len(files_in) - 1)
        try:
            for index, path in enumerate(args.query, 1):
                kavo_mums = kavo([args.reference, path])
                run_to_file(mummer_command(mummer, length, args.reference, path, both), out)
                if records:
                    mummer_mums = parse_mummer_records(out, files[0].names[0] if files[0].records else "", both)
                else:
                    mummer_mums = parse_mummer(out, both)
                pairwise.append(mummer_mums)
                agree, lines = compare(index, kavo_mums, mummer_mums)
                if agree and not kavo_mums:
                    agree = False
                    lines.append("no MUM at all: the pair tests nothing")
                failed |= not verdict("%s vs %s (%s and %s, -l %d)" % (name(args.reference), name(path), sizes[0],
                                                                         sizes[index], length), agree, lines)
            if len(args.query) > 1:
                kavo_mums = kavo(paths)
                if records:
                    agree, lines = extraction_check(files, kavo_mums)
                else:
                    agree, lines = compare_multi(seqs, kavo_mums, pairwise, length, both=both)
                failed |= not verdict("MUMs shared by all %d files" % len(paths), agree, lines)
        except (RuntimeError, ValueError, OSError) as failure:
            print("FAIL: %s" % failure)
            return 1
    print("FAIL" if failed else "PASS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
