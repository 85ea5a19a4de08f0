#!/usr/bin/env python3
"""Ten related random sequences for the window's large-result benchmark.

A random sequence of LENGTH bases, then COUNT copies of it, each with its own
substitutions and short insertions and deletions at RATE per base (four in
five changes are substitutions), written as FOLDER/seq0.fa ... in FASTA, 70
bases a line. The same arguments give the same files.

    bench/window_data.py FOLDER [LENGTH [COUNT [RATE [SEED]]]]

Defaults: 6,000,000 bases, 10 sequences, rate 0.05, seed 2026. With
`kavo-cli -k 2 -l 12` they give about 2.9 million result lines.
"""
import os
import random
import sys


def changed(base: bytes, rate: float, rng: random.Random) -> bytes:
    """base with about rate * len(base) changes at random places."""
    places = sorted(rng.sample(range(len(base)), int(len(base) * rate)))
    pieces, at = [], 0
    for place in places:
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


def main() -> None:
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) > 1 else 2)
    folder = sys.argv[1]
    length = int(sys.argv[2]) if len(sys.argv) > 2 else 6_000_000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    rate = float(sys.argv[4]) if len(sys.argv) > 4 else 0.05
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 2026)
    os.makedirs(folder, exist_ok=True)
    base = bytes(rng.choices(b"ACGT", k=length))
    for i in range(count):
        text = changed(base, rate, rng)
        with open(os.path.join(folder, f"seq{i}.fa"), "wb") as out:
            out.write(b">seq%d\n" % i)
            out.write(b"".join(text[k:k + 70] + b"\n" for k in range(0, len(text), 70)))


if __name__ == "__main__":
    main()
