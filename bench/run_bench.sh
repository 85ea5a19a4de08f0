#!/usr/bin/env bash
# The genome benchmark in one command: fetches the genomes into the cache when
# they are not there yet, then times kavo-cli against mummer and checks that
# both report the same MUMs (on both strands: that the two sets relate as they
# must, see bench/README.md). Builds nothing. run_scaling.sh runs scaling.py
# through here (KAVO_BENCH_SCRIPT=scaling).
#
#   bench/run_bench.sh [--kavo PATH] [--runs N] [--jobs a,b,...] [--markdown FILE] ...
#
# Default kavo-cli: build/release/cli/kavo-cli (cmake --preset release &&
# cmake --build --preset release --target kavo-cli). All options: --help.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
script="$here/${KAVO_BENCH_SCRIPT:-run_bench}.py"
name="${KAVO_BENCH_SCRIPT:+run_scaling.sh}"
name="${name:-run_bench.sh}"

python=/usr/bin/python3
[[ -x $python ]] || python="$(command -v python3)" || { echo "$name: python3 is needed" >&2; exit 1; }
case " $* " in
    *" -h "*|*" --help "*) exec "$python" "$script" --help ;;
esac
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v mummer >/dev/null || missing+=(mummer)
if ((${#missing[@]})); then
    echo "$name: missing ${missing[*]}; on Debian: apt-get install ${missing[*]}" >&2
    exit 1
fi

"$here/fetch_genomes.sh"
exec "$python" "$script" "$@"
