#!/usr/bin/env python3
"""Agreement check between kavo-cli and mummer, both read in MUMmer's layout.

    mum_check.py [--kavo PATH] [--mummer PATH] [-l MIN] [-b] [-r] REFERENCE QUERY [QUERY ...]

For each QUERY, runs `kavo-cli -q --format mummer -l MIN REFERENCE QUERY` and
`mummer -mum -n -l MIN REFERENCE QUERY` (-b: both with -b; -r: kavo-cli with
-r) and compares their lines, normalised and sorted (compare): forward, one
query record, the sets must be equal; otherwise kavo-cli's set must lie in
mummer's, and each mummer MUM left out must repeat, by brute force, in the
whole files or across strands (mummer judges uniqueness per query record and
per strand, kavo-cli over the whole file and both strands). A sample of
kavo-cli's MUMs is checked by brute force; with -r each is also cut out of
its records (extraction_check). A pair without any MUM fails.

With several queries, kavo-cli also runs over all the files at once: its MUMs
shared by all must be those implied by mummer's pairwise ones
(compare_multi); with -r, each is cut out of its records.

Without -r, positions agree only when every file is one record of A/C/G/T
(mummer counts other letters and keeps records apart): other files are
skipped. Exit status: 0 agree; 1 they differ or a tool failed; 2 usage;
77 skipped (no mummer, or files not comparable). Standard library only.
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
COMPLEMENT = str.maketrans("ACGT", "TGCA")
# Each file's joined records are split by a letter of its own, so no match runs across files' junctions.
JUNK = [chr(c) for c in range(1, 128) if chr(c) not in "ACGT"]


def reverse_complement(sequence):
    return sequence.translate(COMPLEMENT)[::-1]


def text(mum):
    """A MUM of the layout as words, the empty reference name left out."""
    return " ".join(str(x) for x in mum if x != "")


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


# ------------------------------------------------------------ MUMmer's layout

def read_mummer(path):
    """The sections of MUMmer's layout, as [(query record, reverse, [(reference
    record or "", reference start, query start, length)])]. A line of another
    form is an error."""
    sections = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if line.startswith(">"):
                words = line[1:].split()
                reverse = len(words) >= 2 and words[-1] == "Reverse"
                sections.append((words[0] if words else "", reverse, []))
            elif sections and len(fields) in (3, 4) and all(x.isdigit() for x in fields[-3:]):
                sections[-1][2].append(("" if len(fields) == 3 else fields[0],) + tuple(int(x) for x in fields[-3:]))
            else:
                raise ValueError("%s:%d: not a line of MUMmer's layout: %r" % (path, number, line))
    return sections


def mums_of(sections):
    """The lines as MUMs (reference record, start, query record, start, length),
    sorted; the query start negative on the reverse strand (counted there on
    the record's reverse complement, as mummer counts it)."""
    return sorted((ref, r, name, -q if reverse else q, length)
                  for name, reverse, rows in sections for ref, r, q, length in rows)


def by_file(sections, files, records):
    """The MUMs of a run over several files, split by further file: each
    writes one section (-r: one per record), two with -b."""
    per = 2 if any(reverse for _, reverse, _ in sections) else 1
    out, at = [], 0
    for f in files[1:]:
        count = per * (len(f.records) if records else 1)
        out.append(mums_of(sections[at:at + count]))
        at += count
    return out


# ------------------------------------------------------- files as records

def read_records(path):
    """The records of a FASTA file as [(name, residues)], read on their own (not
    the way kavo-cli does it): a record starts at a line whose first byte is
    '>', its name is the header's first word (up to a blank, tab or CR); every
    byte of a sequence line but blanks and tabs is a residue, case kept. Lines
    before the first header form a record named after the file; gzip is read
    through; a byte 0 ends the data, as in kavo-cli."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    records, name, parts = [], None, []
    for line in data.split(b"\0", 1)[0].split(b"\n") + [b">"]:
        if line.startswith(b">"):
            if name is not None:
                records.append((name, b"".join(parts)))
            elif any(parts):
                records.append((os.path.basename(path).encode(), b"".join(parts)))
            name, parts = re.split(rb"[ \t\r]", line[1:])[0], []
        else:
            parts.append(line.translate(None, b" \t\r"))
    return [(n.decode("ascii", "replace"), r.decode("ascii", "replace")) for n, r in records]


class RecordFile:
    """A file's records, by name, and joined into one string of upper-case
    A/C/G/T where every other residue and every record's end is the letter
    junk. Give each file its own junk letter, and a brute-force search on the
    joined strings sees exactly what a search within records, over
    nucleotides alone, would."""

    def __init__(self, records, junk, path=""):
        self.path, self.records = path, records
        self.offsets, parts, at = [], [], 0
        clean = str.maketrans("acgtuU", "ACGTTT")
        for _, residues in records:
            self.offsets.append(at)
            text = residues.translate(clean)
            parts.append("".join(c if c in ACGT else junk for c in text) if set(text) - ACGT else text)
            parts.append(junk)
            at += len(text) + 1
        self.joined = "".join(parts)

    @classmethod
    def read(cls, path, index):
        return cls(read_records(path), JUNK[index % len(JUNK)], path)

    def comparable(self):
        """Why the tools may count the file's positions differently (not one record of A/C/G/T), or None."""
        if len(self.records) != 1:
            return "%d records" % len(self.records)
        others = set(self.records[0][1].upper()) - ACGT
        return "letters other than A/C/G/T (%s)" % "".join(sorted(others))[:20] if others else None

    def record(self, name):
        """The index of the record called name ("" or any name, in a file of one record), or None."""
        found = [k for k, (n, _) in enumerate(self.records) if n == name]
        return found[0] if len(found) == 1 else 0 if len(self.records) == 1 else None

    def joined_start(self, name, start, length):
        """A start in a record (negative: on its reverse complement) as a start
        in the joined string, negative then for the leftmost position of the
        region the reverse match occupies."""
        index = self.record(name)
        if index is None:
            raise ValueError("no single record named %r in %s" % (name, self.path))
        if start > 0:
            return self.offsets[index] + start
        return -(self.offsets[index] + len(self.records[index][1]) + start - length + 2)


def joined(files, mum):
    """A MUM of the layout as (reference start, signed query start, length) in the joined strings."""
    ref, r, name, q, length = mum
    return files[0].joined_start(ref, r, length), files[1].joined_start(name, q, length), length


# ----------------------------------------------------------- brute force

def count_occurrences(sequence, word, cap):
    """Occurrences of word in sequence, overlapping ones included, counted up to cap."""
    count, at = 0, sequence.find(word)
    while at >= 0 and count < cap:
        count += 1
        at = sequence.find(word, at + 1) if count < cap else -1
    return count


def strand_counts(sequence, word, cap=2):
    """(occurrences of word, of its reverse complement) in sequence, each up to cap."""
    return count_occurrences(sequence, word, cap), count_occurrences(sequence, reverse_complement(word), cap)


def sequence_name(index, count):
    return ("the reference", "the query")[index] if count == 2 else "sequence %d" % index


def judge_multi_mum(seqs, mum, pair=False):
    """Brute-force verdict on a claimed forward MUM shared by all of seqs (the
    reference first), mum = (ref, start in each further sequence, length),
    1-based: the properties that fail, none for a MUM. pair: worded for two."""
    starts, length = [p - 1 for p in mum[:-1]], mum[-1]
    if len(starts) != len(seqs):
        return ["%d starts for %d sequences" % (len(starts), len(seqs))]
    if length <= 0 or any(p < 0 or p + length > len(s) for p, s in zip(starts, seqs)):
        return ["outside the sequences"]
    word = seqs[0][starts[0]:starts[0] + length]
    if any(s[p:p + length] != word for p, s in zip(starts, seqs)):
        return ["the two substrings differ" if pair else "the substrings differ"]
    everywhere, faults = "" if pair else " in every sequence", []
    if all(p > 0 for p in starts) and len({s[p - 1] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the left" + everywhere)
    if all(p + length < len(s) for p, s in zip(starts, seqs)) and \
            len({s[p + length] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the right" + everywhere)
    faults += ["occurs more than once in " + sequence_name(k, len(seqs)) for k, s in enumerate(seqs)
               if count_occurrences(s, word, 2) > 1]
    return faults


def judge_both_mum(seqs, mum):
    """Brute-force verdict on a claimed MUM of both strands, mum = (ref, S_1 ..
    S_N, length), S_j = -Q when the reverse complement occupies Q ..
    Q+length-1 of sequence j: it must occur, with its reverse complement, once
    in every sequence, and not extend on either side in all at once, each
    occurrence read in its own orientation."""
    starts, length = mum[:-1], mum[-1]
    if len(starts) != len(seqs):
        return ["%d starts for %d sequences" % (len(starts), len(seqs))]
    if length <= 0 or starts[0] <= 0 or 0 in starts or any(abs(p) - 1 + length > len(s) for p, s in zip(starts, seqs)):
        return ["outside the sequences"]
    word = seqs[0][starts[0] - 1:starts[0] - 1 + length]
    other = reverse_complement(word)
    if any(s[abs(p) - 1:abs(p) - 1 + length] != (word if p > 0 else other) for p, s in zip(starts, seqs)):
        return ["the substrings differ"]
    before, after = set(), set()
    for p, s in zip(starts, seqs):
        first, end = abs(p) - 1, abs(p) - 1 + length
        left = s[first - 1] if first > 0 else None
        right = s[end] if end < len(s) else None
        if p < 0:
            left, right = right and right.translate(COMPLEMENT), left and left.translate(COMPLEMENT)
        before.add(left)
        after.add(right)
    faults = ["extends to the %s in every sequence" % side for side, seen in (("left", before), ("right", after))
              if len(seen) == 1 and None not in seen]
    if word == other:
        return faults + ["equal to its reverse complement"]
    return faults + ["occurs more than once on the two strands of %s" % sequence_name(k, len(seqs))
                     for k, s in enumerate(seqs) if sum(strand_counts(s, word)) != 1]


def why_not_both(ref, qry, mum):
    """Why a mummer MUM of one strand, mum = (ref, signed qry, length), is no MUM
    of both strands: its repeats found by brute force, none when it has none."""
    r, q, length = mum
    word = ref[r - 1:r - 1 + length]
    if word == reverse_complement(word):
        return ["equal to its reverse complement"]
    forward, reverse = strand_counts(ref, word)
    same, opposite = strand_counts(qry, word if q > 0 else reverse_complement(word))
    return [reason for reason, found in (("its reverse complement in the reference", reverse),
                                         ("twice in the reference", forward > 1),
                                         ("on the query's other strand too", opposite),
                                         ("twice on the query's strand", same > 1)) if found]


def why_not(files, mum, both):
    """Why a mummer MUM of the pair is not kavo-cli's: its repeats in the whole files."""
    ref, qry = files[0].joined, files[1].joined
    r, q, length = joined(files, mum)
    if both:
        return why_not_both(ref, qry, (r, q, length))
    word = ref[r - 1:r - 1 + length]
    return [reason for reason, found in (
        ("twice in the reference", count_occurrences(ref, word, 2) > 1),
        ("in another record of the query" if len(files[1].records) > 1 else "twice in the query",
         count_occurrences(qry, word, 2) > 1)) if found]


def coverage(mums, strand):
    """Reference bases covered by the MUMs (ref, q, ..., length) whose first
    further start has the sign of strand: the length of the union."""
    covered = reach = 0
    for start, end in sorted((m[0], m[0] + m[-1]) for m in mums if (m[1] > 0) == (strand > 0)):
        if end > reach:
            covered, reach = covered + end - max(start, reach), end
    return covered


def counted(reasons):
    return ", ".join("%s %d" % (reason, count) for reason, count in sorted(reasons.items()))


def brute_force(mums, judge, sample, shown, lines, chooser=None):
    """Judges the MUMs (all, or a fixed sample of `sample`); each failing one
    adds to lines. Returns (the MUMs judged, how many fail)."""
    chooser = chooser or random.Random(5)
    probe = mums if sample is None or len(mums) <= sample else chooser.sample(mums, sample)
    wrong = [(mum, faults) for mum, faults in ((mum, judge(mum)) for mum in probe) if faults]
    if wrong:
        lines.append("%d kavo-cli MUMs fail the brute-force check" % len(wrong))
        lines += ["  not a MUM: %s -> %s" % (text(m), ", ".join(f)) for m, f in wrong[:shown]]
    return probe, len(wrong)


# ------------------------------------------------------------ comparisons

def outside_of(kavo_mums, allowed, what, describe, shown, lines):
    """kavo-cli's MUMs as a set, after noting in lines its duplicate lines and
    each MUM not in allowed (what says what allowed is); returns (set, faults)."""
    k, faults = set(kavo_mums), 0
    if len(k) != len(kavo_mums):
        lines.append("kavo-cli printed %d duplicate lines" % (len(kavo_mums) - len(k)))
        faults += 1
    outside = sorted(k - allowed)
    if outside:
        faults += len(outside)
        lines.append("%d kavo-cli MUMs are not %s" % (len(outside), what))
        lines += [describe(mum) for mum in outside[:shown]]
    return k, faults


def compare(files, kavo_mums, mummer_mums, both=False, sample=500, shown=5):
    """Checks kavo-cli against mummer on one pair of files (RecordFile each,
    the reference first), the MUMs as mums_of gives them. Returns (agree, lines).

    A kavo-cli MUM occurs once in each whole file (with -b on both strands),
    hence in its query record and on its strand, so it is a mummer MUM, the
    same line: kavo-cli's set must lie in mummer's. Forward, with a query of
    one record, the definitions meet and the sets must be equal. Otherwise
    each mummer MUM left out must repeat in the whole files (in another record
    of the query; with both, across strands), checked one by one. A fixed
    sample of kavo-cli's MUMs is checked by brute force to be MUMs."""
    seqs = [f.joined for f in files]

    def judge(mum):
        return judge_both_mum(seqs, joined(files, mum)) if both else \
            judge_multi_mum(seqs, joined(files, mum), pair=True)

    def describe(mum):
        faults = judge(mum)
        return "%s -> %s" % (text(mum), "not a MUM: " + ", ".join(faults) if faults
                             else "a MUM (brute force)")
    m, lines = set(mummer_mums), []
    k, faults = outside_of(kavo_mums, m, "mummer's", lambda mum: "  only kavo-cli: " + describe(mum), shown, lines)
    one_record = len(files[1].records) == 1 and not both
    extra, reasons, unexplained = sorted(m - k), {}, []
    for mum in extra:
        found = [] if one_record else why_not(files, mum, both)
        for reason in found:
            reasons[reason] = reasons.get(reason, 0) + 1
        if not found:
            unexplained.append(mum)
    if unexplained:
        faults += len(unexplained)
        lines.append("%d mummer MUMs are not kavo-cli's%s" % (len(unexplained), "" if one_record else
                                                             ", yet occur once in the whole files"))
        lines += ["  only mummer: " + describe(mum) for mum in unexplained[:shown]]
    members = sorted(k & m)
    probe, wrong = brute_force(members, judge, sample, shown, lines)
    if faults + wrong == 0:
        checked = "all" if len(probe) == len(members) else "%d" % len(probe)
        forward = sum(1 for mum in k if mum[3] > 0)
        if one_record:
            lines.append("same %d MUMs (%s checked by brute force)" % (len(k), checked))
        else:
            lines.append("all %d kavo-cli MUMs (%d forward, %d reverse) are mummer's, %s checked by brute force; %s"
                         % (len(k), forward, len(k) - forward, checked,
                            "mummer's %d more all repeat (%s; one may have several)" % (len(extra), counted(reasons))
                            if extra else "mummer has no other MUM"))
    return faults + wrong == 0, lines


def extraction_check(files, mums, shown=5):
    """Cuts every MUM (mums_of) out of each file of the pair by its record and
    start (read_records; a negative start on the record's reverse
    complement): each piece must lie inside its record, both must be the same
    string, and that string only A/C/G/T (U read as T, either case)."""
    clean = str.maketrans("acgtuU", "ACGTTT")
    faults, reverse = [], 0
    for mum in mums:
        pieces = []
        for f, (name, start) in zip(files, (mum[0:2], mum[2:4])):
            index = f.record(name)
            if index is None:
                faults.append((mum, "no single record named %r in %s" % (name, os.path.basename(f.path))))
                break
            residues = f.records[index][1].translate(clean)
            if start < 0:
                residues, reverse = reverse_complement(residues), reverse + 1
            if start == 0 or mum[4] <= 0 or abs(start) - 1 + mum[4] > len(residues):
                faults.append((mum, "outside record %s (%d residues)" % (name, len(residues))))
                break
            pieces.append(residues[abs(start) - 1:abs(start) - 1 + mum[4]])
        else:
            if pieces[0] != pieces[1]:
                faults.append((mum, "the pieces differ"))
            elif set(pieces[0]) - ACGT:
                faults.append((mum, "holds %s" % "".join(sorted(set(pieces[0]) - ACGT))))
    if faults:
        return False, ["%d of %d MUMs fail the extraction check" % (len(faults), len(mums))] + [
            "  %s -> %s" % (text(mum), why) for mum, why in faults[:shown]]
    return True, ["all %d MUMs (%d reverse starts) cut out of each file by record and start are the same A/C/G/T "
                  "string, inside their records" % (len(mums), reverse)]


def _line(r, q, length):
    """The line a pairwise match (1-based, q signed leftmost) lies on: forward,
    reference x faces query x - d, d = r - q; reverse, x faces a - x, a = r + Q + length - 1."""
    return ("+", r - q) if q > 0 else ("-", r - q + length - 1)


def _query_start(low, high, line):
    """The signed 1-based query start of reference interval [low, high) (from 0) on line."""
    strand, offset = line
    return low + 1 - offset if strand == "+" else -(offset - high)


def outermost(pieces):
    """The pieces (low, high, lines) whose reference range lies inside no other
    piece's. Two pieces differ in the pairwise MUM of some sequence, so a range
    inside both occurs twice there: no MUM shared by all lies in it. Without
    this, overlapping pairwise MUMs of repeats multiply the pieces."""
    pieces = sorted(set(pieces), key=lambda p: (p[0], -p[1]))
    kept, reach = [], -1  # the greatest end so far
    for k, (low, high, lines) in enumerate(pieces):
        same_range = (k > 0 and pieces[k - 1][:2] == (low, high)) or \
                     (k + 1 < len(pieces) and pieces[k + 1][:2] == (low, high))
        if high > reach and not same_range:
            kept.append((low, high, lines))
        reach = max(reach, high)
    return kept


def shared_intersections(pairwise, min_length):
    """The MUMs shared by all that the pairwise MUMs imply. pairwise[j]: the
    MUMs (ref, signed qry, length) of the reference with further sequence j.
    A MUM shared by all lies, for every j, inside a pairwise MUM on its
    diagonal (antidiagonal, reverse), and by maximality is the intersection of
    those. Returns every intersection of at least min_length inside no other,
    as (ref, q1 .. qN, length): the MUMs shared by all are those among them
    that occur once in every sequence."""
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
    """Checks kavo-cli's MUMs shared by all of seqs, (ref, q1 .. qN, length),
    against mummer's pairwise ones (shared_intersections). They must be the
    intersections that occur once in every sequence: each one left out is
    checked by brute force to repeat (a fixed sample of `sample` when more),
    and a sample of kavo-cli's to be MUMs. both: on both strands."""
    judge = judge_both_mum if both else judge_multi_mum

    def describe(mum):
        verdict = judge(seqs, mum)
        return "ref %d len %d -> %s" % (mum[0], mum[-1], ", ".join(verdict) or "a MUM (brute force)")
    implied, lines = set(shared_intersections(pairwise, min_length)), []
    k, faults = outside_of(kavo_mums, implied, "intersections of mummer's pairwise MUMs",
                           lambda mum: "  " + describe(mum), shown, lines)
    missing = sorted(implied - k)
    chooser = random.Random(5)
    checked = missing if len(missing) <= sample else chooser.sample(missing, sample)
    unique_missing = [mum for mum in checked if not judge(seqs, mum)]
    if unique_missing:
        faults += len(unique_missing)
        lines.append("%d MUMs implied by mummer's pairwise MUMs are missing from kavo-cli" % len(unique_missing))
        lines += ["  missing: " + " ".join(map(str, mum)) for mum in unique_missing[:shown]]
    members = sorted(k & implied)
    probe, wrong = brute_force(members, lambda mum: judge(seqs, mum), sample, shown, lines, chooser)
    if faults + wrong == 0:
        lines.append("same %d MUMs: the intersections of mummer's pairwise MUMs that are unique in all "
                     "%d sequences%s (%d other intersections, %s of them checked to repeat; %s of kavo-cli's "
                     "checked by brute force)" % (len(k), len(seqs), ", counting both strands" if both else "",
                                                  len(missing), "all" if len(checked) == len(missing) else len(checked),
                                                  "all" if len(probe) == len(members) else len(probe)))
    return faults + wrong == 0, lines


def shared(files, per_file):
    """kavo-cli's MUMs over all files (by_file) as (ref, q1 .. qN, length) in
    the joined strings, and each file's pairwise MUMs the same way."""
    rows = {}
    for j, mums in enumerate(per_file):
        for mum in mums:
            r, q, length = joined([files[0], files[j + 1]], mum)
            rows.setdefault((r, length), [None] * len(per_file))[j] = q
    return [(r,) + tuple(qs) + (length,) for (r, length), qs in sorted(rows.items())]


def check(files, sections, pairwise, both=False, records=False, min_length=20, sample=500):
    """kavo-cli's run over files (RecordFile each, the reference first; its
    layout's sections) against mummer's pairwise MUMs (mums_of) of the
    reference with each further file: compare on a pair, with -r also
    extraction_check; compare_multi on several files (with -r, extraction_check
    alone). No MUM at all fails. Returns (agree, lines)."""
    per_file = by_file(sections, files, records)
    if len(files) == 2:
        agree, lines = compare(files, per_file[0], pairwise[0], both, sample)
    elif not records:
        rows = shared(files, per_file)
        agree, lines = compare_multi([f.joined for f in files], [row for row in rows if None not in row],
                                     [[joined([files[0], f], m) for m in mums] for f, mums in zip(files[1:], pairwise)],
                                     min_length, sample, both=both)
        partial = [row for row in rows if None in row]
        if partial:
            agree, lines = False, lines + ["%d kavo-cli MUMs lack a line in some further file's section, as %s" % (
                len(partial), " ".join("-" if x is None else str(x) for x in partial[0]))]
    else:
        agree, lines = True, []
    if records:
        for f, mums in zip(files[1:], per_file):
            cut, cut_lines = extraction_check([files[0], f], mums)
            agree, lines = agree and cut, lines + cut_lines
    if agree and not any(per_file):
        agree, lines = False, lines + ["no MUM at all: the files test nothing"]
    return agree, lines


# ----------------------------------------------------------------- tools

def nucleotide_segments(records):
    """Where the runs of nucleotides of a file's records begin, counted as
    kavo-cli's default mode counts (nucleotides only, records joined, from 1):
    sorted (position, record index, kind), kind "record" for a record's first
    run, "other residue" for a run after another residue within its record."""
    segments, count = [], 0
    for index, (_, residues) in enumerate(records):
        for k, run in enumerate(re.finditer("[ACGTUacgtu]+", residues)):
            segments.append((count + 1, index, "other residue" if k else "record"))
            count += run.end() - run.start()
    return segments


def junction_crossings(segment_lists, mums):
    """The default-mode MUMs (signed starts, one per file, then the length)
    whose region spans more than one run of nucleotides in some file: a record
    boundary or a residue not A/C/G/T. Returns [(mum, {(file index, kind)})]."""
    starts = [[s[0] for s in segments] for segments in segment_lists]
    crossing = []
    for mum in mums:
        kinds = {(j, segment_lists[j][s][2]) for j, start in enumerate(mum[:-1])
                 for s in range(bisect.bisect_right(starts[j], abs(start)),
                                bisect.bisect_right(starts[j], abs(start) + mum[-1] - 1))}
        if kinds:
            crossing.append((mum, kinds))
    return crossing


def kavo_command(kavo, min_length, files, out_path, both=False, records=False, layout=False):
    return ([kavo, "-q"] + ["-r"] * records + ["-b"] * both + ["--format", "mummer"] * layout
            + ["-l", str(min_length), "-o", out_path] + list(files))


def mummer_command(mummer, min_length, ref, qry, both=False):
    return [mummer, "-mum"] + ["-b"] * both + ["-n", "-l", str(min_length), ref, qry]


def run_to_file(command, out_path):
    """Runs command, its standard output in out_path; raises on failure."""
    with open(out_path, "wb") as out:
        done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (os.path.basename(command[0]), done.returncode,
                                                      done.stderr.decode(errors="replace")[-400:]))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--kavo", default=os.path.join(os.path.dirname(here), "build", "release", "cli", "kavo-cli"),
                        help="kavo-cli to check (default: %(default)s)")
    parser.add_argument("--mummer", help="mummer executable (default: mummer on PATH)")
    parser.add_argument("-l", "--min-length", type=int, default=20, help="minimum MUM length (default: 20)")
    parser.add_argument("-b", "--both-strands", action="store_true", help="both strands: kavo-cli -b, mummer -b")
    parser.add_argument("-r", "--records", action="store_true", help="kavo-cli -r, the files as they are")
    parser.add_argument("reference")
    parser.add_argument("query", nargs="+")
    args = parser.parse_args(argv)
    mummer = args.mummer if args.mummer and os.access(args.mummer, os.X_OK) else \
        None if args.mummer else shutil.which("mummer")
    if not mummer:
        print("SKIP: mummer is not installed (Debian package mummer)")
        return SKIP
    if not (os.path.isfile(args.kavo) and os.access(args.kavo, os.X_OK)):
        print("FAIL: no kavo-cli at %s" % args.kavo)
        return 1
    paths, both, records, length = [args.reference] + args.query, args.both_strands, args.records, args.min_length
    try:
        files = [RecordFile.read(path, index) for index, path in enumerate(paths)]
        why = None if records else next(("%s has %s" % (f.path, f.comparable()) for f in files if f.comparable()),
                                        None)
    except OSError as failure:
        print("FAIL: cannot read %s: %s" % (failure.filename, failure.strerror))
        return 1
    if why:
        print("SKIP: %s; the tools count positions differently there" % why)
        return SKIP

    def verdict(title, agree, lines):
        print("%s%s%s: %s" % (title, ", records" if records else "", ", both strands" if both else "",
                              "agree" if agree else "FAIL"))
        for line in lines:
            print("  " + line)
        return agree

    failed, pairwise, name = False, [], os.path.basename
    with tempfile.TemporaryDirectory(prefix="kavo-mum-check-") as work:
        out = os.path.join(work, "out.txt")

        def kavo(files_in):
            run_to_file(kavo_command(args.kavo, length, files_in, out, both, records, layout=True), os.devnull)
            return read_mummer(out)
        try:
            for index, path in enumerate(args.query, 1):
                run_to_file(mummer_command(mummer, length, args.reference, path, both), out)
                pairwise.append(mums_of(read_mummer(out)))
                agree, lines = check([files[0], files[index]], kavo([args.reference, path]), pairwise[-1:], both,
                                     records, length)
                failed |= not verdict("%s vs %s (%s and %s, -l %d)" % (
                    name(args.reference), name(path), plural(len(files[0].records), "record"),
                    plural(len(files[index].records), "record"), length), agree, lines)
            if len(args.query) > 1:
                agree, lines = check(files, kavo(paths), pairwise, both, records, length)
                failed |= not verdict("MUMs shared by all %d files" % len(paths), agree, lines)
        except (RuntimeError, ValueError, OSError) as failure:
            print("FAIL: %s" % failure)
            return 1
    print("FAIL" if failed else "PASS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
