#!/usr/bin/env bash
# The genome benchmark in one command: fetches the genomes into the cache when
# they are not there yet, then times kavo-cli against mummer and checks that
# both report the same MUMs (on both strands: that the two sets relate as they
# must, see bench/README.md). Builds nothing.
#
#   bench/run_bench.sh [--kavo PATH] [--runs N] [--jobs a,b,...] [--markdown FILE] ...
#
# Default kavo-cli: build/release/cli/kavo-cli (cmake --preset release &&
# cmake --build --preset release --target kavo-cli). All options: --help.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."

missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v mummer >/dev/null || missing+=(mummer)
if ((${#missing[@]})); then
    echo "run_bench.sh: missing ${missing[*]}; on Debian: apt-get install ${missing[*]}" >&2
    exit 1
fi
python=/usr/bin/python3
[[ -x $python ]] || python="$(command -v python3)" || { echo "run_bench.sh: python3 is needed" >&2; exit 1; }

case " $* " in
    *" -h "*|*" --help "*) exec "$python" "$here/run_bench.py" --help ;;
esac
"$here/fetch_genomes.sh"
exec "$python" "$here/run_bench.py" "$@"
