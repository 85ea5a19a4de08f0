#!/usr/bin/env bash
# The reference's index on the command line: index_cases.sh KAVO_CLI SOURCE_DIR
#
# A run from an index writes the plain run's bytes in every mode (result,
# PAF, summary, picture); settings that contradict the index are usage
# errors naming both; a damaged index, or one whose reference changed (its
# link pointed elsewhere, its time set back), is refused before any work
# with a message saying what to do.
set -uo pipefail
kavo=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$src/examples"
cd "$work" || exit 1
cp "$ex/EMC_2012.fna" reference.fna
cat "$ex/Al-Hasa_12_2013.fna" "$ex/Al-Hasa_17_2013.fna" "$ex/EMC_2012.fna" >records.fa
further=("$ex/KJ477102.1.fna" "$ex/Al-Hasa_1_2013.fna")
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Settings of the index | settings of the run alone | the reference.
cases=(
  "|-l 20|reference.fna"
  "|-l 20 -k 2|reference.fna"
  "|-l 20 --format paf|reference.fna"
  "-b|-l 20|reference.fna"
  "-b|-l 15 -k 2 --format paf|reference.fna"
  "-r|-l 20|records.fa"
  "-r -b|-l 20 -k 2|records.fa"
  "-r --part 1/2|-l 20|records.fa"
  "-r -b --part 2/2|-l 20 --format paf|records.fa"
)
for c in "${cases[@]}"; do
  IFS='|' read -r built run ref <<<"$c"
  # shellcheck disable=SC2086
  "$kavo" -q $built $run -o plain "$ref" "${further[@]}" || fail "plain run: $c"
  # shellcheck disable=SC2086
  "$kavo" index -q $built "$ref" -o ref.kavo-index || { fail "index: $c"; continue; }
  # shellcheck disable=SC2086
  "$kavo" -q $run --index ref.kavo-index -o indexed "${further[@]}" || fail "run from the index: $c"
  cmp -s plain indexed || fail "the run from the index differs: $c"
  # Settings that agree with the index may be given again.
  # shellcheck disable=SC2086
  "$kavo" -q $built $run --index ref.kavo-index "${further[@]}" | cmp -s plain - || fail "agreeing settings: $c"
done

# The summary names the reference as the plain run does, and takes the
# index's settings: from an index of both strands, its strand columns and its
# reverse MUMs without -b given again.
for built in "" "-b" "-r -b"; do
  ref=reference.fna; [[ $built == -r* ]] && ref=records.fa
  # shellcheck disable=SC2086
  "$kavo" index -q $built "$ref" -o ref.kavo-index
  # shellcheck disable=SC2086
  "$kavo" -q -l 20 $built --summary plain.tsv -o /dev/null "$ref" "${further[@]}"
  "$kavo" -q -l 20 --summary indexed.tsv -o /dev/null --index ref.kavo-index "${further[@]}"
  cmp -s plain.tsv indexed.tsv || fail "the summary from the index differs: $built"
done
"$kavo" index -q reference.fna -o ref.kavo-index

# Contradicting settings: status 2, both named, nothing written.
"$kavo" index -q -r --part 1/2 records.fa -o part.kavo-index
while IFS='|' read -r options index expected; do
  # shellcheck disable=SC2086
  "$kavo" $options --index "$index" -o contradicted "${further[@]}" 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "$options with $index: status $status, not 2"
  grep -qF -- "$expected" err || fail "$options with $index: no '$expected' in: $(cat err)"
  [ ! -e contradicted ] || fail "$options with $index wrote a result"
done <<'EOF'
-b|ref.kavo-index|-b contradicts the index ref.kavo-index, built for the forward strand alone
-r|ref.kavo-index|-r contradicts the index ref.kavo-index, built without records
-r --part 2/2|part.kavo-index|--part 2/2 contradicts the index part.kavo-index, built for part 1/2
EOF

# Failures, with the message, the file and the reason.
printf '>r\nACGT\n' >foreign.kavo-index
head -c 4000 ref.kavo-index >truncated.kavo-index
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086
  "$kavo" $args 2>err >out
  status=$?
  [ "$status" -ne 0 ] || fail "$args succeeded"
  grep -qF -- "$expected" err || fail "$args: no '$expected' in: $(cat err)"
done <<EOF
--index foreign.kavo-index ${further[0]}|kavo-cli: foreign.kavo-index: it is too short to be one
--index truncated.kavo-index ${further[0]}|I can't use this index: it is not a KAVO index, or it is damaged or truncated
--index truncated.kavo-index ${further[0]}|it is truncated: 4000 of
--index missing.kavo-index ${further[0]}|I can't open the input file
index reference.fna|--output is required
index - -o stdin.kavo-index|an index is built from a file, not from standard input
index reference.fna -o -|an index is written to a file, not to standard output
index -b records.fa --part 1/2 -o x.kavo-index|--part needs -r
EOF

# The reference changed: refused, naming it; touched alone: accepted.
"$kavo" -q -l 20 reference.fna "${further[@]}" >plain
touch -d '+1 minute' reference.fna
"$kavo" -q -l 20 --index ref.kavo-index "${further[@]}" | cmp -s plain - || fail "a touched reference was refused"
sed -i '2s/^./N/' reference.fna
"$kavo" -q -l 20 --index ref.kavo-index "${further[@]}" 2>err >out
status=$?
[ "$status" -eq 255 ] || fail "a changed reference: status $status, not 255"
grep -qF "The reference has changed since the index was built; build the index again" err ||
  fail "a changed reference: $(cat err)"
grep -qF "$work/reference.fna: it was modified after the index of reference.fna was built" err ||
  fail "a changed reference is not named: $(cat err)"
[ ! -s out ] || fail "a changed reference gave lines"

# The reference's link pointed at another genome: its links are followed
# again, and the sequence found there is not the one indexed.
cp "$ex/EMC_2012.fna" first.fna
cp "$ex/KJ477102.1.fna" second.fna
ln -s first.fna current.fna
"$kavo" index -q current.fna -o linked.kavo-index
ln -sfn second.fna current.fna
"$kavo" -q -l 20 --index linked.kavo-index "${further[1]}" 2>err >out
status=$?
[ "$status" -eq 255 ] || fail "a link pointed elsewhere: status $status, not 255"
grep -qF "$work/second.fna: the index of current.fna was built from $work/first.fna, and current.fna now leads here" err ||
  fail "a link pointed elsewhere: $(cat err)"
[ ! -s out ] || fail "a link pointed elsewhere gave lines"

# A base changed in place, the file's time set back as touch -r does: the
# change time still tells, and the sequence is read.
cp "$ex/EMC_2012.fna" kept.fna
touch -r kept.fna kept.time
"$kavo" index -q kept.fna -o kept.kavo-index
sed -i '2s/^A/C/;t;2s/^./A/' kept.fna
touch -r kept.time kept.fna
"$kavo" -q -l 20 --index kept.kavo-index "${further[1]}" 2>err >out
status=$?
[ "$status" -eq 255 ] || fail "a changed reference with its time set back: status $status, not 255"
grep -qF "$work/kept.fna: it was modified after the index of kept.fna was built, and its sequence changed" err ||
  fail "a changed reference with its time set back: $(cat err)"

# A header on a large sparse file is refused before the file is read.
head -c 4096 ref.kavo-index >sparse.kavo-index
truncate -s 8G sparse.kavo-index
"$kavo" -q -l 20 --index sparse.kavo-index "${further[1]}" 2>err >out
status=$?
[ "$status" -eq 255 ] || fail "a header on a sparse file: status $status, not 255"
grep -qF "kavo-cli: sparse.kavo-index: it is longer than written: 8589934592 bytes" err ||
  fail "a header on a sparse file: $(cat err)"
rm -f sparse.kavo-index

exit $failed
