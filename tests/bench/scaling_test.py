#!/usr/bin/env python3
"""Checks of bench/scaling.py's data (made by bench/genomes.py) and of its
agreement check; results only.

    scaling_test.py BENCH_DIR data
    scaling_test.py BENCH_DIR quick KAVO_CLI WORK_DIR

data: the generated data are what bench/README.md says they are, and the same
on every machine: the same seed gives the same bytes (a fixed digest), another
seed other bytes; a query is its reference with exactly 1% of its positions
substituted once its inverted segments are turned back; a variant keeps to
A/C/G/T and to the lengths its indels and rearrangements allow; a generated
file is written once and then reused. The targets table judges each
target from the figures it is given (made up here, nothing is timed): met
within its limit, missed past it, "not run" for a job that did not run.

quick: the reference-length jobs of `scaling.py --quick` on a cache of their
own in WORK_DIR: exit status 0, i.e. kavo-cli and mummer report the same MUMs.
Status 77 (skipped) without mummer.
"""

import hashlib
import os
import random
import sys
import tempfile

sys.dont_write_bytecode = True

# Raise genomes.GENERATOR_VERSION whenever this digest has to change: files
# generated before would otherwise be taken for the new ones.
REFERENCE_DIGEST = "c044c2bce4cd007e8d16923ee8a765bdef2d2bb451f31ed37272e3830c26b9b7"


def check(condition, message):
    if not condition:
        print("FAIL: " + message)
        sys.exit(1)


def data_checks(scaling, genomes):
    seed = scaling.SEED
    g = genomes
    reference = g.length_reference(seed, 120_000)
    check(len(reference) == 120_000 and not reference.translate(None, b"ACGT"), "reference: 120,000 of A/C/G/T")
    check(reference == g.length_reference(seed, 120_000), "reference: the same seed gives the same bytes")
    check(reference != g.length_reference(seed + 1, 120_000), "reference: another seed gives other bytes")
    digest = hashlib.sha256(reference).hexdigest()
    check(digest == REFERENCE_DIGEST, "reference of seed %d: digest %s, expected %s (the generator changed: raise "
          "GENERATOR_VERSION in bench/genomes.py and update this digest)" % (seed, digest, REFERENCE_DIGEST))
    counts = [reference.count(b) for b in b"ACGT"]
    check(all(abs(c - 30_000) < 1_000 for c in counts), "reference: bases about uniform, %s" % counts)

    query, inverted = g.length_query(seed, reference)
    check((query, inverted) == g.length_query(seed, reference), "query: the same seed gives the same bytes")
    check(len(query) == len(reference) and len(inverted) == g.LENGTH_INVERSIONS,
          "query: same length, %d inversions" % g.LENGTH_INVERSIONS)
    ends = sorted(inverted)
    check(all(a[0] + a[1] <= b[0] for a, b in zip(ends, ends[1:])), "query: the inversions do not overlap")
    check(all(min(g.INVERSION_SIZE[0], len(query) // 20) <= length <= len(query) // 20
              for _, length in inverted), "query: inversion lengths %s" % [n for _, n in inverted])
    restored = bytearray(query)
    for start, length in inverted:
        restored[start:start + length] = g.reverse_complement(restored[start:start + length])
    changed = sum(1 for a, b in zip(reference, restored) if a != b)
    check(changed == round(len(reference) * g.LENGTH_SUBSTITUTIONS),
          "query: %d positions substituted, expected %d" % (changed, round(len(reference) *
                                                                          g.LENGTH_SUBSTITUTIONS)))
    check(restored != query, "query: the inversions change the sequence")

    base = g.random_bases(random.Random(3), 300_000)
    one = g.variant(seed, 4, base)
    check(one == g.variant(seed, 4, base), "variant: the same seed and number give the same bytes")
    check(one != g.variant(seed, 5, base), "variant: another number gives other bytes")
    check(not one.translate(None, b"ACGT"), "variant: A/C/G/T only")
    indels = round(len(base) * g.VARIANT_INDELS)
    check(abs(len(one) - len(base)) <= indels * g.INDEL_SIZE[1], "variant: length %d of %d" % (len(one),
                                                                                                  len(base)))

    with tempfile.TemporaryDirectory(prefix="kavo-scaling-test-") as cache:
        generated = g.Generated(cache, seed)
        ref_path, qry_path = generated.length_pair(120_000)
        check(g.read_sequence(ref_path) == reference, "file: the reference as generated")
        check(g.read_sequence(qry_path) == query, "file: the query as generated")
        with open(ref_path, "rb") as f:
            lines = f.read().split(b"\n")
        check(lines[0].startswith(b">") and all(len(line) == g.WIDTH for line in lines[1:-2]),
              "file: one header, lines of %d" % g.WIDTH)
        stamps = [os.stat(p).st_mtime_ns for p in (ref_path, qry_path)]
        inodes = [os.stat(p).st_ino for p in (ref_path, qry_path)]
        again = generated.length_pair(120_000)
        check(again == (ref_path, qry_path) and [os.stat(p).st_mtime_ns for p in again] == stamps
              and [os.stat(p).st_ino for p in again] == inodes, "file: made once, then reused")
    print("PASS")
    return 0


def targets_checks(scaling):
    """The verdicts of scaling.targets on made-up medians."""
    import kit

    def outcome(key, series, ref_length, figures, both=False, records=False, x=None):
        job = kit.Job(key, key, None, 4 if key == "saureus5-b" else 1, series, x)
        job.both, job.records = both, records
        o = kit.Outcome(job, ref_length, figures)
        for tool, (wall, cpu, rss) in figures.items():
            o.samples[tool] = [kit.Sample(wall, cpu, rss)]
        return o

    mbp = 1_000_000
    outcomes = [
        outcome("saureus", "pair", mbp, {"kavo": (0.5, 1.0, 20 * mbp), "mummer": (1.0, 3.5, 10 * mbp)}),
        outcome("ecoli", "pair", mbp, {"kavo": (0.5, 1.0, 20 * mbp + 1), "mummer": (1.0, 2.0, 10 * mbp)}),
        outcome("saureus5-b", "strands", mbp, {"kavo-b": (1.0, 1.0, 25 * mbp), "kavo": (1.0, 1.0, 25 * mbp),
                                               "mummer-b": (1.0, 1.0, mbp)}, both=True),
        outcome("genomes-20", "genomes", mbp, {"kavo": (1.0, 1.0, 22 * mbp), "mummer": (1.0, 1.0, mbp)}, x=20),
        # 1.0 and 1.1 microseconds of CPU a base; wall 0.61 of CPU on the larger.
        outcome("len-50M", "length", 50 * mbp, {"kavo": (30.0, 50.0, 19 * 50 * mbp), "mummer": (90.0, 200.0, mbp)}),
        outcome("len-300M", "length", 300 * mbp, {"kavo": (201.0, 330.0, 19 * 300 * mbp),
                                                  "mummer": (900.0, 1200.0, mbp)}),
        outcome("saureus-b", "strands", mbp, {"kavo-b": (3.0, 3.0, 110), "kavo": (1.0, 1.0, 100),
                                              "mummer-b": (1.0, 1.0, 1)}, both=True),
        outcome("vcholerae-r", "records", mbp, {"kavo-r": (1.0, 1.0, 112), "kavo": (1.0, 1.0, 100),
                                                "mummer": (1.0, 1.0, 1)}, records=True)]
    verdicts = {}
    for target, key, _, verdict in scaling.targets(outcomes):
        verdicts.setdefault(key, []).append((target.split(" (")[0].split(":")[0], verdict))
    expected = {
        "saureus": [("memory at most 20 B per reference base", "met"), ("CPU at most 0.33 of mummer's", "met")],
        "ecoli": [("memory at most 20 B per reference base", "missed"), ("CPU at most 0.33 of mummer's", "missed")],
        "saureus5-b": [("memory at most 22 B per reference base", "missed")],
        "genomes-20": [("memory at most 22 B per reference base", "met")],
        "len-50M": [("memory at most 20 B per reference base", "met"), ("CPU at most 0.33 of mummer's", "met")],
        "len-300M": [("memory at most 20 B per reference base", "met"), ("wall at most 0.6 of CPU", "missed")],
        "len-50M, len-300M": [("CPU per reference base on len-300M at most 1.15 times that on len-50M", "met")],
        "genomes-100": [("genomes-100 in at most 1 GiB", "not run")],
        "saureus-b": [("both strands", "met")],
        "vcholerae-r": [("records", "missed")]}
    for key, rows in expected.items():
        check(verdicts.get(key) == rows, "targets of %s: %s, expected %s" % (key, verdicts.get(key), rows))
    # Wall time, which other work on the machine inflates, is judged once: against CPU on the largest pair.
    walls = [(target, key) for target, key, _, _ in scaling.targets(outcomes) if "wall" in target.split(" (")[0]]
    check(walls == [("wall at most 0.6 of CPU", "len-300M")], "one target on wall time: %s" % walls)


def quick_check(scaling, kavo, work):
    import shutil
    if not shutil.which("mummer"):
        print("SKIP: mummer is not installed (Debian package mummer)")
        return 77
    status = scaling.main(["--quick", "--jobs", "len-0.2M,len-0.5M", "--runs", "1", "--kavo", kavo,
                           "--cache", os.path.join(work, "cache"), "--markdown", os.path.join(work, "report.md"),
                           "--svg", os.path.join(work, "plot.svg")])
    check(status == 0, "scaling.py --quick exited with %d" % status)
    with open(os.path.join(work, "report.md")) as f:
        text = f.read()
    check(text.count("agree: same ") == 2, "the report shows both jobs agreeing")
    print("PASS")
    return 0


def main(argv):
    if len(argv) < 3 or argv[2] not in ("data", "quick") or (argv[2] == "quick" and len(argv) != 5):
        print(__doc__)
        return 2
    sys.path.insert(0, argv[1])
    import genomes
    import scaling
    if argv[2] == "data":
        targets_checks(scaling)
        return data_checks(scaling, genomes)
    os.makedirs(argv[4], exist_ok=True)
    return quick_check(scaling, argv[3], argv[4])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
