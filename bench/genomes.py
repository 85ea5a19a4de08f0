#!/usr/bin/env python3
"""The benchmarks' generated genomes, every kind in one place, each drawn from
random.Random with a fixed seed: the same arguments give the same bytes on
every machine. Files are written beside their name and renamed when complete.

    genomes.py window FOLDER [LENGTH [COUNT [RATE [SEED]]]]
    genomes.py strand-pairs GENOME OUT_DIR
    genomes.py records-reference FIRST SECOND OUT_FILE

window: a random sequence of LENGTH (6,000,000), then COUNT (10) copies, each
with substitutions and one-base insertions and deletions at RATE (0.05) per
base, as FOLDER/seq0.fa ... (seed 2026). strand-pairs: GENOME's reverse
complement, a copy with two stretches inverted, and one with a reversed copy
of a stretch inserted (never a MUM of both strands), in OUT_DIR.
records-reference: FIRST with a run of N in its middle and SECOND with a
stretch in lower case, as two records. The other kinds (scaling, parts,
human-shaped, index) are made through the functions below.
"""

import contextlib
import os
import random
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mum_check  # noqa: E402

ACGT_OF_BYTE = bytes(b"ACGT"[i & 3] for i in range(256))
COMPLEMENT = bytes.maketrans(b"ACGTN", b"TGCAN")
OTHERS = {base: bytes(b for b in b"ACGT" if b != base) for base in b"ACGT"}


def log(text):
    print(text, file=sys.stderr, flush=True)


def random_bases(rng, length, chunk=1 << 22):
    """length uniform A/C/G/T bytes, two bits of a random byte each (fast)."""
    return b"".join(rng.randbytes(min(chunk, length - at)).translate(ACGT_OF_BYTE) for at in range(0, length, chunk))


def chosen_bases(rng, length):
    """length A/C/G/T bytes by rng.choices (the draw of the window, parts and index data)."""
    return bytes(rng.choices(b"ACGT", k=length))


def reverse_complement(seq):
    return bytes(seq).translate(COMPLEMENT)[::-1]


def write_record(out, header, seq, width):
    out.write(b">" + header.encode() + b"\n")
    step = width * 65536
    for at in range(0, len(seq), step):
        out.write(b"\n".join([seq[k:k + width] for k in range(at, min(len(seq), at + step), width)]) + b"\n")


@contextlib.contextmanager
def fasta_file(path):
    """A file to write to, renamed to path once complete and removed on failure."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    scratch = "%s.%d.part" % (path, os.getpid())
    try:
        with open(scratch, "wb") as out:
            yield out
        os.replace(scratch, path)
    finally:
        if os.path.exists(scratch):
            os.remove(scratch)


def write_fasta(path, records, width):
    """records: (header, bytes) in order."""
    with fasta_file(path) as out:
        for header, seq in records:
            write_record(out, header, seq, width)


def read_sequence(path):
    """The sequence of a one-record FASTA file of A/C/G/T, as bytes."""
    f = mum_check.RecordFile.read(path, 0)
    if f.comparable():
        raise ValueError("%s: %s" % (path, f.comparable()))
    return f.records[0][1].upper().encode()


def read_letters(path):
    """The letters of a FASTA file, records joined, upper-cased, as bytes."""
    return "".join(residues for _, residues in mum_check.read_records(path)).upper().encode()


# --------------------------------------------------------- mutated copies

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


# Reference-length series (scaling.py): the query is a copy of the reference with these.
LENGTH_SUBSTITUTIONS = 0.01
LENGTH_INVERSIONS = 5
INVERSION_SIZE = (2_000, 50_000)   # at most a twentieth of the sequence

# Genome-count series (scaling.py): each variant of a S. aureus genome gets these.
VARIANT_BASES = ("N315", "JKD6008", "RF122", "USA300", "COL")
VARIANT_SUBSTITUTIONS = 0.005
VARIANT_INDELS = 0.0005
INDEL_SIZE = (1, 10)
VARIANT_REARRANGEMENTS = 3
REARRANGEMENT_SIZE = (2_000, 20_000)
WIDTH = 60                         # FASTA line width of the series' files
# Written into the series' folder name: raise it whenever what they hold changes,
# so that older files are never taken for new ones.
GENERATOR_VERSION = 1


def length_reference(seed, length):
    return random_bases(random.Random("%d/length/%d/reference" % (seed, length)), length, 1 << 20)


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
    deletions at VARIANT_INDELS of its positions (insertion of random bases
    before the position or deletion from it on, at even odds); then
    VARIANT_REARRANGEMENTS segments, each inverted in place or moved, at even odds."""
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


def made(path, header, make):
    """path, one record of the bytes make() returns in lines of WIDTH: made once, then reused."""
    if not os.path.isfile(path):
        started = time.perf_counter()
        write_fasta(path, [(header, make())], WIDTH)
        log("  generated %s (%.1f s)" % (path, time.perf_counter() - started))
    return path


class Generated:
    """scaling.py's generated files of one seed, under <cache>/generated/."""

    def __init__(self, cache, seed):
        self.cache, self.seed = cache, seed
        self.root = os.path.join(cache, "generated", "v%d-seed%d" % (GENERATOR_VERSION, seed))

    def length_pair(self, length):
        """(reference, query) paths of the reference-length series, made when missing."""
        folder = os.path.join(self.root, "length")
        ref = os.path.join(folder, "random-%d.fasta" % length)
        qry = os.path.join(folder, "random-%d-sub%g-inv%d.fasta" % (length, LENGTH_SUBSTITUTIONS, LENGTH_INVERSIONS))
        made(ref, "random-%d seed %d" % (length, self.seed), lambda: length_reference(self.seed, length))
        made(qry, "random-%d-query seed %d: %g substitutions, %d inversions"
             % (length, self.seed, LENGTH_SUBSTITUTIONS, LENGTH_INVERSIONS),
             lambda: length_query(self.seed, read_sequence(ref))[0])
        return ref, qry

    def genome(self, name, head):
        """The cleaned copy of S. aureus genome name, or (head) a file of its first head bases."""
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
            paths.append(made(os.path.join(folder, "variant-%03d-%s-sub%g-indel%g-re%d.fasta" % (
                index, name, VARIANT_SUBSTITUTIONS, VARIANT_INDELS, VARIANT_REARRANGEMENTS)),
                "variant-%03d of %s, seed %d" % (index, name, self.seed),
                lambda: variant(self.seed, index, base(name))))
        return paths


def window_copy(base, rate, rng):
    """base with about rate * len(base) changes at random places (4 in 5 substitutions)."""
    pieces, at = [], 0
    for place in sorted(rng.sample(range(len(base)), int(len(base) * rate))):
        pieces.append(base[at:place])
        kind = rng.random()
        if kind < 0.8:  # substitution
            pieces.append(rng.choice(b"ACGT".replace(base[place:place + 1], b"")).to_bytes(1, "big"))
            at = place + 1
        elif kind < 0.9:  # deletion of one base
            at = place + 1
        else:  # insertion of one base
            pieces.append(rng.choice(b"ACGT").to_bytes(1, "big"))
            at = place
    pieces.append(base[at:])
    return b"".join(pieces)


def window_set(folder, length=6_000_000, count=10, rate=0.05, seed=2026):
    rng = random.Random(seed)
    base = chosen_bases(rng, length)
    for i in range(count):
        write_fasta(os.path.join(folder, "seq%d.fa" % i), [("seq%d" % i, window_copy(base, rate, rng))], 70)


# ----------------------------------------------------------------- records

PART_SHARES = [5, 4, 3, 3, 3, 2, 2, 2]  # run_parts.py: the records' lengths, in 24ths


def parts_pair(ref_path, query_path, mbp, seed=1913):
    """8 random records summing to mbp megabases, and a copy of each with 1%
    substitutions and 3 pieces inverted or moved, the copies shuffled."""
    rng = random.Random(seed)
    total = int(mbp * 1_000_000)
    records = [chosen_bases(rng, total * s // 24) for s in PART_SHARES]
    write_fasta(ref_path, [("chr%d" % (i + 1), seq) for i, seq in enumerate(records)], 80)
    copies = []
    for seq in records:
        seq = bytearray(seq)
        for _ in range(len(seq) // 100):
            k = rng.randrange(len(seq))
            seq[k] = rng.choice(b"ACGT".replace(seq[k:k + 1], b""))
        seq = bytes(seq)
        for _ in range(3):  # inversions and moves inside the record
            longest = min(100_000, len(seq) // 4)
            a = rng.randrange(len(seq) - longest)
            b = a + rng.randrange(longest // 10, longest)
            piece = seq[a:b]
            if rng.random() < 0.5:
                seq = seq[:a] + reverse_complement(piece) + seq[b:]
            else:
                rest = seq[:a] + seq[b:]
                c = rng.randrange(len(rest))
                seq = rest[:c] + piece + rest[c:]
        copies.append(seq)
    rng.shuffle(copies)
    write_fasta(query_path, [("copy%d" % (i + 1), seq) for i, seq in enumerate(copies)], 80)


def index_reference(path, mbp, seed=7):
    """run_index.sh's large reference: one random record, a line per 2^20 bases."""
    write_fasta(path, [("generated", chosen_bases(random.Random(seed), int(float(mbp) * 1e6)))], 1 << 20)


def strand_pairs(genome, out_dir):
    """The reversed copies of genome that the both-strand guard compares with it."""
    seq = read_letters(genome)
    name = os.path.splitext(os.path.basename(genome))[0]
    inverted = seq
    for low, high in ((0.20, 0.45), (0.70, 0.74)):  # a long stretch and a short one
        start, end = int(low * len(seq)), int(high * len(seq))
        inverted = inverted[:start] + reverse_complement(inverted[start:end]) + inverted[end:]
    low, high, where = (int(x * len(seq)) for x in (0.50, 0.52, 0.85))
    for kind, copy in (("revcomp", reverse_complement(seq)), ("inverted", inverted),
                       ("inverted-repeat", seq[:where] + reverse_complement(seq[low:high]) + seq[where:])):
        write_fasta(os.path.join(out_dir, "%s-%s.fna" % (name, kind)), [("%s-%s" % (name, kind), copy)], 60)


def records_reference(first, second, out, n_run=50, lower=(0.30, 0.40)):
    """Two near-identical isolates as two records, so that a string is unique
    in the reference only where they differ; the run of N splits the matches
    of the first record."""
    one, two = (read_letters(path) for path in (first, second))
    middle = len(one) // 2
    low, high = (int(x * len(two)) for x in lower)
    name = lambda path: os.path.splitext(os.path.basename(path))[0]  # noqa: E731
    with fasta_file(out) as f:
        write_record(f, "%s with %d N in the middle" % (name(first), n_run), one[:middle] + b"N" * n_run + one[middle:],
                     60)
        write_record(f, "%s part in lower case" % name(second), two[:low] + two[low:high].lower() + two[high:], 70)


# ------------------------------------------------------------ human-shaped

# GRCh38, primary assembly: the records' lengths, in this order.
HUMAN = [("chr1", 248956422), ("chr2", 242193529), ("chr3", 198295559), ("chr4", 190214555),
         ("chr5", 181538259), ("chr6", 170805979), ("chr7", 159345973), ("chr8", 145138636),
         ("chr9", 138394717), ("chr10", 133797422), ("chr11", 135086622), ("chr12", 133275309),
         ("chr13", 114364328), ("chr14", 107043718), ("chr15", 101991189), ("chr16", 90338345),
         ("chr17", 83257441), ("chr18", 80373285), ("chr19", 58617616), ("chr20", 64444167),
         ("chr21", 46709983), ("chr22", 50818468), ("chrX", 156040895), ("chrY", 57227415)]
TRANSLOCATED = ("chr9", "chr22")   # they exchange their ends in the further genome
REVERSED = 4                       # records reverse-complemented in the further genome, none of the two above
END_N, INNER_N, SHORT_N = 0.0001, 0.004, (3, 0.0002)  # runs of N: at each end, one long inside, short ones
CHUNK = 1 << 22


def shift_table(k):
    """A, C, G, T to the base k steps on in ACGT; every other byte to itself."""
    table = bytearray(range(256))
    for i, base in enumerate(b"ACGT"):
        table[base] = b"ACGT"[(i + k) % 4]
    return bytes(table)


SHIFTS = [shift_table(k) for k in (1, 2, 3)]
# A substitution where the first random byte is 0, 1 or 2 (which of the three
# other bases) and the second below 218: 3/256 * 218/256 = 0.998% of positions.
PICKS = [bytes(0xFF if v == k else 0 for v in range(256)) for k in range(3)]
KEEP = bytes(0xFF if v < 218 else 0 for v in range(256))


def record_lengths(gbases):
    """(name, length) of the 24 records, summing to gbases * 1e9 (the last takes the rounding)."""
    total = round(gbases * 1e9)
    human = sum(length for _, length in HUMAN)
    lengths = [round(total * length / human) for _, length in HUMAN]
    lengths[-1] += total - sum(lengths)
    return [(name, length) for (name, _), length in zip(HUMAN, lengths)]


def human_record(seed, index, length):
    """Record number index (from 0): random A/C/G/T with runs of N."""
    rng = random.Random("%d/reference/%d" % (seed, index))
    seq = bytearray(random_bases(rng, length))

    def blank(start, size):
        size = max(1, min(size, length - start))
        seq[start:start + size] = b"N" * size

    blank(0, round(length * END_N))
    blank(length - max(1, round(length * END_N)), round(length * END_N))
    blank(rng.randrange(round(length * 0.3), round(length * 0.6)), round(length * INNER_N))
    count, share = SHORT_N
    for _ in range(count):
        blank(rng.randrange(length), round(length * share))
    return bytes(seq)


def substitute_percent(seed, index, seq):
    """seq with about 1% of its A/C/G/T changed, each to one of the other
    three at random; N stays N. Works on chunks as big integers, so no Python
    loop runs per letter. Returns the new sequence and the substitutions."""
    rng = random.Random("%d/substitutions/%d" % (seed, index))
    pieces, changed = [], 0
    for at in range(0, len(seq), CHUNK):
        chunk = seq[at:at + CHUNK]
        n = len(chunk)
        first, second = rng.randbytes(n), int.from_bytes(rng.randbytes(n).translate(KEEP), "big")
        letters = int.from_bytes(chunk, "big")
        diff = 0
        for shift, pick in zip(SHIFTS, PICKS):
            other = int.from_bytes(chunk.translate(shift), "big")
            diff |= (letters ^ other) & int.from_bytes(first.translate(pick), "big") & second
        changed += n - diff.to_bytes(n, "big").count(0)
        pieces.append((letters ^ diff).to_bytes(n, "big"))
    return b"".join(pieces), changed


def human_pair(reference, further, seed, gbases, width):
    """Writes the human-shaped reference and its changed copy: 1% substituted,
    REVERSED records reverse-complemented, the TRANSLOCATED records exchanging
    their ends. Returns what the copy's making chose."""
    records = record_lengths(gbases)
    rng = random.Random("%d/layout" % seed)
    names = [name for name, _ in records]
    reversed_names = sorted(rng.sample([n for n in names if n not in TRANSLOCATED], REVERSED), key=names.index)
    cuts = {name: round(dict(records)[name] * rng.uniform(0.3, 0.7)) for name in TRANSLOCATED}
    first, second = TRANSLOCATED
    index = {name: i for i, (name, _) in enumerate(records)}
    nucleotides = substitutions = 0
    kept = {}  # the second translocated record, made with the first
    started = time.time()
    with fasta_file(reference) as ref_out, fasta_file(further) as further_out:
        for i, (name, length) in enumerate(records):
            seq = human_record(seed, i, length)
            nucleotides += length - seq.count(b"N")
            write_record(ref_out, name, seq, width)
            if name == second:
                header, copy = kept.pop(second)
            else:
                copy, changed = substitute_percent(seed, i, seq)
                substitutions += changed
                header = name
                if name == first:
                    j = index[second]
                    other, changed = substitute_percent(seed, j, human_record(seed, j, records[j][1]))
                    substitutions += changed
                    a, b = cuts[first], cuts[second]
                    kept[second] = ("%s t(%s;%s) %s:1-%d then %s:%d-%d" % (
                        second, first[3:], second[3:], second, b, first, a + 1, len(copy)), other[:b] + copy[a:])
                    header = "%s t(%s;%s) %s:1-%d then %s:%d-%d" % (
                        first, first[3:], second[3:], first, a, second, b + 1, len(other))
                    copy = copy[:a] + other[b:]
                if name in reversed_names:
                    copy = reverse_complement(copy)
                    header += " reverse complement"
            write_record(further_out, header, copy, width)
            log("human-scale: %s: %d letters, %.0f s" % (name, length, time.time() - started))
    return dict(reference_nucleotides=nucleotides, reference_letters=sum(n for _, n in records),
                substitutions=substitutions, reverse_complemented=reversed_names,
                translocation={name: cuts[name] for name in TRANSLOCATED})


def main(argv):
    kinds = {"window": (window_set, 2, 6, (str, int, int, float, int)),
             "strand-pairs": (strand_pairs, 3, 3, (str, str)),
             "records-reference": (records_reference, 4, 4, (str, str, str))}
    asked = any(a in ("-h", "--help") for a in argv[1:])
    if asked or len(argv) < 2 or argv[1] not in kinds or not kinds[argv[1]][1] <= len(argv) - 1 <= kinds[argv[1]][2]:
        print(__doc__.strip(), file=sys.stdout if asked else sys.stderr)
        return 0 if asked else 2
    make, _, _, types = kinds[argv[1]]
    make(*(kind(value) for kind, value in zip(types, argv[2:])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
