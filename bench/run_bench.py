#!/usr/bin/env python3
"""Side-by-side benchmark of kavo-cli and mummer on real genomes.

    run_bench.py [--kavo PATH] [--runs N] [--jobs a,b,...] [--cache DIR]
                 [--mers-mummer sum|skip] [--markdown FILE]

Builds nothing: it takes a release kavo-cli (default build/release/cli/kavo-cli)
and the genomes that fetch_genomes.sh put in the cache. Each job (kit.JOBS)
runs its tools once, checks their results (mum_check.check), then times N
runs of each, the order rotating, and reports per tool the median wall time,
CPU time (user + system), peak resident memory and that memory per reference
base, with ratios from the same run (kit.run_job, kit.report_jobs).

Forward jobs: kavo-cli against `mummer -mum -n -l 20` on the cleaned files,
mummer once per further genome. Both strands (keys ending in -b): kavo-cli
-b, kavo-cli forward only and `mummer -mum -b -n`. Records (-r, -rb with both
strands): the files as shipped, kavo-cli -r, kavo-cli's default mode on the
same files, and mummer.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402


def main(argv=None):
    args = kit.arguments("run_bench", __doc__.split("\n\n")[0], argv, "default: 5", [
        ("--jobs", dict(help="comma-separated subset of: %s (-b: both strands; -r: records, files as shipped)"
                        % ", ".join(kit.BENCH_JOBS))),
        ("--mers-mummer", dict(choices=["sum", "skip"], default="sum",
                               help="MERS job: time mummer's 45 pairwise runs (sum) or kavo-cli alone (skip)"))])
    args.runs = 5 if args.runs is None else args.runs
    if args.runs < 1:
        kit.log("run_bench: --runs must be at least 1")
        return 2
    if not os.path.isfile(os.path.join(args.cache, "clean", ".complete")):
        kit.log("run_bench: no genomes in %s; run bench/fetch_genomes.sh first" % args.cache)
        return 1
    wanted = args.jobs.split(",") if args.jobs else kit.BENCH_JOBS
    unknown = set(wanted) - set(kit.BENCH_JOBS)
    if unknown:
        kit.log("run_bench: unknown job(s): %s" % ", ".join(sorted(unknown)))
        return 2
    done = kit.run_all("run_bench", [kit.make_job(key, args.cache) for key in wanted], args)
    if done is None:
        return 1
    out = kit.header(args, "Data: %s, cleaned copies (one record, A/C/G/T only) in %s; records jobs: the files as "
                     "shipped." % (kit.data_source(args.cache), args.cache), "")
    kit.report_jobs(out, done[0])
    text = "\n".join(out + ["- %s failed: %s" % failure for failure in done[1]]) + "\n"
    print(text)
    kit.write_text(args.markdown, text)
    if any(o.agree is False for o in done[0]):
        kit.log("run_bench: the MUM sets differ (see the table)")
        return 1
    return 1 if done[1] else 0


if __name__ == "__main__":
    sys.exit(main())
