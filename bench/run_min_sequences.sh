#!/usr/bin/env bash
# MUMs held by some (-k) beside the plain run, on the genome-count data of
# run_scaling.sh: S. aureus COL against its first N generated variants, once
# without -k and once with -k K, made when the cache lacks them.
#
#   bench/run_min_sequences.sh [KAVO_CLI [N [K [RUNS]]]]
#
# Defaults: build/release/cli/kavo-cli, 100 variants, K = 50, 1 run each. The
# job is bench/kavo_only.py's min-sequences (its --help says more).
python=/usr/bin/python3
[[ -x $python ]] || python=python3
exec "$python" "$(dirname "${BASH_SOURCE[0]}")/kavo_only.py" min-sequences "$@"
