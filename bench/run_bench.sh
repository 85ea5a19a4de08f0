#!/usr/bin/env bash
# The genome benchmark in one command: fetches the genomes into the cache when
# missing, then times kavo-cli against mummer after checking that both report
# the same MUMs (bench/run_bench.py). Builds nothing; the default kavo-cli is
# build/release/cli/kavo-cli. run_scaling.sh runs scaling.py through here
# (KAVO_BENCH_SCRIPT=scaling). All options: --help.
#
#   bench/run_bench.sh [--kavo PATH] [--runs N] [--jobs a,b,...] [--markdown FILE] ...
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
script="$here/${KAVO_BENCH_SCRIPT:-run_bench}.py"
name=run_bench.sh
[[ -z ${KAVO_BENCH_SCRIPT:-} ]] || name=run_scaling.sh
python=/usr/bin/python3
[[ -x $python ]] || python="$(command -v python3)" || { echo "$name: python3 is needed" >&2; exit 1; }
case " $* " in *" -h "*|*" --help "*) exec "$python" "$script" --help ;; esac
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v mummer >/dev/null || missing+=(mummer)
if ((${#missing[@]})); then
    echo "$name: missing ${missing[*]}; on Debian: apt-get install ${missing[*]}" >&2
    exit 1
fi
"$here/fetch_genomes.sh"
exec "$python" "$script" "$@"
