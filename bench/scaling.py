#!/usr/bin/env python3
"""Scaling of kavo-cli beside mummer, and the speed and memory targets.

    scaling.py [--jobs a,b,...] [--runs N] [--quick] [--kavo PATH] [--cache DIR]
               [--seed N] [--markdown FILE] [--svg FILE] [--replot REPORT] [--generate-only]

Builds nothing: it takes a release kavo-cli (default build/release/cli/kavo-cli)
and the genomes that fetch_genomes.sh put in the cache, and generates the rest
of its data (genomes.py), deterministically, into <cache>/generated/, once.

Jobs (kit.make_job, run as run_bench.py runs them): saureus, ecoli, saureus-b,
saureus5-b, vcholerae-r (kit.JOBS); len-<X>M, a random reference of X Mbp
against a copy with 1% substitutions and 5 inversions (default series 1, 5,
20, 50; len-300M, about half an hour with mummer, on demand: it judges the
growth of the cost with the reference); genomes-<N>, S. aureus COL against
N generated variants of the five S. aureus genomes in turn (default series 1, 10, 20, 30, 100; variant i is the
same file in every job). --quick, to check the script: len-0.2M, len-0.5M,
genomes-1 and genomes-3 on the first 500 kb of each genome, one timed run.

Reported: kit.report_jobs's table, the two series, the targets with their
verdicts (kit's table of targets), and with --svg a plot (matplotlib) of time
and memory against reference length and against the number of further
genomes. --replot REPORT[#SECTION] --svg FILE draws the plot from a report's
series tables, running nothing.

Exit status: 0 every check agreed; 1 a check failed or a tool failed; 2 usage.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genomes  # noqa: E402
import kit  # noqa: E402
import mum_check  # noqa: E402
from genomes import (INDEL_SIZE, INVERSION_SIZE, LENGTH_INVERSIONS, LENGTH_SUBSTITUTIONS, REARRANGEMENT_SIZE,  # noqa: E402
                     VARIANT_BASES, VARIANT_INDELS, VARIANT_REARRANGEMENTS, VARIANT_SUBSTITUTIONS)
from kit import (GENOME_SERIES, GROWTH_JOBS, LENGTH_SERIES, QUICK_HEAD, SEVERAL_JOBS, SPEED_JOBS,  # noqa: E402
                 TARGET_BOTH_MEMORY, TARGET_CPU_GROWTH, TARGET_CPU_RATIO, TARGET_GENOMES_100, TARGET_PAIR_BYTES,
                 TARGET_PER_GENOME_BYTES, TARGET_RECORDS_MEMORY, TARGET_SEVERAL_BYTES, TARGET_WALL_SHARE, log, med)

SEED = 7919
NAMED_JOBS = kit.SCALING_JOBS


def default_keys(quick):
    if quick:
        return ["len-0.2M", "len-0.5M", "genomes-1", "genomes-3"]
    return list(NAMED_JOBS) + ["len-%gM" % x for x in LENGTH_SERIES] + ["genomes-%d" % n for n in GENOME_SERIES]


# -------------------------------------------------------------------- report

def slope(points):
    """Least-squares slope of y over x; None with fewer than two distinct x."""
    if len({x for x, _ in points}) < 2:
        return None
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


def verdict(value, limit):
    return "met" if value <= limit else "missed"


def memory_row(label, o, tool, limit):
    """A target row of peak memory per reference base: tool's median on o."""
    rss = med(o, tool, "rss")
    per_base = rss / o.ref_length
    return [label, o.job.key, "%.1f B/base (%s MiB)" % (per_base, kit.mib(rss)), verdict(per_base, limit)]


def against_forward_row(label, o, tool, limit):
    """A target row of tool's peak memory against kavo-cli forward's on the
    same files; the ratios of CPU and wall time are given beside it."""
    k, f = med(o, tool, "rss"), med(o, "kavo", "rss")
    times = ", ".join("%s %s" % (name, kit.ratio(med(o, tool, field), med(o, "kavo", field)))
                      for field, name in (("cpu", "CPU"), ("wall", "wall")))
    return [label, o.job.key, "%.2f (%s vs %s MiB; %s)" % (k / f, kit.mib(k), kit.mib(f), times),
            verdict(k / f, limit)]


def growth_rows(by_key):
    """Target rows of kavo-cli's CPU per base from the smaller to the larger
    reference of GROWTH_JOBS, and of its wall time against its CPU on the larger."""
    small, large = (by_key.get(key) for key in GROWTH_JOBS)
    label = "CPU per reference base on %s at most %g times that on %s" % (GROWTH_JOBS[1], TARGET_CPU_GROWTH,
                                                                         GROWTH_JOBS[0])
    if small is None or large is None:
        return [[label, ", ".join(GROWTH_JOBS), "-", "not run"],
                ["wall at most %g of CPU" % TARGET_WALL_SHARE, GROWTH_JOBS[1], "-", "not run"]]
    per_base = [med(o, "kavo", "cpu") / o.ref_length for o in (small, large)]
    growth = per_base[1] / per_base[0]
    share = med(large, "kavo", "wall") / med(large, "kavo", "cpu")
    return [[label, ", ".join(GROWTH_JOBS), "%.2f (%.0f ns vs %.0f ns a base)" % (growth, per_base[1] * 1e9,
                                                                                 per_base[0] * 1e9),
             verdict(growth, TARGET_CPU_GROWTH)],
            ["wall at most %g of CPU" % TARGET_WALL_SHARE, GROWTH_JOBS[1], "%.2f (%s s wall, %s s CPU)" % (
                share, kit.fmt_time(med(large, "kavo", "wall")), kit.fmt_time(med(large, "kavo", "cpu"))),
             verdict(share, TARGET_WALL_SHARE)]]


def targets(outcomes):
    """Rows (target, job, measured, verdict) of the targets table."""
    by_key = {o.job.key: o for o in outcomes}
    rows = []
    for o in outcomes:
        if o.job.series in ("pair", "length"):
            rows.append(memory_row("memory at most %g B per reference base (pairwise)" % TARGET_PAIR_BYTES, o,
                                   "kavo", TARGET_PAIR_BYTES))
    for key in SEVERAL_JOBS:
        o = by_key.get(key)
        label = "memory at most %g B per reference base (several genomes)" % TARGET_SEVERAL_BYTES
        if o is None:
            rows.append([label, key, "-", "not run"])
        else:
            rows.append(memory_row(label, o, "kavo-b" if o.job.both else "kavo", TARGET_SEVERAL_BYTES))
    series = sorted((o for o in outcomes if o.job.series == "genomes"), key=lambda o: o.job.x)
    # A run over several further files pays once for its running spans and a
    # span array per scanning thread, which a pairwise run does without; the
    # cost of each further genome is the slope over the runs that all pay it.
    several = [o for o in series if o.job.x >= 2]
    if len(several) >= 2:
        series = several
    label = "each further genome adds at most %g B per reference base" % TARGET_PER_GENOME_BYTES
    if series and len({o.ref_length for o in series}) > 1:
        rows.append([label, ", ".join(o.job.key for o in series), "the jobs have different references", "-"])
    elif len(series) >= 2:
        s = slope([(o.job.x, med(o, "kavo", "rss")) for o in series])
        per_base = s / series[0].ref_length
        rows.append([label, ", ".join(o.job.key for o in series),
                     "%.3f B/base per genome (%.2f MiB per genome, least squares over %d jobs)"
                     % (per_base, s / 2**20, len(series)), verdict(per_base, TARGET_PER_GENOME_BYTES)])
    else:
        rows.append([label, "genomes-*", "needs two jobs of the genome series", "not run"])
    o = by_key.get("genomes-100")
    if o is not None:
        rows.append(["genomes-100 in at most 1 GiB", o.job.key, "%s MiB" % kit.mib(med(o, "kavo", "rss")),
                     verdict(med(o, "kavo", "rss"), TARGET_GENOMES_100)])
    else:
        rows.append(["genomes-100 in at most 1 GiB", "genomes-100", "-", "not run"])
    label = "CPU at most %g of mummer's" % TARGET_CPU_RATIO
    for key in SPEED_JOBS:
        o = by_key.get(key)
        if o is None or not o.samples.get("mummer"):
            rows.append([label, key, "-", "not run"])
            continue
        k, m = med(o, "kavo", "cpu"), med(o, "mummer", "cpu")
        wall = kit.ratio(med(o, "kavo", "wall"), med(o, "mummer", "wall"))
        rows.append([label, key, "%s (%s s vs %s s; wall ratio %s)" % (
            kit.ratio(k, m), kit.fmt_time(k), kit.fmt_time(m), wall),
            verdict(k / m, TARGET_CPU_RATIO)])
    rows.extend(growth_rows(by_key))
    for key, tool, limit, label in (
            ("saureus-b", "kavo-b", TARGET_BOTH_MEMORY, "both strands (-b): peak memory at most %g times forward's"),
            ("vcholerae-r", "kavo-r", TARGET_RECORDS_MEMORY, "records (-r): peak memory at most %g times forward's")):
        o = by_key.get(key)
        if o is None:
            rows.append([label % limit, key, "-", "not run"])
        else:
            rows.append(against_forward_row(label % limit, o, tool, limit))
    return rows


def series_table(out, outcomes, series, heading, x_label, x_text):
    rows = sorted((o for o in outcomes if o.job.series == series), key=lambda o: o.job.x)
    if not rows:
        return
    out += ["", heading, "", "| %s | kavo wall s | kavo CPU s | kavo MiB | kavo B/base | mummer wall s | mummer CPU s "
            "| mummer MiB | mummer B/base | MUMs (kavo-cli) |" % x_label, "|---:" * 10 + "|"]
    for o in rows:
        cells = [x_text(o)]
        for tool in ("kavo", "mummer"):
            wall, cpu, rss = (med(o, tool, f) for f in ("wall", "cpu", "rss"))
            cells += ["-"] * 4 if wall is None else [kit.fmt_time(wall), kit.fmt_time(cpu),
                                                     kit.mib(rss), "%.1f" % (rss / o.ref_length)]
        out.append(kit.row(cells + [str(len(o.mums["kavo"]))]))


def report(outcomes, failures, args):
    out = kit.header(args, (
        "Data: %s; the S. aureus and E. coli genomes of run_bench (%s, cleaned copies in %s; vcholerae-r: the "
        "V. cholerae files as shipped, two records each). "
        "Generated: seed %d, generator version %d, in %s."
        % ("quick sizes" if args.quick else "full sizes", kit.data_source(args.cache),
           os.path.join(args.cache, "clean"), args.seed, genomes.GENERATOR_VERSION, args.generated.root))
        + " Reference-length series: uniform random A/C/G/T references; each query a copy with %g%% of its "
        "positions substituted and %d segments of %d to %d bp (at most a twentieth of the sequence) "
        "reverse-complemented. Genome-count series: reference S. aureus COL; variant i of %s (in turn) "
        "with %g%% substitutions, %g%% small insertions and deletions of %d to %d bp, %d rearrangements "
        "(a segment of %d to %d bp moved or inverted)%s."
        % (100 * LENGTH_SUBSTITUTIONS, LENGTH_INVERSIONS, INVERSION_SIZE[0], INVERSION_SIZE[1],
           ", ".join(VARIANT_BASES), 100 * VARIANT_SUBSTITUTIONS, 100 * VARIANT_INDELS, INDEL_SIZE[0],
           INDEL_SIZE[1], VARIANT_REARRANGEMENTS, REARRANGEMENT_SIZE[0], REARRANGEMENT_SIZE[1],
           "; quick mode: the first %d bases of every genome" % QUICK_HEAD if args.quick else ""),
        ", once per further genome (times summed, memory the largest)")
    kit.report_jobs(out, outcomes)
    series_table(out, outcomes, "length", "Reference-length series:", "reference Mbp",
                 lambda o: "%g" % (o.ref_length / 1e6))
    series_table(out, outcomes, "genomes", "Genome-count series (reference COL):",
                 "further genomes", lambda o: str(o.job.x))
    out += ["", "Targets:", "", "| target | job | measured | verdict |", "|---|---|---|---|"]
    out += [kit.row(cells) for cells in targets(outcomes)] + [""] * bool(failures)
    out += ["- %s failed: %s" % failure for failure in failures]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------- plot

def points_of(outcomes):
    """The series' figures as the plot takes them: (series, x, reference
    length, {tool: (wall, CPU, peak bytes)})."""
    return [(o.job.series, o.ref_length / 1e6 if o.job.series == "length" else o.job.x, o.ref_length,
             {tool: tuple(med(o, tool, f) for f in ("wall", "cpu", "rss")) for tool in ("kavo", "mummer")
              if o.samples.get(tool)}) for o in outcomes if o.job.series in ("length", "genomes") and o.samples["kavo"]]


def plot(points, path, runs, quick):
    """Time and peak memory against reference length (log-log) and against
    the number of further genomes, one column per series present, the
    targets dotted; written as SVG or PNG by path's ending."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker
    plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "kavo", "font.size": 9})
    series = [s for s in ("length", "genomes") if any(p[0] == s for p in points)]
    figure, axes = plt.subplots(2, len(series), figsize=(6.4 * len(series), 7.6), squeeze=False)
    for column, name in enumerate(series):
        rows = sorted(p for p in points if p[0] == name)
        time_axes, memory_axes = axes[0][column], axes[1][column]
        for tool, colour, label in (("kavo", "#1f6fb4", "kavo-cli"), ("mummer", "#d9620b", "mummer")):
            have = [p for p in rows if tool in p[3]]
            xs = [p[1] for p in have]
            time_axes.plot(xs, [p[3][tool][0] for p in have], "o-", color=colour, label=label + " wall")
            time_axes.plot(xs, [p[3][tool][1] for p in have], "s--", color=colour, label=label + " CPU")
            memory_axes.plot(xs, [p[3][tool][2] / 2**20 for p in have], "o-", color=colour, label=label)
        xs = [p[1] for p in rows]
        if name == "length":
            memory_axes.plot(xs, [x * 1e6 * TARGET_PAIR_BYTES / 2**20 for x in xs], ":", color="grey",
                             label="target: %g B per base" % TARGET_PAIR_BYTES)
            heading, x_label = "against reference length (pairwise)", "reference length (Mbp)"
            for a in (time_axes, memory_axes):
                a.set_xscale("log")
                a.set_yscale("log")
                for axis in (a.xaxis, a.yaxis):
                    axis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
                    axis.set_minor_formatter(matplotlib.ticker.NullFormatter())
        else:
            start, length = rows[0][3]["kavo"][2], rows[0][2]
            memory_axes.plot(xs, [(start + (x - xs[0]) * length * TARGET_PER_GENOME_BYTES) / 2**20 for x in xs], ":",
                             color="grey", label="target: +%g B per base and genome" % TARGET_PER_GENOME_BYTES)
            if not quick:
                memory_axes.axhline(TARGET_GENOMES_100 / 2**20, linestyle=":", color="black", label="target: 1 GiB")
            heading = "against further genomes (reference S. aureus COL%s)" % (
                ", first %d kb" % (QUICK_HEAD // 1000) if quick else "")
            x_label = "further genomes"
            for a in (time_axes, memory_axes):
                a.set_ylim(bottom=0)
        time_axes.set_title(heading)
        time_axes.set_ylabel("time (s)")
        memory_axes.set_ylabel("peak memory (MiB)")
        for a in (time_axes, memory_axes):
            a.set_xlabel(x_label)
            a.grid(True, which="major", color="#ddd")
            a.legend(fontsize=7)
    figure.suptitle("kavo-cli and mummer: time and peak memory (median of %s)\nmummer over several further "
                    "genomes: its pairwise runs, times summed, memory the largest" % mum_check.plural(runs, "run"),
                    fontsize=9)
    figure.tight_layout()
    figure.savefig(path, metadata={"Date": None} if path.endswith(".svg") else None)
    plt.close(figure)


def read_series(path):
    """The plot's points from the series tables of a report (scaling.py's
    markdown), or of the section of it named after '#' (a heading's anchor)."""
    path, _, anchor = path.partition("#")
    with open(path) as f:
        lines = f.read().splitlines()
    if anchor:
        slug = lambda text: re.sub(r"[^\w\- ]", "", text.strip("# ").lower()).replace(" ", "-")  # noqa: E731
        start = next((k for k, line in enumerate(lines) if line.startswith("#") and slug(line) == anchor), None)
        if start is None:
            raise ValueError("%s: no heading with the anchor #%s" % (path, anchor))
        level = len(lines[start]) - len(lines[start].lstrip("#"))
        end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith("#")
                    and len(lines[k]) - len(lines[k].lstrip("#")) <= level), len(lines))
        lines = lines[start:end]
    points, series = [], None
    for line in lines:
        if line.startswith(("Reference-length series", "Genome-count series")):
            series = "length" if line.startswith("Reference") else "genomes"
        elif series and line.startswith("| ") and not line.startswith(("| reference Mbp", "| further genomes")):
            cells = [c.strip() for c in line.strip("|").split("|")]
            tools = {}
            for tool, at in (("kavo", 1), ("mummer", 5)):
                if cells[at] != "-":
                    rss = float(cells[at + 2]) * 2**20
                    tools[tool] = (float(cells[at]), float(cells[at + 1]), rss)
                    length = rss / float(cells[at + 3])
            x = float(cells[0])
            points.append((series, x, x * 1e6 if series == "length" else length, tools))
        elif line.strip() and not line.startswith("|"):
            series = None
    if not points:
        raise ValueError("%s: no series table (Reference-length series, Genome-count series)" % path)
    return points


# ---------------------------------------------------------------------- main

def write_outputs(outcomes, failures, args):
    text = report(outcomes, failures, args)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.svg and points_of(outcomes):
        plot(points_of(outcomes), args.svg, args.runs, args.quick)
    return text


def main(argv=None):
    args = kit.arguments("run_scaling", __doc__, argv, "default: 3; 1 with --quick", [
        ("--jobs", dict(help="comma-separated jobs: %s, len-<X>M (X Mbp, e.g. len-5M), genomes-<N> (default: %s; "
                        "with --quick: %s)" % (", ".join(NAMED_JOBS), ", ".join(default_keys(False)),
                                               ", ".join(default_keys(True))))),
        ("--quick", dict(action="store_true", help="small sizes, to check the script: the default jobs become "
                         "len-0.2M, len-0.5M, genomes-1, genomes-3, the genome series on the first %d kb of each "
                         "genome" % (QUICK_HEAD // 1000))),
        ("--seed", dict(type=int, default=SEED, help="seed of the generated data (default: %(default)s); "
                        "generated files go to the cache's generated/ folder")),
        ("--svg", dict(help="write the plot to this file (SVG, or PNG when it ends in .png)")),
        ("--replot", dict(metavar="REPORT[#SECTION]", help="draw the plot (--svg) from the series tables of a report "
                          "written before, or of its section of that anchor, and run nothing")),
        ("--generate-only", dict(action="store_true", help="make the data of the jobs and stop"))])
    if args.runs is None:
        args.runs = 1 if args.quick else 3
    if args.svg:
        import importlib.util
        if importlib.util.find_spec("matplotlib") is None:
            log("scaling: the plot (--svg) needs matplotlib (Debian: apt-get install python3-matplotlib)")
            return 1
    if args.replot:
        if not args.svg:
            log("scaling: --replot needs --svg FILE")
            return 2
        try:
            plot(read_series(args.replot), args.svg, args.runs, args.quick)
        except (OSError, ValueError) as failure:
            log("scaling: %s" % failure)
            return 1
        return 0
    if args.runs < 1:
        log("scaling: --runs must be at least 1")
        return 2
    args.generated = genomes.Generated(args.cache, args.seed)

    keys = args.jobs.split(",") if args.jobs else default_keys(args.quick)
    jobs = []
    for key in keys:
        job = kit.make_job(key.strip(), args.cache, args.generated, args.quick)
        if job is None:
            log("scaling: unknown job %r (%s, len-<X>M with X at least 0.1, genomes-<N>)"
                % (key, ", ".join(NAMED_JOBS)))
            return 2
        jobs.append(job)

    if args.generate_only:
        for job in jobs:
            log("%s: data" % job.key)
            job.paths()
        return 0

    # The report is written after each job, should a later one not finish.
    done = kit.run_all("scaling", jobs, args, progress=lambda outcomes, failures: write_outputs(outcomes, failures,
                                                                                               args))
    if done is None:
        return 1
    outcomes, failures = done
    print(write_outputs(outcomes, failures, args))
    if any(o.agree is False for o in outcomes):
        log("scaling: an agreement check failed (see the table)")
        return 1
    if any(o.agree is None for o in outcomes):
        log("scaling: a job was not checked")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
