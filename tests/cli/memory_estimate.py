#!/usr/bin/env python3
"""kavo-cli -v states its memory estimate before building, and the estimate
holds the run's measured peak: peak <= estimate <= 1.3 * peak, on runs of a
few megabases (forward, both strands, several files, MUMs held by some, gzip
inputs, whose text is held as it expands).

memory_estimate.py KAVO_CLI SANITIZED (1: a sanitizer build, whose memory is
the sanitizer's, so the check does not apply)."""
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile

kavo, sanitized = sys.argv[1], sys.argv[2] == "1"
if sanitized:
    print("skipped: under a sanitizer the memory is the sanitizer's", file=sys.stderr)
    sys.exit(77)

COMPLEMENT = str.maketrans("ACGT", "TGCA")


def related(genome, rng, spacing):
    """A copy with a substitution every `spacing` bases on average and a 20 kb inversion."""
    bases = list(genome)
    for at in range(0, len(bases), spacing):
        k = at + rng.randrange(spacing)
        if k < len(bases):
            bases[k] = "ACGT"[("ACGT".index(bases[k]) + 1) % 4]
    text = "".join(bases)
    middle = len(text) // 2
    return text[:middle] + text[middle:middle + 20000][::-1].translate(COMPLEMENT) + text[middle + 20000:]


def write_fasta(path, name, text):
    with open(path, "w") as out:
        out.write(f">{name}\n")
        for i in range(0, len(text), 80):
            out.write(text[i:i + 80] + "\n")


def generate(work):
    """The genomes g0 (random) to g3 (related copies), small.fa (the first
    300 kb of g0), and g0 and g1 gzip-compressed."""
    rng = random.Random(20261216)
    genome = "".join(rng.choices("ACGT", k=3_000_000))
    for j, spacing in enumerate((0, 50, 200, 1000)):
        write_fasta(os.path.join(work, f"g{j}.fa"), f"g{j}", genome if spacing == 0 else related(genome, rng, spacing))
    write_fasta(os.path.join(work, "small.fa"), "small", genome[:300_000])
    for j in range(2):
        path = os.path.join(work, f"g{j}.fa")
        with open(path, "rb") as plain, gzip.open(path + ".gz", "wb") as out:
            out.write(plain.read())


failures = []
with tempfile.TemporaryDirectory() as work:
    # A run's peak as the system counts it starts from the peak of the process
    # that started it: the fixtures are made in a process of their own, so
    # that this one stays small beside the runs it measures.
    maker = os.fork()
    if maker == 0:
        try:
            generate(work)
            os._exit(0)
        except BaseException as error:  # pylint: disable=broad-except
            print("FAIL: making the fixtures:", error, file=sys.stderr)
            os._exit(1)
    if os.waitpid(maker, 0)[1] != 0:
        sys.exit(1)
    files = [os.path.join(work, f"g{j}.fa") for j in range(4)]
    small = os.path.join(work, "small.fa")
    packed = [path + ".gz" for path in files[:2]]
    cases = [["-l", "20", files[0], files[1]],
             ["-l", "20", files[0], packed[1]],
             ["-l", "20", packed[0], packed[1]],
             # A small reference against a large gzip file: the further text weighs.
             ["-l", "20", small, packed[1]],
             ["-b", "-l", "20", files[0], files[1]],
             ["-l", "20", *files],
             ["-k", "2", "-b", "-l", "15", *files]]
    for args in cases:
        process = subprocess.Popen([kavo, "-v", "-t", "2", "-o", os.devnull, *args], stderr=subprocess.PIPE)
        err = process.stderr.read().decode()
        _, status, usage = os.wait4(process.pid, 0)
        peak = usage.ru_maxrss * 1024
        stated = re.search(r"\] memory: about (\d+) MiB estimated\n(?:.*\n)*?.*\] building", err)
        if status != 0 or not stated:
            failures.append(f"{args}: status {status}, no estimate stated before building: {err!r}")
            continue
        estimate = int(stated.group(1)) << 20
        inputs = [a for a in args if a in files or a in packed or a == small]
        options = " ".join(a for a in args if a not in inputs) + f" on {len(inputs)} files" + \
            "".join(f", {os.path.basename(a)}" for a in inputs if a in packed)
        print(f"{options}: estimate {estimate >> 20} MiB, "
              f"peak {peak / 2**20:.1f} MiB, ratio {estimate / peak:.2f}")
        if not peak <= estimate <= 1.3 * peak:
            failures.append(f"{args}: estimate {estimate >> 20} MiB, measured peak {peak / 2**20:.1f} MiB")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
