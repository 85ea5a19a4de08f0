#!/usr/bin/env python3
"""Side-by-side benchmark of kavo-cli and mummer on real genomes.

    run_bench.py [--kavo PATH] [--runs N] [--jobs a,b,...] [--cache DIR]
                 [--mers-mummer sum|skip] [--markdown FILE]

Builds nothing: it takes the path of a release kavo-cli (default
build/release/cli/kavo-cli) and the genomes that fetch_genomes.sh put in the
cache. For each job it runs kavo-cli and `mummer -mum -l 20 -n` (kavo-cli with
-l 20 too) on the same cleaned files (one record of A/C/G/T each): one
untimed warm-up run of each, whose results are compared, then N timed runs of
each, alternating which tool goes first. It prints per job the median wall
time, median CPU time (user + system), median peak resident memory, that
memory per reference base, and the ratios kavo-cli / mummer of these figures
from the same run, as a markdown table.

Both-strand jobs (keys ending in -b) run three programs in turn on one pair:
`kavo-cli -b`, kavo-cli forward only, and `mummer -mum -b -n -c -l 20`. They
report the figures of all three, the ratios kavo-cli -b / kavo-cli forward
and kavo-cli -b / mummer -b, and the reference bases covered by kavo-cli's
forward and reverse MUMs. Their check is mum_check.compare_both_pair (the two
sets differ by design; see there), and kavo-cli's forward-only MUMs must equal
the forward list of mummer -b.

Records jobs (keys ending in -r, and -rb with both strands) take the files
as shipped, several records each where shipped, and run `kavo-cli -r`,
kavo-cli in its default mode on the same files, and `mummer -mum -n -l 20`
(on -rb all three with -b, mummer with -b -c). They report the figures of the
three, the ratios kavo-cli -r / default mode and kavo-cli -r / mummer, and
the default-mode MUMs that run across a record boundary or a residue other
than A/C/G/T in either file (mapped back to the records: junction artefacts
that -r leaves out). Their check is mum_check.compare_records_pair (the same
MUMs as mummer where the further file is one record; else kavo-cli's set
inside mummer's, mummer's others repeating in the whole file) and
mum_check.extraction_check (every MUM cut out of its records).

Measurements: wall time by the clock around each run; CPU time from the
rusage of the finished /usr/bin/time process, which includes the program it
waited for; peak memory from GNU time's %M (its own fork holds about 1 MiB,
a floor much smaller than either tool). Python 3 standard library only.
"""

import argparse
import datetime
import os
import platform
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mum_check  # noqa: E402

GNU_TIME = "/usr/bin/time"
MIN_LENGTH = 20


class Job:
    def __init__(self, key, title, subset, reference, further, note="", both=False, records=False):
        self.key = key
        self.title = title
        self.subset = subset
        self.reference = reference
        self.further = further
        self.note = note
        self.both = both
        self.records = records

    @property
    def pairwise(self):
        return len(self.further) == 1


MERS_REFERENCE = "England1"


def mers_names(cache):
    folder = os.path.join(cache, "clean", "mers")
    names = sorted(n[:-len(".fasta")] for n in os.listdir(folder) if n.endswith(".fasta"))
    return [n for n in names if n != MERS_REFERENCE]


def all_jobs(cache):
    jobs = [
        Job("saureus", "S. aureus COL vs N315", "saureus", "COL", ["N315"]),
        Job("ecoli", "E. coli MG1655 vs DH1 (reverse complement)", "ecoli", "MG1655", ["DH1-revcomp"]),
        Job("hpylori", "H. pylori G27 vs Gambia94/24", "hpylori", "G27", ["Gambia94_24"]),
        Job("saureus-1v4", "S. aureus COL vs N315, JKD6008, RF122, USA300", "saureus", "COL",
            ["N315", "JKD6008", "RF122", "USA300"],
            "kavo-cli: one run over 5 files (MUMs shared by all 5); mummer: the 4 pairwise runs summed "
            "(pairwise MUMs only), peak memory the largest of the 4"),
    ]
    if os.path.isdir(os.path.join(cache, "clean", "mers")):
        further = mers_names(cache)
        jobs.append(Job("mers", "MERS coronavirus: %s vs %d others" % (MERS_REFERENCE, len(further)), "mers",
                        MERS_REFERENCE, further,
                        "kavo-cli: one run over %d files (MUMs shared by all); mummer: the %d pairwise runs "
                        "summed (pairwise MUMs only), peak memory the largest" % (len(further) + 1, len(further))))
    jobs += [
        Job("saureus-b", "S. aureus COL vs N315", "saureus", "COL", ["N315"], both=True),
        Job("ecoli-b", "E. coli MG1655 vs DH1 (as shipped)", "ecoli", "MG1655", ["DH1"], both=True),
        Job("ecoli-draft-b", "E. coli MG1655 vs its draft (156 contigs joined)", "ecoli", "MG1655",
            ["MG1655-draft"], both=True),
        Job("saureus-draft-b", "S. aureus COL vs a USA300 draft (767 contigs joined)", "saureus", "COL",
            ["USA300-draft"], both=True),
    ]
    # Records jobs: the files as shipped, several records each where shipped
    # (genomes/<set>/NAME.fasta); "clean/NAME" takes the cleaned copy instead.
    jobs += [
        Job("ecoli-draft-r", "E. coli MG1655 vs its draft (156 contigs)", "ecoli", "MG1655", ["MG1655-draft"],
            records=True),
        Job("saureus-draft-r", "S. aureus COL vs a USA300 draft (767 contigs)", "saureus", "COL", ["USA300-draft"],
            records=True),
        Job("saureus-draftref-r", "S. aureus USA300 draft (767 contigs) vs USA300", "saureus", "USA300-draft",
            ["USA300"], records=True),
    ]
    if os.path.isdir(os.path.join(cache, "genomes", "vcholerae")):
        jobs += [
            Job("vcholerae-r", "V. cholerae N16961 vs O395 (2 chromosomes each)", "vcholerae", "N16961", ["O395"],
                records=True),
            Job("vcholerae-1-r", "V. cholerae N16961 (2 chromosomes) vs O395 as one record", "vcholerae", "N16961",
                ["clean/O395"], records=True),
        ]
    jobs.append(Job("ecoli-draft-rb", "E. coli MG1655 vs its draft (156 contigs), both strands", "ecoli", "MG1655",
                    ["MG1655-draft"], both=True, records=True))
    return jobs


class Sample:
    def __init__(self, wall, cpu, rss):
        self.wall = wall  # seconds
        self.cpu = cpu    # seconds, user + system
        self.rss = rss    # bytes


def measure(command, stdout_path, scratch):
    """Runs command under GNU time; returns its Sample. Raises on failure."""
    time_out = os.path.join(scratch, "time.out")
    err_path = os.path.join(scratch, "stderr.txt")
    with open(stdout_path, "wb") as out, open(err_path, "wb") as err:
        started = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", time_out] + command, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        with open(err_path, "rb") as f:
            tail = f.read()[-600:].decode(errors="replace")
        raise RuntimeError("%s exited with %d:\n%s" % (shlex.join(command), process.returncode, tail))
    with open(time_out) as f:
        lines = [line for line in f.read().split() if line.strip()]
    rss = int(lines[-1]) * 1024
    return Sample(wall, usage.ru_utime + usage.ru_stime, rss)


def total(samples):
    """Several runs done one after the other, as one: times add, memory is the largest."""
    return Sample(sum(s.wall for s in samples), sum(s.cpu for s in samples), max(s.rss for s in samples))


class Outcome:
    def __init__(self, job, ref_length):
        self.job = job
        self.ref_length = ref_length
        self.kavo = []
        self.mummer = []
        self.kavo_mums = 0
        self.mummer_mums = 0
        self.check = "not checked"
        self.check_lines = []
        self.agree = None


def median(samples, field):
    return statistics.median(getattr(s, field) for s in samples)


def run_job(job, args, mummer, scratch):
    folder = os.path.join(args.cache, "clean", job.subset)
    ref_path = os.path.join(folder, job.reference + ".fasta")
    further_paths = [os.path.join(folder, name + ".fasta") for name in job.further]
    for path in [ref_path] + further_paths:
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
    use_mummer = job.pairwise or args.mers_mummer == "sum" or job.subset != "mers"
    return run_files(job, args, mummer, scratch, ref_path, further_paths, use_mummer)


def run_files(job, args, mummer, scratch, ref_path, further_paths, use_mummer=True):
    """A forward job on the given files (one record of A/C/G/T each): the
    warm-up run of each tool and the agreement check, then args.runs timed
    runs of each, alternating which goes first. Returns its Outcome."""
    ref_seq, ref_records = mum_check.read_fasta(ref_path)
    outcome = Outcome(job, len(ref_seq))

    kavo_out = os.path.join(scratch, "kavo.txt")
    kavo_cmd = mum_check.kavo_command(args.kavo, MIN_LENGTH, [ref_path] + further_paths, kavo_out)
    mummer_cmds = [mum_check.mummer_command(mummer, MIN_LENGTH, ref_path, q) for q in further_paths]
    mummer_outs = [os.path.join(scratch, "mummer-%d.txt" % i) for i in range(len(further_paths))]

    def run_kavo():
        return measure(kavo_cmd, os.devnull, scratch)

    def run_mummer():
        return total([measure(cmd, out, scratch) for cmd, out in zip(mummer_cmds, mummer_outs)])

    log("%s: warm-up and agreement check" % job.title)
    run_kavo()
    kavo_mums = mum_check.parse_kavo(kavo_out, len(further_paths))
    outcome.kavo_mums = len(kavo_mums)
    if use_mummer:
        run_mummer()
        pairwise = [mum_check.parse_mummer(out) for out in mummer_outs]
        outcome.mummer_mums = sum(len(p) for p in pairwise)
        check_agreement(outcome, ref_seq, ref_records, further_paths, kavo_mums, pairwise)
    else:
        outcome.check = "not checked (mummer not run)"
    log("  %s" % outcome.check)

    for run in range(args.runs):
        order = ["kavo", "mummer"] if run % 2 == 0 else ["mummer", "kavo"]
        for tool in order:
            if tool == "kavo":
                outcome.kavo.append(run_kavo())
            elif use_mummer:
                outcome.mummer.append(run_mummer())
        line = "  run %d/%d: kavo-cli %.3f s wall %.3f s CPU %.1f MiB" % (
            run + 1, args.runs, outcome.kavo[-1].wall, outcome.kavo[-1].cpu, outcome.kavo[-1].rss / 2**20)
        if use_mummer:
            line += " | mummer %.3f s wall %.3f s CPU %.1f MiB" % (
                outcome.mummer[-1].wall, outcome.mummer[-1].cpu, outcome.mummer[-1].rss / 2**20)
        log(line)
    return outcome


class BothOutcome:
    """A both-strand job: samples of kavo-cli -b, kavo-cli forward only and mummer -b."""
    TOOLS = ("kavo-b", "kavo", "mummer-b")

    def __init__(self, job, ref_length):
        self.job = job
        self.ref_length = ref_length
        self.samples = {tool: [] for tool in self.TOOLS}
        self.kavo_both = []      # kavo-cli -b MUMs (ref, signed start, length)
        self.kavo_forward = []   # kavo-cli forward-only MUMs
        self.mummer_both = []    # mummer -b -c MUMs, reverse ones as (ref, -leftmost, length)
        self.check = "not checked"
        self.check_lines = []
        self.agree = None


def run_both_job(job, args, mummer, scratch):
    folder = os.path.join(args.cache, "clean", job.subset)
    ref_path = os.path.join(folder, job.reference + ".fasta")
    qry_path = os.path.join(folder, job.further[0] + ".fasta")
    for path in (ref_path, qry_path):
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
    ref_seq, ref_records = mum_check.read_fasta(ref_path)
    outcome = BothOutcome(job, len(ref_seq))
    outputs = {tool: os.path.join(scratch, tool + ".txt") for tool in BothOutcome.TOOLS}
    commands = {
        "kavo-b": mum_check.kavo_command(args.kavo, MIN_LENGTH, [ref_path, qry_path], outputs["kavo-b"], both=True),
        "kavo": mum_check.kavo_command(args.kavo, MIN_LENGTH, [ref_path, qry_path], outputs["kavo"]),
        "mummer-b": mum_check.mummer_command(mummer, MIN_LENGTH, ref_path, qry_path, both=True),
    }

    def run(tool):
        # kavo-cli writes its result with -o; mummer's goes to standard output.
        return measure(commands[tool], outputs[tool] if tool == "mummer-b" else os.devnull, scratch)

    log("%s, both strands: warm-up and check" % job.title)
    for tool in BothOutcome.TOOLS:
        run(tool)
    outcome.kavo_both = mum_check.parse_kavo(outputs["kavo-b"])
    outcome.kavo_forward = mum_check.parse_kavo(outputs["kavo"])
    outcome.mummer_both = mum_check.parse_mummer(outputs["mummer-b"], both=True)
    qry_seq, qry_records = mum_check.read_fasta(qry_path)
    if mum_check.comparable(ref_seq, ref_records) or mum_check.comparable(qry_seq, qry_records):
        outcome.check = "skipped (non-ACGT or multi-record)"
    else:
        agree, lines = mum_check.compare_both_pair(ref_seq, qry_seq, outcome.kavo_both, outcome.mummer_both,
                                                   sample=500)
        mummer_forward = [m for m in outcome.mummer_both if m[1] > 0]
        forward_agree, forward_lines = mum_check.compare_pair(ref_seq, qry_seq, outcome.kavo_forward,
                                                               mummer_forward)
        outcome.agree = agree and forward_agree
        outcome.check_lines = lines + ["forward only: " + forward_lines[0]] + forward_lines[1:]
        if outcome.agree:
            outcome.check = ("agree: kavo-cli -b's %d MUMs all mummer's, mummer's %d more all repeat across "
                             "strands; forward only the same %d MUMs"
                             % (len(outcome.kavo_both), len(set(outcome.mummer_both) - set(outcome.kavo_both)),
                                len(outcome.kavo_forward)))
        else:
            outcome.check = "DIFFER: " + "; ".join(line.strip() for line in outcome.check_lines[:2])
    log("  %s" % outcome.check)

    for number in range(args.runs):
        shift = number % len(BothOutcome.TOOLS)
        order = BothOutcome.TOOLS[shift:] + BothOutcome.TOOLS[:shift]
        for tool in order:
            outcome.samples[tool].append(run(tool))
        log("  run %d/%d: " % (number + 1, args.runs) + " | ".join(
            "%s %.3f s wall %.3f s CPU %.1f MiB" % (tool, outcome.samples[tool][-1].wall,
                                                   outcome.samples[tool][-1].cpu, outcome.samples[tool][-1].rss / 2**20)
            for tool in BothOutcome.TOOLS))
    return outcome


class RecordsOutcome:
    """A records job: samples of kavo-cli -r, kavo-cli in its default mode on
    the same files, and mummer (all with -b, or -b -c, on a both-strand job)."""
    TOOLS = ("kavo-r", "kavo", "mummer")

    def __init__(self, job, ref_length, files):
        self.job = job
        self.ref_length = ref_length   # nucleotides of the reference, all records
        self.files = files             # mum_check.RecordFile, the reference first
        self.samples = {tool: [] for tool in self.TOOLS}
        self.kavo_records = []         # kavo-cli -r MUMs (rec, start, rec, start, length)
        self.kavo_default = []         # default-mode MUMs (ref, start, length)
        self.mummer = []               # mummer's, as kavo-cli -r writes them
        self.crossing = []             # default-mode MUMs across a record boundary or other residue
        self.check = "not checked"
        self.check_lines = []
        self.agree = None


def records_path(cache, job, name):
    """A records job's file: as shipped, or the cleaned copy for "clean/NAME"."""
    if name.startswith("clean/"):
        return os.path.join(cache, "clean", job.subset, name[len("clean/"):] + ".fasta")
    return os.path.join(cache, "genomes", job.subset, name + ".fasta")


def run_records_job(job, args, mummer, scratch):
    ref_path = records_path(args.cache, job, job.reference)
    qry_path = records_path(args.cache, job, job.further[0])
    for path in (ref_path, qry_path):
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
    files = [mum_check.RecordFile(ref_path, "#"), mum_check.RecordFile(qry_path, "$")]
    outcome = RecordsOutcome(job, sum(files[0].joined.count(c) for c in "ACGT"), files)
    outputs = {tool: os.path.join(scratch, tool + ".txt") for tool in RecordsOutcome.TOOLS}
    pair = [ref_path, qry_path]
    commands = {
        "kavo-r": mum_check.kavo_command(args.kavo, MIN_LENGTH, pair, outputs["kavo-r"], job.both, records=True),
        "kavo": mum_check.kavo_command(args.kavo, MIN_LENGTH, pair, outputs["kavo"], job.both),
        "mummer": mum_check.mummer_command(mummer, MIN_LENGTH, ref_path, qry_path, job.both),
    }

    def run(tool):
        return measure(commands[tool], outputs[tool] if tool == "mummer" else os.devnull, scratch)

    log("%s, records: warm-up and check" % job.title)
    for tool in RecordsOutcome.TOOLS:
        run(tool)
    outcome.kavo_records = mum_check.parse_kavo_records(outputs["kavo-r"])
    outcome.kavo_default = mum_check.parse_kavo(outputs["kavo"])
    outcome.mummer = mum_check.parse_mummer_records(outputs["mummer"], files[0].names[0], job.both)
    agree, lines = mum_check.compare_records_pair(files, outcome.kavo_records, outcome.mummer, job.both, sample=500)
    cut, cut_lines = mum_check.extraction_check(files, outcome.kavo_records)
    if agree and not outcome.kavo_records:
        agree = False
        lines.append("no MUM at all: the job tests nothing")
    outcome.agree = agree and cut
    outcome.check_lines = lines + ["extraction: " + cut_lines[0]] + cut_lines[1:]
    same = len(files[1].records) == 1 and not job.both
    if outcome.agree:
        outcome.check = ("agree: the same %d MUMs as mummer" % len(outcome.kavo_records) if same else
                         "agree: kavo-cli -r's %d MUMs all mummer's, mummer's %d more all repeat in the whole files"
                         % (len(outcome.kavo_records), len(set(outcome.mummer) - set(outcome.kavo_records))))
        outcome.check += "; every MUM cut out of its records"
    else:
        outcome.check = "FAILS: " + "; ".join(line.strip() for line in outcome.check_lines[:2])
    outcome.crossing = mum_check.junction_crossings([mum_check.nucleotide_segments(f.records) for f in files],
                                                    outcome.kavo_default)
    log("  %s" % outcome.check)

    for number in range(args.runs):
        shift = number % len(RecordsOutcome.TOOLS)
        order = RecordsOutcome.TOOLS[shift:] + RecordsOutcome.TOOLS[:shift]
        for tool in order:
            outcome.samples[tool].append(run(tool))
        log("  run %d/%d: " % (number + 1, args.runs) + " | ".join(
            "%s %.3f s wall %.3f s CPU %.1f MiB" % (tool, outcome.samples[tool][-1].wall,
                                                   outcome.samples[tool][-1].cpu, outcome.samples[tool][-1].rss / 2**20)
            for tool in RecordsOutcome.TOOLS))
    return outcome


def check_agreement(outcome, ref_seq, ref_records, further_paths, kavo_mums, pairwise):
    seqs = [ref_seq]
    why = mum_check.comparable(ref_seq, ref_records)
    for path in further_paths:
        seq, records = mum_check.read_fasta(path)
        seqs.append(seq)
        why = why or mum_check.comparable(seq, records)
    if why:
        outcome.check = "skipped (non-ACGT or multi-record)"
        return
    if outcome.job.pairwise:
        agree, lines = mum_check.compare_pair(seqs[0], seqs[1], kavo_mums, pairwise[0])
    else:
        agree, lines = mum_check.compare_multi(seqs, kavo_mums, pairwise, MIN_LENGTH, sample=500)
    outcome.agree = agree
    outcome.check_lines = lines
    if agree:
        outcome.check = ("agree: same %d MUMs" % len(kavo_mums) if outcome.job.pairwise
                         else "agree: %d MUMs shared by all, as implied by the pairwise ones" % len(kavo_mums))
    else:
        outcome.check = "DIFFER: " + lines[0]


def log(text):
    print(text, file=sys.stderr, flush=True)


def fmt_time(seconds):
    return "%.3f" % seconds if seconds < 10 else "%.2f" % seconds


def mib(n):
    return "%.1f" % (n / 2**20)


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def machine_summary():
    cores = os.cpu_count()
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = "?"
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    memory = "%.1f GiB" % (int(line.split()[1]) / 2**20)
    except OSError:
        pass
    return "%d cores (%s), %s of memory, %s" % (cores, model, memory, platform.platform())


def tool_version(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=10)
        return (done.stdout or done.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "?"


def report(outcomes, args, mummer):
    out = []
    out.append("Data: %s, cleaned copies (one record, A/C/G/T only) in %s." % (data_source(args.cache), args.cache))
    out.append("Machine: %s. Load average (1, 5, 15 min) %s before the run, %s after: other work on the "
               "machine shows in the wall times, and less in the CPU times."
               % (machine_summary(), "/".join("%.2f" % x for x in args.load_before),
                  "/".join("%.2f" % x for x in os.getloadavg())))
    out.append("Tools: %s (%s); mummer %s, run as `mummer -mum -l %d -n REF QRY`; kavo-cli as "
               "`kavo-cli -q -l %d -o OUT REF FURTHER...`."
               % (args.kavo, tool_version([args.kavo, "--version"]),
                  tool_version(["dpkg-query", "-W", "-f", "${Version}", "mummer"]), MIN_LENGTH, MIN_LENGTH))
    out.append("Runs: median of %d timed runs per tool after one warm-up, alternating which tool goes first; "
               "CPU = user + system; memory = peak resident set (GNU time %%M); "
               "B/base = peak memory / reference length. Ratios are kavo-cli / mummer." % args.runs)
    out.append("Date: %s. Command: `%s`." % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                                             args.command_line))
    records = [o for o in outcomes if o.job.records]
    both = [o for o in outcomes if o.job.both and not o.job.records]
    outcomes = [o for o in outcomes if not o.job.both and not o.job.records]
    if outcomes:
        report_forward(out, outcomes)
    if both:
        report_both(out, both)
    if records:
        report_records(out, records, args)
    return "\n".join(out) + "\n"


def describe_file(f):
    nucleotides = sum(f.joined.count(c) for c in "ACGT")
    residues = sum(len(r) for _, r in f.records)
    text = "%s, %s bp" % (mum_check.plural(len(f.records), "record"), "{:,}".format(nucleotides))
    if residues != nucleotides:
        text += " (%d other residues)" % (residues - nucleotides)
    return text


def report_records(out, outcomes, args):
    out.append("")
    out.append("Records: the files as shipped (%s/genomes; `clean/` marks a cleaned copy), read as records by "
               "`kavo-cli -q -r -l %d -o OUT REF QRY`, against kavo-cli's default mode on the same files "
               "(`kavo-cli -q -l %d -o OUT REF QRY`) and `mummer -mum -n -l %d REF QRY`; on a both-strand job "
               "each with -b (mummer -b -c). Each run in turn, the order rotating from one timed run to the next."
               % (args.cache, MIN_LENGTH, MIN_LENGTH, MIN_LENGTH))
    out.append("")
    out.append("| job | reference | further | kavo -r wall s | kavo -r CPU s | kavo -r MiB (B/base) | default wall s "
               "| default CPU s | default MiB (B/base) | mummer wall s | mummer CPU s | mummer MiB (B/base) |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    ratios = []
    for o in outcomes:
        r_wall, r_cpu, r_rss, r_cells = figures(o.samples["kavo-r"], o.ref_length)
        d_wall, d_cpu, d_rss, d_cells = figures(o.samples["kavo"], o.ref_length)
        m_wall, m_cpu, m_rss, m_cells = figures(o.samples["mummer"], o.ref_length)
        out.append("| " + " | ".join([o.job.title, describe_file(o.files[0]), describe_file(o.files[1])]
                                     + r_cells + d_cells + m_cells) + " |")
        ratios.append([o.job.title, ratio(r_wall, d_wall), ratio(r_cpu, d_cpu), ratio(r_rss, d_rss),
                       ratio(r_wall, m_wall), ratio(r_cpu, m_cpu), ratio(r_rss, m_rss)])
    out.append("")
    out.append("| job | -r / default: wall (target 1.1 at most) | CPU (1.1 at most) | memory (1.1 at most) "
               "| -r / mummer: wall | CPU | memory |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    for cells in ratios:
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    out.append("| job | kavo -r MUMs | default MUMs | default MUMs across a record boundary or other residue "
               "(in the reference, in the further file): MUMs, bases | mummer MUMs | check |")
    out.append("|---|---:|---:|---|---:|---|")
    for o in outcomes:
        out.append("| " + " | ".join([
            o.job.title, str(len(o.kavo_records)), str(len(o.kavo_default)), crossing_cell(o),
            str(len(o.mummer)), o.check]) + " |")
    out.append("")
    for o in outcomes:
        out.append("- %s, records: %s" % (o.job.title, "; ".join(line.strip() for line in o.check_lines)))


def crossing_cell(o):
    """The default-mode MUMs that cross a record boundary or a residue other
    than A/C/G/T: how many, their bases (sum of lengths), and in which file."""
    if not o.crossing:
        return "none"
    ref = sum(1 for _, crossed in o.crossing if any(j == 0 for j, _ in crossed))
    qry = sum(1 for _, crossed in o.crossing if any(j == 1 for j, _ in crossed))
    kinds = []
    for j, label in ((0, "reference"), (1, "further")):
        for kind, what in (("record", "records"), ("other residue", "other residues")):
            n = sum(1 for _, crossed in o.crossing if (j, kind) in crossed)
            if n:
                kinds.append("%d across %s of the %s" % (n, what, label))
    return "%d, %s bases (%d, %d: %s)" % (len(o.crossing), "{:,}".format(sum(mum[-1] for mum, _ in o.crossing)),
                                          ref, qry, "; ".join(kinds))


def report_forward(out, outcomes):
    out.append("")
    out.append("| job | reference bp | kavo wall s | mummer wall s | wall ratio | kavo CPU s | mummer CPU s "
               "| CPU ratio | kavo MiB (B/base) | mummer MiB (B/base) | memory ratio | MUM sets |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for o in outcomes:
        k_wall, k_cpu, k_rss = median(o.kavo, "wall"), median(o.kavo, "cpu"), median(o.kavo, "rss")
        cells = [o.job.title, "{:,}".format(o.ref_length), fmt_time(k_wall)]
        if o.mummer:
            m_wall, m_cpu, m_rss = median(o.mummer, "wall"), median(o.mummer, "cpu"), median(o.mummer, "rss")
            cells += [fmt_time(m_wall), ratio(k_wall, m_wall), fmt_time(k_cpu), fmt_time(m_cpu), ratio(k_cpu, m_cpu),
                      "%s (%.1f)" % (mib(k_rss), k_rss / o.ref_length),
                      "%s (%.1f)" % (mib(m_rss), m_rss / o.ref_length), ratio(k_rss, m_rss)]
        else:
            cells += ["-", "-", fmt_time(k_cpu), "-", "-", "%s (%.1f)" % (mib(k_rss), k_rss / o.ref_length), "-", "-"]
        cells.append(o.check)
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    notes = [o for o in outcomes if o.job.note]
    for o in notes:
        out.append("- %s: %s." % (o.job.title, o.job.note))
    for o in outcomes:
        out.append("- %s: kavo-cli %d MUM lines, mummer %d%s; check: %s" % (
            o.job.title, o.kavo_mums, o.mummer_mums,
            "" if o.job.pairwise else " (pairwise, over %d runs)" % len(o.job.further),
            "; ".join(o.check_lines) or o.check))


def figures(sample_list, ref_length):
    wall, cpu, rss = median(sample_list, "wall"), median(sample_list, "cpu"), median(sample_list, "rss")
    return wall, cpu, rss, [fmt_time(wall), fmt_time(cpu), "%s (%.1f)" % (mib(rss), rss / ref_length)]


def strand_split(mums):
    forward = sum(1 for m in mums if m[1] > 0)
    return "%d + %d" % (forward, len(mums) - forward)


def report_both(out, outcomes):
    out.append("")
    out.append("Both strands: `kavo-cli -q -b -l %d -o OUT REF QRY`, kavo-cli forward only on the same files "
               "(`kavo-cli -q -l %d -o OUT REF QRY`), and `mummer -mum -b -n -c -l %d REF QRY`; each run in turn, "
               "the order rotating from one timed run to the next." % (MIN_LENGTH, MIN_LENGTH, MIN_LENGTH))
    out.append("")
    out.append("| job | reference bp | kavo -b wall s | kavo -b CPU s | kavo -b MiB (B/base) | forward wall s "
               "| forward CPU s | forward MiB (B/base) | mummer -b wall s | mummer -b CPU s | mummer -b MiB (B/base) |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    ratios = []
    for o in outcomes:
        b_wall, b_cpu, b_rss, b_cells = figures(o.samples["kavo-b"], o.ref_length)
        f_wall, f_cpu, f_rss, f_cells = figures(o.samples["kavo"], o.ref_length)
        m_wall, m_cpu, m_rss, m_cells = figures(o.samples["mummer-b"], o.ref_length)
        out.append("| " + " | ".join([o.job.title, "{:,}".format(o.ref_length)] + b_cells + f_cells + m_cells) + " |")
        ratios.append([o.job.title, ratio(b_wall, f_wall), ratio(b_cpu, f_cpu), ratio(b_rss, f_rss),
                       ratio(b_wall, m_wall), ratio(b_cpu, m_cpu), ratio(b_rss, m_rss)])
    out.append("")
    out.append("| job | -b / forward: wall | CPU (target 2.2 at most) | memory (target 1.3 at most) "
               "| -b / mummer -b: wall | CPU | memory |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    for cells in ratios:
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    out.append("| job | kavo -b MUMs (forward + reverse) | reference bp covered by forward MUMs | by reverse MUMs "
               "| forward only: MUMs, bp covered | mummer -b MUMs (forward + reverse) | check |")
    out.append("|---|---:|---:|---:|---:|---:|---|")
    for o in outcomes:
        out.append("| " + " | ".join([
            o.job.title, strand_split(o.kavo_both), "{:,}".format(mum_check.coverage(o.kavo_both, 1)),
            "{:,}".format(mum_check.coverage(o.kavo_both, -1)),
            "%d, %s" % (len(o.kavo_forward), "{:,}".format(mum_check.coverage(o.kavo_forward, 1))),
            strand_split(o.mummer_both), o.check]) + " |")
    out.append("")
    for o in outcomes:
        out.append("- %s, both strands: %s" % (o.job.title, "; ".join(line.strip() for line in o.check_lines)
                                               or o.check))


def data_source(cache):
    """The example packages the genomes came from, as the fetch script recorded them."""
    try:
        with open(os.path.join(cache, "clean", ".complete")) as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    packages = []
    for name, version in zip(lines[0::2], lines[1::2]):
        if name.startswith("Package: ") and version.startswith("Version: "):
            packages.append("%s %s" % (name[len("Package: "):], version[len("Version: "):]))
    return "genomes from Debian's example packages " + (", ".join(packages) or "ragout-examples, parsnp")


def find_tools(program, kavo, mummer_wanted):
    """mummer's path when GNU time, mummer and the kavo-cli to measure are all
    there; otherwise None, after saying what is missing and how to get it."""
    if not (os.path.isfile(GNU_TIME) and os.access(GNU_TIME, os.X_OK)):
        log("%s: needs GNU time at %s (Debian: apt-get install time)" % (program, GNU_TIME))
        return None
    mummer = mum_check.find_mummer(mummer_wanted)
    if not mummer:
        log("%s: needs mummer (Debian: apt-get install mummer)" % program)
        return None
    if not (os.path.isfile(kavo) and os.access(kavo, os.X_OK)):
        log("%s: no kavo-cli at %s; build a release one first, e.g.\n"
            "  cmake --preset release && cmake --build --preset release --target kavo-cli" % (program, kavo))
        return None
    return mummer


def default_paths():
    """The kavo-cli measured unless told otherwise (the repository's release
    build) and the genome cache ($KAVO_BENCH_CACHE, else kavo-bench in the
    user's cache folder)."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    kavo = os.path.join(repo, "build", "release", "cli", "kavo-cli")
    cache = os.environ.get("KAVO_BENCH_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "kavo-bench")
    return kavo, cache


def main(argv=None):
    default_kavo, default_cache = default_paths()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kavo", default=default_kavo,
                        help="release kavo-cli to measure (default: %(default)s)")
    parser.add_argument("--mummer", help="mummer executable (default: mummer on PATH)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per tool and job (default: 5)")
    parser.add_argument("--cache", default=default_cache, help="genome cache (default: %(default)s)")
    parser.add_argument("--jobs", help="comma-separated subset of: saureus, ecoli, hpylori, saureus-1v4, mers "
                        "(forward strand); saureus-b, ecoli-b, ecoli-draft-b, saureus-draft-b (both strands); "
                        "ecoli-draft-r, saureus-draft-r, saureus-draftref-r, vcholerae-r, vcholerae-1-r, "
                        "ecoli-draft-rb (records, files as shipped)")
    parser.add_argument("--mers-mummer", choices=["sum", "skip"], default="sum",
                        help="MERS job: time mummer's 45 pairwise runs (sum) or kavo-cli alone (skip)")
    parser.add_argument("--markdown", help="also write the report to this file")
    args = parser.parse_args(argv)
    args.command_line = shlex.join(["bench/run_bench.sh"] + (argv if argv is not None else sys.argv[1:]))

    mummer = find_tools("run_bench", args.kavo, args.mummer)
    if not mummer:
        return 1
    if not os.path.isfile(os.path.join(args.cache, "clean", ".complete")):
        log("run_bench: no genomes in %s; run bench/fetch_genomes.sh first" % args.cache)
        return 1
    if args.runs < 1:
        log("run_bench: --runs must be at least 1")
        return 2

    jobs = all_jobs(args.cache)
    if args.jobs:
        wanted = args.jobs.split(",")
        unknown = set(wanted) - {j.key for j in jobs}
        if unknown:
            log("run_bench: unknown job(s): %s" % ", ".join(sorted(unknown)))
            return 2
        jobs = [j for j in jobs if j.key in wanted]

    args.load_before = os.getloadavg()
    outcomes = []
    with tempfile.TemporaryDirectory(prefix="kavo-bench-") as scratch:
        for job in jobs:
            try:
                runner = run_records_job if job.records else run_both_job if job.both else run_job
                outcomes.append(runner(job, args, mummer, scratch))
            except (RuntimeError, ValueError) as failure:
                log("run_bench: %s: %s" % (job.title, failure))
                return 1
    text = report(outcomes, args, mummer)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if any(o.agree is False for o in outcomes):
        log("run_bench: the MUM sets differ (see the table)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
