#!/usr/bin/env bash
# The reference's index beside the plain run: its size per base, the time to
# build and to open it, and the CPU of a run from it against the plain run.
#
#   bench/run_index.sh [KAVO_CLI [RUNS [MBP]]]
#
# Defaults: build/release/cli/kavo-cli, 5 runs each, a generated reference of
# 40 Mbp for the opening time. The job is bench/kavo_only.py's index (its
# --help says more).
python=/usr/bin/python3
[[ -x $python ]] || python=python3
exec "$python" "$(dirname "${BASH_SOURCE[0]}")/kavo_only.py" index "$@"
