#!/usr/bin/env python3
"""A genome of human size and shape against a changed copy of it.

    bench/run_human_scale.py [--gbases 3.1] [--work DIR] [--kavo PATH] [--seed N]
                             [--min-length 20] [--max-memory 20G] [--threads N] [--part I/K]
                             [--width 60] [--markdown FILE] [--keep-result] [--generate-only]

Generates (genomes.human_pair, from the seed) a reference of 24 records, chr1
to chr22, chrX and chrY, in the human chromosomes' proportions (GRCh38)
scaled to --gbases billion letters, random A/C/G/T with runs of N (about
0.5%); and a further genome from it: about 1% substituted, 4 records
reverse-complemented, chr9 and chr22 exchanging their ends. Both are kept in
the work folder and reused by a later run with the same parameters
(stamp.json). Then runs

    kavo-cli -r -b -v -l 20 --max-memory 20G -o RESULT REFERENCE FURTHER

measured by kit.measure, and reports the parts it chose, wall and CPU time,
peak memory (and per reference nucleotide), the MUMs, and the time of each
stage: a -v line starts a stage, which lasts until the next; stages of one
name are summed over the parts.

--gbases 1 is the routine size (2.0 GB of disk for the genomes, about 0.3 GB
for the result while it is counted), 3.1 the whole human scale (6.3 GB and
0.9 GB); on two cores either takes an hour or more; 0.02 checks the script in
a minute. --part I/K runs part I of K alone (kavo-cli --part), so that a run
too long for one sitting is measured part by part: take K from the
"part 1 of K" line of a whole run's -v, run each part, and add the parts'
wall and CPU times and MUMs up (the peak is the largest part's); the parts'
results one after another are the whole run's. The run stops first when the
disk is too small. Exit status: 0 success; 1 kavo-cli failed or too little
disk; 2 usage.
"""

import argparse
import datetime
import json
import math
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import kit  # noqa: E402

GENERATOR_VERSION = 1  # raise it whenever the generator changes what it writes
# "[kavo-cli   12.34s] building FILE"; a time as 1:02:07 is read too.
STAGE_LINE = re.compile(r"^\[kavo-cli\s+(\d[\d:]*(?:\.\d*)?)\s*s?\]\s*(.*?)\s*$")
PART_TEXT = re.compile(r"\bpart (\d+) of (\d+)\b")


def log(text):
    print("human-scale: " + text, file=sys.stderr, flush=True)


def seconds(text):
    """12.5, 1:02.5 or 1:02:07.5 as seconds."""
    total = 0.0
    for field in text.split(":"):
        total = total * 60 + float(field)
    return total


def read_stages(lines, names, wall):
    """From kavo-cli -v's standard error: the number of parts, each part's
    seconds (from its "part I of K" line to the next or to "done"), the
    seconds per stage name with how many lines gave it, and the other lines."""
    # "memory: about N MiB estimated" notes the estimate within the stage that runs on.
    timed = sorted((seconds(m.group(1)), m.group(2)) for m in map(STAGE_LINE.match, lines)
                   if m and not m.group(2).startswith("memory:"))
    others = [line for line in lines if line.strip() and not STAGE_LINE.match(line)]
    count = max([int(m.group(2)) for m in map(PART_TEXT.search, lines) if m] or [1])
    for path, role in names:  # the files named by their role
        timed = [(at, re.sub(r" (%s|%s)$" % (re.escape(path), re.escape(os.path.basename(path))), " (%s)" % role, text))
                 for at, text in timed]
    stages = {}
    ends = [at for at, _ in timed[1:]] + [wall if wall is not None else (timed[-1][0] if timed else 0.0)]
    for (at, text), end in zip([(0.0, "before the first stage line")] + timed, ([timed[0][0]] if timed else []) + ends):
        name = "starting a part" if PART_TEXT.fullmatch(text) else "until exit" if text == "done" else text
        n, total = stages.get(name, (0, 0.0))
        stages[name] = (n + 1, total + max(0.0, end - at))
    marks = [at for at, text in timed if PART_TEXT.fullmatch(text)]
    bounds = marks + ([at for at, text in timed if text == "done"] or ends[-1:])[:1]
    parts = [("part %d of %d" % (i + 1, count), bounds[i + 1] - bounds[i]) for i in range(count)] \
        if count > 1 and len(marks) == count else []
    return count, parts, stages, others


def count_lines(path):
    with open(path, "rb") as f:
        return sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 24), b""))


def gb(size):
    return "%.2f GB" % (size / 1e9) if size >= 1e8 else "%.1f MB" % (size / 1e6)


def report(stamp, options, command, sample, parts_run, parts, stages, mums, failure):
    """The report in Markdown; parts_run says which parts ran: "2", or "1 of 6" for one part alone."""
    wall, rss = sample.wall, sample.rss
    share = lambda s: "%.1f%%" % (100 * s / wall) if wall else "-"  # noqa: E731
    out = ["Reference: %s letters (%s nucleotides, the rest N) in 24 records shaped as chr1 to chr22, X and Y, "
           "seed %d, %d columns; further genome: %s substitutions, %s reverse-complemented, %s and %s exchanging "
           "their ends. `%s`; %s; load average %.1f before; %s." % (
               format(stamp["reference_letters"], ","), format(stamp["reference_nucleotides"], ","), stamp["seed"],
               stamp["width"], format(stamp["substitutions"], ","), ", ".join(stamp["reverse_complemented"]),
               *genomes.TRANSLOCATED, command, kit.machine_summary(), options.load,
               datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")), "",
           "| reference Gbp | parts | wall s | CPU s | peak MiB | bytes per reference nucleotide | MUMs |",
           "|---:|---:|---:|---:|---:|---:|---:|",
           "| %g | %s | %.1f | %.1f | %s | %s | %s |" % (
               stamp["gbases"], parts_run, wall, sample.cpu, "-" if rss is None else "%.0f" % (rss / 2**20),
               "-" if rss is None else "%.1f" % (rss / stamp["reference_nucleotides"]),
               "-" if mums is None else format(mums, ","))]
    if failure:
        out += ["", "kavo-cli failed: " + failure]
    if stages:
        out += ["", "Where the time went (the `-v` lines; stages of one name summed over the parts):", "",
                "| stage | lines | seconds | share of wall |", "|---|---:|---:|---:|"]
        out += ["| %s | %d | %.1f | %s |" % (name, n, s, share(s)) for name, (n, s) in stages.items()]
    if parts:
        out += ["", "| part | seconds | share of wall |", "|---|---:|---:|"]
        out += ["| %s | %.1f | %s |" % (name, s, share(s)) for name, s in parts]
    return "\n".join(out) + "\n"


def main():
    head, _, rest = __doc__.partition("\n\n")
    parser = argparse.ArgumentParser(description=head, epilog=rest,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gbases", type=float, default=3.1, help="the reference in billions of letters (3.1)")
    parser.add_argument("--work", default="/tmp/kavo-human-scale", help="folder of genomes and result (%(default)s)")
    parser.add_argument("--kavo", default="build/release/cli/kavo-cli", help="the kavo-cli to run (%(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generated genomes (%(default)s)")
    parser.add_argument("--width", type=int, choices=(60, 80), default=60, help="FASTA columns (60)")
    parser.add_argument("-l", "--min-length", type=int, default=20, help="kavo-cli -l (%(default)s)")
    parser.add_argument("--max-memory", default="20G", help="kavo-cli --max-memory (%(default)s)")
    parser.add_argument("--threads", type=int, help="kavo-cli -t (default: kavo-cli's)")
    parser.add_argument("--part", help="kavo-cli --part I/K: part I of K alone (default: the whole run)")
    parser.add_argument("--markdown", help="also write the report to this file")
    parser.add_argument("--keep-result", action="store_true", help="keep the result file (removed once counted)")
    parser.add_argument("--generate-only", action="store_true", help="make the genomes and stop")
    options = parser.parse_args()
    if not 0.001 <= options.gbases <= 10 or options.min_length < 1:
        parser.error("--gbases must be from 0.001 to 10, --min-length at least 1")
    part = re.fullmatch(r"(\d+)/(\d+)", options.part or "")
    if options.part is not None and not (part and 1 <= int(part.group(1)) <= int(part.group(2))):
        parser.error("--part must be I/K with 1 <= I <= K, as kavo-cli takes it")
    missing = None if options.generate_only else kit.missing_tools("human-scale", options.kavo)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    os.makedirs(options.work, exist_ok=True)
    # A part's result and messages are its own, beside the other parts'.
    tag = ".part-%s-of-%s" % part.groups() if part else ""
    paths = {key: os.path.join(options.work, key + ext) for key, ext in (
        ("reference", ".fa"), ("further", ".fa"), ("stamp", ".json"), ("result", tag + ".mums"),
        ("kavo-cli", tag + ".stderr"))}
    params = {"generator": GENERATOR_VERSION, "gbases": options.gbases, "seed": options.seed, "width": options.width}
    try:
        with open(paths["stamp"]) as f:
            stamp = json.load(f)
        if any(stamp.get(k) != v for k, v in params.items()) or any(
                os.path.getsize(paths[k]) != stamp.get(k + "_bytes") for k in ("reference", "further")):
            stamp = None
    except (OSError, ValueError):
        stamp = None

    # Disk: the genomes unless present, then the result while it is counted (about
    # one MUM per 122 nucleotides at 1% substitutions and -l 20, ~36 bytes a line).
    fasta = sum(len(name) + 2 + n + math.ceil(n / options.width) for name, n in genomes.record_lengths(options.gbases))
    result = round(options.gbases * 1e9 * 0.01 * 0.99 ** options.min_length * 36)
    needed = (0 if stamp else 2 * fasta + 200) + (0 if options.generate_only else result)
    free = shutil.disk_usage(options.work).free + (0 if stamp else sum(
        os.path.getsize(paths[k]) for k in ("reference", "further") if os.path.exists(paths[k])))
    log("disk: %s for the genomes (%s), about %s for the result: %s needed, %s free under %s" % (
        gb(2 * fasta), "present, reused" if stamp else "to be written", gb(result), gb(needed), gb(free), options.work))
    if needed > free:
        log("not enough free disk under %s (--work elsewhere, or a smaller --gbases)" % options.work)
        return 1
    if not stamp:
        for key in ("stamp", "reference", "further"):
            if os.path.exists(paths[key]):
                os.remove(paths[key])
        log("generating %g G letters (seed %d) into %s" % (options.gbases, options.seed, options.work))
        made = genomes.human_pair(paths["reference"], paths["further"], options.seed, options.gbases, options.width)
        stamp = dict(params, **made, **{k + "_bytes": os.path.getsize(paths[k]) for k in ("reference", "further")})
        with open(paths["stamp"], "w") as f:
            json.dump(stamp, f, indent=1)
    if options.generate_only:
        return 0

    options.load = os.getloadavg()[0]
    run = [options.kavo, "-r", "-b", "-v", "-l", str(options.min_length), "--max-memory", options.max_memory] + (
        ["-t", str(options.threads)] if options.threads is not None else []) + (
        ["--part", options.part] if part else [])
    command = " ".join(["kavo-cli"] + run[1:] + ["-o", "RESULT", "REFERENCE", "FURTHER"])
    run += ["-o", paths["result"], paths["reference"], paths["further"]]
    log("running " + " ".join(run))
    sample = kit.measure(run, stderr=paths["kavo-cli"], check=False)
    with open(paths["kavo-cli"], errors="replace") as f:
        lines = f.read().splitlines()
    count, parts, stages, others = read_stages(
        lines, [(paths["reference"], "reference"), (paths["further"], "further genome")], sample.wall)
    failure = "status %d; %s" % (sample.status, " / ".join(others[-3:]) or "no message") if sample.status else None
    mums = None if failure else count_lines(paths["result"])
    if not options.keep_result and os.path.exists(paths["result"]):
        os.remove(paths["result"])
    text = report(stamp, options, command, sample, "%s of %s" % part.groups() if part else str(count), parts, stages,
                  mums, failure)
    kit.write_text(options.markdown, text)
    print(text, end="")
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main())
