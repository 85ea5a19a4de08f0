#!/usr/bin/env python3
"""A genome of human size and shape against a changed copy of it.

    bench/run_human_scale.py [--gbases 3.1] [--work DIR] [--kavo PATH] [--seed N]
                             [--min-length 20] [--max-memory 20G] [--threads N]
                             [--width 60] [--markdown FILE] [--keep-result] [--generate-only]

Generates, deterministically from the seed, a reference FASTA of 24 records
named chr1 to chr22, chrX and chrY, whose lengths hold the human chromosomes'
proportions (GRCh38) scaled to --gbases billion letters in all (3.1: the
longest record 250 million), uniformly random A/C/G/T with a few runs of N
(about 0.5%: both ends of each record, one long run inside it and three
short ones); and a further genome made from it: about 1% of the nucleotides
substituted, 4 records reverse-complemented, and chr9 and chr22 exchanging
their ends (a reciprocal translocation). Both go to the work folder and are
reused by a later run with the same parameters (stamp.json says which);
genomes.py makes them.

Then runs

    kavo-cli -r -b -v -l 20 --max-memory 20G -o RESULT REFERENCE FURTHER

measured by kit.measure and reports the parts the run chose (the -v lines
"part I of K"), wall and CPU (user + system) time, peak memory (maximum
resident set, and per reference nucleotide), the MUMs (lines of the result)
and where the time went: the -v lines give each stage's start, a stage lasts
until the next line, and the stages of one name are summed (every part has its
own). Prints the report as Markdown tables, and with --markdown writes it.

--gbases 1 is the routine size (2.0 GB of disk for the two genomes and about
0.3 GB for the result while its lines are counted), 3.1 the whole human scale
(6.3 GB and about 0.9 GB); on two cores either takes an hour or more. Small
values such as 0.02 check the script in a minute. The disk needed is printed
first, and the run stops when the work folder's file system has less free. No
limit on the files' sizes is assumed: a kavo-cli that refuses a file ends the
run with its message in the report.

Exit status: 0 the run succeeded; 1 kavo-cli failed, or the disk is too small;
2 usage. Builds nothing; Python 3 standard library only.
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
from genomes import TRANSLOCATED, record_lengths  # noqa: E402

# Raise it whenever the generator changes what it writes, so that older files
# are never taken for new ones.
GENERATOR_VERSION = 1


def log(text):
    print("human-scale: " + text, file=sys.stderr, flush=True)


def fasta_size(records, width):
    return sum(len(name) + 2 + length + math.ceil(length / width) for name, length in records)


def generate(paths, params):
    """Writes the reference and the further genome; returns what the stamp records."""
    made = genomes.human_pair(paths["reference"], paths["further"], params["seed"], params["gbases"], params["width"])
    return dict(params, **made, reference_bytes=os.path.getsize(paths["reference"]),
                further_bytes=os.path.getsize(paths["further"]))


def present(paths, params):
    """The stamp of files made with these parameters, or None."""
    try:
        with open(paths["stamp"]) as f:
            stamp = json.load(f)
    except (OSError, ValueError):
        return None
    if any(stamp.get(key) != value for key, value in params.items()):
        return None
    for key in ("reference", "further"):
        if not os.path.exists(paths[key]) or os.path.getsize(paths[key]) != stamp.get(key + "_bytes"):
            return None
    return stamp


# ------------------------------------------------------------------- the run

# "[kavo-cli   12.34s] building FILE"; a time as 1:02:07 is read too.
STAGE_LINE = re.compile(r"^\[kavo-cli\s+(\d[\d:]*(?:\.\d*)?)\s*s?\]\s*(.*?)\s*$")
PART_TEXT = re.compile(r"\bpart (\d+) of (\d+)\b")


def seconds(text):
    """12.5, 1:02.5 or 1:02:07.5 as seconds."""
    total = 0.0
    for field in text.split(":"):
        total = total * 60 + float(field)
    return total


def stage_name(text, names):
    """The stage of a -v line, its file named by its role."""
    for path, role in names:
        for form in (path, os.path.basename(path)):
            if text.endswith(" " + form):
                return "%s (%s)" % (text[:-len(form) - 1], role)
    return text


def read_stages(lines, names, wall):
    """From kavo-cli's standard error: the number of parts K; each part's
    seconds, where the lines tell the parts apart; the seconds per stage name,
    with how many lines gave it; notes on what was read; and the lines that
    are not stage lines. Lenient: a line of another form is left aside, and
    the parts are timed from the reference's readings (each part reads it
    once) when the "part I of K" lines are not all there."""
    timed, others, notes, part_count = [], [], [], 1
    for line in lines:
        part = PART_TEXT.search(line)
        if part:
            part_count = max(part_count, int(part.group(2)))
        match = STAGE_LINE.match(line)
        if match:
            timed.append((seconds(match.group(1)), match.group(2)))
        elif line.strip():
            others.append(line.rstrip())
    timed.sort(key=lambda item: item[0])
    stages = {}

    def add(name, seconds):
        count, total = stages.get(name, (0, 0.0))
        stages[name] = (count + 1, total + max(0.0, seconds))

    if timed:
        add("before the first stage line (checks, the choice of parts)", timed[0][0])
    for k, (at, text) in enumerate(timed):
        if k + 1 == len(timed):
            until = at if wall is None else wall
            add("after 'done', until exit" if text == "done" else "after the last line '%s', until exit" % text,
                until - at)
        else:
            add("starting a part" if PART_TEXT.fullmatch(text) else stage_name(text, names), timed[k + 1][0] - at)

    if not timed:
        notes.append("no stage lines found: the totals alone")
    parts = []
    if part_count > 1:
        marks = [at for at, text in timed if PART_TEXT.fullmatch(text)]
        readings = [at for at, text in timed if stage_name(text, names) == "reading (%s)" % names[0][1]]
        if len(marks) != part_count:
            notes.append("kavo-cli -v wrote %d of the %d lines 'part I of K'" % (len(marks), part_count))
            if len(readings) == part_count:
                notes.append("each part is timed from its reading of the reference")
                marks = readings
        if len(marks) == part_count:
            finish = [at for at, text in timed if text == "done"] or [wall or (timed[-1][0] if timed else 0.0)]
            bounds = marks + finish[:1]
            parts = [("part %d of %d" % (i + 1, part_count), bounds[i + 1] - bounds[i]) for i in range(part_count)]
        else:
            notes.append("the lines do not tell the parts apart: no time per part")
    return part_count, parts, stages, notes, others, len(timed)


def count_lines(path):
    lines = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 24)
            if not block:
                return lines
            lines += block.count(b"\n")


def gb(size):
    return "%.2f GB" % (size / 1e9) if size >= 1e8 else "%.1f MB" % (size / 1e6)


# -------------------------------------------------------------------- report

def report(stamp, options, command, sample, part_count, parts, stages, notes, mums, failure):
    wall, cpu, rss_kib = sample.wall, sample.cpu, sample.rss and sample.rss / 1024
    cores = os.cpu_count()
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    out = ["Reference: %s letters (%s nucleotides, the rest N) in 24 records shaped as chr1 to chr22, X and Y, "
           "seed %d, %d columns; further genome: %s substitutions (%.2f%%), %s reverse-complemented, %s and %s "
           "exchanging their ends. `%s`; %d cores, %.1f GiB, load average %.1f before, %s."
           % (format(stamp["reference_letters"], ","), format(stamp["reference_nucleotides"], ","), stamp["seed"],
              stamp["width"], format(stamp["substitutions"], ","),
              100.0 * stamp["substitutions"] / stamp["reference_nucleotides"], ", ".join(stamp["reverse_complemented"]),
              TRANSLOCATED[0], TRANSLOCATED[1], command, cores or 0, memory, options.load,
              datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")), ""]

    def number(value, form):
        return "-" if value is None else form % value

    out += ["| reference Gbp | parts | wall s | CPU s | peak MiB | bytes per reference nucleotide | MUMs |",
            "|---:|---:|---:|---:|---:|---:|---:|",
            "| %g | %d | %s | %s | %s | %s | %s |" % (
                stamp["gbases"], part_count, number(wall, "%.1f"), number(cpu, "%.1f"),
                number(rss_kib and rss_kib / 1024, "%.0f"),
                number(rss_kib and rss_kib * 1024 / stamp["reference_nucleotides"], "%.1f"),
                "-" if mums is None else format(mums, ","))]
    if failure:
        out += ["", "kavo-cli failed: " + failure]
    if stages:
        out += ["", "Where the time went (the `-v` lines; a stage lasts until the next line, stages of one name "
                "summed over the parts):", "",
                "| stage | lines | seconds | share of wall |", "|---|---:|---:|---:|"]
        for name, (count, seconds) in stages.items():
            out.append("| %s | %d | %.1f | %s |" % (name, count, seconds,
                                                    "%.1f%%" % (100 * seconds / wall) if wall else "-"))
    if parts:
        out += ["", "| part | seconds | share of wall |", "|---|---:|---:|"]
        out += ["| %s | %.1f | %s |" % (name, seconds, "%.1f%%" % (100 * seconds / wall) if wall else "-")
                for name, seconds in parts]
    if notes:
        out += ["", "Read from the `-v` lines: " + "; ".join(notes) + "."]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("--gbases", type=float, default=3.1,
                        help="the reference's length in billions of letters (default 3.1; routine: 1; a check: 0.02)")
    parser.add_argument("--work", default="/tmp/kavo-human-scale", help="folder of the genomes and the result "
                        "(default %(default)s)")
    parser.add_argument("--kavo", default="build/release/cli/kavo-cli", help="the kavo-cli to run (default "
                        "%(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generated genomes (default %(default)s)")
    parser.add_argument("--width", type=int, choices=(60, 80), default=60, help="FASTA columns (default 60)")
    parser.add_argument("-l", "--min-length", type=int, default=20, help="kavo-cli -l (default %(default)s)")
    parser.add_argument("--max-memory", default="20G", help="kavo-cli --max-memory (default %(default)s)")
    parser.add_argument("--threads", type=int, help="kavo-cli -t (default: kavo-cli's, one per processor)")
    parser.add_argument("--markdown", help="also write the report to this file")
    parser.add_argument("--keep-result", action="store_true", help="keep the result file (removed once counted)")
    parser.add_argument("--generate-only", action="store_true", help="make the genomes and stop")
    options = parser.parse_args()
    if not 0.001 <= options.gbases <= 10:
        parser.error("--gbases must be from 0.001 to 10")
    if options.min_length < 1:
        parser.error("--min-length must be at least 1")
    if not options.generate_only:
        missing = kit.missing_tools("human-scale", options.kavo)
        if missing:
            print(missing, file=sys.stderr)
            return 1

    os.makedirs(options.work, exist_ok=True)
    paths = {key: os.path.join(options.work, name) for key, name in (
        ("reference", "reference.fa"), ("further", "further.fa"), ("stamp", "stamp.json"),
        ("result", "result.mums"), ("stderr", "kavo-cli.stderr"))}
    params = {"generator": GENERATOR_VERSION, "gbases": options.gbases, "seed": options.seed, "width": options.width}
    stamp = present(paths, params)

    # Disk: the two genomes (unless present), then the result while it is counted:
    # about one MUM per 122 nucleotides at 1% substitutions and -l 20, ~36 bytes a line.
    records = record_lengths(options.gbases)
    genomes = fasta_size(records, options.width) * 2 + 200
    rate = 0.01 * 0.99 ** options.min_length
    result = round(options.gbases * 1e9 * rate * 36)
    needed = (0 if stamp else genomes) + (0 if options.generate_only else result)
    free = shutil.disk_usage(options.work).free
    if not stamp:  # files made with other parameters are removed first
        free += sum(os.path.getsize(paths[key]) for key in ("reference", "further") if os.path.exists(paths[key]))
    log("disk: %s for the two genomes (%s), about %s for the result while it is counted: %s needed, %s free "
        "under %s" % (gb(genomes), "present, reused" if stamp else "to be written", gb(result), gb(needed), gb(free),
                      options.work))
    if needed > free:
        log("not enough free disk under %s (--work elsewhere, or a smaller --gbases)" % options.work)
        return 1

    if not stamp:
        for key in ("stamp", "reference", "further"):
            if os.path.exists(paths[key]):
                os.remove(paths[key])
        log("generating %g G letters (seed %d) into %s" % (options.gbases, options.seed, options.work))
        stamp = generate(paths, params)
        with open(paths["stamp"], "w") as f:
            json.dump(stamp, f, indent=1)
    if options.generate_only:
        return 0

    options.load = os.getloadavg()[0]
    run = [options.kavo, "-r", "-b", "-v", "-l", str(options.min_length), "--max-memory", options.max_memory]
    if options.threads is not None:
        run += ["-t", str(options.threads)]
    run += ["-o", paths["result"], paths["reference"], paths["further"]]
    command = " ".join(["kavo-cli"] + run[1:run.index("-o") + 1] + ["RESULT", "REFERENCE", "FURTHER"])
    log("running " + " ".join(run))
    sample = kit.measure(run, stderr=paths["stderr"], check=False)
    status = sample.status
    with open(paths["stderr"], errors="replace") as f:
        lines = f.read().splitlines()
    names = [(paths["reference"], "reference"), (paths["further"], "further genome")]
    part_count, parts, stages, notes, others, stage_lines = read_stages(lines, names, sample.wall)
    if not stage_lines:
        log("no -v stage lines found in kavo-cli's standard error (%s): the totals alone" % paths["stderr"])
    failure, mums = None, None
    if status != 0:
        failure = "status %d; %s" % (status, " / ".join(others[-3:]) or "no message")
    else:
        mums = count_lines(paths["result"])
    if not options.keep_result and os.path.exists(paths["result"]):
        os.remove(paths["result"])
    text = report(stamp, options, command, sample, part_count, parts, stages, notes, mums, failure)
    kit.write_text(options.markdown, text)
    print(text, end="")
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main())
