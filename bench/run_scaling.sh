#!/usr/bin/env bash
# Scaling of kavo-cli beside mummer, and the speed and memory targets, in one
# command: fetches the genomes into the cache when they are not there yet,
# generates the rest of the data there (once, with a fixed seed), times both
# tools on every job after checking that they report the same MUMs, and writes
# the report (and, with --svg, a plot). Builds nothing.
#
#   bench/run_scaling.sh [--quick] [--jobs a,b,...] [--runs N] [--kavo PATH]
#                        [--markdown FILE] [--svg FILE] ...
#
# Default kavo-cli: build/release/cli/kavo-cli (cmake --preset release &&
# cmake --build --preset release --target kavo-cli). All options: --help.
KAVO_BENCH_SCRIPT=scaling exec "$(dirname "${BASH_SOURCE[0]}")/run_bench.sh" "$@"
