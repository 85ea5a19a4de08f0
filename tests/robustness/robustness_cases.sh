#!/usr/bin/env bash
# Bad inputs end to end through kavo-cli: robustness_cases.sh KAVO_CLI SOURCE_DIR CASE
#
# Each case states the whole outcome: exit status, standard output, standard
# error, and what becomes of a result file that existed before the run. Most
# runs go twice through `outcome`: once writing to standard output, once with
# -o onto an earlier result file, which must then hold the result lines (on
# success) or be left exactly as it was (on failure).
#
# Fixtures are generated here, in a scratch folder under the current directory
# (the build tree under CTest), and removed at exit. Exit 77: the case cannot
# run on this machine (CTest reports it as skipped).
set -uo pipefail
kavo=$1 src=$2 case=$3
tiny="$src/examples/tiny"
examples="$src/examples"
skipped=77
work=$(mktemp -d "$PWD/robustness-$case.XXXXXX") || exit 1
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT

earlier='earlier result\n'
worked='1 3 3 7\n10 10 12 5\n'    # the worked example at -l 3
genomes='1 42 37 3482\n3484 3525 3520 8008\n11493 11534 11529 7631\n19125 19166 19161 181\n19307 19348 19343 10770\n'
genome_files=("$examples/Al-Hasa_12_2013.fna" "$examples/Al-Hasa_1_2013.fna" "$examples/Al-Hasa_17_2013.fna")

fail() {
  echo "FAIL ($case): $*" >&2
  echo "--- stdout:" >&2; head -c 2000 "$work/out" >&2
  echo "--- stderr:" >&2; head -c 2000 "$work/err" >&2
  exit 1
}
run() { "$kavo" "$@" >"$work/out" 2>"$work/err"; status=$?; }
# same TEXT FILE WHAT: FILE holds exactly printf %b TEXT.
same() { diff <(printf '%b' "$1") "$2" >&2 || fail "$3 differs (expected above)"; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
earlier_result() { printf "$earlier" >"$work/result"; }

# outcome STATUS STDOUT STDERR ARGS...
# STDOUT and STDERR are printf %b texts; STDERR is compared in full.
outcome() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  run "$@"
  expect_status "$want_status"
  same "$want_out" "$work/out" "standard output"
  same "$want_err" "$work/err" "standard error"
  earlier_result
  run -o "$work/result" "$@"
  expect_status "$want_status"
  same "" "$work/out" "standard output with -o"
  same "$want_err" "$work/err" "standard error with -o"
  if [ "$want_status" -eq 0 ]; then
    same "$want_out" "$work/result" "result file"
  else
    same "$earlier" "$work/result" "earlier result file"
  fi
}
# The two lines of a failure about FILE, with the system's REASON when it gave one:
# failure MESSAGE FILE [REASON]
failure() { printf '%s\\nkavo-cli: %s%s\\n' "$1" "$2" "${3:+: $3}"; }
# The warning for each file, in the order given, that holds no nucleotide.
no_nucleotide() {
  for path; do printf 'kavo-cli: warning: %s holds no nucleotide (A, C, G, T or U), so no MUM involves it\\n' "$path"; done
}
# The warning for a byte that ends FILE's data before its end:
# ended_early FILE OFFSET [BYTE [WHAT IS NOT READ]]; by default a byte 0 in a
# plain file, which the bytes after it counts.
ended_early() {
  local rest=${4:-the $(($(stat -c %s "$1") - $2 - 1)) bytes after it are not read}
  printf 'kavo-cli: warning: %s: %s at offset %s ends this file'"'"'s data; %s\\n' "$1" "${3:-a byte 0 (0x00)}" "$2" "$rest"
}
# The offset of FILE's first byte 0.
first_zero() { od -An -v -tu1 -w1 "$1" | grep -n -m1 '^ *0$' | { IFS=: read -r line _; echo $((line - 1)); }; }
cant_open() { failure "I can't open the input file" "$1" "${2:-No such file or directory}"; }
cant_decompress() { failure "I can't decompress the input file" "$1" "$2"; }
other_format() { failure "I can't read this compressed format: only gzip is supported" "$1"; }
usage_min_length() {
  printf 'kavo-cli: --min-length: %s is not a whole number from -2147483648 to 2147483647\\nRun with --help for more information.\\n' "'$1'"
}

# kavo-cli built with AddressSanitizer reserves terabytes of address space.
sanitized() { grep -qa __asan_init "$kavo"; }

ref="$tiny/reference.fa" first="$tiny/first.fa" second="$tiny/second.fa"

case $case in

# --- inputs that cannot be opened or read -----------------------------------
missing_file)
  ln -s "$work/absent.fa" "$work/dangling.fa"
  ln -s loop-b "$work/loop-a"; ln -s loop-a "$work/loop-b"
  cp "$ref" "$work/plain.fa"
  for case_reason in "absent.fa:No such file or directory" "dangling.fa:No such file or directory" \
                     "loop-a:Too many levels of symbolic links" "plain.fa/inside.fa:Not a directory"; do
    path="$work/${case_reason%%:*}" reason=${case_reason#*:}
    outcome 255 "" "$(cant_open "$path" "$reason")" -l 3 "$path" "$first"
    outcome 255 "" "$(cant_open "$path" "$reason")" -l 3 "$ref" "$first" "$path"
  done ;;
empty_path)
  # An empty file name, for an input or for -o: no file given, no system word.
  empty="no file given"
  outcome 255 "" "$(failure "I can't open the input file" "$empty")" -l 3 "" "$first"
  outcome 255 "" "$(failure "I can't open the input file" "$empty")" -l 3 "$ref" ""
  run -l 3 -o '' "$ref" "$first"
  expect_status 255; same "" "$work/out" "standard output"
  same "$(failure "I can't open the output file" "$empty")" "$work/err" "standard error"
  # A stray blank in a name shows, in quotes.
  outcome 255 "" "$(cant_open "'$ref '")" -l 3 "$ref " "$first" ;;
directory)
  outcome 255 "" "$(cant_open "$work" "Is a directory")" -l 3 "$work" "$first"
  outcome 255 "" "$(cant_open "$tiny" "Is a directory")" -l 3 "$ref" "$tiny" ;;
unreadable_file)
  # Root reads any file: run kavo-cli as nobody, or skip.
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    nobody_uid=$(id -u nobody 2>/dev/null) && nobody_gid=$(id -g nobody 2>/dev/null) &&
      command -v setpriv >/dev/null || { echo "running as root without setpriv or user nobody: skipped" >&2; exit $skipped; }
    as_user=(setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups)
    chmod 755 "$work"
  fi
  cp "$ref" "$work/readable.fa"; cp "$ref" "$work/locked.fa"
  chmod 644 "$work/readable.fa"; chmod 000 "$work/locked.fa"
  "${as_user[@]}" "$kavo" -l 1 "$work/readable.fa" >"$work/out" 2>"$work/err"; status=$?
  if [ "$status" -ne 0 ]; then
    echo "kavo-cli cannot run as ${as_user[*]:-this user} on a readable file here: skipped" >&2; cat "$work/err" >&2
    exit $skipped
  fi
  same '1 15\n' "$work/out" "standard output of the readable control"
  for position in reference further; do
    if [ $position = reference ]; then inputs=("$work/locked.fa" "$first"); else inputs=("$ref" "$work/locked.fa"); fi
    "${as_user[@]}" "$kavo" -l 3 "${inputs[@]}" >"$work/out" 2>"$work/err"; status=$?
    expect_status 255; same "" "$work/out" "standard output"
    same "$(cant_open "$work/locked.fa" "Permission denied")" "$work/err" "standard error"
  done ;;

# --- inputs that hold no DNA, or not only DNA: read as text -------------------
empty_file)
  : >"$work/empty.fa"
  outcome 0 "" "$(no_nucleotide "$work/empty.fa")" -l 1 "$work/empty.fa"
  outcome 0 "" "$(no_nucleotide "$work/empty.fa")" -l 1 "$work/empty.fa" "$ref"
  outcome 0 "" "$(no_nucleotide "$work/empty.fa")" -l 1 "$ref" "$work/empty.fa"
  outcome 0 "" "$(no_nucleotide /dev/null)" -l 1 /dev/null "$ref"
  # A part named on the command line is a whole run of its own: it warns too.
  outcome 0 "" "$(no_nucleotide "$work/empty.fa")" -r --part 2/2 -l 1 "$src/examples/records/reference.fa" "$work/empty.fa" ;;
header_only)
  printf '>only a header\n' >"$work/header.fa"
  printf '>only a header, GATTACA, without a line end' >"$work/open-header.fa"
  printf '>one\n>two\n\n>three\n' >"$work/headers.fa"
  for fixture in header open-header headers; do
    outcome 0 "" "$(no_nucleotide "$work/$fixture.fa")" -l 1 "$work/$fixture.fa"
    outcome 0 "" "$(no_nucleotide "$work/$fixture.fa")" -l 1 "$ref" "$work/$fixture.fa"
  done ;;
binary_file)
  # A program: an ELF file has a byte 0 within its first 9 bytes, before any
  # A/C/G/T/U, and a byte 0 outside a header ends the data: an empty sequence,
  # and a warning that the rest is not read.
  cp "$kavo" "$work/program"
  zero=$(first_zero "$work/program")
  [ "$zero" -lt 9 ] || fail "no byte 0 within the first 9 bytes of the program"
  warned="$(ended_early "$work/program" "$zero")$(no_nucleotide "$work/program")"
  outcome 0 "" "$warned" -l 1 "$work/program"
  outcome 0 "" "$warned" -l 1 "$ref" "$work/program" ;;
only_n)
  { echo '>gap'; for _ in $(seq 20); do echo NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNnnnn; done; } >"$work/n.fa"
  outcome 0 "" "$(no_nucleotide "$work/n.fa")" -l 1 "$work/n.fa"
  outcome 0 "" "$(no_nucleotide "$work/n.fa")" -l 1 "$ref" "$work/n.fa"
  outcome 0 "" "$(no_nucleotide "$work/n.fa" "$work/n.fa")" -l 1 "$work/n.fa" "$work/n.fa" ;;
protein_fasta)
  # Human haemoglobin alpha: its A, C, G, T letters (38 of them) are read as a
  # DNA sequence; the other amino-acid letters are skipped.
  printf '>sp|P69905|HBA_HUMAN Hemoglobin subunit alpha\nMVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG\nKKVADALTNAVAHVDDMPNALSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTP\nAVHASLDKFLASVSTVLTSKYR\n' >"$work/protein.fa"
  outcome 0 '1 38\n' "" -l 1 "$work/protein.fa"
  outcome 0 '1 1 38\n' "" -l 1 "$work/protein.fa" "$work/protein.fa" ;;
text_encodings)
  # A UTF-8 byte order mark is skipped. UTF-16 text has a byte 0 after every
  # character; the first one outside a header ends the data: an empty sequence.
  { printf '\xef\xbb\xbf'; cat "$ref"; } >"$work/bom.fa"
  outcome 0 "$worked" "" -l 3 "$work/bom.fa" "$first" "$second"
  # The first byte 0 ends the header ('>' then 0), the second, after 'r', the data.
  iconv -f UTF-8 -t UTF-16 "$ref" >"$work/utf16.fa" || fail "iconv"
  warned="$(ended_early "$work/utf16.fa" 5)$(no_nucleotide "$work/utf16.fa")"
  outcome 0 "" "$warned" -l 1 "$work/utf16.fa"
  outcome 0 "" "$warned" -l 1 "$ref" "$work/utf16.fa" ;;

# --- compressed inputs -------------------------------------------------------
gzip_same_result)
  for level in 1 9; do
    for file in "${genome_files[@]}"; do gzip -"$level" -c "$file" >"$work/$(basename "$file").gz"; done
    outcome 0 "$genomes" "" -l 20 "$work/Al-Hasa_12_2013.fna.gz" "$work/Al-Hasa_1_2013.fna.gz" "$work/Al-Hasa_17_2013.fna.gz"
    outcome 0 "$genomes" "" -l 20 "${genome_files[0]}" "$work/Al-Hasa_1_2013.fna.gz" "${genome_files[2]}"
  done
  # Through pipes (a pipe is read once: fresh ones for each run).
  run -l 20 <(gzip -c "${genome_files[0]}") "${genome_files[1]}" <(gzip -c "${genome_files[2]}")
  expect_status 0; same "$genomes" "$work/out" "standard output"; same "" "$work/err" "standard error"
  earlier_result
  run -l 20 -o "$work/result" <(gzip -c "${genome_files[0]}") "${genome_files[1]}" <(gzip -c "${genome_files[2]}")
  expect_status 0; same "$genomes" "$work/result" "result file"
  # Several gzip members one after the other (cat a.gz b.gz) read as their texts joined.
  { gzip -c "$ref"; gzip -c "$first"; } >"$work/two-members.gz"
  cat "$ref" "$first" >"$work/two-records.fa"
  run -l 1 "$work/two-records.fa"; expect_status 0; cp "$work/out" "$work/plain-result"
  [ -s "$work/plain-result" ] || fail "no MUM in the two records"
  outcome 0 "$(cat "$work/plain-result")\n" "" -l 1 "$work/two-members.gz"
  : | gzip -c >"$work/empty.gz"
  outcome 0 "" "$(no_nucleotide "$work/empty.gz")" -l 1 "$work/empty.gz" ;;
gzip_damaged)
  gzip -c "${genome_files[1]}" >"$work/good.gz"
  size=$(stat -c %s "$work/good.gz")
  head -c $((size / 2)) "$work/good.gz" >"$work/truncated.gz"
  head -c 2 "$work/good.gz" >"$work/magic-only.gz"
  { head -c 2 "$work/good.gz"; cat "$ref"; } >"$work/magic-then-text.gz"
  cp "$work/good.gz" "$work/flipped.gz"
  printf 'KAVOKAVOKAVOKAVO' | dd of="$work/flipped.gz" bs=1 seek=$((size / 2)) conv=notrunc status=none
  cp "$work/good.gz" "$work/checksum.gz"   # CRC-32 of the text: the last 8 bytes hold it and the length
  printf '\x00\x00\x00\x00' | dd of="$work/checksum.gz" bs=1 seek=$((size - 8)) conv=notrunc status=none
  cp "$work/good.gz" "$work/length.gz"
  printf '\x07' | dd of="$work/length.gz" bs=1 seek=$((size - 4)) conv=notrunc status=none
  # Each with zlib's word for what it found.
  for damaged_reason in "truncated:unexpected end of file" "magic-only:unexpected end of file" \
                        "magic-then-text:unknown compression method" "flipped:incorrect data check" \
                        "checksum:incorrect data check" "length:incorrect length check"; do
    path="$work/${damaged_reason%%:*}.gz"
    outcome 255 "" "$(cant_decompress "$path" "${damaged_reason#*:}")" -l 20 "${genome_files[0]}" "$path"
  done
  outcome 255 "" "$(cant_decompress "$work/truncated.gz" "unexpected end of file")" \
    -l 20 "$work/truncated.gz" "${genome_files[0]}" ;;
other_compression)
  # Only gzip is read. The first bytes of the tiny reference compressed by
  # bzip2, xz and zstd are recognised and refused, not read as text.
  printf 'BZh91AY&SY\x8b\xca\x2c\xc6\x00\x00\x01\x4f\x80\x00' >"$work/reference.fa.bz2"
  printf '\xfd7zXZ\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01' >"$work/reference.fa.xz"
  printf '\x28\xb5\x2f\xfd\x24\x1b\xd9\x00\x00>reference\nGATTACAGATTACCA\n' >"$work/reference.fa.zst"
  for f in bz2 xz zst; do
    outcome 255 "" "$(other_format "$work/reference.fa.$f")" -l 1 "$work/reference.fa.$f"
  done
  outcome 255 "" "$(other_format "$work/reference.fa.zst")" -l 1 "$ref" "$work/reference.fa.zst"
  # The same through a pipe and on standard input: the first bytes are looked at as a file's are.
  for f in bz2 xz zst; do
    run -l 1 "$ref" <(cat "$work/reference.fa.$f")
    expect_status 255; same "" "$work/out" "standard output"
    grep -qx "I can't read this compressed format: only gzip is supported" "$work/err" || fail "$f through a pipe"
    run -l 1 - "$ref" < <(cat "$work/reference.fa.$f")
    expect_status 255; same "$(other_format -)" "$work/err" "standard error, $f on standard input"
  done ;;

# --- data that ends early, bytes after gzip, records that share a name ----------
data_ended_early)
  # A Ctrl-Z, or a byte 0 outside a header, ends the data as the format has
  # it: the result is that of the data before it, and a warning says where
  # and what is not read. One at the very end of a file is harmless.
  head -c 20 "$second" >"$work/cut.fa"
  run -l 3 "$ref" "$first" "$work/cut.fa"; expect_status 0; cp "$work/out" "$work/cut-result"
  for byte in '\x1a' '\x00'; do
    { cat "$work/cut.fa"; printf "$byte"; tail -c +21 "$second"; } >"$work/ended.fa"
    name="a byte 0 (0x00)"; [ "$byte" = '\x1a' ] && name="a Ctrl-Z byte (0x1A)"
    outcome 0 "$(cat "$work/cut-result")\n" "$(ended_early "$work/ended.fa" 20 "$name")" -l 3 "$ref" "$first" "$work/ended.fa"
    # In a gzip file the offset is in its text, and what follows is not counted.
    gzip -c "$work/ended.fa" >"$work/ended.fa.gz"
    outcome 0 "$(cat "$work/cut-result")\n" \
      "$(ended_early "$work/ended.fa.gz" "20 of its decompressed text" "$name" "what follows is not read")" \
      -l 3 "$ref" "$first" "$work/ended.fa.gz"
  done
  # A Ctrl-Z in a header ends the data too.
  printf '>first\x1a\n' | cat - <(tail -n +2 "$first") >"$work/header-z.fa"
  outcome 0 "" "$(ended_early "$work/header-z.fa" 6 "a Ctrl-Z byte (0x1A)")$(no_nucleotide "$work/header-z.fa")" \
    -l 3 "$ref" "$work/header-z.fa"
  # A byte 0 in a header ends the header alone, joined; with -r the data, as it always has.
  printf '>he\0llo\nGATTACA\n' >"$work/header-0.fa"
  outcome 0 "1 1 7\n" "" -l 7 "$ref" "$work/header-0.fa"
  outcome 0 "" "$(ended_early "$work/header-0.fa" 3)$(no_nucleotide "$work/header-0.fa")" -r -l 7 "$ref" "$work/header-0.fa"
  # At the very end: nothing follows, nothing to say.
  { cat "$first"; printf '\x1a'; } >"$work/end-z.fa"
  { cat "$first"; printf '\x00'; } >"$work/end-0.fa"
  outcome 0 "$worked" "" -l 3 "$ref" "$work/end-z.fa" "$second"
  outcome 0 "$worked" "" -l 3 "$ref" "$work/end-0.fa" "$second"
  # A name with a blank is quoted, as in failures, so that a stray blank shows.
  cp "$work/ended.fa" "$work/ended .fa"
  outcome 0 "$(cat "$work/cut-result")\n" "$(ended_early "'$work/ended .fa'" 20 "a byte 0 (0x00)" "the 6 bytes after it are not read")" \
    -l 3 "$ref" "$first" "$work/ended .fa" ;;
data_after_gzip)
  # Bytes that are not gzip after the gzip data are not read (zlib's own
  # reading skips them too), and are named; several members are all read.
  gzip -c "$first" >"$work/first.gz"
  size=$(stat -c %s "$work/first.gz")
  { cat "$work/first.gz"; printf '>appended\nGATTACA\n'; } >"$work/then-text.gz"
  outcome 0 "$worked" "kavo-cli: warning: $work/then-text.gz: its gzip data ends at offset $size of the file, and bytes that are not gzip follow; the 18 bytes from there on are not read\n" \
    -l 3 "$ref" "$work/then-text.gz" "$second"
  # On standard input too; through a pipe the bytes after are not counted.
  run -l 3 "$ref" - "$second" <"$work/then-text.gz"
  expect_status 0; same "$worked" "$work/out" "standard output"
  same "kavo-cli: warning: standard input: its gzip data ends at offset $size of the file, and bytes that are not gzip follow; the 18 bytes from there on are not read\n" \
    "$work/err" "standard error, on standard input (a file)"
  run -l 3 "$ref" - "$second" < <(cat "$work/then-text.gz")
  expect_status 0; same "$worked" "$work/out" "standard output, through a pipe"
  same "kavo-cli: warning: standard input: its gzip data ends at offset $size of the file, and bytes that are not gzip follow; what follows is not read\n" \
    "$work/err" "standard error, through a pipe"
  { cat "$work/first.gz"; gzip -c <<<""; } >"$work/two-members.gz"
  outcome 0 "$worked" "" -l 3 "$ref" "$work/two-members.gz" "$second" ;;
duplicate_record_names)
  # With -r, records of one file that share a name give lines that cannot be
  # told apart: one warning per file.
  printf '>dup one\nGATTACAGATT\n>dup two\nACCA\n' >"$work/dups.fa"
  outcome 0 "dup 1 first 3 7\ndup 1 first 12 3\n" \
    "kavo-cli: warning: $work/dups.fa: 2 records share one name (dup); their result lines cannot be told apart: give each record a name of its own\n" \
    -r -l 3 "$work/dups.fa" "$first"
  # Read joined, records have no names in the result: nothing to say.
  outcome 0 "1 3 7\n9 9 6\n" "" -l 3 "$work/dups.fa" "$first" ;;
decompression_bomb)
  # 200 MiB of A in a gzip file of about 200 KB: under --max-memory 64M the
  # reading stops as soon as the sequence passes what the run may take, not
  # once it is held whole, and names the file.
  head -c 200M /dev/zero | tr '\0' A | gzip -1 >"$work/bomb.gz"
  { cat "$work/bomb.gz"; gzip -c <<<"A"; } >"$work/bomb-two.gz"  # its trailer no longer tells its size
  advice='Free memory, give a larger --max-memory, or a smaller file (a compressed file or a stream may hold far more than its size suggests).'
  for inputs in "bomb.gz first" "ref bomb-two.gz"; do
    set -- $inputs
    paths=(); for f in "$@"; do case $f in first) paths+=("$first") ;; ref) paths+=("$ref") ;; *) paths+=("$work/$f") ;; esac; done
    earlier_result
    run --max-memory 64M -l 10 -o "$work/result" "${paths[@]}"
    expect_status 255; same "" "$work/out" "standard output"
    bomb=$(printf '%s\n' "${paths[@]}" | grep bomb)
    grep -qxE "Not enough memory: the sequence of $bomb needs about (19[0-9]|20[0-9]) MiB, and [0-9]+ MiB are available\. .*" "$work/err" ||
      fail "no memory message for $inputs"
    grep -qxF "$advice" <(sed -n '1s/.* are available\. //p' "$work/err") || fail "no advice for $inputs"
    sed -n 2p "$work/err" | grep -qxF "kavo-cli: $bomb" || fail "the file is not named for $inputs"
    same "$earlier" "$work/result" "earlier result file"
  done
  # Through a pipe the size is not known.
  run --max-memory 64M -l 10 "$ref" - < <(cat "$work/bomb.gz")
  expect_status 255
  head -n 1 "$work/err" | grep -qxE "Not enough memory: the sequence of standard input needs more than the [0-9]+ MiB available\. .*" ||
    fail "through a pipe" ;;

# --- line ends ----------------------------------------------------------------
crlf_line_ends)
  for f in reference first second; do sed 's/$/\r/' "$tiny/$f.fa" >"$work/$f.fa"; done
  outcome 0 "$worked" "" -l 3 "$work/reference.fa" "$work/first.fa" "$work/second.fa"
  outcome 0 "$worked" "" -l 3 "$ref" "$work/first.fa" "$second" ;;
cr_line_ends)
  # A header runs to the next line feed: with CR alone that is the end of the
  # file, so the whole file is one header and the sequence is empty. Without a
  # header line, CR is skipped like any other non-nucleotide byte.
  for f in reference first second; do tr '\n' '\r' <"$tiny/$f.fa" >"$work/$f.fa"; done
  outcome 0 "" "$(no_nucleotide "$work/reference.fa")" -l 1 "$work/reference.fa"
  # One scanning thread: the further files' warnings come in their order.
  outcome 0 "" "$(no_nucleotide "$work/reference.fa" "$work/first.fa" "$work/second.fa")" \
    -t 1 -l 3 "$work/reference.fa" "$work/first.fa" "$work/second.fa"
  outcome 0 "" "$(no_nucleotide "$work/first.fa")" -l 3 "$ref" "$work/first.fa" "$second"
  for f in reference first second; do grep -v '>' "$tiny/$f.fa" | tr '\n' '\r' >"$work/$f.txt"; done
  outcome 0 "$worked" "" -l 3 "$work/reference.txt" "$work/first.txt" "$work/second.txt" ;;

# --- sizes ----------------------------------------------------------------------
further_past_2g_bases)
  # A further file of 2^31 + 10^7 nucleotides (a period-4 repeat, then the
  # reference) on both strands: its positions pass 2^31, and those of its
  # reverse complement 2^32.
  big="$work/past-2g.txt"
  length=$(( (1 << 31) + 10000000 ))
  { yes ACGT | tr -d '\n' | head -c "$length"; grep -v '>' "$ref"; } >"$big"
  run -b -l 10 -o "$work/result" "$ref" "$big"
  expect_status 0; same "" "$work/out" "standard output"; same "" "$work/err" "standard error"
  same "1 $((length + 1)) 15\n" "$work/result" "result file" ;;
not_enough_memory)
  # A reference of about MemAvailable / 20 nucleotides, through a pipe: the
  # engine needs over 23 bytes per reference base (the memory table's) and
  # more besides (the program, the further file), so it must refuse before
  # building the tree. Outside a sanitizer build, a limit on address
  # space keeps a run that failed to refuse from taking the machine's memory.
  available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  [ -n "$available_kib" ] || { echo "no MemAvailable: skipped" >&2; exit $skipped; }
  length=$((available_kib * 1024 / 20))
  [ "$length" -lt 2000000000 ] || { echo "too much memory available to exhaust with one reference: skipped" >&2; exit $skipped; }
  limit=()
  sanitized || limit=(ulimit -v $((length * 4 / 1024 + 1048576)))
  earlier_result
  ( "${limit[@]:-true}"; exec "$kavo" -l 20 -o "$work/result" <(yes ACGTTGCA | tr -d '\n' | head -c "$length") "$ref" ) \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 255; same "" "$work/out" "standard output"
  # One line: the failure concerns no file.
  grep -qx 'Not enough memory: this run needs about [0-9]* MiB ([0-9]* bytes per reference base), and [0-9]* MiB are available. Give the smallest sequence as the reference, or free memory.' "$work/err" ||
    fail "no memory message"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than the message on standard error"
  same "$earlier" "$work/result" "earlier result file" ;;
sparse_past_2gib)
  # Files of 2 GiB and more are read like any other: sparse here, all zeros,
  # so the first byte ends the data, with a warning, and each reads as an
  # empty sequence.
  truncate -s 2G "$work/2gib.fa"
  truncate -s 5G "$work/5gib.fa"
  for big in 2gib 5gib; do
    warned="$(ended_early "$work/$big.fa" 0)$(no_nucleotide "$work/$big.fa")"
    outcome 0 "" "$warned" -l 3 "$work/$big.fa" "$first"
    outcome 0 "" "$warned" -l 3 "$ref" "$first" "$work/$big.fa"
  done ;;

input_buffer_unavailable)
  # The buffer for an input cannot be had: a sparse 1 GiB file under a 400 MB
  # limit on address space (not with AddressSanitizer, which needs terabytes).
  sanitized && { echo "kavo-cli is built with AddressSanitizer: skipped" >&2; exit $skipped; }
  truncate -s 1G "$work/sparse.fa"
  for position in reference further; do
    if [ $position = reference ]; then inputs=("$work/sparse.fa" "$first"); else inputs=("$ref" "$work/sparse.fa"); fi
    earlier_result
    ( ulimit -v 400000; exec "$kavo" -l 3 -o "$work/result" "${inputs[@]}" ) >"$work/out" 2>"$work/err"
    status=$?
    expect_status 255; same "" "$work/out" "standard output"
    same "$(failure "size NOK " "$work/sparse.fa" \
              "not enough memory for this input's 1024 MiB buffer: free memory or give a smaller file")" \
      "$work/err" "standard error"
    same "$earlier" "$work/result" "earlier result file"
  done ;;

# --- the result file -----------------------------------------------------------
result_is_input)
  # An output that is an input, by its name, another spelling, a link or a
  # hard link, or two outputs that are one file: a usage error naming both,
  # before any work, every file left byte for byte.
  cp "$ref" "$work/reference.fa"; cp "$first" "$work/first.fa"
  ln -s reference.fa "$work/link.fa"; ln "$work/first.fa" "$work/hard.fa"
  printf "$earlier" >"$work/result"
  clash() { printf 'kavo-cli: %s: it would be replaced; name another file\nRun with --help for more information.' "$1"; }
  while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    (cd "$work" && "$kavo" $args >out 2>err); status=$?
    expect_status 2; same "" "$work/out" "standard output of $args"
    same "$(clash "$message")\n" "$work/err" "standard error of $args"
  done <<'CASES'
-l 3 -o reference.fa reference.fa first.fa|the result file (-o) reference.fa is the same file as the reference reference.fa
-l 3 -o ./first.fa reference.fa first.fa|the result file (-o) ./first.fa is the same file as the further file first.fa
-l 3 -o link.fa reference.fa first.fa|the result file (-o) link.fa is the same file as the reference reference.fa
-l 3 -o hard.fa reference.fa first.fa|the result file (-o) hard.fa is the same file as the further file first.fa
-l 3 -o result --summary result reference.fa first.fa|the summary (--summary) result is the same file as the result file (-o) result
-l 3 -o new --summary ./new reference.fa first.fa|the summary (--summary) ./new is the same file as the result file (-o) new
-l 3 --summary first.fa reference.fa first.fa|the summary (--summary) first.fa is the same file as the further file first.fa
index -o reference.fa reference.fa|the index file (-o) reference.fa is the same file as the reference reference.fa
CASES
  same "$(cat "$ref")\n" "$work/reference.fa" "the reference"
  same "$(cat "$first")\n" "$work/first.fa" "the further file"
  same "$earlier" "$work/result" "the earlier result"
  [ ! -e "$work/new" ] || fail "a clashing output was created" ;;
result_cannot_be_opened)
  for case_reason in "no-such-folder/result:No such file or directory" ":Is a directory"; do
    target="$work/${case_reason%%:*}" reason=${case_reason#*:}
    target=${target%/}
    run -l 3 -o "$target" "$ref" "$first"
    expect_status 255; same "" "$work/out" "standard output"
    same "$(failure "I can't open the output file" "$target" "$reason")" "$work/err" "standard error"
  done
  [ ! -e "$work/no-such-folder" ] || fail "folder created" ;;
dev_full)
  run -l 3 -o /dev/full "$ref" "$first"
  expect_status 255; same "" "$work/out" "standard output"
  same "$(failure "I can't write the output file" /dev/full "No space left on device")" "$work/err" "standard error"
  "$kavo" -l 3 "$ref" "$first" >/dev/full 2>"$work/err"; status=$?
  expect_status 255
  same "$(failure "I can't write the output file" "standard output" "No space left on device")" "$work/err" \
    "standard error" ;;
result_exceeds_file_size_limit)
  # A file size limit (ulimit -f) stands in for a full disk on a regular file:
  # the program is not killed by SIGXFSZ but says so, the incomplete result is
  # removed, and the earlier one stays as it was.
  awk 'BEGIN { srand(7); for (i = 0; i < 20000; ++i) s = s substr("ACGT", int(rand() * 4) + 1, 1)
               print ">random"; print s
               for (i = 1; i <= 20000; ++i) { c = substr(s, i, 1); if (i % 50 == 0) c = c == "A" ? "C" : "A"; m = m c }
               print ">changed every 50th" > "/dev/stderr"; print m > "/dev/stderr" }' \
    >"$work/random.fa" 2>"$work/changed.fa"
  run -l 0 "$work/random.fa" "$work/changed.fa"
  expect_status 0
  [ "$(wc -c <"$work/out")" -gt 4096 ] || fail "fixture result too small to exceed the limit"
  earlier_result
  ( ulimit -f 2; exec "$kavo" -l 0 -o "$work/result" "$work/random.fa" "$work/changed.fa" ) \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 255; same "" "$work/out" "standard output"
  same "$(failure "I can't write the output file" "$work/result" "File too large")" "$work/err" "standard error"
  same "$earlier" "$work/result" "the earlier result"
  ! compgen -G "$work/result.kavo-incomplete-*" >/dev/null || fail "incomplete result file left"
  # Standard output redirected to a file: the shell owns it, and what was
  # written before the failure stays.
  ( ulimit -f 2; exec "$kavo" -l 0 "$work/random.fa" "$work/changed.fa" ) \
    >"$work/redirected" 2>"$work/err"
  status=$?
  expect_status 255
  same "$(failure "I can't write the output file" "standard output" "File too large")" "$work/err" "standard error"
  [ "$(wc -c <"$work/redirected")" -eq 2048 ] || fail "redirected output not cut at the limit" ;;

# --- minimum length -------------------------------------------------------------
min_length_all)
  # 0 and every negative length report every MUM.
  for min in 0 -1 -4 -2147483648; do
    outcome 0 "$worked" "" -l "$min" "$ref" "$first" "$second"
  done
  outcome 0 '1 15\n' "" --min-length=0 "$ref" ;;
min_length_huge)
  outcome 0 "" "" -l 2147483647 "$ref" "$first" "$second"
  outcome 0 "" "" -l 2147483647 "$ref" "$ref" ;;
min_length_out_of_range)
  # Lengths are 32-bit: out-of-range values are usage errors, nothing is run.
  for min in 2147483648 99999999999 -2147483649 -99999999999 18446744073709551616; do
    outcome 2 "" "$(usage_min_length "$min")" -l "$min" "$ref" "$first" "$second"
  done ;;
min_length_not_numeric)
  # Plain decimal digits with an optional '-' only.
  for min in abc 3.5 1e3 9x 10k '' ' 9' '9 ' +9 0x9 0x 0b1 - --; do
    outcome 2 "" "$(usage_min_length "$min")" -l "$min" "$ref" "$first" "$second"
  done
  outcome 2 "" 'kavo-cli: --min-length: 1 required INT missing\nRun with --help for more information.\n' "$ref" -l ;;
min_length_number_forms)
  # Leading zeros do not make an octal number: 010 is ten. GATTACAGG against
  # itself is one MUM of length 9.
  printf '>nine\nGATTACAGG\n' >"$work/nine.fa"
  for shown in 9 09 0009 08 -0 -09; do
    outcome 0 '1 1 9\n' "" -l "$shown" "$work/nine.fa" "$work/nine.fa"
  done
  for hidden in 10 010 011 00010; do
    outcome 0 "" "" -l "$hidden" "$work/nine.fa" "$work/nine.fa"
  done ;;

# --- many files, repeated files ----------------------------------------------------
many_further_files)
  mkdir "$work/many"
  for i in $(seq 1000); do printf '>further %d\nTTTTGATTACAGATTACCA\n' "$i" >"$work/many/$i.fa"; done
  further=()
  for i in $(seq 1000); do further+=("$work/many/$i.fa"); done
  expected="1$(printf ' 5%.0s' $(seq 1000)) 15\n"
  outcome 0 "$expected" "" -l 3 "$ref" "${further[@]}"
  outcome 0 "$expected" "" -l 3 -t 1000 "$ref" "${further[@]}"
  [ "$(awk '{ print NF }' "$work/result")" -eq 1002 ] || fail "columns" ;;
threads)
  # The result does not depend on the number of scanning threads, and a failing
  # input is the first one in path order, whatever thread meets it.
  for t in 0 1 2 3 1000000; do
    outcome 0 "$worked" "" -l 3 -t "$t" "$ref" "$first" "$second"
  done
  further=()
  for i in $(seq 10); do
    if [ "$i" -eq 3 ] || [ "$i" -eq 7 ]; then further+=("$work/absent-$i.fa"); else further+=("$first"); fi
  done
  for t in 1 2 4 0; do
    outcome 255 "" "$(cant_open "$work/absent-3.fa")" -l 3 -t "$t" "$ref" "${further[@]}"
  done
  # Negative, non-numeric and absurd counts are usage errors.
  for t in -1 abc 99999999999; do
    outcome 2 "" "kavo-cli: --threads: '$t' is not a number of threads (0 or more)\nRun with --help for more information.\n" \
      -t "$t" "$ref" "$first"
  done ;;
same_file_twice)
  # The whole sequence occurs once in each: one MUM from 1 to the end.
  outcome 0 '1 1 14\n' "" -l 1 "$first" "$first"
  outcome 0 '1 1 1 14\n' "" -l 14 "$first" "$first" "$first"
  outcome 0 "" "" -l 15 "$first" "$first"
  outcome 0 '1 1 30117\n' "" -l 20 "${genome_files[1]}" "${genome_files[1]}"
  gzip -c "${genome_files[1]}" >"$work/genome.gz"
  outcome 0 '1 1 30117\n' "" -l 20 "${genome_files[1]}" "$work/genome.gz" ;;

*)
  echo "unknown case $case" >&2; exit 1 ;;
esac
exit 0
