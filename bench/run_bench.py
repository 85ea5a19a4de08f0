#!/usr/bin/env python3
"""Side-by-side benchmark of kavo-cli and mummer on real genomes.

    run_bench.py [--kavo PATH] [--runs N] [--jobs a,b,...] [--cache DIR]
                 [--mers-mummer sum|skip] [--markdown FILE]

Builds nothing: it takes the path of a release kavo-cli (default
build/release/cli/kavo-cli) and the genomes that fetch_genomes.sh put in the
cache. Every job (JOBS) runs its tools once untimed, checks their results,
then times N runs of each, the order of the tools rotating from one run to
the next, and reports per tool the median wall time, CPU time (user +
system), peak resident memory and that memory per reference base, with
ratios from the same run, as markdown tables.

Forward jobs run kavo-cli and `mummer -mum -l 20 -n` (kavo-cli with -l 20
too) on the cleaned files (one record of A/C/G/T each), mummer once per
further genome; kavo-cli's MUMs must be mummer's (pairwise) or those its
pairwise MUMs imply (several further genomes, mum_check.compare_multi).

Both-strand jobs (keys ending in -b) run `kavo-cli -b`, kavo-cli forward only
and `mummer -mum -b -n -c -l 20` on one pair, and report the ratios kavo-cli
-b / forward and kavo-cli -b / mummer -b and the reference bases covered by
kavo-cli's forward and reverse MUMs. Their check is
mum_check.compare_both_pair (the two sets differ by design; see there), and
kavo-cli's forward-only MUMs must equal the forward list of mummer -b. With
several further genomes (scaling.py's saureus5-b), mummer -b runs once per
further genome and both kavo-cli sets are checked by mum_check.compare_multi,
against mummer's pairwise MUMs of both strands and against their forward ones.

Records jobs (keys ending in -r, and -rb with both strands) take the files
as shipped, several records each where shipped, and run `kavo-cli -r`,
kavo-cli in its default mode on the same files, and `mummer -mum -n -l 20`
(on -rb all three with -b, mummer with -b -c). They report the ratios
kavo-cli -r / default mode and kavo-cli -r / mummer, and the default-mode
MUMs that run across a record boundary or a residue other than A/C/G/T in
either file (junction artefacts that -r leaves out). Their check is
mum_check.compare_records_pair and mum_check.extraction_check.

Measurements: kit.measure (wall by the clock, CPU = user + system, peak
memory by GNU time). The jobs are kit.JOBS. Python 3 standard library only.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402
import mum_check  # noqa: E402
from kit import MIN_LENGTH, Sample, fmt_time, log, med, mib, ratio, row  # noqa: E402

class Job:
    def __init__(self, key, title, reference, further, both=False, records=False):
        self.key = key
        self.title = title
        self.reference = reference  # path
        self.further = further      # paths
        self.both = both
        self.records = records
        if len(further) > 1:
            self.note = ("kavo-cli: one run over %d files (MUMs shared by all); mummer: the %d pairwise runs "
                         "summed (pairwise MUMs only), peak memory the largest" % (len(further) + 1, len(further)))
        else:
            self.note = ""

    @property
    def pairwise(self):
        return len(self.further) == 1


def all_jobs(cache):
    jobs = []
    for key in kit.BENCH_JOBS:
        title, subset, reference, further = kit.JOBS[key]
        records = key.endswith(("-r", "-rb"))
        folder = os.path.join(cache, "genomes" if records else "clean", subset)
        if not os.path.isdir(folder):
            continue
        if further == "*":
            further = " ".join(sorted(n[:-len(".fasta")] for n in os.listdir(folder)
                                      if n.endswith(".fasta") and n != reference + ".fasta"))
            title = title % len(further.split())

        def path(name):
            if name.startswith("clean/"):
                return os.path.join(cache, "clean", subset, name[len("clean/"):] + ".fasta")
            return os.path.join(folder, name + ".fasta")
        jobs.append(Job(key, title, path(reference), [path(n) for n in further.split()],
                        both=key.endswith("b"), records=records))
    return jobs


class Outcome:
    def __init__(self, job, ref_length, tools):
        self.job = job
        self.ref_length = ref_length           # nucleotides of the reference
        self.samples = {tool: [] for tool in tools}
        self.mums = {}                         # the warm-up results, by tool
        self.check = "not checked"
        self.check_lines = []
        self.agree = None


def run_job(job, args, mummer, scratch):
    """A job: the warm-up run of each tool and the check, then args.runs timed
    runs of each, the order rotating. Returns its Outcome."""
    for path in [job.reference] + job.further:
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
    pair = [job.reference] + job.further

    def result(tool):
        return os.path.join(scratch, tool + ".txt")

    def kavo(tool, **mode):  # kavo-cli writes its result with -o, mummer to standard output
        return [(mum_check.kavo_command(args.kavo, MIN_LENGTH, pair, result(tool), **mode), os.devnull)]
    mummer_runs = [(mum_check.mummer_command(mummer, MIN_LENGTH, job.reference, q, job.both), result("mummer-%d" % i))
                   for i, q in enumerate(job.further)]
    if job.records:
        runs = {"kavo-r": kavo("kavo-r", both=job.both, records=True), "kavo": kavo("kavo", both=job.both),
                "mummer": mummer_runs}
        files = [mum_check.RecordFile(job.reference, "#"), mum_check.RecordFile(job.further[0], "$")]
        outcome = Outcome(job, sum(files[0].joined.count(c) for c in "ACGT"), runs)
        outcome.files = files
    else:
        if job.both:
            runs = {"kavo-b": kavo("kavo-b", both=True), "kavo": kavo("kavo"), "mummer-b": mummer_runs}
        elif job.key != "mers" or job.pairwise or args.mers_mummer == "sum":
            runs = {"kavo": kavo("kavo"), "mummer": mummer_runs}
        else:
            runs = {"kavo": kavo("kavo")}
        outcome = Outcome(job, len(mum_check.read_fasta(job.reference)[0]), runs)

    def run(tool):
        """One run of a tool: several runs one after the other count as one,
        times added, memory the largest."""
        samples = [kit.measure(command, stdout) for command, stdout in runs[tool]]
        return Sample(sum(s.wall for s in samples), sum(s.cpu for s in samples), max(s.rss for s in samples))

    log("%s: warm-up and check" % job.title)
    tools = list(outcome.samples)
    for tool in tools:
        run(tool)
    if job.records:
        check_records(outcome, result("kavo-r"), result("kavo"), mummer_runs[0][1])
    elif len(tools) == 1:  # the MERS job with --mers-mummer skip
        outcome.mums["kavo"] = mum_check.parse_kavo(result("kavo"), len(job.further))
        outcome.check = "not checked (mummer not run)"
    else:
        pairwise = [mum_check.parse_mummer(out, job.both) for _, out in mummer_runs]
        if job.both:
            further = len(job.further)
            check_both(outcome, mum_check.parse_kavo(result("kavo-b"), further),
                       mum_check.parse_kavo(result("kavo"), further), pairwise if further > 1 else pairwise[0])
        else:
            outcome.mums = {"kavo": mum_check.parse_kavo(result("kavo"), len(job.further)), "mummer": pairwise}
            check_forward(outcome)
    log("  %s" % outcome.check)

    for number in range(args.runs):
        shift = number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            outcome.samples[tool].append(run(tool))
        log("  run %d/%d: " % (number + 1, args.runs) + " | ".join(
            "%s %.3f s wall %.3f s CPU %.1f MiB" % (tool, s[-1].wall, s[-1].cpu, s[-1].rss / 2**20)
            for tool, s in outcome.samples.items()))
    return outcome


def settle(outcome, agree, lines, text, word="DIFFER"):
    outcome.agree = agree
    outcome.check_lines = lines
    outcome.check = text if agree else "%s: %s" % (word, "; ".join(line.strip() for line in lines[:2]))


def check_forward(outcome):
    job, kavo_mums, pairwise = outcome.job, outcome.mums["kavo"], outcome.mums["mummer"]
    seqs = mum_check.comparable_sequences([job.reference] + job.further)[0]
    if seqs is None:
        outcome.check = "skipped (non-ACGT or multi-record)"
    elif job.pairwise:
        settle(outcome, *mum_check.compare_pair(seqs[0], seqs[1], kavo_mums, pairwise[0]),
               "agree: same %d MUMs" % len(kavo_mums))
    else:
        settle(outcome, *mum_check.compare_multi(seqs, kavo_mums, pairwise, MIN_LENGTH, sample=500),
               "agree: %d MUMs shared by all, as implied by the pairwise ones" % len(kavo_mums))


def check_both(outcome, kavo_both, kavo_forward, mummer_both):
    """Pairwise: mummer_both is mummer -b -c's MUMs of the pair. Several
    further genomes: a list of them, one per further genome; kavo-cli's MUMs
    shared by all, of both strands and of the forward strand alone, are then
    checked as the forward several-genome jobs are (mum_check.compare_multi),
    against the pairwise MUMs of both strands and against their forward ones."""
    outcome.mums = {"kavo-b": kavo_both, "kavo": kavo_forward, "mummer-b": mummer_both}
    job = outcome.job
    seqs = mum_check.comparable_sequences([job.reference] + job.further)[0]
    if seqs is None:
        outcome.check = "skipped (non-ACGT or multi-record)"
        return
    if not job.pairwise:
        agree, lines = mum_check.compare_multi(seqs, kavo_both, mummer_both, MIN_LENGTH, sample=500, both=True)
        forward_agree, forward_lines = mum_check.compare_multi(
            seqs, kavo_forward, [[m for m in mums if m[1] > 0] for mums in mummer_both], MIN_LENGTH, sample=500)
        settle(outcome, agree and forward_agree,
               lines + ["forward only: " + forward_lines[0]] + forward_lines[1:],
               "agree: kavo-cli -b's %d MUMs shared by all, as implied by mummer -b's pairwise ones; forward only "
               "%d, as implied by their forward ones" % (len(kavo_both), len(kavo_forward)))
        return
    agree, lines = mum_check.compare_both_pair(seqs[0], seqs[1], kavo_both, mummer_both, sample=500)
    forward_agree, forward_lines = mum_check.compare_pair(seqs[0], seqs[1], kavo_forward,
                                                           [m for m in mummer_both if m[1] > 0])
    settle(outcome, agree and forward_agree, lines + ["forward only: " + forward_lines[0]] + forward_lines[1:],
           "agree: kavo-cli -b's %d MUMs all mummer's, mummer's %d more all repeat across strands; forward only "
           "the same %d MUMs" % (len(kavo_both), len(set(mummer_both) - set(kavo_both)), len(kavo_forward)))


def check_records(outcome, records_out, default_out, mummer_out):
    files, both = outcome.files, outcome.job.both
    kavo = mum_check.parse_kavo_records(records_out)
    mummer = mum_check.parse_mummer_records(mummer_out, files[0].names[0], both)
    outcome.mums = {"kavo-r": kavo, "kavo": mum_check.parse_kavo(default_out), "mummer": mummer}
    agree, lines = mum_check.compare_records_pair(files, kavo, mummer, both, sample=500)
    cut, cut_lines = mum_check.extraction_check(files, kavo)
    if agree and not kavo:
        agree = False
        lines.append("no MUM at all: the job tests nothing")
    same = len(files[1].records) == 1 and not both
    settle(outcome, agree and cut, lines + ["extraction: " + cut_lines[0]] + cut_lines[1:],
           ("agree: the same %d MUMs as mummer" % len(kavo) if same else
            "agree: kavo-cli -r's %d MUMs all mummer's, mummer's %d more all repeat in the whole files"
            % (len(kavo), len(set(mummer) - set(kavo)))) + "; every MUM cut out of its records", "FAILS")
    outcome.crossing = mum_check.junction_crossings([mum_check.nucleotide_segments(f.records) for f in files],
                                                    outcome.mums["kavo"])


def report(outcomes, args):
    out = kit.header(args, "Data: %s, cleaned copies (one record, A/C/G/T only) in %s."
                 % (kit.data_source(args.cache), args.cache), "")
    forward = [o for o in outcomes if not o.job.both and not o.job.records]
    if forward:
        report_forward(out, forward)
    both = [o for o in outcomes if o.job.both and not o.job.records]
    if both:
        report_tools(out, both, "Both strands: `kavo-cli -q -b -l %d -o OUT REF QRY`, kavo-cli forward only on the "
                     "same files (`kavo-cli -q -l %d -o OUT REF QRY`), and `mummer -mum -b -n -c -l %d REF QRY`; "
                     "each run in turn, the order rotating from one timed run to the next."
                     % (MIN_LENGTH, MIN_LENGTH, MIN_LENGTH),
                     [("reference bp", "---:", lambda o: "{:,}".format(o.ref_length))],
                     ("kavo -b", "forward", "mummer -b"),
                     "| job | -b / forward: wall | CPU (target %g at most) | memory (target %g at most) "
                     "| -b / mummer -b: wall | CPU | memory |" % kit.TARGET_BOTH_PAIR,
                     "| job | kavo -b MUMs (forward + reverse) | reference bp covered by forward MUMs "
                     "| by reverse MUMs | forward only: MUMs, bp covered | mummer -b MUMs (forward + reverse) | check |\n"
                     "|---|---:|---:|---:|---:|---:|---|",
                     lambda o: [strand_split(o.mums["kavo-b"]), "{:,}".format(mum_check.coverage(o.mums["kavo-b"], 1)),
                                "{:,}".format(mum_check.coverage(o.mums["kavo-b"], -1)),
                                "%d, %s" % (len(o.mums["kavo"]), "{:,}".format(mum_check.coverage(o.mums["kavo"], 1))),
                                strand_split(o.mums["mummer-b"])], "both strands")
    records = [o for o in outcomes if o.job.records]
    if records:
        report_tools(out, records, "Records: the files as shipped (%s/genomes; `clean/` marks a cleaned copy), read "
                     "as records by `kavo-cli -q -r -l %d -o OUT REF QRY`, against kavo-cli's default mode on the "
                     "same files (`kavo-cli -q -l %d -o OUT REF QRY`) and `mummer -mum -n -l %d REF QRY`; on a "
                     "both-strand job each with -b (mummer -b -c). Each run in turn, the order rotating from one "
                     "timed run to the next." % (args.cache, MIN_LENGTH, MIN_LENGTH, MIN_LENGTH),
                     [("reference", "---", lambda o: describe_file(o.files[0])),
                      ("further", "---", lambda o: describe_file(o.files[1]))],
                     ("kavo -r", "default", "mummer"),
                     "| job | -r / default: wall (target {0:g} at most) | CPU ({0:g} at most) | memory ({0:g} at most) "
                     "| -r / mummer: wall | CPU | memory |".format(kit.TARGET_RECORDS_PAIR),
                     "| job | kavo -r MUMs | default MUMs | default MUMs across a record boundary or other residue "
                     "(in the reference, in the further file): MUMs, bases | mummer MUMs | check |\n"
                     "|---|---:|---:|---|---:|---|",
                     lambda o: [str(len(o.mums["kavo-r"])), str(len(o.mums["kavo"])), crossing_cell(o),
                                str(len(o.mums["mummer"]))], "records")
    return "\n".join(out) + "\n"


def report_tools(out, outcomes, intro, lead, labels, ratio_head, count_head, counts, what):
    """The tables of a job of three tools: the figures of each, the ratios of
    the first to the other two, the MUMs found and the check."""
    out += ["", intro, "",
            row(["job"] + [name for name, _, _ in lead]
                + ["%s %s" % (label, f) for label in labels for f in ("wall s", "CPU s", "MiB (B/base)")]),
            row(["---"] + [align for _, align, _ in lead] + ["---:"] * 9).replace(" ", "")]
    ratios = []
    for o in outcomes:
        tools = list(o.samples)
        out.append(row([o.job.title] + [cell(o) for _, _, cell in lead]
                       + [c for tool in tools for c in figure_cells(o, tool)]))
        ratios.append([o.job.title] + [ratio(med(o, tools[0], f), med(o, other, f))
                                       for other in tools[1:] for f in ("wall", "cpu", "rss")])
    out += ["", ratio_head, "|---|---:|---:|---:|---:|---:|---:|"] + [row(cells) for cells in ratios]
    out += ["", count_head] + [row([o.job.title] + counts(o) + [o.check]) for o in outcomes] + [""]
    for o in outcomes:
        out.append("- %s, %s: %s" % (o.job.title, what, "; ".join(line.strip() for line in o.check_lines) or o.check))


def figure_cells(o, tool):
    """Median wall and CPU time and peak memory (per reference base) of a tool."""
    rss = med(o, tool, "rss")
    return [fmt_time(med(o, tool, "wall")), fmt_time(med(o, tool, "cpu")), "%s (%.1f)" % (mib(rss), rss / o.ref_length)]


def describe_file(f):
    nucleotides = sum(f.joined.count(c) for c in "ACGT")
    residues = sum(len(r) for _, r in f.records)
    text = "%s, %s bp" % (mum_check.plural(len(f.records), "record"), "{:,}".format(nucleotides))
    if residues != nucleotides:
        text += " (%d other residues)" % (residues - nucleotides)
    return text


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
    out += ["", "| job | reference bp | kavo wall s | mummer wall s | wall ratio | kavo CPU s | mummer CPU s "
            "| CPU ratio | kavo MiB (B/base) | mummer MiB (B/base) | memory ratio | MUM sets |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for o in outcomes:
        k, m = figure_cells(o, "kavo"), figure_cells(o, "mummer") if o.samples.get("mummer") else ["-"] * 3
        r = [ratio(med(o, "kavo", f), med(o, "mummer", f)) if m[0] != "-" else "-" for f in ("wall", "cpu", "rss")]
        out.append(row([o.job.title, "{:,}".format(o.ref_length), k[0], m[0], r[0], k[1], m[1], r[1], k[2], m[2], r[2],
                        o.check]))
    out.append("")
    out += ["- %s: %s." % (o.job.title, o.job.note) for o in outcomes if o.job.note]
    for o in outcomes:
        out.append("- %s: kavo-cli %d MUM lines, mummer %d%s; check: %s" % (
            o.job.title, len(o.mums["kavo"]), sum(len(p) for p in o.mums.get("mummer", [])),
            "" if o.job.pairwise else " (pairwise, over %d runs)" % len(o.job.further),
            "; ".join(o.check_lines) or o.check))


def strand_split(mums):
    forward = sum(1 for m in mums if m[1] > 0)
    return "%d + %d" % (forward, len(mums) - forward)


def main(argv=None):
    args = kit.arguments("run_bench", __doc__.split("\n\n")[0], argv, "default: 5", [
        ("--jobs", dict(help="comma-separated subset of: %s (-b: both strands; -r: records, files as shipped)"
                        % ", ".join(kit.BENCH_JOBS))),
        ("--mers-mummer", dict(choices=["sum", "skip"], default="sum",
                               help="MERS job: time mummer's 45 pairwise runs (sum) or kavo-cli alone (skip)"))])
    args.runs = 5 if args.runs is None else args.runs
    if args.runs < 1:
        log("run_bench: --runs must be at least 1")
        return 2
    if not os.path.isfile(os.path.join(args.cache, "clean", ".complete")):
        log("run_bench: no genomes in %s; run bench/fetch_genomes.sh first" % args.cache)
        return 1
    jobs = all_jobs(args.cache)
    if args.jobs:
        wanted = args.jobs.split(",")
        unknown = set(wanted) - {j.key for j in jobs}
        if unknown:
            log("run_bench: unknown job(s): %s" % ", ".join(sorted(unknown)))
            return 2
        jobs = [j for j in jobs if j.key in wanted]
    done = kit.run_all("run_bench", jobs, args, lambda job, mummer, scratch: run_job(job, args, mummer, scratch))
    if done is None:
        return 1
    text = report(done[0], args)
    print(text)
    kit.write_text(args.markdown, text)
    if any(o.agree is False for o in done[0]):
        log("run_bench: the MUM sets differ (see the table)")
        return 1
    return 1 if done[1] else 0


if __name__ == "__main__":
    sys.exit(main())
