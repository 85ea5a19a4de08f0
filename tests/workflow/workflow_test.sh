#!/usr/bin/env bash
# The Snakemake workflow: workflow_test.sh KAVO_CLI SOURCE_DIR
#
# Four coronavirus genomes as the records of one reference, in three parts on
# two cores. Each batch's gathered result is the whole run's and the parts'
# of kavo-cli --part joined, byte for byte. A second batch, with other further
# files, minimum length and run options, builds no index; one without -b
# builds its own beside the first's; a newer reference has them built again.
# An index job that does not fit the memory budget, or a part that fails,
# makes the workflow fail and leaves no gathered result.
set -uo pipefail
kavo=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$src/examples"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat "$ex/Al-Hasa_12_2013.fna" "$ex/Al-Hasa_17_2013.fna" "$ex/EMC_2012.fna" "$ex/KJ477102.1.fna" >"$work/reference.fa"
# A genome held only as its reverse complement: with -b its MUMs have negative
# starts, without it they are other MUMs.
python3 - "$ex/Al-Hasa_1_2013.fna" >"$work/reverse.fa" <<'PY' || fail "cannot write the reverse complement"
import sys
seq = "".join(line.strip() for line in open(sys.argv[1]) if not line.startswith(">"))
rc = seq.translate(str.maketrans("ACGTacgt", "TGCAtgca"))[::-1]
print(">Al-Hasa_1_2013_reverse")
for i in range(0, len(rc), 70):
    print(rc[i:i + 70])
PY

# config NAME KAVO_CLI MIN_LENGTH OPTIONS [index_dir: DIR] -- FURTHER...: a
# configuration whose result is $work/NAME/mums.txt
config() {
  local name=$1 cli=$2 min_length=$3 options=$4 extra=
  shift 4
  [ "$1" = -- ] || { extra=$1; shift; }
  shift
  mkdir -p "$work/$name"
  {
    echo "reference: $work/reference.fa"
    echo "further:"
    for f in "$@"; do echo "  - $f"; done
    echo "parts: 3"
    echo "min_length: $min_length"
    echo "options: $options"
    echo "output: $work/$name/mums.txt"
    echo "kavo_cli: $cli"
    [ -z "$extra" ] || echo "$extra"
  } >"$work/$name/config.yaml"
}
# workflow NAME DIR [SNAKEMAKE_OPTION...]: batch NAME run in the folder $work/DIR,
# where Snakemake keeps what it knows of the files it made
workflow() {
  snakemake --snakefile "$src/workflow/Snakefile" --directory "$work/$2" --configfile "$work/$1/config.yaml" \
    --cores 2 --quiet "${@:3}" >"$work/$1.log" 2>&1
}
run_batch() { workflow "$1" "$2" || { cat "$work/$1.log" >&2; fail "the workflow $1 failed"; }; }
# expect NAME OPTIONS FURTHER...: the result of batch NAME is kavo-cli's
# whole run, and its --part runs joined
expect() {
  local name=$1 options=$2 i
  shift 2
  # shellcheck disable=SC2086
  "$kavo" -q -r $options "$work/reference.fa" "$@" >"$work/$name.whole" || fail "$name: the whole run failed"
  [ -s "$work/$name.whole" ] || fail "$name: no MUM in the whole run"
  for i in 1 2 3; do
    # shellcheck disable=SC2086
    "$kavo" -q -r $options --part "$i/3" "$work/reference.fa" "$@" || fail "$name: kavo-cli --part $i/3 failed"
  done >"$work/$name.joined"
  cmp "$work/$name.whole" "$work/$name/mums.txt" || fail "$name: the gathered result differs from the whole run"
  cmp "$work/$name.joined" "$work/$name/mums.txt" || fail "$name: the gathered result differs from the parts joined"
}
# The index files with their inodes and modification times: kavo-cli writes an
# index through a new file renamed into place, so a rebuilt one changes both.
indexes() { (cd "$work" && stat -c '%n %i %y' reference.fa.kavo-indexes/*); }

config first "$kavo" 12 '["-b"]' -- "$ex/Al-Hasa_1_2013.fna"
run_batch first first
expect first "-b -l 12" "$ex/Al-Hasa_1_2013.fna"
indexes >"$work/indexes.first"
[ "$(ls "$work/reference.fa.kavo-indexes")" = "$(printf 'part-%s-of-3.both-strands.kavo-index\n' 1 2 3)" ] ||
  { cat "$work/indexes.first" >&2; fail "the first batch did not leave one index per part beside the reference"; }

# A second batch in the same folder: other further files and columns, another
# minimum length, -k, a run option, and a memory budget beside -b. Snakemake,
# which recorded the index jobs' params there, plans no index job and none is
# written.
config second "$kavo" 10 '["-b", "-k", "2", "--max-memory", "1G"]' -- "$work/reverse.fa" "$ex/Al-Hasa_12_2013.fna"
workflow second first --dry-run || { cat "$work/second.log" >&2; fail "the dry run of the second batch failed"; }
# Its job stats: a line per rule with the count of its jobs.
grep -qE '^part +3 ' "$work/second.log" || { cat "$work/second.log" >&2; fail "the dry run plans no 3 part jobs"; }
! grep -qE '^index ' "$work/second.log" || { cat "$work/second.log" >&2; fail "the second batch plans to build an index"; }
run_batch second first
expect second "-b -k 2 -l 10" "$work/reverse.fa" "$ex/Al-Hasa_12_2013.fna"
indexes | cmp -s "$work/indexes.first" - || fail "the second batch wrote an index"

# Without -b the indexes differ: a batch, in a folder of its own, builds its
# own, named apart, and leaves the first ones alone.
config forward "$kavo" 10 '["-k", "2"]' -- "$work/reverse.fa" "$ex/Al-Hasa_12_2013.fna"
run_batch forward forward
expect forward "-k 2 -l 10" "$work/reverse.fa" "$ex/Al-Hasa_12_2013.fna"
cmp -s "$work/second/mums.txt" "$work/forward/mums.txt" && fail "the forward batch gave the result of both strands"
indexes | grep both-strands | cmp -s "$work/indexes.first" - || fail "the forward batch rewrote the indexes of both strands"
[ "$(ls "$work/reference.fa.kavo-indexes" | grep -vc both-strands)" = 3 ] || fail "the forward batch built no index per part"

# A reference newer than its indexes has them built again.
touch "$work/reference.fa"
run_batch second first
expect second "-b -k 2 -l 10" "$work/reverse.fa" "$ex/Al-Hasa_12_2013.fna"
indexes | grep both-strands >"$work/indexes.after-touch"
[ "$(wc -l <"$work/indexes.after-touch")" = 3 ] || fail "an index is missing after the reference changed"
! grep -Fxf "$work/indexes.first" "$work/indexes.after-touch" || fail "an index was not built again after the reference changed"

# The memory budget holds for the index jobs too: one that does not fit fails
# and leaves no index.
config budget "$kavo" 12 '["-b", "--max-memory", "1K"]' "index_dir: $work/budget-indexes" -- "$ex/Al-Hasa_1_2013.fna"
if workflow budget budget; then
  fail "the workflow succeeded with a memory budget too small for the tree"
fi
grep -q "Not enough memory" "$work/budget.log" || { cat "$work/budget.log" >&2; fail "no message of the memory budget"; }
[ -z "$(ls -A "$work/budget-indexes" 2>/dev/null)" ] || fail "an index was left by a build that did not fit"

# A kavo-cli that fails on the run of part 2, with indexes of its own.
cat >"$work/failing-kavo" <<SH
#!/usr/bin/env bash
case " \$* " in *" --index "*part-2-of-3*) echo "part 2 fails" >&2; exit 255 ;; esac
exec "$kavo" "\$@"
SH
chmod +x "$work/failing-kavo"
config failing "$work/failing-kavo" 12 '["-b"]' "index_dir: $work/failing-indexes" -- "$ex/Al-Hasa_1_2013.fna"
if workflow failing failing; then
  fail "the workflow succeeded with a failing part"
fi
[ ! -e "$work/failing/mums.txt" ] || fail "a gathered result was left"
[ -s "$work/failing-indexes/part-2-of-3.both-strands.kavo-index" ] || fail "the index is not where index_dir says"
exit 0
