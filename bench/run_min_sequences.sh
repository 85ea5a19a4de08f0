#!/usr/bin/env bash
# MUMs held by some (-k) beside the plain run, on the genome-count data of
# run_scaling.sh: S. aureus COL against its first N generated variants, once
# without -k and once with -k K, each run timed by GNU time, results written
# to a temporary folder beside the data and removed. Builds nothing; the data
# is generated (or reused) by run_scaling.sh --generate-only.
#
#   bench/run_min_sequences.sh [KAVO_CLI [N [K [RUNS]]]]
#
# Defaults: build/release/cli/kavo-cli, 100 variants, K = 50, 1 run each.
# Prints one line per run: the mode, wall seconds, CPU seconds (user +
# system), peak memory in MiB, result lines and result bytes; then the ratios
# of the medians.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kavo="${1:-build/release/cli/kavo-cli}"
count="${2:-100}"
k="${3:-50}"
runs="${4:-1}"
[[ -x /usr/bin/time ]] || { echo "run_min_sequences.sh: GNU time is needed (apt-get install time)" >&2; exit 1; }
"$here/run_scaling.sh" --generate-only --jobs "genomes-$count" >&2
cache="${KAVO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavo-bench}"
reference="$cache/clean/saureus/COL.fasta"
mapfile -t variants < <(ls "$cache"/generated/v1-seed7919/variants/variant-*.fasta | head -n "$count")
work="$(mktemp -d "$cache/min-sequences.XXXXXX")"
trap 'rm -rf "$work"' EXIT

measure() {  # measure MODE ARGS...: one timed run, its line printed and kept
    local mode=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$kavo" -q -l 20 "$@" -o "$work/result" "$reference" \
        "${variants[@]}"
    read -r wall user system kib <"$work/time"
    awk -v mode="$mode" -v wall="$wall" -v user="$user" -v sys="$system" \
        -v kib="$kib" -v lines="$(wc -l <"$work/result")" -v bytes="$(stat -c %s "$work/result")" \
        'BEGIN { printf "%s\t%s\t%.2f\t%.1f\t%s\t%s\n", mode, wall, user + sys, kib / 1024, lines, bytes }' |
        tee -a "$work/rows"
    rm -f "$work/result"
}

printf 'mode\twall_s\tcpu_s\tpeak_MiB\tlines\tbytes\n'
for ((run = 0; run < runs; ++run)); do
    measure all
    measure "k$k" -k "$k"
done
python3 - "$work/rows" "k$k" <<'PY'
import statistics, sys
rows = [line.split("\t") for line in open(sys.argv[1])]
med = lambda mode, col: statistics.median(float(r[col]) for r in rows if r[0] == mode)
k = sys.argv[2]
print("ratio %s / all: wall %.2f, CPU %.2f, peak memory %.2f"
      % (k, med(k, 1) / med("all", 1), med(k, 2) / med("all", 2), med(k, 3) / med("all", 3)))
PY
