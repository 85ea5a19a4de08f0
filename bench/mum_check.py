#!/usr/bin/env python3
"""Agreement check between kavo-cli and mummer on real sequence files.

    mum_check.py [--kavo PATH] [--mummer PATH] [-l MIN] REFERENCE QUERY [QUERY ...]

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

Exit status: 0 the sets agree; 1 they differ or a tool failed; 2 usage;
77 skipped (mummer not installed, or the files are not one record of A/C/G/T).
Python 3 standard library only; run_bench.py imports the functions below.
"""

import argparse
import bisect
import os
import random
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


def parse_kavo(path, further=1):
    """The MUMs of a kavo-cli result: tuples (ref, q1 .. qN, length)."""
    mums = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            if len(fields) != further + 2:
                raise ValueError("%s:%d: expected %d columns: %r" % (path, number, further + 2, line))
            mums.append(tuple(int(x) for x in fields))
    return mums


def parse_mummer(path):
    """The MUMs of `mummer -mum -n` output, one query: tuples (ref, qry, length).
    Header lines ("> name") and comments are skipped; a 4-column line (reference
    name first, as with several references or -F) keeps its last three columns."""
    mums = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith(">") or fields[0].startswith("#"):
                continue
            if len(fields) not in (3, 4):
                raise ValueError("%s:%d: unexpected mummer line %r" % (path, number, line))
            mums.append(tuple(int(x) for x in fields[-3:]))
    return mums


def occurs_once(sequence, word):
    first = sequence.find(word)
    return first >= 0 and sequence.find(word, first + 1) < 0


def judge_pair_mum(ref, qry, mum):
    """Brute-force verdict on one claimed pairwise MUM (1-based): the list of the
    properties that fail; empty when it is a MUM."""
    r, q, length = mum
    r0, q0 = r - 1, q - 1
    faults = []
    if r0 < 0 or q0 < 0 or length <= 0 or r0 + length > len(ref) or q0 + length > len(qry):
        return ["outside the sequences"]
    word = ref[r0:r0 + length]
    if qry[q0:q0 + length] != word:
        return ["the two substrings differ"]
    if r0 > 0 and q0 > 0 and ref[r0 - 1] == qry[q0 - 1]:
        faults.append("extends to the left")
    if r0 + length < len(ref) and q0 + length < len(qry) and ref[r0 + length] == qry[q0 + length]:
        faults.append("extends to the right")
    if not occurs_once(ref, word):
        faults.append("occurs more than once in the reference")
    if not occurs_once(qry, word):
        faults.append("occurs more than once in the query")
    return faults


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


def judge_multi_mum(seqs, mum):
    """Brute-force verdict on one claimed MUM shared by all of seqs (the
    reference first): mum is (ref, start in each further sequence, length),
    1-based. Returns the list of the properties that fail; empty for a MUM."""
    starts = [p - 1 for p in mum[:-1]]
    length = mum[-1]
    if len(starts) != len(seqs):
        return ["%d starts for %d sequences" % (len(starts), len(seqs))]
    if length <= 0 or any(p < 0 or p + length > len(s) for p, s in zip(starts, seqs)):
        return ["outside the sequences"]
    word = seqs[0][starts[0]:starts[0] + length]
    if any(s[p:p + length] != word for p, s in zip(starts, seqs)):
        return ["the substrings differ"]
    faults = []
    if all(p > 0 for p in starts) and len({s[p - 1] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the left in every sequence")
    if all(p + length < len(s) for p, s in zip(starts, seqs)) and \
            len({s[p + length] for p, s in zip(starts, seqs)}) == 1:
        faults.append("extends to the right in every sequence")
    for index, s in enumerate(seqs):
        if not occurs_once(s, word):
            faults.append("occurs more than once in sequence %d" % index)
    return faults


def shared_intersections(pairwise, min_length):
    """The MUMs shared by all sequences that the pairwise MUMs imply.

    pairwise[j] holds the MUMs (ref, qry, length) of the reference against
    further sequence j. A MUM shared by all is a common match unique in each
    sequence, so for every j it lies inside a pairwise MUM on its diagonal, and
    by maximality it is exactly the intersection of those pairwise MUMs.
    Returns every such intersection at least min_length long, as (ref, q1 ..
    qN, length): the MUMs shared by all are the ones among them that occur
    once in every sequence."""
    candidates = [(r - 1, r - 1 + length, (r - q,)) for r, q, length in pairwise[0] if length >= min_length]
    for mums in pairwise[1:]:
        intervals = sorted((r - 1, r - 1 + length, r - q) for r, q, length in mums)
        starts = [interval[0] for interval in intervals]
        longest = max((e - s for s, e, _ in intervals), default=0)
        narrowed = []
        for start, end, diagonals in candidates:
            i = bisect.bisect_left(starts, start - longest + 1)
            while i < len(intervals) and intervals[i][0] < end:
                s, e, d = intervals[i]
                low, high = max(start, s), min(end, e)
                if high - low >= min_length:
                    narrowed.append((low, high, diagonals + (d,)))
                i += 1
        candidates = narrowed
    return [(s + 1,) + tuple(s + 1 - d for d in diagonals) + (e - s,) for s, e, diagonals in candidates]


def compare_multi(seqs, kavo_mums, pairwise, min_length, sample=200, shown=5):
    """Checks kavo-cli's MUMs shared by all of seqs against mummer's pairwise
    MUMs of the reference with each further sequence. Returns (agree, lines).

    Agreement: kavo-cli's set equals the intersections of the pairwise MUMs
    (shared_intersections) that occur once in every sequence. Each
    intersection kavo-cli left out is checked by brute force to occur more
    than once somewhere (all of them, or a fixed sample of `sample` when
    there are more), and a fixed sample of kavo-cli's MUMs is checked by
    brute force to be MUMs."""
    k = set(kavo_mums)
    implied = set(shared_intersections(pairwise, min_length))
    lines = []
    faults = 0
    if len(k) != len(kavo_mums):
        lines.append("kavo-cli printed %d duplicate lines" % (len(kavo_mums) - len(k)))
        faults += 1
    outside = sorted(k - implied)
    if outside:
        faults += len(outside)
        lines.append("%d kavo-cli MUMs are not intersections of mummer's pairwise MUMs" % len(outside))
        for mum in outside[:shown]:
            verdict = judge_multi_mum(seqs, mum)
            lines.append("  ref %d len %d -> %s" % (mum[0], mum[-1],
                                                    "a MUM (brute force)" if not verdict else ", ".join(verdict)))
    left_out = sorted(implied - k)
    chooser = random.Random(5)
    checked = left_out if len(left_out) <= sample else chooser.sample(left_out, sample)
    unique_left_out = [mum for mum in checked if not judge_multi_mum(seqs, mum)]
    if unique_left_out:
        faults += len(unique_left_out)
        lines.append("%d MUMs implied by mummer's pairwise MUMs are missing from kavo-cli" % len(unique_left_out))
        for mum in unique_left_out[:shown]:
            lines.append("  missing: " + " ".join(map(str, mum)))
    members = sorted(k & implied)
    probe = members if len(members) <= sample else chooser.sample(members, sample)
    wrong = [mum for mum in probe if judge_multi_mum(seqs, mum)]
    if wrong:
        faults += len(wrong)
        for mum in wrong[:shown]:
            lines.append("  not a MUM: %s -> %s" % (" ".join(map(str, mum)), ", ".join(judge_multi_mum(seqs, mum))))
    if faults == 0:
        lines.append("same %d MUMs: the intersections of mummer's pairwise MUMs that are unique in all "
                     "%d sequences (%d other intersections, %s of them checked to repeat; %s of kavo-cli's "
                     "checked by brute force)" % (len(k), len(seqs), len(left_out),
                                          "all" if len(checked) == len(left_out) else "%d" % len(checked),
                                          "all" if len(probe) == len(members) else "%d" % len(probe)))
    return faults == 0, lines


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


def kavo_command(kavo, min_length, files, out_path):
    return [kavo, "-q", "-l", str(min_length), "-o", out_path] + list(files)


def mummer_command(mummer, min_length, ref, qry):
    return [mummer, "-mum", "-l", str(min_length), "-n", ref, qry]


def default_kavo():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "build", "release", "cli", "kavo-cli")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kavo", default=default_kavo(), help="kavo-cli to check (default: %(default)s)")
    parser.add_argument("--mummer", help="mummer executable (default: mummer on PATH)")
    parser.add_argument("-l", "--min-length", type=int, default=20, help="minimum MUM length (default: 20)")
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
    seqs = []
    for path in paths:
        try:
            seq, records = read_fasta(path)
        except OSError as failure:
            print("FAIL: cannot read %s: %s" % (path, failure.strerror))
            return 1
        why = comparable(seq, records)
        if why:
            print("SKIP: %s has %s; the tools count positions differently there" % (path, why))
            return SKIP
        seqs.append(seq)

    name = os.path.basename
    failed = False
    pairwise = []
    with tempfile.TemporaryDirectory(prefix="kavo-mum-check-") as work:
        out = os.path.join(work, "out.txt")
        for path, seq in zip(args.query, seqs[1:]):
            try:
                run_to_file(kavo_command(args.kavo, args.min_length, [args.reference, path], out), os.devnull)
                kavo_mums = parse_kavo(out)
                run_to_file(mummer_command(mummer, args.min_length, args.reference, path), out)
                mummer_mums = parse_mummer(out)
            except (RuntimeError, ValueError, OSError) as failure:
                print("FAIL: %s" % failure)
                return 1
            pairwise.append(mummer_mums)
            agree, lines = compare_pair(seqs[0], seq, kavo_mums, mummer_mums)
            if agree and not kavo_mums:
                agree = False
                lines.append("no MUM at all: the pair tests nothing")
            print("%s vs %s (%d and %d bases, -l %d): %s" % (name(args.reference), name(path), len(seqs[0]),
                                                             len(seq), args.min_length, "agree" if agree else "FAIL"))
            for line in lines:
                print("  " + line)
            failed = failed or not agree
        if len(args.query) > 1:
            try:
                run_to_file(kavo_command(args.kavo, args.min_length, paths, out), os.devnull)
                kavo_mums = parse_kavo(out, len(args.query))
            except (RuntimeError, ValueError, OSError) as failure:
                print("FAIL: %s" % failure)
                return 1
            agree, lines = compare_multi(seqs, kavo_mums, pairwise, args.min_length)
            print("MUMs shared by all %d files: %s" % (len(paths), "agree" if agree else "FAIL"))
            for line in lines:
                print("  " + line)
            failed = failed or not agree
    print("FAIL" if failed else "PASS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
