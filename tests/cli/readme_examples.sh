#!/usr/bin/env bash
# The worked examples of README.md and of every page in docs/, run:
# readme_examples.sh KAVO_CLI SOURCE_DIR
#
# Every line "$ COMMAND" inside a fenced block is run from the source folder
# (kavo-cli being the program under test), and what it prints must be the
# lines that follow it, up to the next "$ " line or the end of the block.
set -uo pipefail
kavo=$1 src=$2
cd "$src" || exit 1
failed=0
check() {
  local page=$1 command=$2 expected=$3
  local actual
  actual=$(bash -c "kavo-cli() { \"$kavo\" \"\$@\"; }; ${command}" 2>&1)
  checked=$((checked + 1))
  if [ "$actual" != "$expected" ]; then
    echo "worked example of $page differs: \$ $command" >&2
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2
    failed=1
  fi
}
# check_page PAGE: runs the worked examples of PAGE; sets checked to their number.
check_page() {
  local page=$1 line in_block=0 command="" expected=""
  checked=0
  while IFS= read -r line; do
    if [[ $line == '```'* ]]; then
      [ -n "$command" ] && check "$page" "$command" "$expected"
      command="" expected=""
      in_block=$((1 - in_block))
    elif [ "$in_block" -eq 1 ] && [[ $line == '$ '* ]]; then
      [ -n "$command" ] && check "$page" "$command" "$expected"
      command=${line#\$ } expected=""
    elif [ -n "$command" ]; then
      expected+="${expected:+$'\n'}$line"
    fi
  done <"$page"
}
check_page README.md
[ "$checked" -gt 0 ] || { echo "no worked example found in README.md" >&2; exit 1; }
for page in docs/*.md; do
  check_page "$page"
done
exit $failed
