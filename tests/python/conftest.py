"""What the Python tests share: kavo-cli, the examples, seeded random inputs."""

import os
import random
import subprocess

import pytest

SOURCE_DIR = os.environ.get("KAVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
GENOMES = [os.path.join(EXAMPLES, name + ".fna")
           for name in ("Al-Hasa_12_2013", "Al-Hasa_1_2013", "Al-Hasa_17_2013", "EMC_2012", "KJ477102.1")]

# Each run mode as kavo-cli's options and find_mums's keywords.
MODES = {
    "forward": ([], {}),
    "both_strands": (["-b"], {"both_strands": True}),
    "records": (["-r"], {"records": True}),
    "both_strands_records": (["-b", "-r"], {"both_strands": True, "records": True}),
}


def run_cli(paths, min_length, options=(), stdin=None):
    """kavo-cli's result for paths, as bytes."""
    command = [os.environ["KAVO_CLI"], "-q", "-l", str(min_length), *options, *paths]
    return subprocess.run(command, stdin=stdin, capture_output=True, check=True).stdout


def reverse_complement(text):
    return text[::-1].translate(str.maketrans("ACGTacgt", "TGCAtgca"))


def random_case(seed, folder):
    """Files sharing pieces of one sequence, forward and reversed, with several
    records, N runs, lower case and headers without a name; and a minimum length."""
    rng = random.Random(seed)
    shared = "".join(rng.choice("ACGT") for _ in range(80))
    paths = []
    for s in range(rng.randint(1, 4)):
        lines = []
        for r in range(rng.randint(1, 3)):
            header = rng.choice([f">s{s}r{r} text", "> no first word", ">", f">s{s}r{r}"])
            seq = ""
            for _ in range(rng.randint(2, 6)):
                if rng.random() < 0.6:
                    piece = shared[rng.randrange(40):][:rng.randint(8, 40)]
                    seq += reverse_complement(piece) if rng.random() < 0.4 else piece
                seq += "".join(rng.choice("ACGTN") for _ in range(rng.randrange(12)))
            if rng.random() < 0.3:
                seq = seq.lower()
            lines += [header, seq[:30], seq[30:]]
        path = os.path.join(folder, f"case{seed}-{s}.fa")
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
        paths.append(path)
    return paths, rng.randrange(1, 9)


@pytest.fixture
def work(tmp_path):
    return str(tmp_path)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """The runs' files by name: the five genomes; and a reference of ten
    records, one genome cut in pieces, against two others."""
    with open(GENOMES[3]) as genome:
        sequence = "".join(line.strip() for line in genome if not line.startswith(">"))
    reference = os.path.join(tmp_path_factory.mktemp("inputs"), "pieces.fa")
    with open(reference, "w") as out:
        for at in range(0, len(sequence), 3000):
            out.write(f">piece{at // 3000 + 1}\n{sequence[at:at + 3000]}\n")
    return {"genomes": GENOMES, "records": [reference, GENOMES[1], GENOMES[4]]}
