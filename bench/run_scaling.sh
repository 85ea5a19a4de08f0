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
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."

python=/usr/bin/python3
[[ -x $python ]] || python="$(command -v python3)" || { echo "run_scaling.sh: python3 is needed" >&2; exit 1; }
case " $* " in
    *" -h "*|*" --help "*) exec "$python" "$here/scaling.py" --help ;;
esac

missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v mummer >/dev/null || missing+=(mummer)
if ((${#missing[@]})); then
    echo "run_scaling.sh: missing ${missing[*]}; on Debian: apt-get install ${missing[*]}" >&2
    exit 1
fi

"$here/fetch_genomes.sh"
exec "$python" "$here/scaling.py" "$@"
