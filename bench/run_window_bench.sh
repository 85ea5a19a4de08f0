#!/usr/bin/env bash
# The window with a result of about 2.9 million lines: kavo-cli first (its
# lines, time and peak memory), then the real window driven by window_bench on
# the same files, its result compared with kavo-cli's byte for byte. The ten
# sequences (4.4 Mbp each, 5% changes, bench/window_data.py) are generated
# once into the cache folder; results go to a temporary folder, removed.
#
#   bench/run_window_bench.sh [--map] [--rounds N] [--again | --cancel-at STAGE]
#
# --map: the map is then opened as a double click in the results does, zoomed
# and panned a few steps, and closed (the times to answer and to a finished
# picture, the memory once closed).
# --rounds N: the run made N times, with --map the map opened and closed each
# time; the window's resident memory once idle after each.
# --again: the same run is then made again, from the tree the window kept; its
# result is the one compared.
# --cancel-at STAGE: cancel is clicked at that stage (the status line's first
# word: reading, building, scanning, writing, loading, preparing), and the
# time the run takes to end is reported; no result is compared then.
# Needs build/release/cli/kavo-cli and build/release/bench/window_bench:
#   cmake --build build/release -j2 --target kavo-cli window_bench
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${KAVO_BUILD:-$here/../build/release}"
[[ -x /usr/bin/time ]] || { echo "run_window_bench.sh: GNU time is needed (apt-get install time)" >&2; exit 1; }
cache="${KAVO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavo-bench}"
data="$cache/window-10x4.4M"
[[ -f "$data/seq9.fa" ]] || python3 "$here/window_data.py" "$data" 4400000 10 0.05 2026
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "data: $data/seq0.fa ... seq9.fa, kavo-cli -k 2 -l 12 and the window with 'in at least 2 sequences', min. length 12"
/usr/bin/time -f '%e %M' -o "$work/time" "$build/cli/kavo-cli" -q -k 2 -l 12 -o "$work/cli.txt" "$data"/seq*.fa
read -r wall kib <"$work/time"
awk -v lines="$(wc -l <"$work/cli.txt")" -v wall="$wall" -v kib="$kib" \
    'BEGIN { printf "kavo-cli\tlines %s\twall_s %s\tpeak_rss_MiB %.0f\n", lines, wall, kib / 1024 }'
QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$@" -k 2 -l 12 "$work/window.txt" "$data"/seq*.fa 2>/dev/null
[[ " $* " == *" --cancel-at "* ]] && exit 0
cmp -s "$work/cli.txt" "$work/window.txt" && echo "the window's result file is kavo-cli's, byte for byte" ||
    { echo "the window's result file differs from kavo-cli's" >&2; exit 1; }
