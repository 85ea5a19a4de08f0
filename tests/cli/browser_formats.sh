#!/usr/bin/env bash
# kavo-cli's BED and MUMmer's layout against the tools that read or write
# them: browser_formats.sh KAVO_CLI SOURCE_DIR CASE. Exit 77 (skipped) when the
# tool is missing; scripts/setup-debian.sh installs both.
set -uo pipefail
kavo=$1 src=$2 case=$3
examples="$src/examples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "$1 is not installed: run scripts/setup-debian.sh" >&2; exit 77; }; }

# Every section header of MUMmer's text in order, and within each section
# KAVO's lines in MUMmer's order, some of MUMmer's possibly missing.
within_mummer() {
  python3 - "$1" "$2" <<'PY'
import sys
def sections(path):
    out = []
    for line in open(path):
        if line.startswith(">"):
            out.append((line, []))
        else:
            out[-1][1].append(line)
    return out
mummer, kavo = sections(sys.argv[1]), sections(sys.argv[2])
if [h for h, _ in mummer] != [h for h, _ in kavo]:
    sys.exit("the section headers differ")
for (header, theirs), (_, ours) in zip(mummer, kavo):
    it = iter(theirs)
    if not all(line in it for line in ours):
        sys.exit("section " + header.strip() + ": a line MUMmer does not give, or out of its order")
PY
}

case $case in
mummer_forward)
  # The same MUMs, laid out byte for byte as Debian's mummer lays them out.
  need mummer
  mummer -mum -l 20 "$examples/EMC_2012.fna" "$examples/KJ477102.1.fna" >"$work/mummer" 2>/dev/null ||
    fail "mummer failed"
  "$kavo" -q -l 20 --format mummer "$examples/EMC_2012.fna" "$examples/KJ477102.1.fna" >"$work/kavo" ||
    fail "kavo-cli failed"
  [ "$(wc -l <"$work/kavo")" -gt 100 ] || fail "too few lines to compare"
  diff "$work/mummer" "$work/kavo" >&2 || fail "the lines differ from mummer -mum" ;;
mummer_records)
  need mummer
  mummer -mum -l 5 "$examples/records/reference.fa" "$examples/records/draft.fa" >"$work/mummer" 2>/dev/null
  "$kavo" -q -r -l 5 --format mummer "$examples/records/reference.fa" "$examples/records/draft.fa" >"$work/kavo"
  diff "$work/mummer" "$work/kavo" >&2 || fail "the four-column lines differ from mummer -mum" ;;
mummer_both_strands)
  # KAVO counts uniqueness over both strands, MUMmer on each strand alone:
  # KAVO's lines are MUMmer's less those not unique over both.
  need mummer
  for pair in "EMC_2012.fna KJ477102.1.fna 20" "strands/reference.fa strands/inverted.fa 5" \
              "records/reference.fa records/draft.fa 5"; do
    read -r reference further length <<<"$pair"
    records=(); [[ $reference == records/* ]] && records=(-r)
    mummer -mum -b -l "$length" "$examples/$reference" "$examples/$further" >"$work/mummer" 2>/dev/null
    "$kavo" -q -b "${records[@]}" -l "$length" --format mummer "$examples/$reference" "$examples/$further" \
      >"$work/kavo"
    within_mummer "$work/mummer" "$work/kavo" || fail "$reference against $further"
  done ;;
bedtools)
  # bedtools takes the file as BED: sort accepts it, and merge joins the
  # reference's overlapping MUMs (chr1 1-27 holds 13-27) per record.
  need bedtools
  "$kavo" -q -r -l 5 -k 1 --format bed -o "$work/mums.bed" \
    "$examples/records/reference.fa" "$examples/records/draft.fa" || fail "kavo-cli failed"
  bedtools sort -i "$work/mums.bed" >"$work/sorted.bed" 2>"$work/err" || { cat "$work/err" >&2; fail "bedtools sort refused the file"; }
  [ "$(wc -l <"$work/sorted.bed")" -eq 5 ] || fail "bedtools sort lost lines"
  bedtools merge -i "$work/sorted.bed" >"$work/merged.bed" 2>"$work/err" || { cat "$work/err" >&2; fail "bedtools merge refused the file"; }
  diff <(printf 'chr1\t0\t27\nchr1\t32\t40\nplasmid1\t0\t11\n') "$work/merged.bed" >&2 || fail "merged intervals" ;;
bed_sequence_needs_bed)
  "$kavo" -l 3 --bed-sequence 1 "$examples/tiny/reference.fa" "$examples/tiny/first.fa" >"$work/out" 2>"$work/err"
  [ $? -eq 2 ] || fail "status, expected 2"
  grep -q -e '--format bed' "$work/err" || fail "the message does not say to give --format bed"
  [ ! -s "$work/out" ] || fail "output written" ;;
bed_sequence_out_of_range)
  "$kavo" -l 3 --format bed --bed-sequence 2 "$examples/tiny/reference.fa" "$examples/tiny/first.fa" \
    >"$work/out" 2>"$work/err"
  [ $? -eq 2 ] || fail "status, expected 2"
  grep -q '0 for the reference or 1 to 1' "$work/err" || fail "the message does not say which numbers to give"
  [ ! -s "$work/out" ] || fail "output written" ;;
*)
  fail "unknown case $case" ;;
esac
