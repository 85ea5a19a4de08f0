#!/usr/bin/env python3
"""Checks of kavo-cli --records on multi-record files made from real genomes.

  records_check.py KAVO_CLI SOURCE_DIR extraction|mummer

The fixtures come from the MERS coronavirus genomes in examples/: a reference
of two records (a chromosome with a run of N and a few ambiguity letters, and
a "plasmid"), and a draft assembly of another isolate: contigs cut at fixed
places, some written reverse-complemented, shuffled, with runs of N and lower
case inside.

extraction: every MUM kavo-cli reports (with and without -b), cut out of each
    file by its record and position with the small FASTA reader below
    (reverse-complemented where the start is negative), is the same string,
    lies inside its record and holds only A, C, G, T.
mummer: a multi-record reference against a one-record genome, where both
    definitions meet (mummer -mum -n judges uniqueness over all reference
    records, never matches across them or through other letters, and counts
    every letter in its positions): both report the same MUMs. Exit 77 (skip)
    without mummer.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")


def read_fasta(path):
    """Records of a file as {name: residues}, in order; residues keep their case."""
    records, name = {}, None
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("ascii").rstrip("\r\n")
            if line.startswith(">"):
                name = line[1:].split()[0] if line[1:].split() else ""
                records[name] = []
            elif name is not None:
                records[name].append(line.replace(" ", "").replace("\t", ""))
    return {n: "".join(parts) for n, parts in records.items()}


def genome(source, name):
    return "".join(read_fasta(os.path.join(source, "examples", name + ".fna")).values()).upper()


def wrap(seq, width=60):
    return "\n".join(seq[k:k + width] for k in range(0, len(seq), width)) + "\n"


def write_fixtures(source, work):
    rng = random.Random(2026)
    chromosome = genome(source, "EMC_2012")
    chromosome = chromosome[:15000] + "N" * 50 + chromosome[15000:]
    for at in (3000, 21000, 27000):
        chromosome = chromosome[:at] + "RYK"[at % 3] + chromosome[at + 1:]
    plasmid = genome(source, "KJ477102.1")[8000:12000]
    reference = os.path.join(work, "reference.fa")
    with open(reference, "w") as f:
        f.write(">chromosome EMC/2012 with N\n" + wrap(chromosome) + ">plasmid part of KJ477102.1\n" + wrap(plasmid))

    other = genome(source, "Al-Hasa_1_2013")
    cuts = sorted(rng.sample(range(500, len(other) - 500), 7))
    contigs = [other[a:b] for a, b in zip([0] + cuts, cuts + [len(other)])]
    with open(os.path.join(work, "draft.fa"), "w") as f:
        order = list(range(len(contigs)))
        rng.shuffle(order)
        for k in order:
            seq = contigs[k]
            if k % 3 == 1:
                seq = seq[::-1].translate(COMPLEMENT)
            if k % 4 == 0:
                at = len(seq) // 2
                seq = seq[:at] + "NNNNNNNNNN" + seq[at + 10:]
            if k % 5 == 2:
                seq = seq[:200] + seq[200:900].lower() + seq[900:]
            f.write(">contig%d length=%d\n%s" % (k + 1, len(seq), wrap(seq, 70)))
    with open(os.path.join(work, "query.fa"), "w") as f:
        f.write(">Al-Hasa_17_2013\n" + wrap(genome(source, "Al-Hasa_17_2013")))


def run_kavo(kavo, *args):
    out = subprocess.run([kavo, "-q", *args], check=True, capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines()]


def check_extraction(kavo, work):
    files = [os.path.join(work, "reference.fa"), os.path.join(work, "draft.fa")]
    records = [read_fasta(path) for path in files]
    failures, reverse_seen = 0, 0
    for strands in ([], ["-b"]):
        rows = run_kavo(kavo, "-r", *strands, "-l", "20", *files)
        if len(rows) < 10:
            print("only %d MUMs with %s: the fixture no longer shows anything" % (len(rows), strands or "one strand"))
            return 1
        for row in rows:
            length = int(row[-1])
            pieces = []
            for j in range(len(files)):
                name, start = row[2 * j], int(row[2 * j + 1])
                residues = records[j].get(name)
                begin = abs(start) - 1
                if residues is None or begin < 0 or begin + length > len(residues):
                    print("outside its record:", " ".join(row))
                    failures += 1
                    break
                piece = residues[begin:begin + length].upper()
                if start < 0:
                    piece = piece[::-1].translate(COMPLEMENT)
                    reverse_seen += 1
                pieces.append(piece)
            else:
                if len(set(pieces)) != 1 or set(pieces[0]) - set("ACGT"):
                    print("not one nucleotide string:", " ".join(row), pieces)
                    failures += 1
    if reverse_seen == 0:
        print("no reverse-strand MUM: the fixture no longer shows both strands")
        return 1
    print("extraction: every MUM is the same string in every file, inside its record")
    return 1 if failures else 0


def check_mummer(kavo, work):
    if shutil.which("mummer") is None:
        print("mummer is not installed: skipped")
        return 77
    reference, query = os.path.join(work, "reference.fa"), os.path.join(work, "query.fa")
    ours = {(r[0], int(r[1]), int(r[3]), int(r[4])) for r in run_kavo(kavo, "-r", "-l", "20", reference, query)}
    out = subprocess.run(["mummer", "-mum", "-n", "-l", "20", reference, query], check=True,
                         capture_output=True, text=True).stdout
    theirs = set()
    for line in out.splitlines():
        fields = line.split()
        if line.startswith(">") or not fields:
            continue
        theirs.add((fields[0], int(fields[1]), int(fields[2]), int(fields[3])))
    if not ours:
        print("no MUM at all: the fixture no longer shows anything")
        return 1
    if ours != theirs:
        print("kavo-cli only:", sorted(ours - theirs)[:20])
        print("mummer only:", sorted(theirs - ours)[:20])
        return 1
    print("mummer agrees: the same %d MUMs" % len(ours))
    return 0


def main():
    kavo, source, mode = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="kavo-records-") as work:
        write_fixtures(source, work)
        return check_extraction(kavo, work) if mode == "extraction" else check_mummer(kavo, work)


if __name__ == "__main__":
    sys.exit(main())
