#!/usr/bin/env bash
# The Snakemake workflow: workflow_test.sh KAVO_CLI SOURCE_DIR
#
# Four coronavirus genomes as the records of one reference, in three parts on
# two cores: the gathered result is the whole run's, byte for byte. A part that
# fails makes the workflow fail and leaves no gathered result.
set -uo pipefail
kavo=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$src/examples"
cat "$ex/Al-Hasa_12_2013.fna" "$ex/Al-Hasa_17_2013.fna" "$ex/EMC_2012.fna" "$ex/KJ477102.1.fna" >"$work/reference.fa"

# config NAME KAVO_CLI: a configuration whose result is $work/NAME/mums.txt
config() {
  mkdir -p "$work/$1"
  cat >"$work/$1/config.yaml" <<YAML
reference: $work/reference.fa
further:
  - $ex/Al-Hasa_1_2013.fna
parts: 3
min_length: 12
options: ["-b"]
output: $work/$1/mums.txt
kavo_cli: $2
YAML
}
workflow() {
  snakemake --snakefile "$src/workflow/Snakefile" --directory "$work/$1" --configfile "$work/$1/config.yaml" \
    --cores 2 --quiet >"$work/$1.log" 2>&1
}

config good "$kavo"
workflow good || { cat "$work/good.log" >&2; echo "FAIL: the workflow failed" >&2; exit 1; }
"$kavo" -q -r -b -l 12 "$work/reference.fa" "$ex/Al-Hasa_1_2013.fna" >"$work/whole"
[ -s "$work/whole" ] || { echo "FAIL: no MUM in the whole run" >&2; exit 1; }
cmp "$work/whole" "$work/good/mums.txt" || { echo "FAIL: the gathered result differs from the whole run" >&2; exit 1; }

# A kavo-cli that fails on part 2.
cat >"$work/failing-kavo" <<SH
#!/usr/bin/env bash
case " \$* " in *" --part 2/3 "*) echo "part 2 fails" >&2; exit 255 ;; esac
exec "$kavo" "\$@"
SH
chmod +x "$work/failing-kavo"
config failing "$work/failing-kavo"
if workflow failing; then
  echo "FAIL: the workflow succeeded with a failing part" >&2; exit 1
fi
[ ! -e "$work/failing/mums.txt" ] || { echo "FAIL: a gathered result was left" >&2; exit 1; }
exit 0
