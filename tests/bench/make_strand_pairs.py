#!/usr/bin/env python3
"""Writes the reversed copies of a genome that the both-strand guard compares
with the original (see CMakeLists.txt):

    make_strand_pairs.py GENOME OUT_DIR

OUT_DIR/NAME-revcomp.fna   the reverse complement of the whole genome
OUT_DIR/NAME-inverted.fna  the genome with two stretches inverted in place
                           (reverse-complemented where they stand), so that
                           forward and reverse MUMs alternate along it
OUT_DIR/NAME-inverted-repeat.fna  the genome with a reversed copy of one of
                           its stretches inserted elsewhere: that stretch
                           occurs once on each strand, unique for mummer on
                           each strand apart, never a MUM of both strands

NAME is GENOME's file name without its extension. One record each, the
letters as in GENOME (A/C/G/T). Python 3 standard library only.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import mum_check  # noqa: E402

# Inverted stretches, as fractions of the genome: a long one and a short one.
INVERSIONS = ((0.20, 0.45), (0.70, 0.74))
# A stretch copied, reversed, to another place: (start, end, where), fractions.
INVERTED_REPEAT = (0.50, 0.52, 0.85)


def write_fasta(path, name, sequence):
    with open(path, "w") as f:
        f.write(">%s\n" % name)
        for at in range(0, len(sequence), 60):
            f.write(sequence[at:at + 60] + "\n")


def inverted(sequence):
    for low, high in INVERSIONS:
        start, end = int(low * len(sequence)), int(high * len(sequence))
        sequence = sequence[:start] + mum_check.reverse_complement(sequence[start:end]) + sequence[end:]
    return sequence


def inverted_repeat(sequence):
    low, high, where = (int(x * len(sequence)) for x in INVERTED_REPEAT)
    return sequence[:where] + mum_check.reverse_complement(sequence[low:high]) + sequence[where:]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    genome, out_dir = argv[1], argv[2]
    sequence, _ = mum_check.read_fasta(genome)
    name = os.path.splitext(os.path.basename(genome))[0]
    os.makedirs(out_dir, exist_ok=True)
    write_fasta(os.path.join(out_dir, name + "-revcomp.fna"), name + "-revcomp",
                mum_check.reverse_complement(sequence))
    write_fasta(os.path.join(out_dir, name + "-inverted.fna"), name + "-inverted", inverted(sequence))
    write_fasta(os.path.join(out_dir, name + "-inverted-repeat.fna"), name + "-inverted-repeat",
                inverted_repeat(sequence))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
