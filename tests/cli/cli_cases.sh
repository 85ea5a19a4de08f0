#!/usr/bin/env bash
# End-to-end cases of kavo-cli: cli_cases.sh KAVO_CLI SOURCE_DIR CASE
# Each case runs the program and checks its output, standard error and status.
set -uo pipefail
kavo=$1 src=$2 case=$3
tiny="$src/examples/tiny"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; echo "--- stdout:" >&2; cat "$work/out" >&2; echo "--- stderr:" >&2; cat "$work/err" >&2; exit 1; }
run() { "$kavo" "$@" >"$work/out" 2>"$work/err"; status=$?; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_out() { diff <(printf '%b' "$1") "$work/out" >&2 || fail "unexpected output"; }
expect_out_file() { diff "$1" "$work/out" >&2 || fail "output differs from $1"; }
expect_err() { grep -q -e "$1" "$work/err" || fail "standard error lacks: $1"; }
expect_no_out() { [ ! -s "$work/out" ] || fail "unexpected output"; }

case $case in
worked_example)
  run -l 3 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 3 3 7\n10 10 12 5\n' ;;
min_length_filters)
  run --min-length 6 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 3 3 7\n' ;;
output_file)
  echo "old" > "$work/result"
  run -l 3 -o "$work/result" "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_no_out
  diff <(printf '1 3 3 7\n10 10 12 5\n') "$work/result" || fail "result file" ;;
output_dash_is_stdout)
  run -l 3 -o - "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 0; expect_out '1 3 7\n9 9 6\n' ;;
reference_alone)
  run -l 1 "$tiny/reference.fa"
  expect_status 0; expect_out '1 15\n' ;;
real_genomes)
  run -l 20 "$src/examples/Al-Hasa_12_2013.fna" "$src/examples/Al-Hasa_1_2013.fna" "$src/examples/Al-Hasa_17_2013.fna"
  expect_status 0; expect_out_file "$src/examples/quick_start.expected" ;;
readme_quick_start)
  # The Quick start of README.md: the program call ending its command, run from
  # the source folder, and the output block shown under it both match the file.
  quick=$(sed -n '/^## Quick start/,/^## /p' "$src/README.md")
  command=$(printf '%s\n' "$quick" | sed -n '/^```sh$/{n;p;q}')
  call=${command##*&& }
  [[ $call == "build/cli/cli/kavo-cli "* ]] || fail "the Quick start command does not end in a kavo-cli call: $command"
  read -r -a arguments <<<"${call#build/cli/cli/kavo-cli }"
  cd "$src" || fail "cannot enter $src"; run "${arguments[@]}"
  expect_status 0; expect_out_file "$src/examples/quick_start.expected"
  printf '%s\n' "$quick" | awk '/^```/ { fence++; next } fence == 3 { print }' >"$work/shown"
  diff "$src/examples/quick_start.expected" "$work/shown" >&2 || fail "README's Quick start output differs from examples/quick_start.expected" ;;
help)
  run --help
  expect_status 0; grep -q -e '--min-length' "$work/out" || fail "no option list"
  grep -q 'REF_START' "$work/out" || fail "no output format" ;;
version)
  run --version
  expect_status 0; grep -q '^kavo-cli [0-9]' "$work/out" || fail "no version" ;;
unknown_option)
  run --bogus "$tiny/reference.fa"
  expect_status 2; expect_no_out; expect_err '--bogus' ;;
missing_reference)
  run -l 3
  expect_status 2; expect_no_out; expect_err 'REFERENCE' ;;
min_length_not_a_number)
  run -l abc "$tiny/reference.fa"
  expect_status 2; expect_no_out; expect_err 'abc' ;;
negative_min_length)
  run -l -4 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 3 3 7\n10 10 12 5\n' ;;
missing_input_keeps_result)
  echo "earlier lines" > "$work/result"
  run -o "$work/result" "$tiny/reference.fa" "$work/no-such-file"
  expect_status 255; expect_err "I can't open the input file"; expect_err 'no-such-file'
  [ "$(cat "$work/result")" = "earlier lines" ] || fail "result file changed" ;;
output_directory_missing)
  run -l 3 -o "$work/no-dir/result" "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 255; expect_err "I can't open the output file" ;;
disk_full)
  run -l 3 -o /dev/full "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 255; expect_err "I can't write the output file"
  "$kavo" -l 3 "$tiny/reference.fa" "$tiny/first.fa" >/dev/full 2>"$work/err"; status=$?
  expect_status 255; expect_err "I can't write the output file" ;;
stdin_reference | stdin_further | stdin_gzip | stdin_records)
  # The same result from a pipe as from the file, wherever "-" stands.
  case $case in
  stdin_reference) options=(-l 3); files=("$tiny/first.fa" "$tiny/reference.fa" "$tiny/second.fa"); piped=0 ;;
  stdin_further) options=(-l 3); files=("$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"); piped=2 ;;
  stdin_gzip) options=(-b -l 3); files=("$src/examples/strands/reference.fa" "$src/examples/strands/inverted.fa"); piped=1 ;;
  stdin_records) options=(-r -b -l 5); files=("$src/examples/records/reference.fa" "$src/examples/records/draft.fa"); piped=0 ;;
  esac
  "$kavo" "${options[@]}" "${files[@]}" >"$work/expected" || fail "run on the files"
  [ -s "$work/expected" ] || fail "no MUM to compare"
  dashed=("${files[@]}"); dashed[$piped]=-
  if [ "$case" = stdin_gzip ]; then
    gzip -c "${files[$piped]}" | "$kavo" "${options[@]}" "${dashed[@]}" >"$work/out" 2>"$work/err"; status=$?
  else
    cat "${files[$piped]}" | "$kavo" "${options[@]}" "${dashed[@]}" >"$work/out" 2>"$work/err"; status=$?
  fi
  expect_status 0; expect_out_file "$work/expected" ;;
stdin_twice)
  run -l 3 - "$tiny/first.fa" - </dev/null
  expect_status 2; expect_no_out; expect_err 'standard input (-) may be given once only' ;;
format_paf)
  # Files of one record are named by the record, as a viewer's FASTA index names them.
  run -l 3 --format paf "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 0
  expect_out "first\t14\t2\t9\t+\treference\t15\t0\t7\t7\t7\t255\tmi:i:0\tcg:Z:7M\nfirst\t14\t8\t14\t+\treference\t15\t8\t14\t6\t6\t255\tmi:i:1\tcg:Z:6M\n"
  # The result file holds the same lines.
  "$kavo" -l 3 --format paf -o "$work/result" "$tiny/reference.fa" "$tiny/first.fa" || fail "paf to a file"
  expect_out_file "$work/result" ;;
format_unknown)
  run --format sam "$tiny/reference.fa"
  expect_status 2; expect_no_out; expect_err 'sam' ;;
min_sequences)
  run -k 2 -l 3 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 . 3 8\n1 3 3 7\n9 9 . 6\n10 . 12 6\n10 10 12 5\n' ;;
min_sequences_all_is_the_default)
  run --min-sequences 3 -l 3 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 3 3 7\n10 10 12 5\n' ;;
min_sequences_records)
  run -k 1 -r -l 5 "$src/examples/records/reference.fa" "$src/examples/records/draft.fa"
  expect_status 0
  grep -q '^chr1 13 contig1 1 15$' "$work/out" || fail "the MUM held by both"
  grep -q '^plasmid1 1 \. \. 11$' "$work/out" || fail "the plasmid, held by the reference alone" ;;
min_sequences_more_than_given)
  run -k 4 "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 2; expect_no_out; expect_err '4 is more than the 3 sequences given' ;;
min_sequences_not_positive)
  run -k 0 "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 2; expect_no_out; expect_err "'0' is not a number of sequences" ;;
summary)
  run -k 2 -l 3 --summary "$work/summary" "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa"
  expect_status 0; expect_out '1 . 3 8\n1 3 3 7\n9 9 . 6\n10 . 12 6\n10 10 12 5\n'
  diff <(printf 'sequence\tmums\tbases\tshare\n%s\t5\t15\t1.0000\n%s\t3\t12\t0.8571\n%s\t4\t14\t0.8235\n' \
    "$tiny/reference.fa" "$tiny/first.fa" "$tiny/second.fa") "$work/summary" >&2 || fail "summary" ;;
summary_both_strands)
  run -b -l 3 --summary "$work/summary" "$src/examples/strands/reference.fa" "$src/examples/strands/inverted.fa"
  expect_status 0
  diff <(printf 'sequence\tforward_mums\tforward_bases\tforward_share\treverse_mums\treverse_bases\treverse_share\n%s\t3\t27\t1.0000\t0\t0\t0.0000\n%s\t2\t15\t0.5556\t1\t14\t0.5185\n' \
    "$src/examples/strands/reference.fa" "$src/examples/strands/inverted.fa") "$work/summary" >&2 || fail "summary" ;;
summary_unwritable)
  run -l 3 --summary "$work/no-dir/summary" "$tiny/reference.fa" "$tiny/first.fa"
  expect_status 255; expect_no_out; expect_err "I can't open the output file"; expect_err 'no-dir/summary' ;;
summary_to_stdout)
  # "-" is standard output, as for -o; no file named "-" is made.
  (cd "$work" && "$kavo" -q -l 3 -o result --summary - "$tiny/reference.fa" "$tiny/first.fa") >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_out "sequence\tmums\tbases\tshare\n$tiny/reference.fa\t2\t13\t0.8667\n$tiny/first.fa\t2\t12\t0.8571\n"
  [ ! -e "$work/-" ] || fail "a file named -" ;;
*)
  echo "unknown case $case" >&2; exit 1 ;;
esac
exit 0
