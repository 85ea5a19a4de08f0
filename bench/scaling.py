#!/usr/bin/env python3
"""Scaling of kavo-cli beside mummer, and the speed and memory targets.

    scaling.py [--jobs a,b,...] [--runs N] [--quick] [--kavo PATH] [--cache DIR]
               [--seed N] [--markdown FILE] [--svg FILE] [--generate-only]

Builds nothing: it takes a release kavo-cli (default build/release/cli/kavo-cli)
and the genomes that fetch_genomes.sh put in the cache, and generates the rest
of its data itself, deterministically, into <cache>/generated/ (files made once
are reused by every later run with the same seed and parameters).

Jobs (forward strand unless said otherwise, minimum length 20, run as
run_bench.py runs them):

  saureus        S. aureus COL vs N315 (cleaned copies)
  ecoli          E. coli MG1655 vs DH1 reverse-complemented (cleaned copies)
  len-<X>M       a random reference of X Mbp (uniform A/C/G/T) against a copy
                 with 1% substitutions and 5 inversions (reverse-complemented
                 segments of 2 kb to 50 kb); default series 1, 5, 20, 50 Mbp
  saureus-b      S. aureus COL vs N315 on both strands: kavo-cli -b against
                 kavo-cli forward (and mummer -b -c, for the check)
  saureus5-b     S. aureus COL vs N315, JKD6008, RF122 and USA300 (cleaned
                 copies) on both strands: kavo-cli -b over the five files
                 against kavo-cli forward over them, and mummer -b -c once per
                 further genome for the check (mum_check.compare_multi on both
                 strands: the MUMs shared by all that its pairwise ones imply)
  vcholerae-r    V. cholerae N16961 vs O395 as shipped (two records each, in
                 <cache>/genomes/vcholerae): kavo-cli -r against kavo-cli
                 forward on the same files (and mummer, for the check, as
                 run_bench.py's records jobs)
  genomes-<N>    S. aureus COL against N generated variants of the five
                 S. aureus genomes, taken in turn (N315, JKD6008, RF122,
                 USA300, COL, N315, ...), each with about 0.5% substitutions,
                 0.05% small insertions and deletions (1 to 10 bp) and 3
                 rearrangements (a segment of 2 kb to 20 kb moved elsewhere or
                 inverted in place); default series 1, 10, 20, 30, 100.
                 Variant i is the same file in every job, so genomes-10 uses
                 the first 10 of genomes-100's. kavo-cli runs once over all
                 N + 1 files (MUMs shared by all); mummer, which is pairwise
                 only, runs once per variant: times summed, peak memory the
                 largest.

--quick (for checking the script, not for figures): len-0.2M, len-0.5M,
genomes-1 and genomes-3, the genome series on the first 500 kb of each
S. aureus genome, and one timed run unless --runs says otherwise.

Per job (run_bench.run_job): one warm-up run of each tool, whose results are
checked (pairwise: the same MUM set as mummer; several further genomes:
mum_check.compare_multi, the MUMs implied by mummer's pairwise ones; -b and
-r jobs: as run_bench.py checks its both-strand and records jobs), then
--runs timed runs of each, alternating which tool goes first. Reported: median
wall, CPU (user + system) and peak resident memory, memory per reference base,
and the ratios kavo-cli / mummer (-b and -r jobs: kavo-cli -b or -r beside
kavo-cli forward); then the series, the targets with their verdicts, and
(--svg) a plot of time and memory against reference length and against the
number of further genomes.

Exit status: 0 every check agreed; 1 a check failed or a tool failed; 2 usage.
Python 3 standard library only.
"""

import math
import os
import random
import re
import sys
import time
from xml.sax.saxutils import escape

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mum_check  # noqa: E402
import run_bench  # noqa: E402

SEED = 7919
# Written into every generated file's folder name: raise it whenever the generator
# changes what it writes, so that older files are never taken for new ones.
GENERATOR_VERSION = 1

LENGTH_SERIES = (1, 5, 20, 50)     # Mbp
GENOME_SERIES = (1, 10, 20, 30, 100)   # further genomes
QUICK_LENGTHS = (0.2, 0.5)
QUICK_GENOMES = (1, 3)
QUICK_HEAD = 500_000               # quick genome series: the first 500 kb of each genome

# Reference-length series: the query is a copy of the reference with these.
LENGTH_SUBSTITUTIONS = 0.01
LENGTH_INVERSIONS = 5
INVERSION_SIZE = (2_000, 50_000)   # at most a twentieth of the sequence

# Genome-count series: each variant of a S. aureus genome gets these.
REFERENCE_GENOME = "COL"
VARIANT_BASES = ("N315", "JKD6008", "RF122", "USA300", "COL")
VARIANT_SUBSTITUTIONS = 0.005
VARIANT_INDELS = 0.0005
INDEL_SIZE = (1, 10)
VARIANT_REARRANGEMENTS = 3
REARRANGEMENT_SIZE = (2_000, 20_000)

# Targets.
TARGET_PAIR_BYTES = 20.0           # peak memory per reference base, pairwise jobs
TARGET_SEVERAL_BYTES = 25.0        # peak memory per reference base, these jobs of several further genomes
SEVERAL_JOBS = ("saureus5-b", "genomes-20")
TARGET_PER_GENOME_BYTES = 1.0      # memory each further genome adds, per reference base
TARGET_GENOMES_100 = 2**30         # genomes-100 peak memory
TARGET_CPU_RATIO = 0.42            # kavo-cli CPU / mummer CPU (the wall ratio is reported beside it)
SPEED_JOBS = ("saureus", "ecoli", "len-50M")
TARGET_BOTH_MEMORY = 1.1           # kavo-cli -b peak memory / forward's, on saureus-b
TARGET_RECORDS_MEMORY = 1.1        # kavo-cli -r peak memory / forward's, on vcholerae-r

NAMED_JOBS = ("saureus", "saureus-b", "saureus5-b", "ecoli", "vcholerae-r")
# saureus5-b: COL against the other four S. aureus genomes.
SAUREUS_FURTHER = ("N315", "JKD6008", "RF122", "USA300")

WIDTH = 60                         # FASTA line width of the generated files
ACGT_OF_BYTE = bytes(b"ACGT"[i & 3] for i in range(256))
COMPLEMENT = bytes.maketrans(b"ACGT", b"TGCA")
OTHERS = {base: bytes(b for b in b"ACGT" if b != base) for base in b"ACGT"}


# ---------------------------------------------------------------- generation

def random_bases(rng, length, chunk=1 << 20):
    """length uniform random A/C/G/T bytes from rng (a random.Random)."""
    parts = []
    for at in range(0, length, chunk):
        parts.append(rng.randbytes(min(chunk, length - at)).translate(ACGT_OF_BYTE))
    return b"".join(parts)


def reverse_complement(seq):
    return bytes(seq).translate(COMPLEMENT)[::-1]


def substitute(seq, rng, count):
    """Changes count distinct positions of the bytearray seq, each to one of
    the three other bases. Returns the sorted positions."""
    positions = sorted(rng.sample(range(len(seq)), count))
    for p in positions:
        seq[p] = OTHERS[seq[p]][rng.randrange(3)]
    return positions


def inversions(seq, rng, count, size):
    """Reverse-complements count segments of the bytearray seq in place, one
    in each of count equal slots, so they never overlap. Returns their
    (start, length), 0-based."""
    slot = len(seq) // count
    done = []
    for index in range(count):
        high = min(size[1], len(seq) // 20)
        length = rng.randint(min(size[0], high), high)
        start = index * slot + rng.randrange(slot - length + 1)
        seq[start:start + length] = reverse_complement(seq[start:start + length])
        done.append((start, length))
    return done


def length_reference(seed, length):
    return random_bases(random.Random("%d/length/%d/reference" % (seed, length)), length)


def length_query(seed, reference):
    """A copy of reference with LENGTH_SUBSTITUTIONS of its positions changed,
    then LENGTH_INVERSIONS segments reverse-complemented. Returns the copy and
    the (start, length) of the inverted segments, 0-based."""
    rng = random.Random("%d/length/%d/query" % (seed, len(reference)))
    seq = bytearray(reference)
    substitute(seq, rng, round(len(seq) * LENGTH_SUBSTITUTIONS))
    inverted = inversions(seq, rng, LENGTH_INVERSIONS, INVERSION_SIZE)
    return bytes(seq), inverted


def variant(seed, index, base):
    """Variant number index (from 1) of the genome base (bytes of A/C/G/T):
    VARIANT_SUBSTITUTIONS of its positions changed; then small insertions and
    deletions at VARIANT_INDELS of its positions, each of 1 to 10 bases,
    insertion or deletion at even odds (an insertion of random bases before
    the position, a deletion from it on); then VARIANT_REARRANGEMENTS
    segments of 2 to 20 kb, each either inverted in place or cut out and put
    back elsewhere, at even odds."""
    rng = random.Random("%d/variant/%d" % (seed, index))
    seq = bytearray(base)
    substitute(seq, rng, round(len(seq) * VARIANT_SUBSTITUTIONS))
    pieces, last = [], 0
    for p in sorted(rng.sample(range(len(seq)), round(len(seq) * VARIANT_INDELS))):
        size = rng.randint(*INDEL_SIZE)
        insert = rng.random() < 0.5
        if p < last:  # inside the deletion just made
            continue
        pieces.append(seq[last:p])
        if insert:
            pieces.append(random_bases(rng, size))
            last = p
        else:
            last = min(len(seq), p + size)
    pieces.append(seq[last:])
    seq = bytearray(b"".join(pieces))
    for _ in range(VARIANT_REARRANGEMENTS):
        high = max(REARRANGEMENT_SIZE[0], min(REARRANGEMENT_SIZE[1], len(seq) // 20))
        length = rng.randint(REARRANGEMENT_SIZE[0], high)
        start = rng.randrange(len(seq) - length + 1)
        segment = bytes(seq[start:start + length])
        if rng.random() < 0.5:
            seq[start:start + length] = reverse_complement(segment)
        else:
            del seq[start:start + length]
            to = rng.randrange(len(seq) + 1)
            seq[to:to] = segment
    return bytes(seq)


def made(path, name, make):
    """path, holding one record called name, the bytes make() returns, in
    lines of WIDTH; made once, then reused. It is written beside path, then
    renamed, so that a file under its final name is always complete."""
    if os.path.isfile(path):
        return path
    started = time.perf_counter()
    seq = make()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    scratch = "%s.%d.tmp" % (path, os.getpid())
    block = WIDTH * 20_000
    with open(scratch, "wb") as f:
        f.write(b">" + name.encode() + b"\n")
        for at in range(0, len(seq), block):
            lines = seq[at:at + block]
            f.write(b"\n".join(lines[i:i + WIDTH] for i in range(0, len(lines), WIDTH)) + b"\n")
    os.replace(scratch, path)
    log("  generated %s (%.1f s)" % (path, time.perf_counter() - started))
    return path


def read_sequence(path):
    """The sequence of a one-record FASTA file of A/C/G/T, as bytes."""
    seq, records = mum_check.read_fasta(path)
    why = mum_check.comparable(seq, records)
    if why:
        raise ValueError("%s: %s" % (path, why))
    return seq.encode()


def fmt_rate(rate):
    return "%g" % rate


class Generated:
    """The generated files of one seed, under <cache>/generated/."""

    def __init__(self, cache, seed):
        self.cache = cache
        self.seed = seed
        self.root = os.path.join(cache, "generated", "v%d-seed%d" % (GENERATOR_VERSION, seed))

    def length_pair(self, length):
        """(reference, query) paths of the reference-length series, made when missing."""
        folder = os.path.join(self.root, "length")
        ref_path = os.path.join(folder, "random-%d.fasta" % length)
        qry_path = os.path.join(folder, "random-%d-sub%s-inv%d.fasta"
                                % (length, fmt_rate(LENGTH_SUBSTITUTIONS), LENGTH_INVERSIONS))
        made(ref_path, "random-%d seed %d" % (length, self.seed), lambda: length_reference(self.seed, length))
        made(qry_path, "random-%d-query seed %d: %s substitutions, %d inversions"
             % (length, self.seed, fmt_rate(LENGTH_SUBSTITUTIONS), LENGTH_INVERSIONS),
             lambda: length_query(self.seed, read_sequence(ref_path))[0])
        return ref_path, qry_path

    def genome(self, name, head):
        """The cleaned copy of S. aureus genome name, or (head) a file of its
        first head bases, made when missing."""
        path = os.path.join(self.cache, "clean", "saureus", name + ".fasta")
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
        if not head:
            return path
        return made(os.path.join(self.cache, "generated", "heads-%d" % head, name + ".fasta"),
                    "%s first %d bases" % (name, head), lambda: read_sequence(path)[:head])

    def variants(self, count, head):
        """The paths of variants 1 .. count, made when missing."""
        folder = os.path.join(self.root, "variants" if not head else "variants-head%d" % head)
        bases = {}

        def base(name):
            if name not in bases:
                bases[name] = read_sequence(self.genome(name, head))
            return bases[name]
        paths = []
        for index in range(1, count + 1):
            name = VARIANT_BASES[(index - 1) % len(VARIANT_BASES)]
            paths.append(made(os.path.join(folder, "variant-%03d-%s-sub%s-indel%s-re%d.fasta" % (
                index, name, fmt_rate(VARIANT_SUBSTITUTIONS), fmt_rate(VARIANT_INDELS), VARIANT_REARRANGEMENTS)),
                "variant-%03d of %s, seed %d" % (index, name, self.seed),
                lambda: variant(self.seed, index, base(name))))
        return paths


# ---------------------------------------------------------------------- jobs

class ScalingJob(run_bench.Job):
    """A job: series is "pair", "length", "genomes", "strands" (kavo-cli -b
    beside forward) or "records" (kavo-cli -r beside forward); x its reference
    length (length series) or number of further genomes (genome series)."""

    def __init__(self, key, title, series, x, paths, further_count):
        super().__init__(key, title, None, [None] * further_count)
        self.series = series
        self.x = x
        self.paths = paths  # () -> (reference path, [further paths]), generating what is missing


def length_key(mbp):
    return "len-%gM" % mbp


def make_job(key, cache, generated, quick):
    """The job of a key, or None when the key names none."""
    clean = os.path.join(cache, "clean")
    if key == "saureus":
        return ScalingJob(key, "S. aureus COL vs N315", "pair", None,
                          lambda: (os.path.join(clean, "saureus", "COL.fasta"),
                                   [os.path.join(clean, "saureus", "N315.fasta")]), 1)
    if key == "saureus-b":
        job = ScalingJob(key, "S. aureus COL vs N315, both strands", "strands", None,
                         lambda: (os.path.join(clean, "saureus", "COL.fasta"),
                                  [os.path.join(clean, "saureus", "N315.fasta")]), 1)
        job.both = True
        return job
    if key == "saureus5-b":
        job = ScalingJob(key, "S. aureus COL vs %s, both strands" % ", ".join(SAUREUS_FURTHER), "strands", None,
                         lambda: (os.path.join(clean, "saureus", "COL.fasta"),
                                  [os.path.join(clean, "saureus", n + ".fasta") for n in SAUREUS_FURTHER]),
                         len(SAUREUS_FURTHER))
        job.both = True
        return job
    if key == "vcholerae-r":
        shipped = os.path.join(cache, "genomes", "vcholerae")
        job = ScalingJob(key, "V. cholerae N16961 vs O395 (2 chromosomes each, as shipped), records", "records",
                         None, lambda: (os.path.join(shipped, "N16961.fasta"), [os.path.join(shipped, "O395.fasta")]),
                         1)
        job.records = True
        return job
    if key == "ecoli":
        return ScalingJob(key, "E. coli MG1655 vs DH1 (reverse complement)", "pair", None,
                          lambda: (os.path.join(clean, "ecoli", "MG1655.fasta"),
                                   [os.path.join(clean, "ecoli", "DH1-revcomp.fasta")]), 1)
    match = re.fullmatch(r"len-(\d+(?:\.\d+)?)M", key)
    if match:
        length = round(float(match.group(1)) * 1e6)
        if length < 100_000:
            return None

        def pair():
            ref, qry = generated.length_pair(length)
            return ref, [qry]
        return ScalingJob(key, "random %s Mbp vs a copy (%g%% substitutions, %d inversions)"
                          % (match.group(1), 100 * LENGTH_SUBSTITUTIONS, LENGTH_INVERSIONS),
                          "length", length, pair, 1)
    match = re.fullmatch(r"genomes-([1-9]\d*)", key)
    if match:
        count = int(match.group(1))
        head = QUICK_HEAD if quick else 0
        title = "S. aureus COL vs %s" % mum_check.plural(count, "generated variant")
        if head:
            title += " (first %d kb of each genome)" % (head // 1000)
        return ScalingJob(key, title, "genomes", count,
                          lambda: (generated.genome(REFERENCE_GENOME, head), generated.variants(count, head)),
                          count)
    return None


def default_keys(quick):
    if quick:
        return [length_key(x) for x in QUICK_LENGTHS] + ["genomes-%d" % n for n in QUICK_GENOMES]
    return (list(NAMED_JOBS) + [length_key(x) for x in LENGTH_SERIES]
            + ["genomes-%d" % n for n in GENOME_SERIES])


# -------------------------------------------------------------------- report

log = run_bench.log
med = run_bench.med


def slope(points):
    """Least-squares slope of y over x; None with fewer than two distinct x."""
    if len({x for x, _ in points}) < 2:
        return None
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


def verdict(value, limit):
    return "met" if value <= limit else "missed"


def memory_row(label, o, tool, limit):
    """A target row of peak memory per reference base: tool's median on o."""
    rss = med(o, tool, "rss")
    per_base = rss / o.ref_length
    return [label, o.job.key, "%.1f B/base (%s MiB)" % (per_base, run_bench.mib(rss)), verdict(per_base, limit)]


def against_forward_row(label, o, tool, limit):
    """A target row of tool's peak memory against kavo-cli forward's on the
    same files; the ratios of CPU and wall time are given beside it."""
    k, f = med(o, tool, "rss"), med(o, "kavo", "rss")
    times = ", ".join("%s %s" % (name, run_bench.ratio(med(o, tool, field), med(o, "kavo", field)))
                      for field, name in (("cpu", "CPU"), ("wall", "wall")))
    return [label, o.job.key, "%.2f (%s vs %s MiB; %s)" % (k / f, run_bench.mib(k), run_bench.mib(f), times),
            verdict(k / f, limit)]


def targets(outcomes):
    """Rows (target, job, measured, verdict) of the targets table."""
    by_key = {o.job.key: o for o in outcomes}
    rows = []
    for o in outcomes:
        if o.job.series in ("pair", "length"):
            rows.append(memory_row("memory at most %g B per reference base (pairwise)" % TARGET_PAIR_BYTES, o,
                                   "kavo", TARGET_PAIR_BYTES))
    for key in SEVERAL_JOBS:
        o = by_key.get(key)
        label = "memory at most %g B per reference base (several genomes)" % TARGET_SEVERAL_BYTES
        if o is None:
            rows.append([label, key, "-", "not run"])
        else:
            rows.append(memory_row(label, o, "kavo-b" if o.job.both else "kavo", TARGET_SEVERAL_BYTES))
    series = sorted((o for o in outcomes if o.job.series == "genomes"), key=lambda o: o.job.x)
    # A run over several further files pays once for its running spans and a
    # span array per scanning thread, which a pairwise run does without; the
    # cost of each further genome is the slope over the runs that all pay it.
    several = [o for o in series if o.job.x >= 2]
    if len(several) >= 2:
        series = several
    label = "each further genome adds at most %g B per reference base" % TARGET_PER_GENOME_BYTES
    if series and len({o.ref_length for o in series}) > 1:
        rows.append([label, ", ".join(o.job.key for o in series), "the jobs have different references", "-"])
    elif len(series) >= 2:
        s = slope([(o.job.x, med(o, "kavo", "rss")) for o in series])
        per_base = s / series[0].ref_length
        rows.append([label, ", ".join(o.job.key for o in series),
                     "%.3f B/base per genome (%.2f MiB per genome, least squares over %d jobs)"
                     % (per_base, s / 2**20, len(series)), verdict(per_base, TARGET_PER_GENOME_BYTES)])
    else:
        rows.append([label, "genomes-*", "needs two jobs of the genome series", "not run"])
    o = by_key.get("genomes-100")
    if o is not None:
        rows.append(["genomes-100 in at most 1 GiB", o.job.key, "%s MiB" % run_bench.mib(med(o, "kavo", "rss")),
                     verdict(med(o, "kavo", "rss"), TARGET_GENOMES_100)])
    else:
        rows.append(["genomes-100 in at most 1 GiB", "genomes-100", "-", "not run"])
    label = "CPU at most %g of mummer's" % TARGET_CPU_RATIO
    for key in SPEED_JOBS:
        o = by_key.get(key)
        if o is None or not o.samples.get("mummer"):
            rows.append([label, key, "-", "not run"])
            continue
        k, m = med(o, "kavo", "cpu"), med(o, "mummer", "cpu")
        wall = run_bench.ratio(med(o, "kavo", "wall"), med(o, "mummer", "wall"))
        rows.append([label, key, "%s (%s s vs %s s; wall ratio %s)" % (
            run_bench.ratio(k, m), run_bench.fmt_time(k), run_bench.fmt_time(m), wall),
            verdict(k / m, TARGET_CPU_RATIO)])
    for key, tool, limit, label in (
            ("saureus-b", "kavo-b", TARGET_BOTH_MEMORY, "both strands (-b): peak memory at most %g times forward's"),
            ("vcholerae-r", "kavo-r", TARGET_RECORDS_MEMORY, "records (-r): peak memory at most %g times forward's")):
        o = by_key.get(key)
        if o is None:
            rows.append([label % limit, key, "-", "not run"])
        else:
            rows.append(against_forward_row(label % limit, o, tool, limit))
    return rows


def series_table(out, outcomes, series, heading, x_label, x_text):
    rows = sorted((o for o in outcomes if o.job.series == series), key=lambda o: o.job.x)
    if not rows:
        return
    out.append("")
    out.append(heading)
    out.append("")
    out.append("| %s | kavo wall s | kavo CPU s | kavo MiB | kavo B/base | mummer wall s | mummer CPU s | mummer MiB "
               "| mummer B/base | MUMs (kavo-cli) |" % x_label)
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for o in rows:
        cells = [x_text(o)]
        for tool in ("kavo", "mummer"):
            wall, cpu, rss = (med(o, tool, f) for f in ("wall", "cpu", "rss"))
            cells += ["-"] * 4 if wall is None else [run_bench.fmt_time(wall), run_bench.fmt_time(cpu),
                                                     run_bench.mib(rss), "%.1f" % (rss / o.ref_length)]
        cells.append(str(len(o.mums["kavo"])))
        out.append("| " + " | ".join(cells) + " |")


def report(outcomes, failures, args):
    out = run_bench.header(args, (
        "Data: %s; the S. aureus and E. coli genomes of run_bench (%s, cleaned copies in %s; vcholerae-r: the "
        "V. cholerae files as shipped, two records each). "
        "Generated: seed %d, generator version %d, in %s."
        % ("quick sizes" if args.quick else "full sizes", run_bench.data_source(args.cache),
           os.path.join(args.cache, "clean"), args.seed, GENERATOR_VERSION, args.generated.root))
        + " Reference-length series: uniform random A/C/G/T references; each query a copy with %g%% of its "
        "positions substituted and %d segments of %d to %d bp (at most a twentieth of the sequence) "
        "reverse-complemented. Genome-count series: reference S. aureus COL; variant i of %s (in turn) "
        "with %g%% substitutions, %g%% small insertions and deletions of %d to %d bp, %d rearrangements "
        "(a segment of %d to %d bp moved or inverted)%s."
        % (100 * LENGTH_SUBSTITUTIONS, LENGTH_INVERSIONS, INVERSION_SIZE[0], INVERSION_SIZE[1],
           ", ".join(VARIANT_BASES), 100 * VARIANT_SUBSTITUTIONS, 100 * VARIANT_INDELS, INDEL_SIZE[0],
           INDEL_SIZE[1], VARIANT_REARRANGEMENTS, REARRANGEMENT_SIZE[0], REARRANGEMENT_SIZE[1],
           "; quick mode: the first %d bases of every genome" % QUICK_HEAD if args.quick else ""),
        ", once per further genome (times summed, memory the largest)")
    forward = [o for o in outcomes if not o.job.both and not o.job.records]
    if forward:
        run_bench.report_forward(out, forward)
    for tool, flag, heading, which in (
            ("kavo-b", "-b", "Both strands, `kavo-cli -b` beside kavo-cli forward only on the same files "
             "(`mummer -mum -b -n -c`, once per further genome, run for the check):", lambda o: o.job.both),
            ("kavo-r", "-r", "Records, `kavo-cli -r` beside kavo-cli forward on the same files as shipped "
             "(`mummer -mum -n`, run for the check):", lambda o: o.job.records)):
        chosen = [o for o in outcomes if which(o)]
        if not chosen:
            continue
        out += ["", heading, "",
                "| job | reference bp | {0} wall s | forward wall s | {0} CPU s | forward CPU s | {0} MiB (B/base) "
                "| forward MiB (B/base) | check |".format(flag),
                "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
        for o in chosen:
            k_cells, f_cells = run_bench.figure_cells(o, tool), run_bench.figure_cells(o, "kavo")
            out.append(run_bench.row([o.job.title, "{:,}".format(o.ref_length), k_cells[0], f_cells[0], k_cells[1],
                                      f_cells[1], k_cells[2], f_cells[2], o.check]))
        out.append("")
        for o in chosen:
            mummer = [t for t in o.samples if t.startswith("mummer")][0]
            out.append("- %s: mummer%s %s s wall, %s s CPU, %s MiB; check: %s" % (
                o.job.title, "" if o.job.pairwise else " (%d pairwise runs summed, memory the largest)"
                % len(o.job.further), run_bench.fmt_time(med(o, mummer, "wall")),
                run_bench.fmt_time(med(o, mummer, "cpu")), run_bench.mib(med(o, mummer, "rss")),
                "; ".join(line.strip() for line in o.check_lines) or o.check))
    series_table(out, outcomes, "length", "Reference-length series:", "reference Mbp",
                 lambda o: "%g" % (o.ref_length / 1e6))
    series_table(out, outcomes, "genomes", "Genome-count series (reference %s):" % REFERENCE_GENOME,
                 "further genomes", lambda o: str(o.job.x))
    out.append("")
    out.append("Targets:")
    out.append("")
    out.append("| target | job | measured | verdict |")
    out.append("|---|---|---|---|")
    for row in targets(outcomes):
        out.append("| " + " | ".join(row) + " |")
    if failures:
        out.append("")
        for key, why in failures:
            out.append("- %s failed: %s" % (key, why))
    return "\n".join(out) + "\n"


# ----------------------------------------------------------------------- SVG

KAVO_COLOUR = "#1f6fb4"
MUMMER_COLOUR = "#d9620b"


class Axis:
    """Maps values to pixels, on a log or a linear scale, with tick marks."""

    def __init__(self, values, log_scale, low_pixel, high_pixel, from_zero=False, pad=0):
        self.log = log_scale
        direction = 1 if high_pixel > low_pixel else -1
        self.low_pixel, self.high_pixel = low_pixel + direction * pad, high_pixel - direction * pad
        lo, hi = min(values), max(values)
        if log_scale:
            self.lo, self.hi = self._nice_log(lo, down=True), self._nice_log(hi, down=False)
            if self.lo == self.hi:
                self.lo, self.hi = self.lo / 2, self.hi * 2
        else:
            lo = 0.0 if from_zero else lo
            step = self._step((hi - lo) or abs(hi) or 1.0)
            self.lo, self.hi = math.floor(lo / step) * step, math.ceil(hi / step) * step
            if self.hi == self.lo:
                self.hi = self.lo + step
            self.step = step

    @staticmethod
    def _nice_log(value, down):
        exponent = math.floor(math.log10(value))
        steps = [m * 10.0 ** e for e in (exponent - 1, exponent, exponent + 1) for m in (1, 2, 5)]
        return max(s for s in steps if s <= value * (1 + 1e-9)) if down else \
            min(s for s in steps if s >= value * (1 - 1e-9))

    @staticmethod
    def _step(span):
        raw = span / 5
        exponent = 10.0 ** math.floor(math.log10(raw))
        for m in (1, 2, 5, 10):
            if m * exponent >= raw:
                return m * exponent
        return 10 * exponent

    def __call__(self, value):
        if self.log:
            share = (math.log10(value) - math.log10(self.lo)) / (math.log10(self.hi) - math.log10(self.lo))
        else:
            share = (value - self.lo) / (self.hi - self.lo)
        return self.low_pixel + share * (self.high_pixel - self.low_pixel)

    def ticks(self):
        if self.log:
            found = []
            for e in range(math.floor(math.log10(self.lo)) - 1, math.ceil(math.log10(self.hi)) + 1):
                for m in (1, 2, 5):
                    v = m * 10.0 ** e
                    if self.lo * (1 - 1e-9) <= v <= self.hi * (1 + 1e-9):
                        found.append(v)
            return found
        count = int(round((self.hi - self.lo) / self.step))
        return [self.lo + i * self.step for i in range(count + 1)]


def tick_label(value):
    return "%g" % float("%.3g" % value)


def draw_plot(svg, box, title, x_label, y_label, curves, log_x, log_y, guides=()):
    """One plot in box = (left, top, width, height). curves: (colour, dashed,
    marker, [(x, y)]); guides: (label, [(x, y)]) drawn dotted in grey."""
    left, top, width, height = box
    plot_left, plot_right = left + 62, left + width - 12
    plot_top, plot_bottom = top + 26, top + height - 44
    svg.append('<text x="%.1f" y="%.1f" font-size="13" font-weight="bold">%s</text>'
               % (plot_left, top + 16, escape(title)))
    points = [p for _, _, _, pts in curves for p in pts]
    if not points:
        svg.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#999"/>'
                   % (plot_left, plot_top, plot_right - plot_left, plot_bottom - plot_top))
        svg.append('<text x="%.1f" y="%.1f" text-anchor="middle" fill="#666">not run</text>'
                   % ((plot_left + plot_right) / 2, (plot_top + plot_bottom) / 2))
        return
    shown = points + [p for _, pts in guides for p in pts if p[1] > 0]
    xs = Axis([x for x, _ in shown], log_x, plot_left, plot_right, from_zero=True, pad=10 if log_x else 0)
    ys = Axis([y for _, y in shown], log_y, plot_bottom, plot_top, from_zero=True, pad=8 if log_y else 0)
    svg.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#333"/>'
               % (plot_left, plot_top, plot_right - plot_left, plot_bottom - plot_top))
    for v in xs.ticks():
        x = xs(v)
        svg.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#ddd"/>' % (x, plot_top, x, plot_bottom))
        svg.append('<text x="%.1f" y="%.1f" font-size="11" text-anchor="middle">%s</text>'
                   % (x, plot_bottom + 14, tick_label(v)))
    for v in ys.ticks():
        y = ys(v)
        svg.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#ddd"/>' % (plot_left, y, plot_right, y))
        svg.append('<text x="%.1f" y="%.1f" font-size="11" text-anchor="end">%s</text>'
                   % (plot_left - 4, y + 4, tick_label(v)))
    svg.append('<text x="%.1f" y="%.1f" font-size="12" text-anchor="middle">%s</text>'
               % ((plot_left + plot_right) / 2, plot_bottom + 32, escape(x_label)))
    svg.append('<text transform="translate(%.1f %.1f) rotate(-90)" font-size="12" text-anchor="middle">%s</text>'
               % (left + 16, (plot_top + plot_bottom) / 2, escape(y_label)))
    clip = "clip%d%d" % (left, top)
    svg.append('<clipPath id="%s"><rect x="%.1f" y="%.1f" width="%.1f" height="%.1f"/></clipPath>'
               % (clip, plot_left, plot_top, plot_right - plot_left, plot_bottom - plot_top))
    for label, pts in guides:
        inside = [(x, y) for x, y in pts if y > 0]
        if len(inside) < 2:
            continue
        path = " ".join("%.1f,%.1f" % (xs(x), ys(y)) for x, y in inside)
        svg.append('<polyline clip-path="url(#%s)" points="%s" fill="none" stroke="#888" stroke-dasharray="2 3"/>'
                   % (clip, path))
        lx, ly = xs(inside[-1][0]), ys(inside[-1][1])
        if plot_top <= ly <= plot_bottom:
            svg.append('<text x="%.1f" y="%.1f" font-size="10" fill="#666" text-anchor="end">%s</text>'
                       % (lx - 4, ly - 5 if ly - 16 > plot_top else ly + 14, escape(label)))
    for colour, dashed, marker, pts in curves:
        pts = sorted(pts)
        path = " ".join("%.1f,%.1f" % (xs(x), ys(y)) for x, y in pts)
        svg.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"%s/>'
                   % (path, colour, ' stroke-dasharray="6 4"' if dashed else ""))
        for x, y in pts:
            svg.append(marker_svg(marker, xs(x), ys(y), colour))


def marker_svg(marker, x, y, colour):
    if marker == "square":
        return '<rect x="%.1f" y="%.1f" width="7" height="7" fill="%s"/>' % (x - 3.5, y - 3.5, colour)
    return '<circle cx="%.1f" cy="%.1f" r="3.8" fill="%s"/>' % (x, y, colour)


def plot_svg(outcomes, args):
    width, height = 980, 720
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif">' % (width, height, width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="24" font-size="16" font-weight="bold" text-anchor="middle">kavo-cli and mummer: time '
           'and peak memory (median of %s)</text>' % (width // 2, mum_check.plural(args.runs, "run"))]
    panels = [("length", "against reference length (pairwise)", "reference length (Mbp)", True,
               lambda o: o.ref_length / 1e6),
              ("genomes", "against further genomes (reference S. aureus COL%s)"
               % (", first %d kb" % (QUICK_HEAD // 1000) if args.quick else ""), "further genomes", False,
               lambda o: o.job.x)]
    column = (width - 30) / 2
    for index, (series, heading, x_label, log_scale, x_of) in enumerate(panels):
        left = 15 + index * column
        rows = [o for o in outcomes if o.job.series == series and o.samples["kavo"]]
        svg.append('<text x="%.1f" y="56" font-size="14" text-anchor="middle">%s</text>'
                   % (left + column / 2, escape(heading)))
        time_curves, memory_curves = [], []
        for tool, colour in (("kavo", KAVO_COLOUR), ("mummer", MUMMER_COLOUR)):
            have = [o for o in rows if o.samples.get(tool)]
            time_curves.append((colour, False, "circle", [(x_of(o), med(o, tool, "wall")) for o in have]))
            time_curves.append((colour, True, "square", [(x_of(o), med(o, tool, "cpu")) for o in have]))
            memory_curves.append((colour, False, "circle", [(x_of(o), med(o, tool, "rss") / 2**20) for o in have]))
        guides = ()
        if series == "length" and rows:
            xs = sorted(x_of(o) for o in rows)
            guides = [("%g B/base target" % TARGET_PAIR_BYTES,
                       [(x, x * 1e6 * TARGET_PAIR_BYTES / 2**20) for x in xs])]
        elif series == "genomes" and rows:
            first = min(rows, key=x_of)
            xs = sorted(x_of(o) for o in rows)
            start = med(first, "kavo", "rss")
            guides = [("+%g B/base per genome" % TARGET_PER_GENOME_BYTES,
                       [(x, (start + (x - xs[0]) * first.ref_length * TARGET_PER_GENOME_BYTES) / 2**20) for x in xs])]
            if not args.quick:
                guides.append(("1 GiB", [(xs[0], TARGET_GENOMES_100 / 2**20), (xs[-1], TARGET_GENOMES_100 / 2**20)]))
        draw_plot(svg, (left, 66, column, 290), "time", x_label, "seconds (log)" if log_scale else "seconds",
                  time_curves, log_scale, log_scale)
        draw_plot(svg, (left, 366, column, 290), "peak memory", x_label,
                  "MiB (log)" if log_scale else "MiB", memory_curves, log_scale, log_scale, guides)
    # Legend.
    y = height - 28
    x = 40
    for colour, dashed, marker, text in ((KAVO_COLOUR, False, "circle", "kavo-cli wall / memory"),
                                         (KAVO_COLOUR, True, "square", "kavo-cli CPU (user + system)"),
                                         (MUMMER_COLOUR, False, "circle", "mummer wall / memory"),
                                         (MUMMER_COLOUR, True, "square", "mummer CPU (user + system)")):
        svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                   % (x, y, x + 34, y, colour, ' stroke-dasharray="6 4"' if dashed else ""))
        svg.append(marker_svg(marker, x + 17, y, colour))
        svg.append('<text x="%d" y="%d" font-size="12">%s</text>' % (x + 42, y + 4, escape(text)))
        x += 230
    svg.append('<text x="%d" y="%d" font-size="10" fill="#666">dotted grey: targets. mummer over several '
               'further genomes: its pairwise runs, times summed, memory the largest.</text>' % (40, height - 8))
    svg.append("</svg>")
    return "\n".join(svg) + "\n"


# ---------------------------------------------------------------------- main

def write_outputs(outcomes, failures, args):
    text = report(outcomes, failures, args)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.svg:
        with open(args.svg, "w") as f:
            f.write(plot_svg(outcomes, args))
    return text


def main(argv=None):
    args = run_bench.arguments("run_scaling", __doc__, argv, "default: 3; 1 with --quick", [
        ("--jobs", dict(help="comma-separated jobs: %s, len-<X>M (X Mbp, e.g. len-5M), genomes-<N> (default: %s; "
                        "with --quick: %s)" % (", ".join(NAMED_JOBS), ", ".join(default_keys(False)),
                                               ", ".join(default_keys(True))))),
        ("--quick", dict(action="store_true", help="small sizes, to check the script: the default jobs become "
                         "len-0.2M, len-0.5M, genomes-1, genomes-3, the genome series on the first %d kb of each "
                         "genome" % (QUICK_HEAD // 1000))),
        ("--seed", dict(type=int, default=SEED, help="seed of the generated data (default: %(default)s); "
                        "generated files go to the cache's generated/ folder")),
        ("--svg", dict(help="write the plot to this file")),
        ("--generate-only", dict(action="store_true", help="make the data of the jobs and stop"))])
    if args.runs is None:
        args.runs = 1 if args.quick else 3
    if args.runs < 1:
        log("scaling: --runs must be at least 1")
        return 2
    args.generated = Generated(args.cache, args.seed)

    keys = args.jobs.split(",") if args.jobs else default_keys(args.quick)
    jobs = []
    for key in keys:
        job = make_job(key.strip(), args.cache, args.generated, args.quick)
        if job is None:
            log("scaling: unknown job %r (%s, len-<X>M with X at least 0.1, genomes-<N>)"
                % (key, ", ".join(NAMED_JOBS)))
            return 2
        jobs.append(job)

    if args.generate_only:
        for job in jobs:
            log("%s: data" % job.key)
            job.paths()
        return 0

    def run(job, mummer, scratch):
        log("%s: data" % job.key)
        job.reference, job.further = job.paths()
        return run_bench.run_job(job, args, mummer, scratch)
    # The report is written after each job, should a later one not finish.
    done = run_bench.run_all("scaling", jobs, args, run, lambda outcomes, failures: write_outputs(outcomes, failures,
                                                                                                    args))
    if done is None:
        return 1
    outcomes, failures = done
    print(write_outputs(outcomes, failures, args))
    if any(o.agree is False for o in outcomes):
        log("scaling: an agreement check failed (see the table)")
        return 1
    if any(o.agree is None for o in outcomes):
        log("scaling: a job was not checked")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
