#!/usr/bin/env python3
"""Writes the multi-record reference of the records guard (see CMakeLists.txt):

    make_records_reference.py FIRST SECOND OUT_FILE

OUT_FILE holds two records: FIRST's genome with a run of N in its middle, and
SECOND's genome with a stretch in lower case, in lines of another width, each
header with a description after its name. Two near-identical isolates side by
side: a string is unique in the reference only where they differ, so mummer
and kavo-cli -r must both judge uniqueness over the two records together; the
run of N splits the matches of the first record. Python 3 standard library
only.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import mum_check  # noqa: E402

N_RUN = 50
LOWER = (0.30, 0.40)  # the stretch of SECOND written in lower case, as fractions


def wrap(sequence, width):
    return "".join(sequence[at:at + width] + "\n" for at in range(0, len(sequence), width))


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    first, second, out = argv[1:]
    one, _ = mum_check.read_fasta(first)
    two, _ = mum_check.read_fasta(second)
    middle = len(one) // 2
    one = one[:middle] + "N" * N_RUN + one[middle:]
    low, high = (int(x * len(two)) for x in LOWER)
    two = two[:low] + two[low:high].lower() + two[high:]
    name = lambda path: os.path.splitext(os.path.basename(path))[0]  # noqa: E731
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        f.write(">%s with %d N in the middle\n%s" % (name(first), N_RUN, wrap(one, 60)))
        f.write(">%s part in lower case\n%s" % (name(second), wrap(two, 70)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
