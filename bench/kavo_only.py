#!/usr/bin/env python3
"""The jobs that time kavo-cli alone, beside its plain run (no mummer).

    kavo_only.py index [KAVO_CLI [RUNS [MBP]]]            (bench/run_index.sh)
    kavo_only.py min-sequences [KAVO_CLI [N [K [RUNS]]]]  (bench/run_min_sequences.sh)

index: on S. aureus COL/N315 and E. coli MG1655/DH1 (fetch_genomes.sh), the
index's size per base, its build time, and the CPU of a run from it (-t 1 -l
20) against the plain run, each result compared with the plain run's (RUNS,
default 5); then the time kavo-cli -v reports to open the index of a
generated reference of MBP (default 40) from the page cache.

min-sequences: S. aureus COL against its first N (100) generated variants
(scaling.py's, made when missing), without -k and with -k K (50), RUNS (1)
each: wall, CPU, peak memory, result lines and bytes, then the ratios of the
medians. Every run is measured by kit.measure; results go to a temporary
folder in the cache and are removed. Builds nothing.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import kit  # noqa: E402
import scaling  # noqa: E402


def index(kavo="build/release/cli/kavo-cli", runs="5", mbp="40"):
    runs, cache = int(runs), kit.default_cache()
    if not os.path.isdir(os.path.join(cache, "clean", "saureus")):
        sys.exit("run_index.sh: run bench/fetch_genomes.sh first")
    with tempfile.TemporaryDirectory(prefix="index.", dir=cache) as work:
        def cpu_of(out, *files):
            return kit.measure([kavo, "-q", "-t", "1", "-l", "20", "-o", out, *files]).cpu

        print("%-22s %10s %9s %9s %10s %10s %10s %7s" % ("pair", "ref Mbp", "index MB", "B/base", "build s",
                                                          "plain cpu", "index cpu", "ratio"))
        built = os.path.join(work, "ref.kavo-index")
        for subset, reference, further in (("saureus", "COL", "N315"), ("ecoli", "MG1655", "DH1")):
            ref, other = (os.path.join(cache, "clean", subset, n + ".fasta") for n in (reference, further))
            build = kit.measure([kavo, "index", "-q", ref, "-o", built]).wall
            size, bases = os.path.getsize(built), len(genomes.read_sequence(ref))
            plain, indexed = [], []
            for _ in range(runs):
                plain.append(cpu_of(os.path.join(work, "plain"), ref, other))
                indexed.append(cpu_of(os.path.join(work, "indexed"), "--index", built, other))
                with open(os.path.join(work, "plain"), "rb") as a, open(os.path.join(work, "indexed"), "rb") as b:
                    if a.read() != b.read():
                        sys.exit("run_index.sh: %s %s %s: the results differ" % (subset, reference, further))
            p, i = statistics.median(plain), statistics.median(indexed)
            print("%-22s %10.2f %9.1f %9.1f %10.2f %10.2f %10.2f %7.2f" % (
                "%s %s-%s" % (subset, reference, further), bases / 1e6, size / 1e6, size / bases, build, p, i, i / p))

        # Opening: a generated reference large enough to weigh a GB.
        large, query = os.path.join(work, "large.fa"), os.path.join(work, "query.fa")
        genomes.index_reference(large, mbp)
        with open(query, "w") as f:
            f.write(">q\nACGTACGTTGCA\n")
        subprocess.run([kavo, "index", "-q", large, "-o", built], check=True)
        opens = []
        for _ in range(runs):
            err = subprocess.run([kavo, "-v", "-t", "1", "-l", "20", "-o", os.devnull, "--index", built, query],
                                 capture_output=True, text=True).stderr
            opens += [float(x) for x in re.findall(r"opened in ([0-9.]*) s$", err, re.M)]
        size, opened = os.path.getsize(built), statistics.median(opens)
        print("opening: %s Mbp generated, index %.2f GB, opened in %.3f s (median), %.3f s per GB"
              % (mbp, size / 1e9, opened, opened / (size / 1e9)))


def min_sequences(kavo="build/release/cli/kavo-cli", count="100", k="50", runs="1"):
    cache = kit.default_cache()
    if not os.path.isdir(os.path.join(cache, "clean", "saureus")):
        subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "fetch_genomes.sh")], check=True)
    variants = genomes.Generated(cache, scaling.SEED).variants(int(count), 0)
    reference = os.path.join(cache, "clean", "saureus", "COL.fasta")
    rows = []
    print("mode\twall_s\tcpu_s\tpeak_MiB\tlines\tbytes")
    with tempfile.TemporaryDirectory(prefix="min-sequences.", dir=cache) as work:
        result = os.path.join(work, "result")
        for _ in range(int(runs)):
            for mode, options in (("all", []), ("k" + k, ["-k", k])):
                s = kit.measure([kavo, "-q", "-l", "20", *options, "-o", result, reference, *variants])
                with open(result, "rb") as f:
                    lines = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 24), b""))
                rows.append((mode, s.wall, s.cpu, s.rss / 2**20))
                print("%s\t%.2f\t%.2f\t%.1f\t%d\t%d" % (mode, s.wall, s.cpu, s.rss / 2**20, lines,
                                                         os.path.getsize(result)), flush=True)
                os.remove(result)
    med = lambda mode, col: statistics.median(r[col] for r in rows if r[0] == mode)  # noqa: E731
    print("ratio k%s / all: wall %.2f, CPU %.2f, peak memory %.2f"
          % (k, med("k" + k, 1) / med("all", 1), med("k" + k, 2) / med("all", 2), med("k" + k, 3) / med("all", 3)))


def main(argv):
    jobs = {"index": (index, 3, "run_index.sh"), "min-sequences": (min_sequences, 4, "run_min_sequences.sh")}
    if len(argv) < 2 or argv[1] not in jobs or len(argv) - 2 > jobs[argv[1]][1] or "-h" in argv or "--help" in argv:
        print(__doc__.strip())
        return 0 if "-h" in argv or "--help" in argv else 2
    job, _, program = jobs[argv[1]]
    missing = kit.missing_tools(program, argv[2] if len(argv) > 2 else "build/release/cli/kavo-cli")
    if missing:
        print(missing, file=sys.stderr)
        return 1
    job(*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
