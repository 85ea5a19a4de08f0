"""What the benchmarks share: the table of jobs and targets, one way to time
and measure a command, the figures' formats, the tools and the cache, the
opening lines of a report. Python 3 standard library only.
"""

import argparse
import datetime
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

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

# The targets: each a limit, judged met or missed by scaling.py (run_bench.py
# names the ratio targets in its tables).
TARGET_PAIR_BYTES = 20.0           # peak memory per reference base, pairwise jobs
TARGET_SEVERAL_BYTES = 25.0        # the same, on the jobs of several further genomes below
SEVERAL_JOBS = ("saureus5-b", "genomes-20")
TARGET_PER_GENOME_BYTES = 1.0      # memory each further genome adds, per reference base
TARGET_GENOMES_100 = 2**30         # genomes-100 peak memory
TARGET_CPU_RATIO = 0.42            # kavo-cli CPU / mummer CPU, on the jobs below
SPEED_JOBS = ("saureus", "ecoli", "len-50M")
TARGET_BOTH_MEMORY = 1.1           # kavo-cli -b peak memory / forward's, on saureus-b
TARGET_RECORDS_MEMORY = 1.1        # kavo-cli -r peak memory / forward's, on vcholerae-r
TARGET_BOTH_PAIR = (2.2, 1.3)      # run_bench.py's both-strand jobs: CPU and memory of -b / forward
TARGET_RECORDS_PAIR = 1.1          # run_bench.py's records jobs: time and memory of -r / default mode


def log(text):
    print(text, file=sys.stderr, flush=True)


# ------------------------------------------------------------- measuring

class Sample:
    def __init__(self, wall, cpu, rss, status=0):
        self.wall = wall      # seconds, by the clock around the run
        self.cpu = cpu        # seconds, user + system
        self.rss = rss        # bytes, peak resident set
        self.status = status  # exit status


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


def median(samples, field):
    return statistics.median(getattr(s, field) for s in samples)


def med(outcome, tool, field):
    """The median of a tool's samples, None when it was not run."""
    samples = outcome.samples.get(tool)
    return median(samples, field) if samples else None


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
            lines = f.read().splitlines()
    except OSError:
        lines = []
    packages = ["%s %s" % (name[len("Package: "):], version[len("Version: "):])
                for name, version in zip(lines[0::2], lines[1::2])
                if name.startswith("Package: ") and version.startswith("Version: ")]
    return "genomes from Debian's example packages " + (", ".join(packages) or "ragout-examples, parsnp")


def header(args, data, tools):
    """The opening lines of a report: the data, the machine, the tools, how
    the runs went, the date and the command."""
    load = lambda figures: "/".join("%.2f" % x for x in figures)  # noqa: E731
    return [data,
            "Machine: %s. Load average (1, 5, 15 min) %s before the run, %s after: other work on the machine shows "
            "in the wall times, and less in the CPU times." % (machine_summary(), load(args.load_before),
                                                               load(os.getloadavg())),
            "Tools: %s (%s), run as `kavo-cli -q -l %d -o OUT REF FURTHER...`; mummer %s, run as "
            "`mummer -mum -l %d -n REF QRY`%s." % (args.kavo, tool_version([args.kavo, "--version"]), MIN_LENGTH,
                                                   tool_version(["dpkg-query", "-W", "-f", "${Version}", "mummer"]),
                                                   MIN_LENGTH, tools),
            "Runs: median of %d timed runs per tool after one checked warm-up run, alternating which tool goes "
            "first; CPU = user + system; memory = peak resident set (GNU time %%M); B/base = peak memory / "
            "reference length. Ratios are kavo-cli / mummer." % args.runs,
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


def run_all(program, jobs, args, run, progress=lambda outcomes, failures: None):
    """Runs each job with run(job, mummer, scratch), after checking the tools,
    and calls progress after each. Returns (outcomes, failures as (key,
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
                outcomes.append(run(job, mummer, scratch))
            except (RuntimeError, ValueError, OSError) as failure:
                log("%s: %s: %s" % (program, job.title, failure))
                failures.append((job.key, str(failure).splitlines()[0] if str(failure) else repr(failure)))
            progress(outcomes, failures)
    return outcomes, failures


def write_text(path, text):
    if path:
        with open(path, "w") as f:
            f.write(text)
