#!/usr/bin/env python3
"""Tests of the benchmark's agreement check (bench/mum_check.py): it must tell
equal MUM sets from different ones, parse mummer's padded columns, and judge
claimed MUMs the way a brute-force search over small random sequences does.

    mum_check_test.py BENCH_DIR
"""

import bisect
import itertools
import os
import random
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                                          "bench"))
import mum_check  # noqa: E402


def occurrences(seq, word):
    return sum(1 for i in range(len(seq) - len(word) + 1) if seq.startswith(word, i))


def brute_mums(seqs, min_length):
    """Every MUM shared by all of seqs, by exhaustive search: (ref, q1 .. qN,
    length), 1-based. A substring of the reference occurring once in each
    sequence, whose occurrences cannot all be extended left or right together."""
    found = set()
    ref = seqs[0]
    for start in range(len(ref)):
        for end in range(start + min_length, len(ref) + 1):
            word = ref[start:end]
            counts = [occurrences(s, word) for s in seqs]
            if 0 in counts:
                break  # absent somewhere, and so is every longer word from start
            if any(count != 1 for count in counts):
                continue
            starts = [s.find(word) for s in seqs]
            left = all(p > 0 for p in starts) and len({s[p - 1] for p, s in zip(starts, seqs)}) == 1
            right = all(p + len(word) < len(s) for p, s in zip(starts, seqs)) and \
                len({s[p + len(word)] for p, s in zip(starts, seqs)}) == 1
            if not left and not right:
                found.add(tuple(p + 1 for p in starts) + (len(word),))
    return found


def related(rng, n, count, rate):
    """count sequences of length about n: one random, the others copies of it
    with substitutions, and a repeat so that uniqueness matters."""
    base = "".join(rng.choice("ACGT") for _ in range(n))
    base = base[: n // 2] + base[5:14] + base[n // 2:]
    seqs = [base]
    for _ in range(count - 1):
        seqs.append("".join(c if rng.random() > rate else rng.choice("ACGT") for c in base))
    return seqs


def reverse_complement(seq):
    return seq[::-1].translate(str.maketrans("ACGT", "TGCA"))


def brute_both_mums(seqs, min_length):
    """Every MUM of both strands shared by all of seqs, by exhaustive search,
    as kavo-cli -b writes them: (ref, S_1 .. S_N, length), S_j = -Q when the
    reverse complement occupies Q .. Q+length-1 of sequence j. A substring of
    the reference whose occurrences plus those of its reverse complement number
    one in each sequence, not extendable on either side in all at once, each
    occurrence read in its own orientation."""
    found = set()
    ref = seqs[0]
    for start in range(len(ref)):
        for end in range(start + min_length, len(ref) + 1):
            word = ref[start:end]
            other = reverse_complement(word)
            counts = [occurrences(s, word) + occurrences(s, other) for s in seqs]
            if 0 in counts:
                break
            if any(count != 1 for count in counts):
                continue
            lefts, rights, starts = set(), set(), []
            for s in seqs:
                p = s.find(word)
                if p >= 0:
                    starts.append(p + 1)
                    lefts.add(s[p - 1] if p > 0 else None)
                    rights.add(s[p + len(word)] if p + len(word) < len(s) else None)
                else:
                    p = s.find(other)
                    starts.append(-(p + 1))
                    lefts.add(reverse_complement(s[p + len(word)]) if p + len(word) < len(s) else None)
                    rights.add(reverse_complement(s[p - 1]) if p > 0 else None)
            if (len(lefts) > 1 or None in lefts) and (len(rights) > 1 or None in rights):
                found.add(tuple(starts) + (len(word),))
    return found


def brute_mummer_both(ref, qry, min_length):
    """What `mummer -mum -b` reports, by exhaustive search: the MUMs of the
    reference's forward strand with each strand of the query apart, those of
    the reverse strand as (ref, -leftmost forward position, length) (layout()
    gives them as mummer prints them)."""
    forward = brute_mums([ref, qry], min_length)
    reverse = {(r, -(len(qry) - q - length + 2), length)
               for r, q, length in brute_mums([ref, reverse_complement(qry)], min_length)}
    return forward | reverse


def rearranged(rng, seq):
    """seq with a stretch inverted in place and, half the time, a reversed copy
    of another stretch inserted: MUMs on both strands, and repeats across them."""
    n = len(seq)
    a, b = sorted(rng.sample(range(n), 2))
    seq = seq[:a] + reverse_complement(seq[a:b]) + seq[b:]
    if rng.random() < 0.5:
        a = rng.randrange(n - 10)
        b = a + rng.randrange(4, 10)
        at = rng.randrange(n)
        seq = seq[:at] + reverse_complement(seq[a:b]) + seq[at:]
    return seq


def layout_start(length, start, size):
    """A signed leftmost start (negative: reverse) as MUMmer's layout counts it:
    on the reverse strand, from 1 on the sequence's reverse complement."""
    return start if start > 0 else -(length + start - size + 2)


def pair_files(ref, qry):
    return [mum_check.RecordFile([("r", ref)], "#"), mum_check.RecordFile([("q", qry)], "$")]


def layout(qry, mums):
    """Pairwise MUMs (ref, signed leftmost qry, length) as the layout's tuples."""
    return sorted(("", r, "q", layout_start(len(qry), q, n), n) for r, q, n in mums)


def write(text, suffix=".fa"):
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False) as f:
        f.write(text)
    return f.name


def parse(parser, text, *args, **options):
    """parser run on a file holding text."""
    path = write(text, ".txt")
    try:
        return parser(path, *args, **options)
    finally:
        os.unlink(path)


class ParseTest(unittest.TestCase):
    def test_layout_with_padding_sections_and_four_columns(self):
        text = "> N315 desc\n       1   2814790        27\n      28         1        88\n  ref  121  94  43\n\n"
        self.assertEqual(parse(mum_check.read_mummer, text),
                         [("N315", False, [("", 1, 2814790, 27), ("", 28, 1, 88), ("ref", 121, 94, 43)])])

    def test_reverse_sections_give_negative_query_starts(self):
        text = ("> inverted\n       1         1         8\n      21        21         7\n"
                "> inverted Reverse\n       8         7        14\n> Reverse\n")
        sections = parse(mum_check.read_mummer, text)
        self.assertEqual(mum_check.mums_of(sections), [("", 1, "inverted", 1, 8), ("", 8, "inverted", -7, 14),
                                                       ("", 21, "inverted", 21, 7)])
        self.assertEqual([(name, reverse) for name, reverse, _ in sections],
                         [("inverted", False), ("inverted", True), ("Reverse", False)])

    def test_lines_out_of_the_layout_are_refused(self):
        for text in ("1 5 9\n", "> q\n1 5 9 20 3\n", "> q\n1 x 9\n", "> q\n1 5\n"):
            with self.assertRaises(ValueError, msg=text):
                parse(mum_check.read_mummer, text)

    def test_joined_starts_count_reverse_matches_by_their_leftmost_position(self):
        f = mum_check.RecordFile([("a", "ACGTA"), ("b", "GGATCCA")], "#")
        self.assertEqual(f.joined, "ACGTA#GGATCCA#")
        self.assertEqual(f.joined_start("b", 2, 3), 8)
        self.assertEqual(f.joined_start("b", -1, 3), -11)  # the last 3 letters of b, read reversed
        with self.assertRaises(ValueError):
            f.joined_start("c", 1, 1)
        self.assertEqual(layout_start(7, -5, 3), -1)

    def test_what_is_comparable(self):
        files = [mum_check.RecordFile(records, "#") for records in (
            [("one", "acgtAC"), ("two", "NNA")], [("one", "ACGN")], [("one", "acgT")])]
        self.assertIn("2 records", files[0].comparable())
        self.assertIn("N", files[1].comparable())
        self.assertIsNone(files[2].comparable())


class PairTest(unittest.TestCase):
    ref = "TTTTACGGATCCAGGGGG"
    qry = "CCACGGATCCATTT"

    def judge(self, ref, qry, mum):
        return mum_check.judge_multi_mum([ref, qry], mum, pair=True)

    def test_a_true_mum_is_judged_one(self):
        self.assertEqual(self.judge(self.ref, self.qry, (5, 3, 9)), [])

    def test_faults_are_named(self):
        self.assertIn("extends to the right", self.judge(self.ref, self.qry, (5, 3, 8)))
        self.assertIn("extends to the left", self.judge(self.ref, self.qry, (6, 4, 8)))
        self.assertEqual(self.judge(self.ref, self.qry, (5, 4, 9)), ["the two substrings differ"])
        self.assertIn("occurs more than once in the reference", self.judge("TTAATT", "TTCC", (1, 1, 2)))

    def test_equal_sets_agree_and_any_difference_fails(self):
        files, truth = pair_files(self.ref, self.qry), [("", 5, "q", 3, 9)]
        self.assertTrue(mum_check.compare(files, truth, truth)[0])
        agree, lines = mum_check.compare(files, [], truth)
        self.assertFalse(agree)
        self.assertIn("only mummer: 5 q 3 9 -> a MUM (brute force)", "\n".join(lines))
        agree, lines = mum_check.compare(files, truth + [("", 5, "q", 3, 8)], truth)
        self.assertFalse(agree)
        self.assertIn("only kavo-cli: 5 q 3 8 -> not a MUM: extends to the right", "\n".join(lines))
        self.assertFalse(mum_check.compare(files, truth + truth, truth)[0])


class SharedTest(unittest.TestCase):
    def test_a_shared_mum_needs_its_line_in_every_further_files_section(self):
        seq = "ACGTTGCAAC"
        files = [mum_check.RecordFile([(name, seq)], junk) for name, junk in (("r", "#"), ("q1", "$"), ("q2", "%"))]
        pairwise = [[("", 1, "q1", 1, 10)], [("", 1, "q2", 1, 10)]]
        whole = [("q1", False, [("", 1, 1, 10)]), ("q2", False, [("", 1, 1, 10)])]
        self.assertTrue(mum_check.check(files, whole, pairwise, min_length=3)[0])
        agree, lines = mum_check.check(files, whole[:1] + [("q2", False, [])], pairwise, min_length=3)
        self.assertFalse(agree)
        self.assertIn("lack a line in some further file's section", "\n".join(lines))

    def test_intersections_of_pairwise_mums_are_the_shared_mums(self):
        rng = random.Random(11)
        for trial in range(40):
            seqs = related(rng, rng.randrange(30, 70), rng.choice([2, 3, 4]), rng.choice([0.03, 0.08, 0.15]))
            min_length = rng.choice([3, 5, 8])
            pairwise = [sorted(brute_mums([seqs[0], s], min_length)) for s in seqs[1:]]
            truth = brute_mums(seqs, min_length)
            implied = set(mum_check.shared_intersections(pairwise, min_length))
            self.assertTrue(truth <= implied, (seqs, min_length))
            self.assertEqual({m for m in implied if not mum_check.judge_multi_mum(seqs, m)}, truth,
                             (seqs, min_length))
            agree, lines = mum_check.compare_multi(seqs, sorted(truth), pairwise, min_length)
            self.assertTrue(agree, lines)
            for mum in itertools.islice(sorted(truth), 2):
                if mum[-1] > 1:
                    inner = tuple(p + 1 for p in mum[:-1]) + (mum[-1] - 1,)
                    self.assertIn("extends to the left in every sequence", mum_check.judge_multi_mum(seqs, inner))
                    shorter = mum[:-1] + (mum[-1] - 1,)
                    self.assertIn("extends to the right in every sequence",
                                  mum_check.judge_multi_mum(seqs, shorter))
                self.assertFalse(mum_check.compare_multi(seqs, sorted(truth - {mum}), pairwise, min_length)[0])
                wrong = mum[:-1] + (mum[-1] - 1,)
                self.assertFalse(mum_check.compare_multi(seqs, sorted(truth | {wrong}), pairwise, min_length)[0])

    def test_pairwise_brute_force_matches_the_judge(self):
        rng = random.Random(3)
        for trial in range(30):
            ref, qry = related(rng, 40, 2, 0.1)
            for mum in brute_mums([ref, qry], 4):
                self.assertEqual(mum_check.judge_multi_mum([ref, qry], mum, pair=True), [])


class BothStrandsTest(unittest.TestCase):
    def test_the_worked_example(self):
        ref, qry = "GATTACAGATTACCATTTGGCCCAAGT", "GATTACAGCCAAATGGTAATCCCAAGT"
        truth = brute_both_mums([ref, qry], 3)
        self.assertEqual(truth, {(1, 1, 8), (8, -8, 14), (21, 21, 7)})
        for mum in truth:
            self.assertEqual(mum_check.judge_both_mum([ref, qry], mum), [])
        self.assertIn("extends to the left in every sequence", mum_check.judge_both_mum([ref, qry], (9, -8, 13)))
        self.assertIn("extends to the right in every sequence", mum_check.judge_both_mum([ref, qry], (8, -9, 13)))
        self.assertEqual(mum_check.judge_both_mum([ref, qry], (8, 8, 14)), ["the substrings differ"])
        self.assertEqual(mum_check.coverage(sorted(truth), 1), 15)
        self.assertEqual(mum_check.coverage(sorted(truth), -1), 14)

    def test_uniqueness_counts_both_strands_and_palindromes_never_unique(self):
        self.assertEqual(mum_check.strand_counts("AAAAC", "AA", cap=5), (3, 0))
        self.assertEqual(mum_check.strand_counts("GAATTCAAC", "GAATTC"), (1, 1))
        self.assertIn("equal to its reverse complement", mum_check.judge_both_mum(["GAATTC", "GAATTC"], (1, 1, 6)))
        self.assertIn("occurs more than once on the two strands of the reference",
                      mum_check.judge_both_mum(["ACCTTAGGT", "ACCT"], (1, 1, 4)))
        self.assertEqual(mum_check.why_not_both("ACCTTAGGT", "ACCT", (1, 1, 4)),
                         ["its reverse complement in the reference"])
        self.assertEqual(mum_check.why_not_both("ACCT", "ACCTTAGGT", (1, 1, 4)), ["on the query's other strand too"])
        self.assertEqual(mum_check.why_not_both("ACCTG", "ACCTG", (1, 1, 5)), [])

    def test_kavo_set_lies_in_mummers_and_the_rest_repeats(self):
        rng = random.Random(17)
        for trial in range(40):
            ref, qry = related(rng, rng.randrange(30, 60), 2, rng.choice([0.03, 0.08]))
            qry = rearranged(rng, qry)
            if rng.random() < 0.3:
                ref = rearranged(rng, ref)
            min_length = rng.choice([3, 4, 6])
            truth = brute_both_mums([ref, qry], min_length)
            mummer = brute_mummer_both(ref, qry, min_length)
            self.assertTrue(truth <= mummer, (ref, qry, min_length))
            for mum in truth:
                self.assertEqual(mum_check.judge_both_mum([ref, qry], mum), [], (ref, qry, mum))
            for mum in mummer - truth:
                self.assertTrue(mum_check.why_not_both(ref, qry, mum), (ref, qry, mum))
            files = pair_files(ref, qry)

            def compare(kavo):
                return mum_check.compare(files, layout(qry, kavo), layout(qry, mummer), both=True)
            agree, lines = compare(truth)
            self.assertTrue(agree, lines)
            for mum in itertools.islice(sorted(truth), 2):
                self.assertFalse(compare(truth - {mum})[0])
                wrong = (mum[0], mum[1], mum[2] - 1)
                self.assertFalse(compare(truth | {wrong})[0])
            for mum in itertools.islice(sorted(mummer - truth), 2):
                self.assertFalse(compare(truth | {mum})[0])

    def test_intersections_of_pairwise_mums_on_both_strands_are_the_shared_mums(self):
        rng = random.Random(23)
        for trial in range(30):
            seqs = related(rng, rng.randrange(30, 60), rng.choice([3, 4]), rng.choice([0.03, 0.08]))
            seqs = [seqs[0]] + [rearranged(rng, s) if rng.random() < 0.7 else s for s in seqs[1:]]
            min_length = rng.choice([3, 5])
            pairwise = [sorted(brute_mummer_both(seqs[0], s, min_length)) for s in seqs[1:]]
            truth = brute_both_mums(seqs, min_length)
            implied = set(mum_check.shared_intersections(pairwise, min_length))
            self.assertTrue(truth <= implied, (seqs, min_length))
            self.assertEqual({m for m in implied if not mum_check.judge_both_mum(seqs, m)}, truth, (seqs, min_length))
            agree, lines = mum_check.compare_multi(seqs, sorted(truth), pairwise, min_length, both=True)
            self.assertTrue(agree, lines)
            for mum in itertools.islice(sorted(truth), 1):
                self.assertFalse(mum_check.compare_multi(seqs, sorted(truth - {mum}), pairwise, min_length,
                                                         both=True)[0])


def to_records(records_file, joined_mum):
    """A MUM of joined strings (1-based, starts signed leftmost) as the
    layout's tuple: [record name, start] per file, the start of a reverse
    match counted on its record's reverse complement."""
    out = []
    for f, start in zip(records_file, joined_mum[:-1]):
        at = abs(start)
        index = bisect.bisect_right(f.offsets, at - 1) - 1
        position = at - f.offsets[index]
        out += [f.records[index][0], layout_start(len(f.records[index][1]), position if start > 0 else -position,
                                                  joined_mum[-1])]
    return tuple(out) + (joined_mum[-1],)


def random_records(rng, base, count, rate, other="N"):
    """base cut into count records, with substitutions, a run of `other`
    letters in one, and lower case in another."""
    seq = "".join(c if rng.random() > rate else rng.choice("ACGT") for c in base)
    cuts = sorted(rng.sample(range(5, len(seq) - 5), count - 1)) if count > 1 else []
    parts = [seq[a:b] for a, b in zip([0] + cuts, cuts + [len(seq)])]
    k = rng.randrange(len(parts))
    if len(parts[k]) > 6:
        at = rng.randrange(1, len(parts[k]) - 3)
        parts[k] = parts[k][:at] + other * rng.randrange(1, 3) + parts[k][at + 2:]
    k = rng.randrange(len(parts))
    parts[k] = parts[k].lower()
    return parts


class RecordsTest(unittest.TestCase):
    example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "records")

    def files(self):
        return [mum_check.RecordFile.read(os.path.join(self.example, "reference.fa"), 0),
                mum_check.RecordFile.read(os.path.join(self.example, "draft.fa"), 1)]

    def test_reading_records_as_kavo_cli_counts_them(self):
        path = write("ACG\n>one desc\r\nac gT\tN\r\n\n>two\nR-*\n>\nA\n")
        try:
            self.assertEqual(mum_check.read_records(path),
                             [(os.path.basename(path), "ACG"), ("one", "acgTN"), ("two", "R-*"), ("", "A")])
        finally:
            os.unlink(path)
        path = write("\n\n>x\nAC\n")
        try:
            self.assertEqual(mum_check.read_records(path), [("x", "AC")])
        finally:
            os.unlink(path)

    def test_sections_of_several_files_are_split_by_file(self):
        text = ("> contig1\n  chr1  13  1  15\n> contig1 Reverse\n> contig2\n> contig2 Reverse\n"
                "  plasmid1  1  1  11\n> q\n> q Reverse\n  chr1  33  3  8\n")
        files = self.files() + [mum_check.RecordFile([("q", "ACGT")], "%")]
        files[1].records = files[1].records[:2]
        self.assertEqual(mum_check.by_file(parse(mum_check.read_mummer, text), files, True),
                         [[("chr1", 13, "contig1", 1, 15), ("plasmid1", 1, "contig2", -1, 11)],
                          [("chr1", 33, "q", -3, 8)]])

    def test_the_worked_example(self):
        files = self.files()
        forward = [("chr1", 13, "contig1", 1, 15), ("plasmid1", 5, "contig2", 2, 6)]
        both = [("chr1", 13, "contig1", 1, 15), ("chr1", 33, "contig3", -3, 8), ("plasmid1", 1, "contig2", -1, 11)]
        mummer_both = both[:1] + [("plasmid1", 5, "contig2", 2, 6)] + both[1:]
        self.assertTrue(mum_check.extraction_check(files, forward)[0])
        self.assertTrue(mum_check.extraction_check(files, both)[0])
        self.assertTrue(mum_check.compare(files, forward, forward)[0])
        agree, lines = mum_check.compare(files, both, mummer_both, both=True)
        self.assertTrue(agree, lines)
        self.assertIn("equal to its reverse complement 1", lines[-1])
        self.assertFalse(mum_check.compare(files, both[1:], mummer_both, both=True)[0])
        for wrong in (("chr1", 13, "contig1", 1, 16), ("chr1", 13, "contig2", 1, 15),
                      ("chr1", 33, "contig3", 1, 8), ("plasmid1", 1, "contig2", 1, 11), ("chr1", 20, "contig1", 8, 10)):
            self.assertFalse(mum_check.extraction_check(files, [wrong])[0], wrong)
        segments = [mum_check.nucleotide_segments(f.records) for f in files]
        self.assertEqual(mum_check.junction_crossings(segments, [(13, 1, 19), (40, 20, 6)]),
                         [((13, 1, 19), {(0, "other residue"), (1, "record")})])
        self.assertEqual(mum_check.junction_crossings(segments, [(28, -19, 19)]),
                         [((28, -19, 19), {(0, "record"), (1, "record")})])

    def test_kavo_set_lies_in_mummers_and_the_rest_repeats_in_other_records(self):
        rng = random.Random(29)
        for trial in range(40):
            base = related(rng, rng.randrange(40, 70), 2, 0.05)
            ref_parts = random_records(rng, base[0], rng.choice([1, 2, 3]), 0.0)
            qry_parts = random_records(rng, base[1], rng.choice([1, 2, 4]), 0.03, rng.choice("NRY-"))
            if rng.random() < 0.5:  # overlapping ends, as in a draft
                qry_parts[-1] = qry_parts[0][-6:] + qry_parts[-1]
            both = rng.random() < 0.4
            if both:
                qry_parts = [mum_check.reverse_complement(p.upper()) if rng.random() < 0.5 else p for p in qry_parts]
            paths = [write("".join(">r%d x\n%s\n" % (i, p) for i, p in enumerate(ref_parts))),
                     write("".join(">q%d\n%s\n" % (i, p) for i, p in enumerate(qry_parts)))]
            try:
                files = [mum_check.RecordFile.read(paths[0], 0), mum_check.RecordFile.read(paths[1], 1)]
            finally:
                for path in paths:
                    os.unlink(path)
            min_length = rng.choice([3, 4, 6])
            brute = brute_both_mums if both else brute_mums
            truth = {to_records(files, m) for m in brute([files[0].joined, files[1].joined], min_length)}
            mummer = set()
            for index, (name, residues) in enumerate(files[1].records):
                one = "".join(c if c in "ACGT" else "$" for c in residues.upper())
                found = brute_mummer_both(files[0].joined, one, min_length) if both else \
                    brute_mums([files[0].joined, one], min_length)
                for r, q, length in found:
                    mummer.add(to_records(files[:1], (r, length))[:2]
                               + (name, layout_start(len(residues), q, length), length))
            self.assertTrue(truth <= mummer, (ref_parts, qry_parts, min_length))
            agree, lines = mum_check.compare(files, sorted(truth), sorted(mummer), both)
            self.assertTrue(agree, (lines, ref_parts, qry_parts, min_length, both))
            self.assertTrue(mum_check.extraction_check(files, sorted(truth))[0])
            if len(files[1].records) == 1 and not both:
                self.assertEqual(truth, mummer)
            for mum in itertools.islice(sorted(truth), 2):
                self.assertFalse(mum_check.compare(files, sorted(truth - {mum}), sorted(mummer), both)[0])
                wrong = mum[:-1] + (mum[-1] - 1,)
                self.assertFalse(mum_check.compare(files, sorted(truth | {wrong}), sorted(mummer), both)[0])


if __name__ == "__main__":
    unittest.main(verbosity=1)
