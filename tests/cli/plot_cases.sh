#!/usr/bin/env bash
# kavo-cli --plot end to end: plot_cases.sh KAVO_CLI SOURCE_DIR CASE
# The picture is checked by its header (PNG) or as XML (SVG); the result file
# must be what kavo-cli writes without --plot.
set -uo pipefail
kavo=$1 src=$2 case=$3
tiny=("$src/examples/tiny/reference.fa" "$src/examples/tiny/first.fa" "$src/examples/tiny/second.fa")
genomes=("$src/examples/Al-Hasa_12_2013.fna" "$src/examples/Al-Hasa_1_2013.fna" "$src/examples/Al-Hasa_17_2013.fna")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; echo "--- stdout:" >&2; head -c 2000 "$work/out" >&2; echo "--- stderr:" >&2; cat "$work/err" >&2; exit 1; }
run() { "$kavo" "$@" >"$work/out" 2>"$work/err"; status=$?; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_err() { grep -q -e "$1" "$work/err" || fail "standard error lacks: $1"; }
# PNG: the signature, then the width and height of the IHDR chunk.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }
svg_root() { python3 -c 'import sys,xml.etree.ElementTree as E; print(E.parse(sys.argv[1]).getroot().tag.split("}")[-1])' "$1"; }
# Nothing in the folder but the files named.
only_files() { diff <( (($#)) && printf '%s\n' "$@" | sort) <(ls -A "$work/dir" | sort) >&2 || fail "unexpected files left"; }
mkdir "$work/dir"

case $case in
png)
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" "${tiny[@]}"
  expect_status 0
  diff <(printf '1 3 3 7\n10 10 12 5\n') "$work/dir/result" || fail "result file"
  [ "$(png_size "$work/dir/map.png")" = 1200x900 ] || fail "not a 1200x900 PNG"
  only_files result map.png ;;
svg)
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.SVG" "${tiny[@]}"
  expect_status 0
  [ "$(svg_root "$work/dir/map.SVG")" = svg ] || fail "not an SVG document"
  only_files result map.SVG ;;
size)
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" --plot-size 640x480 "${tiny[@]}"
  expect_status 0
  [ "$(png_size "$work/dir/map.png")" = 640x480 ] || fail "not a 640x480 PNG" ;;
result_unchanged)
  # The same bytes with and without --plot, to a file and to standard output.
  "$kavo" -l 20 -o "$work/plain" "${genomes[@]}" || fail "plain run"
  run -l 20 -o "$work/dir/result" --plot "$work/dir/map.svg" "${genomes[@]}"
  expect_status 0
  cmp "$work/plain" "$work/dir/result" || fail "result file differs with --plot"
  run -l 20 --plot "$work/dir/map.png" "${genomes[@]}"
  expect_status 0
  cmp "$work/plain" "$work/out" || fail "standard output differs with --plot" ;;
records_and_strands)
  # With records and both strands too: negative starts and record names, the same bytes.
  cat "$src/examples/EMC_2012.fna" "$src/examples/KJ477102.1.fna" > "$work/two-records.fa"
  "$kavo" -r -b -l 30 -o "$work/plain" "${genomes[0]}" "$work/two-records.fa" || fail "plain run"
  run -r -b -l 30 -o "$work/dir/result" --plot "$work/dir/map.svg" "${genomes[0]}" "$work/two-records.fa"
  expect_status 0
  cmp "$work/plain" "$work/dir/result" || fail "result file differs with --plot"
  run -r -b -l 30 --plot "$work/dir/map.png" "${genomes[0]}" "$work/two-records.fa"
  expect_status 0
  cmp "$work/plain" "$work/out" || fail "standard output differs with --plot" ;;
order)
  # Records along the reference by default, in file order on request; anything else is a usage error.
  for order in reference file; do
    run -r -b -l 5 -o "$work/dir/result" --plot "$work/dir/map.svg" --plot-order $order \
      "$src/examples/records/reference.fa" "$src/examples/records/draft.fa"
    expect_status 0
    [ "$(svg_root "$work/dir/map.svg")" = svg ] || fail "no picture with --plot-order $order"
  done
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" --plot-order sideways "${tiny[@]}"
  expect_status 2; expect_err sideways
  only_files result map.svg ;;
physical_size)
  # A larger picture is the same figure, finer: 8 inches across either way.
  for size in 1200x900 3600x2700; do
    run -l 3 -o "$work/dir/result" --plot "$work/dir/map.svg" --plot-size $size "${tiny[@]}"
    expect_status 0
    width=$(python3 -c 'import sys,xml.etree.ElementTree as E; print(E.parse(sys.argv[1]).getroot().get("width"))' "$work/dir/map.svg")
    [ "$width" = 203.2mm ] || fail "$size: width $width"
  done ;;
no_display)
  # Headless by itself: no display and no platform named.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$kavo" -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" \
    "${tiny[@]}" >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  [ ! -s "$work/err" ] || fail "unexpected messages"
  [ "$(png_size "$work/dir/map.png")" = 1200x900 ] || fail "no picture" ;;
bad_extension)
  echo "earlier" > "$work/dir/result"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.jpg" "${tiny[@]}"
  expect_status 2; expect_err 'map.jpg'
  [ ! -s "$work/out" ] || fail "unexpected output"
  [ "$(cat "$work/dir/result")" = earlier ] || fail "result file changed"
  only_files result ;;
bad_size)
  for size in 640 640x 0x480 640x480x2 100x100 abc; do
    run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" --plot-size "$size" "${tiny[@]}"
    expect_status 2; expect_err "$size"
  done
  only_files ;;
unwritable)
  # A picture that cannot be made is found before the run: nothing is
  # written, an earlier result stays, and the reason is given.
  echo "earlier" > "$work/dir/result"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/no-folder/map.png" "${tiny[@]}"
  expect_status 255
  expect_err "I can't write the picture file: No such file or directory"; expect_err 'no-folder/map.png'
  [ "$(cat "$work/dir/result")" = earlier ] || fail "result file changed"
  only_files result ;;
picture_is_a_folder)
  mkdir "$work/dir/map.png"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" "${tiny[@]}"
  expect_status 255; expect_err "I can't write the picture file: Is a directory"
  [ -z "$(ls -A "$work/dir/map.png")" ] || fail "something written into the folder"
  only_files map.png ;;
failed_run)
  # A run that fails draws nothing and leaves an earlier result as it was.
  echo "earlier" > "$work/dir/result"
  echo "earlier picture" > "$work/dir/map.png"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" "${tiny[0]}" "$work/missing.fa"
  expect_status 255; expect_err "I can't open the input file"
  [ "$(cat "$work/dir/result")" = earlier ] || fail "result file changed"
  [ "$(cat "$work/dir/map.png")" = "earlier picture" ] || fail "picture changed"
  only_files result map.png ;;
module_missing)
  # kavo-cli alone, without its drawing module beside it or in ../lib/kavo/:
  # --plot fails before the run, saying what is missing and what to do, and
  # an earlier result stays; without --plot the run needs no module.
  mkdir "$work/bin"
  cp "$kavo" "$work/bin/kavo-cli"
  kavo="$work/bin/kavo-cli"
  echo "earlier" > "$work/dir/result"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" "${tiny[@]}"
  expect_status 255
  expect_err "I can't draw the map: its module kavo-plot.so is not found"
  expect_err "neither in $work/bin nor in $work/lib/kavo"; expect_err "kavo_plot_module"
  [ "$(cat "$work/dir/result")" = earlier ] || fail "result file changed"
  only_files result
  # A file of that name that is no module: the loader's reason is given.
  echo "not a module" > "$work/bin/kavo-plot.so"
  run -l 3 -o "$work/dir/result" --plot "$work/dir/map.png" "${tiny[@]}"
  expect_status 255
  expect_err "its module kavo-plot.so does not load"; expect_err "$work/bin/kavo-plot.so: "
  [ "$(cat "$work/dir/result")" = earlier ] || fail "result file changed"
  only_files result
  run -l 3 -o "$work/dir/result" "${tiny[@]}"
  expect_status 0
  diff <(printf '1 3 3 7\n10 10 12 5\n') "$work/dir/result" || fail "result file without --plot" ;;
*)
  echo "unknown case $case" >&2; exit 1 ;;
esac
exit 0
