#!/usr/bin/env bash
# The reference in parts: parts_cases.sh KAVO_CLI SOURCE_DIR
#
# Four coronavirus genomes as the records of one reference, against a fifth:
# the K parts' results one after another are the whole result, byte for byte;
# a memory budget below the whole tree's need splits the run by itself with
# the same result, and one below a single record's need fails before the work,
# naming the record.
set -uo pipefail
kavo=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$src/examples"
cat "$ex/Al-Hasa_12_2013.fna" "$ex/Al-Hasa_17_2013.fna" "$ex/EMC_2012.fna" "$ex/KJ477102.1.fna" >"$work/reference.fa"
further=("$ex/Al-Hasa_1_2013.fna")
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

for strands in "" "-b"; do
  "$kavo" -q -r $strands -l 12 "$work/reference.fa" "${further[@]}" >"$work/whole" || fail "whole run $strands"
  [ -s "$work/whole" ] || fail "no MUM in the whole run $strands"
  for k in 1 2 3 4 6; do
    : >"$work/parts"
    for ((i = 1; i <= k; ++i)); do
      "$kavo" -q -r $strands -l 12 --part "$i/$k" "$work/reference.fa" "${further[@]}" >>"$work/parts" ||
        fail "part $i/$k $strands"
    done
    cmp -s "$work/whole" "$work/parts" || fail "$k parts $strands differ from the whole run"
  done

  # Budgets from too small for one record to more than the whole needs (the
  # program itself is counted as 8 MiB).
  split=0 refused=0
  for budget in 8M 9M 10M 11M 12M 13M 14M 16M 20M 80M; do
    "$kavo" -v -r $strands -l 12 --max-memory "$budget" -o "$work/budget" "$work/reference.fa" "${further[@]}" \
      2>"$work/err"
    status=$?
    if [ "$status" -eq 0 ]; then
      cmp -s "$work/whole" "$work/budget" || fail "--max-memory $budget $strands differs from the whole run"
      if grep -q "part 1 of" "$work/err"; then
        split=$((split + 1))
        # -v gives a line to every part as it begins.
        k=$(sed -n 's/.*part 1 of \([0-9]*\).*/\1/p' "$work/err" | head -1)
        [ "$(grep -c "part [0-9]* of $k\$" "$work/err")" -eq "$k" ] || fail "-v does not show each of $k parts"
      fi
    elif [ "$status" -eq 255 ]; then
      refused=$((refused + 1))
      grep -q "^Not enough memory: the record gi|[^ ]* alone needs about" "$work/err" ||
        fail "--max-memory $budget: $(cat "$work/err")"
      ! grep -q "reading\|building" "$work/err" || fail "--max-memory $budget refused after the work began"
    else
      fail "--max-memory $budget: status $status"
    fi
  done
  [ "$split" -gt 0 ] && [ "$refused" -gt 0 ] || fail "budgets $strands: $split split runs, $refused refusals"
done

"$kavo" --part 1/2 "$work/reference.fa" "${further[@]}" >/dev/null 2>"$work/err"
[ $? -eq 2 ] && grep -q "needs -r" "$work/err" || fail "--part without -r is not a usage error"
for bad in 0/2 3/2 2 a/b 1/2/3; do
  "$kavo" -r --part "$bad" "$work/reference.fa" >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--part $bad accepted"
done
for bad in 0 8X G -1; do
  "$kavo" -r --max-memory "$bad" "$work/reference.fa" >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--max-memory $bad accepted"
done
exit $failed
