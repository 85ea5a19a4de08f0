#!/usr/bin/env bash
# The Snakemake workflow: workflow_test.sh KAVO_CLI SOURCE_DIR
#
# Four coronavirus genomes as the records of one reference, in three parts on
# two cores. Each batch's gathered result is the whole run's and the parts'
# of kavo-cli --part joined, byte for byte. A second batch, with other further
# files, minimum length and run options, builds no index; one without -b
# builds its own beside the first's; a newer reference has them built again.
# An index job that does not fit the memory budget, or a part that fails,
# makes the workflow fail and leaves no gathered result. A configuration that
# sets only the files and the parts takes the documented defaults, not the
# example's; with none at all the example runs. A configuration that is wrong
# stops the workflow before any job, with one line saying what to do.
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

# Only the files and the parts: min_length 20, no option, kavo-cli found on
# the PATH, whatever the example config.yaml sets (-b, -l 5). A genome cut
# into three records against another has MUMs shorter than 20 and others on
# the reverse strand, so the example's settings would show.
python3 - "$ex/EMC_2012.fna" >"$work/pieces.fa" <<'PY' || fail "cannot write the genome in pieces"
import sys
seq = "".join(line.strip() for line in open(sys.argv[1]) if not line.startswith(">"))
piece = len(seq) // 3 + 1
for n, at in enumerate(range(0, len(seq), piece), 1):
    print(f">EMC_2012_piece_{n}")
    for i in range(at, min(at + piece, len(seq)), 70):
        print(seq[i:min(i + 70, at + piece)])
PY
mkdir -p "$work/defaults"
cat >"$work/defaults/config.yaml" <<YAML
reference: $work/pieces.fa
further: [$ex/Al-Hasa_1_2013.fna]
parts: 3
output: $work/defaults/mums.txt
YAML
PATH="$(dirname "$kavo"):$PATH" run_batch defaults defaults
"$kavo" -q -r -l 20 "$work/pieces.fa" "$ex/Al-Hasa_1_2013.fna" >"$work/defaults.whole" || fail "defaults: the whole run failed"
cmp "$work/defaults.whole" "$work/defaults/mums.txt" || fail "the defaults batch is not kavo-cli -r -l 20's result"
"$kavo" -q -r -b -l 5 "$work/pieces.fa" "$ex/Al-Hasa_1_2013.fna" | cmp -s - "$work/defaults.whole" &&
  fail "the fixture gives the same result with -b -l 5 as with -l 20"
[ "$(ls "$work/pieces.fa.kavo-indexes")" = "$(printf 'part-%s-of-3.kavo-index\n' 1 2 3)" ] ||
  fail "the defaults batch did not build indexes of the forward strand beside the reference"

# No configuration at all: the example, from a copy of the repository's root.
mkdir -p "$work/root/examples"
cp -r "$ex/records" "$work/root/examples/"
PATH="$(dirname "$kavo"):$PATH" snakemake --snakefile "$src/workflow/Snakefile" --directory "$work/root" \
  --cores 2 --quiet >"$work/example.log" 2>&1 || { cat "$work/example.log" >&2; fail "the example failed"; }
(cd "$work/root" && "$kavo" -q -r -b -l 5 examples/records/reference.fa examples/records/draft.fa) |
  cmp - "$work/root/mums.txt" || fail "the example's result is not kavo-cli -r -b -l 5's"

# Configurations that are wrong, each in a folder of its own: NAME | the
# setting that replaces the sound one's (or is added) | the message. A
# kavo-cli that leaves a mark shows whether any job ran.
cat >"$work/marking-kavo" <<SH
#!/usr/bin/env bash
touch "$work/a-job-ran"
exec "$kavo" "\$@"
SH
chmod +x "$work/marking-kavo"
# bad_config NAME SETTING: the sound configuration of $work/bad/NAME with SETTING
bad_config() {
  local name=$1 setting=$2 key
  mkdir -p "$work/bad/$name"
  {
    for key in "reference: $work/reference.fa" "further: [$ex/Al-Hasa_1_2013.fna]" "parts: 3" "min_length: 12" \
      'options: ["-b"]' "output: $work/bad/$name/mums.txt" "index_dir: $work/bad/$name/indexes" \
      "kavo_cli: $work/marking-kavo"; do
      [ "${key%%:*}" = "${setting%%:*}" ] || echo "$key"
    done
    echo "$setting"
  } >"$work/bad/$name/config.yaml"
}
trim() { sed -E 's/^ +//; s/ +$//' <<<"$1"; }
while IFS='|' read -r name setting message; do
  name=$(trim "$name") setting=$(trim "$setting") message=$(trim "$message")
  bad_config "$name" "$setting"
  if workflow "bad/$name" "bad/$name"; then
    fail "$name: the workflow ran with $setting"
  fi
  log="$work/bad/$name.log"
  [ ! -e "$work/a-job-ran" ] || { cat "$log" >&2; fail "$name: a job ran with $setting"; }
  if [ -e "$work/bad/$name/indexes" ] || [ -e "$work/bad/$name/mums.txt.parts" ]; then
    fail "$name: the workflow left files with $setting"
  fi
  if [ "$(grep -c '^configuration: ' "$log")" != 1 ] || ! grep -q "^configuration: .*$message" "$log"; then
    cat "$log" >&2
    fail "$name: not the one line '$message' for $setting"
  fi
done <<CASES
no-reference        | reference:                                     | no reference: name the reference file
further-not-a-list  | further: $ex/Al-Hasa_1_2013.fna                | further: ".*" is not a list: list the further files
further-empty       | further: []                                    | further: the list is empty: name at least one
parts-zero          | parts: 0                                       | parts: 0 is not a whole number from 1 to 1000: set
parts-negative      | parts: -1                                      | parts: -1 is not a whole number from 1 to 1000
parts-quoted        | parts: "3"                                     | parts: "3" is not a whole number
parts-too-many      | parts: 1001                                    | parts: 1001 is not a whole number from 1 to 1000
min-length-text     | min_length: twenty                             | min_length: "twenty" is not a whole number: give
output-on-further   | output: $ex/../examples/Al-Hasa_1_2013.fna     | output: .* is further file 1: name another
misspelt-setting    | min_lenght: 12                                 | min_lenght is not a setting of this workflow
options-not-a-list  | options: -b                                    | options: "-b" is not a list: give
options-number      | options: ["-k", 2]                             | options: item 2, 2, is not an option: write each as a string
options-file        | options: ["$ex/Al-Hasa_12_2013.fna"]           | is not an option: name the reference with reference:
options-output      | options: ["-o", "other.txt"]                   | options: -o: the workflow writes the result itself: name it with output:
options-records     | options: ["-r", "-b"]                          | options: -r: the workflow always reads the reference's records apart
options-part        | options: ["--part", "1/3"]                     | options: --part: the workflow deals the parts itself
options-index       | options: ["--index", "other.kavo-index"]       | options: --index: the workflow builds the parts' indexes itself
options-plot        | options: ["--plot", "map.png"]                 | options: --plot: each part would draw its own MUMs alone
options-paf         | options: ["--format", "paf"]                   | options: --format paf: each part numbers its MUMs from 0
options-summary     | options: ["--summary", "summary.tsv"]          | options: --summary: the parts' summaries do not add up
options-inside      | options: ["-bv"]                               | options: -bv: give each option as an item of its own
options-unknown     | options: ["--min-len", "5"]                    | options: --min-len is not an option the workflow passes on
options-k-too-many  | options: ["-k", "3"]                           | options: -k 3 is not a number of sequences from 1 to 2
options-bad-size    | options: ["--max-memory", "lots"]              | options: --max-memory lots is not a size
CASES
exit 0
