#!/usr/bin/env bash
# The reference's index beside the plain run: its size per base, the time to
# build and to open it, and the CPU of a run from it against the plain run.
#
#   bench/run_index.sh [KAVO_CLI [RUNS [MBP]]]
#
# Defaults: build/release/cli/kavo-cli, 5 runs each, a generated reference of
# 40 Mbp for the opening time. Pairs: S. aureus COL against N315 and E. coli
# MG1655 against DH1 (bench/fetch_genomes.sh), each run -t 1 -l 20, the
# result of every run from the index compared with the plain run's. The
# opening time is the one kavo-cli -v reports, with the index in the page
# cache (it was just written). Results go to a temporary folder beside the
# data and are removed.
set -euo pipefail
kavo="${1:-build/release/cli/kavo-cli}"
runs="${2:-5}"
mbp="${3:-40}"
[[ -x /usr/bin/time ]] || { echo "run_index.sh: GNU time is needed (apt-get install time)" >&2; exit 1; }
cache="${KAVO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavo-bench}"
[[ -d "$cache/clean/saureus" ]] || { echo "run_index.sh: run bench/fetch_genomes.sh first" >&2; exit 1; }
work="$(mktemp -d "$cache/index.XXXXXX")"
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

cpu_of() {  # cpu_of OUT ARGS...: CPU seconds (user + system) of one run
    local out=$1
    shift
    /usr/bin/time -f '%U %S' -o "$work/time" "$kavo" -q -t 1 -l 20 -o "$out" "$@"
    awk '{ print $1 + $2 }' "$work/time"
}

opened_seconds() {  # the opening time kavo-cli -v reports, in seconds
    "$kavo" -v -t 1 -l 20 -o /dev/null --index "$1" "$2" 2>&1 | sed -n 's/.*opened in \([0-9.]*\) s$/\1/p'
}

printf '%-22s %10s %9s %9s %10s %10s %10s %7s\n' pair "ref Mbp" "index MB" "B/base" "build s" "plain cpu" "index cpu" ratio
for pair in "saureus COL N315" "ecoli MG1655 DH1"; do
    read -r set reference further <<<"$pair"
    ref="$cache/clean/$set/$reference.fasta" other="$cache/clean/$set/$further.fasta"
    /usr/bin/time -f '%e' -o "$work/time" "$kavo" index -q "$ref" -o "$work/ref.kavo-index"
    build=$(cat "$work/time")
    bytes=$(stat -c %s "$work/ref.kavo-index")
    bases=$(grep -v '^>' "$ref" | tr -d '\n' | wc -c)
    plain=() indexed=()
    for ((r = 0; r < runs; ++r)); do
        plain+=("$(cpu_of "$work/plain" "$ref" "$other")")
        indexed+=("$(cpu_of "$work/indexed" --index "$work/ref.kavo-index" "$other")")
        cmp -s "$work/plain" "$work/indexed" || { echo "run_index.sh: $pair: the results differ" >&2; exit 1; }
    done
    p=$(printf '%s\n' "${plain[@]}" | median) i=$(printf '%s\n' "${indexed[@]}" | median)
    awk -v n="$set $reference-$further" -v b="$bases" -v s="$bytes" -v t="$build" -v p="$p" -v i="$i" \
        'BEGIN { printf "%-22s %10.2f %9.1f %9.1f %10.2f %10.2f %10.2f %7.2f\n", n, b / 1e6, s / 1e6, s / b, t, p, i, i / p }'
done

# Opening: a generated reference large enough to weigh a GB.
python3 - "$mbp" >"$work/large.fa" <<'EOF'
import random, sys
rng = random.Random(7)
n = int(float(sys.argv[1]) * 1e6)
print(">generated")
for start in range(0, n, 1 << 20):
    print("".join(rng.choices("ACGT", k=min(1 << 20, n - start))))
EOF
printf '>q\nACGTACGTTGCA\n' >"$work/query.fa"
"$kavo" index -q "$work/large.fa" -o "$work/large.kavo-index"
bytes=$(stat -c %s "$work/large.kavo-index")
opens=()
for ((r = 0; r < runs; ++r)); do
    opens+=("$(opened_seconds "$work/large.kavo-index" "$work/query.fa")")
done
o=$(printf '%s\n' "${opens[@]}" | median)
awk -v s="$bytes" -v o="$o" -v m="$mbp" \
    'BEGIN { printf "opening: %s Mbp generated, index %.2f GB, opened in %.3f s (median), %.3f s per GB\n", m, s / 1e9, o, o / (s / 1e9) }'
