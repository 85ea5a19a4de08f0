#!/usr/bin/env python3
"""Tests of the benchmark's agreement check (bench/mum_check.py): it must tell
equal MUM sets from different ones, parse mummer's padded columns, and judge
claimed MUMs the way a brute-force search over small random sequences does.

    mum_check_test.py BENCH_DIR
"""

import itertools
import os
import random
import sys
import tempfile
import unittest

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
            if any(occurrences(s, word) != 1 for s in seqs):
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


class ParseTest(unittest.TestCase):
    def test_mummer_output_with_padding_headers_and_four_columns(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("> N315\n       1   2814790        27\n      28         1        88\n"
                    "  ref  121  94  43\n\n")
        try:
            self.assertEqual(mum_check.parse_mummer(f.name), [(1, 2814790, 27), (28, 1, 88), (121, 94, 43)])
        finally:
            os.unlink(f.name)

    def test_kavo_output_with_the_wrong_column_count_is_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("1 5 9 20\n3 4 9 21\n")
        try:
            self.assertEqual(mum_check.parse_kavo(f.name, 2), [(1, 5, 9, 20), (3, 4, 9, 21)])
            with self.assertRaises(ValueError):
                mum_check.parse_kavo(f.name, 1)
        finally:
            os.unlink(f.name)

    def test_fasta_reading_and_what_is_comparable(self):
        with tempfile.NamedTemporaryFile("w", suffix=".fa", delete=False) as f:
            f.write(">one\nacgt\nAC GT\r\n>two\nNNA\n")
        try:
            seq, records = mum_check.read_fasta(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual((seq, records), ("ACGTACGTNNA", 2))
        self.assertIn("records", mum_check.comparable(seq, records))
        self.assertIn("N", mum_check.comparable("ACGN", 1))
        self.assertIsNone(mum_check.comparable("ACGT", 1))


class PairTest(unittest.TestCase):
    ref = "TTTTACGGATCCAGGGGG"
    qry = "CCACGGATCCATTT"

    def test_a_true_mum_is_judged_one(self):
        self.assertEqual(mum_check.judge_pair_mum(self.ref, self.qry, (5, 3, 9)), [])

    def test_faults_are_named(self):
        self.assertIn("extends to the right", mum_check.judge_pair_mum(self.ref, self.qry, (5, 3, 8)))
        self.assertIn("extends to the left", mum_check.judge_pair_mum(self.ref, self.qry, (6, 4, 8)))
        self.assertEqual(mum_check.judge_pair_mum(self.ref, self.qry, (5, 4, 9)), ["the two substrings differ"])
        self.assertIn("occurs more than once in the reference", mum_check.judge_pair_mum("TTAATT", "TTCC", (1, 1, 2)))

    def test_equal_sets_agree_and_any_difference_fails(self):
        truth = [(5, 3, 9)]
        self.assertTrue(mum_check.compare_pair(self.ref, self.qry, truth, truth)[0])
        agree, lines = mum_check.compare_pair(self.ref, self.qry, [], truth)
        self.assertFalse(agree)
        self.assertIn("only mummer: ref 5 qry 3 len 9 -> a MUM (brute force)", "\n".join(lines))
        agree, lines = mum_check.compare_pair(self.ref, self.qry, truth + [(5, 3, 8)], truth)
        self.assertFalse(agree)
        self.assertIn("only kavo-cli: ref 5 qry 3 len 8 -> not a MUM: extends to the right", "\n".join(lines))
        self.assertFalse(mum_check.compare_pair(self.ref, self.qry, truth + truth, truth)[0])


class SharedTest(unittest.TestCase):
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
                self.assertEqual(mum_check.judge_pair_mum(ref, qry, mum), [])


if __name__ == "__main__":
    unittest.main(verbosity=1)
