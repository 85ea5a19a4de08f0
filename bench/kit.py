"""What the benchmarks share: the table of jobs and targets, one way to time
and measure a command, the one runner of a job against mummer (its checked
warm-up and timed runs), the figures' formats and the report's table.
Python 3 standard library only.
"""

import argparse
import datetime
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import mum_check  # noqa: E402

GNU_TIME = "/usr/bin/time"
MIN_LENGTH = 20

# The jobs against mummer: key: (title, genome set, reference, further
# genomes). A key ending in -b runs both strands, in -r the files as shipped
# read as records, in -rb both; "clean/NAME" in a records job takes the
# cleaned copy; "*" every other genome of the set.
JOBS = {
    "saureus": ("S. aureus COL vs N315", "saureus", "COL", "N315"),
    "ecoli": ("E. coli MG1655 vs DH1 (reverse complement)", "ecoli", "MG1655", "DH1-revcomp"),
    "hpylori": ("H. pylori G27 vs Gambia94/24", "hpylori", "G27", "Gambia94_24"),
    "saureus-1v4": ("S. aureus COL vs N315, JKD6008, RF122, USA300", "saureus", "COL", "N315 JKD6008 RF122 USA300"),
    "mers": ("MERS coronavirus: England1 vs %d others", "mers", "England1", "*"),
    "saureus-b": ("S. aureus COL vs N315", "saureus", "COL", "N315"),
    "saureus5-b": ("S. aureus COL vs N315, JKD6008, RF122, USA300", "saureus", "COL", "N315 JKD6008 RF122 USA300"),
    "ecoli-b": ("E. coli MG1655 vs DH1 (as shipped)", "ecoli", "MG1655", "DH1"),
    "ecoli-draft-b": ("E. coli MG1655 vs its draft (156 contigs joined)", "ecoli", "MG1655", "MG1655-draft"),
    "saureus-draft-b": ("S. aureus COL vs a USA300 draft (767 contigs joined)", "saureus", "COL", "USA300-draft"),
    "ecoli-draft-r": ("E. coli MG1655 vs its draft (156 contigs)", "ecoli", "MG1655", "MG1655-draft"),
    "saureus-draft-r": ("S. aureus COL vs a USA300 draft (767 contigs)", "saureus", "COL", "USA300-draft"),
    "saureus-draftref-r": ("S. aureus USA300 draft (767 contigs) vs USA300", "saureus", "USA300-draft", "USA300"),
    "vcholerae-r": ("V. cholerae N16961 vs O395 (2 chromosomes each)", "vcholerae", "N16961", "O395"),
    "vcholerae-1-r": ("V. cholerae N16961 (2 chromosomes) vs O395 as one record", "vcholerae", "N16961",
                      "clean/O395"),
    "ecoli-draft-rb": ("E. coli MG1655 vs its draft (156 contigs), both strands", "ecoli", "MG1655", "MG1655-draft"),
}
BENCH_JOBS = [key for key in JOBS if key != "saureus5-b"]                  # run_bench.py
SCALING_JOBS = ("saureus", "saureus-b", "saureus5-b", "ecoli", "vcholerae-r")  # scaling.py, beside its series
LENGTH_SERIES = (1, 5, 20, 50)             # scaling.py's len-<X>M, Mbp
GENOME_SERIES = (1, 10, 20, 30, 100)       # scaling.py's genomes-<N>, further genomes

# The targets: each a limit, judged met or missed by scaling.py.
TARGET_PAIR_BYTES = 20.0           # peak memory per reference base, pairwise jobs
TARGET_SEVERAL_BYTES = 22.0        # the same, on the jobs of several further genomes below
SEVERAL_JOBS = ("saureus5-b", "genomes-20")
TARGET_PER_GENOME_BYTES = 1.0      # memory each further genome adds, per reference base
TARGET_GENOMES_100 = 2**30         # genomes-100 peak memory
TARGET_CPU_RATIO = 0.33            # kavo-cli CPU / mummer CPU, on the jobs below
SPEED_JOBS = ("saureus", "ecoli", "len-50M")
# Cost that grows with the reference no faster than linearly: kavo-cli's CPU
# per reference base on the larger job at most this many times the smaller's;
# and on the larger job both cores working, wall at most this share of CPU.
GROWTH_JOBS = ("len-50M", "len-300M")
TARGET_CPU_GROWTH = 1.15
TARGET_WALL_SHARE = 0.6
TARGET_BOTH_MEMORY = 1.1           # kavo-cli -b peak memory / forward's, on saureus-b
TARGET_RECORDS_MEMORY = 1.1        # kavo-cli -r peak memory / forward's, on vcholerae-r


def log(text):
    print(text, file=sys.stderr, flush=True)


# ------------------------------------------------------------- measuring

class Sample:
    def __init__(self, wall, cpu, rss, status=0):
        # seconds by the clock around the run, seconds user + system, bytes of peak resident set, exit status
        self.wall, self.cpu, self.rss, self.status = wall, cpu, rss, status


def measure(command, stdout=os.devnull, stderr=None, check=True):
    """Runs command under GNU time, its standard output to the path stdout
    and its standard error to the path stderr (None: kept for a failure's
    message). Wall time by the clock around the run; CPU from the rusage of
    the finished time process, which includes the program it waited for; peak
    memory from GNU time's %M (its own fork holds about 1 MiB, a floor far
    below the tools measured). Raises on failure when check."""
    with tempfile.TemporaryDirectory(prefix="kavo-measure-") as scratch:
        report, err_path = os.path.join(scratch, "time"), stderr or os.path.join(scratch, "stderr")
        with open(stdout, "wb") as out, open(err_path, "wb") as err:
            started = time.perf_counter()
            process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", report] + command, stdout=out, stderr=err)
            _, status, usage = os.wait4(process.pid, 0)
            wall = time.perf_counter() - started
        code = os.waitstatus_to_exitcode(status)
        if code != 0 and check:
            with open(err_path, "rb") as f:
                tail = f.read()[-600:].decode(errors="replace")
            raise RuntimeError("%s exited with %d:\n%s" % (shlex.join(command), code, tail))
        try:
            with open(report) as f:
                rss = int(f.read().split()[-1]) * 1024
        except (OSError, ValueError, IndexError):
            rss = None  # killed before GNU time wrote it
        return Sample(wall, usage.ru_utime + usage.ru_stime, rss, code)


def med(outcome, tool, field):
    """The median of a tool's samples, None when it was not run."""
    samples = outcome.samples.get(tool)
    return statistics.median(getattr(s, field) for s in samples) if samples else None


def fmt_time(seconds):
    return "%.3f" % seconds if seconds < 10 else "%.2f" % seconds


def mib(n):
    return "%.1f" % (n / 2**20)


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def row(cells):
    return "| " + " | ".join(cells) + " |"


# ---------------------------------------------------- machine, tools, cache

def machine_summary():
    def field(path, key):
        try:
            with open(path) as f:
                return next((line.split(":", 1)[1].strip() for line in f if line.startswith(key)), None)
        except OSError:
            return None
    model = field("/proc/cpuinfo", "model name") or platform.processor() or "unknown CPU"
    memory = field("/proc/meminfo", "MemTotal:")
    memory = "%.1f GiB" % (int(memory.split()[0]) / 2**20) if memory else "?"
    return "%d cores (%s), %s of memory, %s" % (os.cpu_count(), model, memory, platform.platform())


def tool_version(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=10)
        return (done.stdout or done.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "?"


def default_cache():
    """$KAVO_BENCH_CACHE, else kavo-bench in the user's cache folder."""
    return os.environ.get("KAVO_BENCH_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "kavo-bench")


def default_kavo():
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "release", "cli",
                        "kavo-cli")


def missing_tools(program, kavo, mummer=False):
    """What is missing of GNU time, mummer (when asked) and the kavo-cli to
    measure, said with how to get it; None when all are there. mummer: True
    for the one on PATH, or a path."""
    if not os.access(GNU_TIME, os.X_OK):
        return "%s: needs GNU time at %s (Debian: apt-get install time)" % (program, GNU_TIME)
    if mummer and not (shutil.which("mummer") if mummer is True else os.access(mummer, os.X_OK)):
        return "%s: needs mummer (Debian: apt-get install mummer)" % program
    if not (os.path.isfile(kavo) and os.access(kavo, os.X_OK)):
        return ("%s: no kavo-cli at %s; build a release one first, e.g.\n"
                "  cmake --preset release && cmake --build --preset release --target kavo-cli" % (program, kavo))
    return None


def data_source(cache):
    """The example packages the genomes came from, as the fetch script recorded them."""
    try:
        with open(os.path.join(cache, "clean", ".complete")) as f:
            packages = re.findall(r"^Package: (.*)\nVersion: (.*)$", f.read(), re.M)
    except OSError:
        packages = []
    return "genomes from Debian's example packages " + (", ".join(map(" ".join, packages)) or "ragout-examples, parsnp")


def header(args, data, tools):
    """The opening lines of a report: the data, the machine, the tools, how
    the runs went, the date and the command."""
    load = lambda figures: "/".join("%.2f" % x for x in figures)  # noqa: E731
    return [data,
            "Machine: %s. Load average (1, 5, 15 min) %s before the run, %s after: other work on the machine shows "
            "in the wall times, and less in the CPU times." % (machine_summary(), load(args.load_before),
                                                               load(os.getloadavg())),
            "Tools: %s (%s), run as `kavo-cli -q -l %d -o OUT REF FURTHER...` (its checked run with `--format "
            "mummer`); mummer %s, run as `mummer -mum -n -l %d REF QRY`%s." % (
                args.kavo, tool_version([args.kavo, "--version"]), MIN_LENGTH,
                tool_version(["dpkg-query", "-W", "-f", "${Version}", "mummer"]), MIN_LENGTH, tools),
            "Runs: median of %d timed runs per tool after one checked warm-up run, alternating which tool goes "
            "first; CPU = user + system; memory = peak resident set (GNU time %%M); B/base = peak memory / "
            "reference length. Ratios are the job's first tool / each other." % args.runs,
            "Date: %s. Command: `%s`." % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                                          args.command_line)]


def arguments(program, description, argv, runs_help, options):
    """The options every benchmark against mummer takes, then its own (name,
    keywords) pairs; the parsed arguments, with the command line."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kavo", default=default_kavo(), help="release kavo-cli to measure (default: %(default)s)")
    parser.add_argument("--mummer", help="mummer executable (default: mummer on PATH)")
    parser.add_argument("--runs", type=int, help="timed runs per tool and job (%s)" % runs_help)
    parser.add_argument("--cache", default=default_cache(), help="genome cache (default: %(default)s)")
    parser.add_argument("--markdown", help="also write the report to this file")
    for name, keywords in options:
        parser.add_argument(name, **keywords)
    args = parser.parse_args(argv)
    args.command_line = shlex.join(["bench/%s.sh" % program] + (argv if argv is not None else sys.argv[1:]))
    return args


# ------------------------------------------------------------------ jobs

class Job:
    """A job: series "pair", "length", "genomes", "strands" (-b) or "records"
    (-r); x its reference length or number of further genomes; paths() gives
    (reference, [further]), generating what is missing."""

    def __init__(self, key, title, paths, count, series="pair", x=None):
        self.key, self.title, self.paths, self.count, self.series, self.x = key, title, paths, count, series, x
        self.both, self.records = series == "strands" or key.endswith("b"), key.endswith(("-r", "-rb"))


QUICK_HEAD = 500_000  # scaling.py --quick: the genome series on the first 500 kb of each genome


def make_job(key, cache, generated=None, quick=False):
    """The job of a key (JOBS, len-<X>M, genomes-<N>), or None."""
    if key in JOBS:
        title, subset, reference, further = JOBS[key]
        records = key.endswith(("-r", "-rb"))
        folder = os.path.join(cache, "genomes" if records else "clean", subset)
        if further == "*":
            names = os.listdir(folder) if os.path.isdir(folder) else []
            further = " ".join(sorted(n[:-6] for n in names if n.endswith(".fasta") and n != reference + ".fasta"))
            title = title % len(further.split())

        def path(name):
            if name.startswith("clean/"):
                return os.path.join(cache, "clean", subset, name[6:] + ".fasta")
            return os.path.join(folder, name + ".fasta")
        if key.endswith("b") and "both strands" not in title:
            title += ", both strands"
        return Job(key, title, lambda: (path(reference), [path(n) for n in further.split()]), len(further.split()),
                   "records" if records else "strands" if key.endswith("b") else "pair")
    match = re.fullmatch(r"len-(\d+(?:\.\d+)?)M", key)
    if match and float(match.group(1)) >= 0.1:
        length = round(float(match.group(1)) * 1e6)
        return Job(key, "random %s Mbp vs a copy (%g%% substitutions, %d inversions)" % (
            match.group(1), 100 * genomes.LENGTH_SUBSTITUTIONS, genomes.LENGTH_INVERSIONS),
            lambda: (lambda ref, qry: (ref, [qry]))(*generated.length_pair(length)), 1, "length", length)
    match = re.fullmatch(r"genomes-([1-9]\d*)", key)
    if match:
        count, head = int(match.group(1)), QUICK_HEAD if quick else 0
        return Job(key, "S. aureus COL vs %s%s" % (mum_check.plural(count, "generated variant"),
                                                   " (first %d kb of each genome)" % (head // 1000) if head else ""),
                   lambda: (generated.genome("COL", head), generated.variants(count, head)), count, "genomes", count)
    return None


class Outcome:
    def __init__(self, job, ref_length, tools):
        self.job, self.ref_length = job, ref_length   # nucleotides of the reference
        self.samples = {tool: [] for tool in tools}
        self.mums = {}                                 # MUMs of the checked runs, by tool
        self.check, self.check_lines, self.agree, self.notes = "not checked", [], None, []


def run_job(job, args, mummer, scratch):
    """A job: the warm-up run of each tool, checked against mummer
    (mum_check.check), then args.runs timed runs of each, the order rotating.
    Timed runs write kavo-cli's own format; the warm-up runs of the kavo-cli
    compared with mummer write MUMmer's layout (--format mummer)."""
    reference, further = job.paths()
    for path in [reference] + further:
        if not os.path.isfile(path):
            raise RuntimeError("missing %s: run bench/fetch_genomes.sh" % path)
    out = lambda tool: os.path.join(scratch, tool + ".txt")  # noqa: E731

    def kavo(tool, **mode):
        return lambda layout: [(mum_check.kavo_command(args.kavo, MIN_LENGTH, [reference] + further, out(tool),
                                                       layout=layout, **mode), os.devnull)]
    mummers = lambda layout: [(mum_check.mummer_command(mummer, MIN_LENGTH, reference, q, job.both),  # noqa: E731
                               out("mummer-%d" % i)) for i, q in enumerate(further)]
    first = "kavo-r" if job.records else "kavo-b" if job.both else "kavo"
    runs = {first: kavo(first, both=job.both, records=job.records)}
    if job.records or job.both:
        runs["kavo"] = kavo("kavo", both=job.both and job.records)
    if job.key != "mers" or getattr(args, "mers_mummer", "sum") == "sum":
        runs["mummer-b" if job.both and not job.records else "mummer"] = mummers
    files = [mum_check.RecordFile.read(p, i) for i, p in enumerate([reference] + further)]
    outcome = Outcome(job, sum(files[0].joined.count(c) for c in "ACGT"), runs)

    def run(tool, layout=False):
        """One run of a tool: several runs one after the other count as one, times added, memory the largest."""
        samples = [measure(command, stdout) for command, stdout in runs[tool](layout)]
        return Sample(sum(s.wall for s in samples), sum(s.cpu for s in samples), max(s.rss for s in samples))

    log("%s: warm-up and check" % job.title)
    tools = list(runs)
    for tool in tools:
        run(tool, layout=tool != "kavo" or not job.records)
    if len(tools) > 1:
        check(outcome, files, out)
    log("  %s" % outcome.check)
    for number in range(args.runs):
        shift = number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            outcome.samples[tool].append(run(tool))
        log("  run %d/%d: " % (number + 1, args.runs) + " | ".join(
            "%s %.3f s wall %.3f s CPU %.1f MiB" % (tool, s[-1].wall, s[-1].cpu, s[-1].rss / 2**20)
            for tool, s in outcome.samples.items()))
    return outcome


def check(outcome, files, out):
    """The checks of a job's warm-up runs (mum_check.check); -b jobs also
    kavo-cli forward against mummer -b's forward lines; -r jobs count the
    default mode's MUMs across record boundaries and other residues."""
    job = outcome.job
    pairwise = [mum_check.mums_of(mum_check.read_mummer(out("mummer-%d" % i))) for i in range(len(files) - 1)]
    first = [t for t in outcome.samples][0]
    sections = mum_check.read_mummer(out(first))
    agree, lines = mum_check.check(files, sections, pairwise, job.both, job.records, MIN_LENGTH)
    outcome.mums = {first: mum_check.mums_of(sections), "mummer": [m for p in pairwise for m in p]}
    if job.both and not job.records:
        forward = mum_check.read_mummer(out("kavo"))
        ok, more = mum_check.check(files, forward, [[m for m in p if m[3] > 0] for p in pairwise], False, False,
                                   MIN_LENGTH)
        agree, lines = agree and ok, lines + ["forward only: " + more[0]] + more[1:]
        outcome.mums["kavo"] = mum_check.mums_of(forward)
        mums = outcome.mums[first]
        outcome.notes.append("reference bp covered by kavo-cli -b's forward MUMs %s, by its reverse ones %s" % tuple(
            "{:,}".format(mum_check.coverage([m[1:2] + m[3:] for m in mums], s)) for s in (1, -1)))
    if job.records:
        with open(out("kavo")) as f:
            default = [tuple(int(x) for x in line.split()) for line in f if line.strip()]
        crossing = mum_check.junction_crossings([mum_check.nucleotide_segments(f.records) for f in files], default)
        outcome.notes.append("kavo-cli default mode: %d MUMs, %d of them (%s bases) across a record boundary or a "
                             "residue other than A/C/G/T, which -r leaves out" % (
                                 len(default), len(crossing), "{:,}".format(sum(m[-1] for m, _ in crossing))))
    outcome.agree, outcome.check_lines = agree, lines
    outcome.check = "agree: " + lines[0].split(" (")[0] if agree else "DIFFER: " + "; ".join(
        line.strip() for line in lines[:2])


def figure_cells(o, tool):
    """Median wall and CPU time and peak memory (per reference base) of a tool."""
    rss = med(o, tool, "rss")
    return [fmt_time(med(o, tool, "wall")), fmt_time(med(o, tool, "cpu")), "%s (%.1f)" % (mib(rss), rss / o.ref_length)]


def tool_name(job, tool):
    both = " -b" * job.both
    if tool.startswith("mummer"):
        return "mummer -mum%s -n" % both
    return {"kavo-b": "kavo-cli -b", "kavo-r": "kavo-cli -r" + both}.get(
        tool, "kavo-cli" + both + " (default mode)" if job.records else "kavo-cli")


def report_jobs(out, outcomes):
    """One row per job and tool: its medians, and each other tool's against the
    job's first (kavo-cli; -b, -r: kavo-cli in that mode) as ratios."""
    out += ["", "| job | reference bp | tool | wall s | CPU s | MiB (B/base) | first / this: wall | CPU | memory |",
            "|---|---:|---|---:|---:|---:|---:|---:|---:|"]
    for o in outcomes:
        tools = list(o.samples)
        for k, tool in enumerate(tools):
            ratios = ["-"] * 3 if k == 0 else [ratio(med(o, tools[0], f), med(o, tool, f))
                                               for f in ("wall", "cpu", "rss")]
            name = tool_name(o.job, tool)
            if tool.startswith("mummer") and o.job.count > 1:
                name += " (%d pairwise runs summed, memory the largest)" % o.job.count
            out.append(row([o.job.title if k == 0 else "", "{:,}".format(o.ref_length) if k == 0 else "", name]
                           + figure_cells(o, tool) + ratios))
    out.append("")
    for o in outcomes:
        verdict = {True: "agree", False: "DIFFER", None: o.check}[o.agree]
        out.append("- %s: %s: %s" % (o.job.title, verdict, "; ".join(line.strip() for line in o.check_lines)
                                     + "".join(". " + note for note in o.notes)))


def run_all(program, jobs, args, run=run_job, progress=lambda outcomes, failures: None):
    """Runs each job with run(job, args, mummer, scratch), after checking the
    tools, and calls progress after each. Returns (outcomes, failures as (key,
    why)), or None when a tool is missing."""
    missing = missing_tools(program, args.kavo, args.mummer or True)
    if missing:
        log(missing)
        return None
    mummer = args.mummer or shutil.which("mummer")
    args.load_before = os.getloadavg()
    outcomes, failures = [], []
    with tempfile.TemporaryDirectory(prefix="kavo-%s-" % program) as scratch:
        for job in jobs:
            try:
                outcomes.append(run(job, args, mummer, scratch))
            except (RuntimeError, ValueError, OSError) as failure:
                log("%s: %s: %s" % (program, job.title, failure))
                failures.append((job.key, str(failure).splitlines()[0] if str(failure) else repr(failure)))
            progress(outcomes, failures)
    return outcomes, failures


def write_text(path, text):
    if path:
        with open(path, "w") as f:
            f.write(text)
