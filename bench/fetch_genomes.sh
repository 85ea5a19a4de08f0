#!/usr/bin/env bash
# Fetches the real genomes of the benchmark from Debian's example packages into
# a cache outside the repository, and writes cleaned copies next to them.
#
#   bench/fetch_genomes.sh [--force]
#
# Cache: $KAVO_BENCH_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/kavo-bench.
# Packages: ragout-examples (S. aureus, H. pylori, E. coli references, draft
# assemblies of E. coli MG1655 and S. aureus USA300, and two V. cholerae
# genomes of two chromosomes each) and parsnp (46 MERS coronavirus genomes),
# taken with `apt-get download` and unpacked with `dpkg -x`; nothing is
# installed and nothing lands in the repo.
#
# Layout written:
#   genomes/<set>/<name>.fasta   the files as shipped (decompressed), with all
#                                their records: what the records jobs read
#   clean/<set>/<name>.fasta     one record, upper-case A/C/G/T only: the other
#                                letters dropped, records joined. Both tools
#                                read identical sequences from these, so their
#                                MUM positions can be compared one to one.
#   clean/ecoli/DH1-revcomp.fasta  DH1's reverse complement (see below)
#   manifest.tsv                 set, name, shipped length, records, letters dropped
# Sets: saureus (COL N315 JKD6008 RF122 USA300, USA300-draft), ecoli (MG1655
#       DH1, MG1655-draft), hpylori (ELS37 G27 Gambia94_24 Puno120 SJM180),
#       vcholerae (N16961 O395: chromosomes I and II, two records each),
#       mers (46 genomes). The drafts are contig files (156 and 767 contigs,
#       about half of them reversed against the finished genome); their
#       cleaned copies join the contigs in file order, and so do those of the
#       V. cholerae genomes with their two chromosomes.
set -euo pipefail

cache="${KAVO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavo-bench}"
force=0
case "${1:-}" in
    --force) force=1 ;;
    "") ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fetch_genomes.sh: unknown option $1" >&2; exit 2 ;;
esac

# Raised whenever the layout gains files, so that an older cache is fetched again.
layout=3
stamp="$cache/clean/.complete"
if [[ $force == 0 && -f $stamp ]] && grep -qx "Layout: $layout" "$stamp"; then
    echo "genomes already in $cache (--force to fetch again)"
    exit 0
fi

for tool in apt-get dpkg awk gzip rev fold; do
    command -v "$tool" >/dev/null || { echo "fetch_genomes.sh: $tool is needed" >&2; exit 1; }
done

mkdir -p "$cache/debs"
rm -rf "$cache/extracted" "$cache/genomes" "$cache/clean"
mkdir -p "$cache/extracted" "$cache/genomes" "$cache/clean"

echo "downloading ragout-examples and parsnp into $cache/debs"
if ! (cd "$cache/debs" && apt-get download ragout-examples parsnp); then
    echo "fetch_genomes.sh: apt-get download failed; run 'apt-get update' (as root) and retry" >&2
    exit 1
fi
for deb in "$cache"/debs/ragout-examples_*.deb "$cache"/debs/parsnp_*.deb; do
    [[ -f $deb ]] || { echo "fetch_genomes.sh: missing $deb" >&2; exit 1; }
    dpkg -x "$deb" "$cache/extracted"
done

ragout="$cache/extracted/usr/share/doc/ragout/examples"
parsnp="$cache/extracted/usr/share/doc/parsnp/examples/mers_virus/genomes"

# set, name, file inside the packages
sources=(
    "saureus COL     $ragout/S.Aureus/references/COL.fasta.gz"
    "saureus N315    $ragout/S.Aureus/references/N315.fasta.gz"
    "saureus JKD6008 $ragout/S.Aureus/references/JKD6008.fasta.gz"
    "saureus RF122   $ragout/S.Aureus/references/RF122.fasta.gz"
    "saureus USA300  $ragout/S.Aureus/references/USA300_FPR3757.fasta.gz"
    "ecoli MG1655    $ragout/E.Coli/references/MG1655-K12.fasta.gz"
    "ecoli DH1       $ragout/E.Coli/references/DH1.fasta.gz"
    "ecoli MG1655-draft   $ragout/E.Coli/mg1655_contigs.fasta.gz"
    "saureus USA300-draft $ragout/S.Aureus/usa300_contigs.fasta.gz"
    "vcholerae N16961     $ragout/V.Cholerae/references/O1_biovar.fasta.gz"
    "vcholerae O395       $ragout/V.Cholerae/references/O395.fasta.gz"
)
for name in ELS37 G27 Gambia94_24 Puno120 SJM180; do
    sources+=("hpylori $name $ragout/H.Pylori/references/$name.fasta.gz")
done
for file in "$parsnp"/*.fna; do
    [[ -f $file ]] || continue
    sources+=("mers $(basename "$file" .fna) $file")
done

# Writes the cleaned copy of $1 to $2 under the header $3; prints
# "shipped_length records dropped" (shipped length counts every sequence byte).
clean_copy() {
    awk -v name="$3" -v out="$2" '
        BEGIN { print ">" name > out; records = 0; shipped = 0; kept = 0; line = "" }
        /^>/ { records++; next }
        {
            sub(/\r$/, "")
            gsub(/[ \t]/, "")
            shipped += length($0)
            s = toupper($0)
            gsub(/[^ACGT]/, "", s)
            kept += length(s)
            line = line s
            while (length(line) >= 60) { print substr(line, 1, 60) > out; line = substr(line, 61) }
        }
        END {
            if (length(line) > 0) print line > out
            print shipped, records, shipped - kept
        }' "$1"
}

manifest="$cache/manifest.tsv"
printf 'set\tname\tlength\trecords\tdropped\n' > "$manifest"
count=0
for entry in "${sources[@]}"; do
    read -r set name file <<<"$entry"
    if [[ ! -f $file ]]; then
        echo "fetch_genomes.sh: the packages no longer hold $file; skipped" >&2
        continue
    fi
    mkdir -p "$cache/genomes/$set" "$cache/clean/$set"
    shipped="$cache/genomes/$set/$name.fasta"
    case "$file" in
        *.gz) gzip -dc "$file" > "$shipped" ;;
        *) cp "$file" "$shipped" ;;
    esac
    read -r length records dropped < <(clean_copy "$shipped" "$cache/clean/$set/$name.fasta" "$name")
    printf '%s\t%s\t%s\t%s\t%s\n' "$set" "$name" "$length" "$records" "$dropped" >> "$manifest"
    count=$((count + 1))
done

# DH1 is shipped as the reverse strand of MG1655's orientation: its forward
# MUMs with MG1655 cover under 2% of the genome, its reverse ones nearly all.
# The E. coli job compares the two strains in one orientation, as a user would.
rc="$cache/clean/ecoli/DH1-revcomp.fasta"
if [[ -f $cache/clean/ecoli/DH1.fasta ]]; then
    {
        echo ">DH1-revcomp"
        grep -v '^>' "$cache/clean/ecoli/DH1.fasta" | tr -d '\n' | rev | tr ACGT TGCA | fold -w 60
        echo
    } > "$rc"
    printf 'ecoli\tDH1-revcomp\t%s\t1\t0\n' "$(grep -v '^>' "$rc" | tr -d '\n' | wc -c)" >> "$manifest"
fi

dpkg-deb -f "$cache"/debs/ragout-examples_*.deb Package Version > "$stamp"
dpkg-deb -f "$cache"/debs/parsnp_*.deb Package Version >> "$stamp"
echo "Layout: $layout" >> "$stamp"
echo "$count genomes in $cache/genomes, cleaned copies in $cache/clean"
awk -F'\t' 'NR > 1 { n[$1]++; if ($4 != 1 || $5 != 0) odd = odd " " $1 "/" $2 " (" $4 " record(s), " $5 " letter(s) dropped)" }
            END { for (s in n) printf "  %-8s %d genomes\n", s, n[s]; if (odd != "") print "  cleaned:" odd }' "$manifest"
