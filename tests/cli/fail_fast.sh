#!/usr/bin/env bash
# Bad inputs and outputs fail before the work: fail_fast.sh KAVO_CLI SOURCE_DIR
#
# Against a reference of some megabases, each case must fail with its message,
# the file and the system's reason, before any stage begins (with -v, standard
# error holds the failure alone: no "reading" or "building" line), leaving the
# earlier result and picture as they were.
set -uo pipefail
kavo=$1 src=$2
tiny="$src/examples/tiny"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
skipped=77

# Root reads and writes any file: the cases run as nobody when they can.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if nobody_uid=$(id -u nobody 2>/dev/null) && nobody_gid=$(id -g nobody 2>/dev/null) && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups)
    # Open to nobody: a result replaces its earlier file from beside it.
    chmod 777 "$work"
  fi
fi

awk 'BEGIN { srand(17); print ">large"; for (i = 0; i < 50000; ++i) {
       s = ""; for (j = 0; j < 80; ++j) s = s substr("ACGT", int(rand() * 4) + 1, 1); print s } }' >"$work/large.fa"
cp "$tiny/first.fa" "$work/first.fa"
cp "$tiny/first.fa" "$work/locked.fa"; chmod 000 "$work/locked.fa"
mkdir "$work/folder"
echo "earlier result" >"$work/result"; echo "earlier picture" >"$work/map.png"
chmod 666 "$work/result" "$work/map.png"

failed=0
# expect NAME EXPECTED_STDERR ARGUMENTS...
expect() {
  local name=$1 want=$2
  shift 2
  "${as_user[@]}" "$kavo" -v "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" -ne 255 ] || [ "$(cat "$work/err")" != "$(printf '%b' "$want")" ] || [ -s "$work/out" ] ||
     [ "$(cat "$work/result")" != "earlier result" ] || [ "$(cat "$work/map.png")" != "earlier picture" ]; then
    echo "FAIL ($name): status $status; standard error:" >&2; cat "$work/err" >&2
    echo "expected:" >&2; printf '%b\n' "$want" >&2
    failed=1
  fi
}

open_input="I can't open the input file\\nkavo-cli"
expect "missing further file" "$open_input: $work/absent.fa: No such file or directory" \
  -l 20 -o "$work/result" "$work/large.fa" "$work/first.fa" "$work/absent.fa"
expect "a directory as input" "$open_input: $work/folder: Is a directory" \
  -l 20 -o "$work/result" "$work/large.fa" "$work/folder"
if [ ${#as_user[@]} -gt 0 ] || [ "$(id -u)" -ne 0 ]; then
  expect "an unreadable file" "$open_input: $work/locked.fa: Permission denied" \
    -l 20 -o "$work/result" "$work/large.fa" "$work/locked.fa"
else
  echo "running as root without setpriv or user nobody: the unreadable file is not tried" >&2
fi
expect "a missing result folder" \
  "I can't open the output file\\nkavo-cli: $work/no-folder/result: No such file or directory" \
  -l 20 -o "$work/no-folder/result" "$work/large.fa" "$work/first.fa"
if "$kavo" --help | grep -q -e '--plot'; then
  expect "an unwritable picture" \
    "I can't write the picture file: No such file or directory\\nkavo-cli: $work/no-folder/map.png" \
    -l 20 -o "$work/result" --plot "$work/no-folder/map.png" "$work/large.fa" "$work/first.fa"
fi
# The control: the same files, well named, run.
"${as_user[@]}" "$kavo" -q -l 20 -o "$work/result" "$work/large.fa" "$work/first.fa" || { echo "FAIL: control run" >&2; failed=1; }
[ "$failed" -eq 0 ] && [ "$(cat "$work/result")" != "earlier result" ] || { echo "FAIL: control result" >&2; exit 1; }
exit 0
