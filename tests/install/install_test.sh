#!/usr/bin/env bash
# The installed tree: install_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER WINDOW SANITIZE PYTHON [PYTHON_EXE]
# (WINDOW, SANITIZE and PYTHON: 1 or 0, as the build was configured)
# Runs `cmake --install` into a fresh prefix, checks the files there and that
# the installed kavo-cli draws its picture with the installed module, then
# configures, builds and runs the consumer project beside this script against
# that prefix alone. Exit 77 (skipped) where the check does not apply.
set -euo pipefail
build=$1 src=$2 cxx=$3 window=$4 sanitize=$5 python=$6 python_exe=${7:-}

if [ "$sanitize" = 1 ]; then
  # Its library calls into the sanitizer runtimes, so a consumer would need the
  # sanitizer link flags too; no installed KAVO is built this way.
  echo "skipped: a KAVO_SANITIZE build's library links only with the sanitizer flags; the release build runs this test" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }

installed=(
  bin/kavo-cli
  include/kavo/Kavo.h
  "lib*/libkavo.a"
  "lib*/cmake/Kavo/KavoConfig.cmake"
  "lib*/cmake/Kavo/KavoConfigVersion.cmake"
  "lib*/cmake/Kavo/KavoTargets.cmake"
)
if [ "$window" = 1 ]; then
  installed+=(bin/kavo share/applications/kavo.desktop share/icons/hicolor/32x32/apps/kavo.png lib/kavo/kavo-plot.so)
fi
if [ "$python" = 1 ]; then
  installed+=(lib/python3/dist-packages/kavo/__init__.py "lib/python3/dist-packages/kavo/_engine.*.so"
              lib/python3/dist-packages/kavo/_engine.pyi lib/python3/dist-packages/kavo/py.typed)
fi
for pattern in "${installed[@]}"; do
  compgen -G "$prefix/$pattern" >/dev/null || { echo "FAIL: not installed: $pattern" >&2; exit 1; }
done
# The installed library defines at global scope only what Kavo.h declares:
# everything else lies in a namespace, free of a consumer's own names.
library=$(compgen -G "$prefix/lib*/libkavo.a" | head -n 1)
# The first name of each mangled symbol: a function or object at global
# scope, or the class at global scope a member belongs to.
while read -r name; do
  grep -qE "(^|[^A-Za-z0-9_])$name([^A-Za-z0-9_]|$)" "$prefix/include/kavo/Kavo.h" \
    || { echo "FAIL: libkavo.a defines '$name' at global scope, which Kavo.h does not declare" >&2; exit 1; }
done < <(nm --defined-only "$library" | awk '$2 ~ /^[TDBRWV]$/ { print $3 }' \
           | perl -ne 'next if /^(DW\.ref\.|_ZGV|_ZTH|_ZTW|_Z(?:T[ISV])?N?[KVr]*S[tabsiod])/;
                       if (/^_Z(?:T[ISV])?N?[KVr]*(\d+)/) { print substr($_, $+[0], $1), "\n" } else { print }' \
           | grep -vxE 'kavo|__gnu_cxx|__cxxabiv1' | sort -u)

"$prefix/bin/kavo-cli" --version | grep -q '^kavo-cli [0-9]' || { echo "FAIL: installed kavo-cli --version" >&2; exit 1; }

# The installed kavo-cli draws with the module the install put in lib/kavo/,
# the only one it can find (none lies beside it in bin/), and writes the
# result it writes without --plot.
if [ "$window" = 1 ]; then
  tiny=("$src/examples/tiny/reference.fa" "$src/examples/tiny/first.fa" "$src/examples/tiny/second.fa")
  "$prefix/bin/kavo-cli" -q -l 3 -o "$work/plot.mums" --plot "$work/map.png" "${tiny[@]}" 2>"$work/plot.err" \
    || { echo "FAIL: installed kavo-cli --plot" >&2; cat "$work/plot.err" >&2; exit 1; }
  head -c 8 "$work/map.png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n') || { echo "FAIL: installed kavo-cli --plot: no PNG" >&2; exit 1; }
  "$prefix/bin/kavo-cli" -q -l 3 "${tiny[@]}" | cmp - "$work/plot.mums" \
    || { echo "FAIL: installed kavo-cli --plot: the result differs from the run without it" >&2; exit 1; }
fi

# The consumer sees the prefix and nothing else of this build: no package
# registry, and Kavo_DIR must lie under the prefix.
cmake -S "$src/tests/install" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" \
  || { cat "$work/configure.log" >&2; exit 1; }
grep -q "^Kavo_DIR:PATH=$prefix/" "$work/consumer/CMakeCache.txt" \
  || { echo "FAIL: Kavo found outside the prefix:" >&2; grep '^Kavo_DIR' "$work/consumer/CMakeCache.txt" >&2; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
mkdir "$work/run"
"$work/consumer/kavo_consumer" "$work/run"

# The installed Python module, found through PYTHONPATH as docs/python.md says,
# gives kavo-cli's result; run from elsewhere so the build tree is not on the path.
if [ "$python" = 1 ]; then
  tiny="$src/examples/tiny"
  (cd "$work" && PYTHONPATH="$prefix/lib/python3/dist-packages" "$python_exe" -c '
import sys, kavo
assert kavo.__file__.startswith(sys.argv[1]), kavo.__file__
sys.stdout.write(kavo.find_mums(sys.argv[2:], 3).to_lines())' "$prefix" "$tiny/reference.fa" "$tiny/first.fa" >"$work/python.out") \
    || { echo "FAIL: the installed Python module" >&2; exit 1; }
  "$prefix/bin/kavo-cli" -q -l 3 "$tiny/reference.fa" "$tiny/first.fa" | cmp - "$work/python.out" \
    || { echo "FAIL: the installed Python module's result differs from kavo-cli's" >&2; exit 1; }
fi

# With the map, the installed module draws with the installed kavo-plot.so
# (none lies in the package's folder) the picture the installed kavo-cli draws.
if [ "$python" = 1 ] && [ "$window" = 1 ]; then
  tiny="$src/examples/tiny"
  (cd "$work" && PYTHONPATH="$prefix/lib/python3/dist-packages" "$python_exe" -c '
import sys, kavo
kavo.find_mums(sys.argv[1:], 3).plot().save("python-map.png")' "$tiny/reference.fa" "$tiny/first.fa") \
    || { echo "FAIL: the installed Python module's plot()" >&2; exit 1; }
  "$prefix/bin/kavo-cli" -q -l 3 -o "$work/plot.mums" --plot "$work/cli-map.png" "$tiny/reference.fa" "$tiny/first.fa" \
    || { echo "FAIL: installed kavo-cli --plot" >&2; exit 1; }
  cmp "$work/cli-map.png" "$work/python-map.png" \
    || { echo "FAIL: the installed Python module's picture differs from kavo-cli's" >&2; exit 1; }
fi
