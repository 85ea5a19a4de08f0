#!/usr/bin/env bash
# kavo-cli under valgrind's memcheck: memcheck.sh KAVO_CLI SOURCE_DIR
# One whole run on the example genomes (one of them gzip-compressed, result
# written to a file), then one run that fails halfway (a damaged compressed
# further file), so the failure path is checked for leaks too. Any memcheck
# error or definite/indirect leak fails. Exit 77 (skipped): no valgrind, or a
# kavo-cli built with AddressSanitizer, which cannot run under valgrind.
set -uo pipefail
kavo=$1 src=$2
command -v valgrind >/dev/null || { echo "valgrind is not installed: skipped" >&2; exit 77; }
if grep -qa __asan_init "$kavo"; then echo "kavo-cli is built with AddressSanitizer: skipped" >&2; exit 77; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples="$src/examples"
# shellcheck disable=SC2054  # commas inside valgrind options
memcheck=(valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
          --show-leak-kinds=definite,indirect --track-origins=yes --quiet)
fail() { echo "FAIL: $*" >&2; cat "$work/err" >&2; exit 1; }

gzip -c "$examples/Al-Hasa_1_2013.fna" >"$work/Al-Hasa_1_2013.fna.gz"
"${memcheck[@]}" "$kavo" -l 20 -o "$work/result" \
  "$examples/Al-Hasa_12_2013.fna" "$work/Al-Hasa_1_2013.fna.gz" "$examples/Al-Hasa_17_2013.fna" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "status $status of the whole run (1: memcheck found errors)"
diff <(printf '1 42 37 3482\n3484 3525 3520 8008\n11493 11534 11529 7631\n19125 19166 19161 181\n19307 19348 19343 10770\n') \
  "$work/result" >&2 || fail "wrong result"

size=$(stat -c %s "$work/Al-Hasa_1_2013.fna.gz")
head -c $((size / 2)) "$work/Al-Hasa_1_2013.fna.gz" >"$work/truncated.gz"
"${memcheck[@]}" "$kavo" -l 20 "$examples/Al-Hasa_12_2013.fna" "$examples/Al-Hasa_17_2013.fna" "$work/truncated.gz" \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 255 ] || fail "status $status of the failing run, expected 255 (1: memcheck found errors)"
grep -qx "I can't decompress the input file" "$work/err" || fail "no failure message"
[ "$(wc -l <"$work/err")" -eq 2 ] || fail "memcheck reported something"
echo "memcheck: no error, no leak" >&2
