#!/usr/bin/env bash
# Fuzzes each target for a bounded time: fuzz/run.sh SECONDS
#
# Builds the targets with clang in build/fuzz (KAVO_FUZZ_BUILD to change it),
# then runs them, as many at once as there are cores, SECONDS each. Each target starts from its
# working corpus (build/fuzz/corpus/TARGET, kept between runs) and the
# committed seeds (fuzz/corpus/TARGET). An input that crashes a target, leaks,
# or hangs is written to fuzz/crashes/ and copied to fuzz/regressions/TARGET/,
# where the CTest replay runs it from then on: commit it with the fix.
# Exit status 1 when any target found something.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVO_FUZZ_BUILD:-$root/build/fuzz}

CXX=${CXX:-clang++} cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null
cd "$root"
for target in fuzz_reader fuzz_mums fuzz_index; do
  [ -x "$build/$target" ] || { echo "fuzz: $target was not built (clang++ with libFuzzer needed)" >&2; exit 1; }
done

declare -A options=(
  [fuzz_reader]="-max_len=8192 -dict=fuzz/fuzz_reader.dict"
  [fuzz_mums]="-max_len=700"
  [fuzz_index]="-max_len=4096"
)
mkdir -p fuzz/crashes

# One target for its time; its outcome in $build/TARGET.status.
fuzz_one() {
  local target=$1 log="$build/$1.log" status runs
  mkdir -p "$build/corpus/$target" "fuzz/regressions/$target"
  echo "fuzz: $target for $seconds s" >&2
  set +e
  # shellcheck disable=SC2086
  "$build/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="fuzz/crashes/$target-" ${options[$target]} \
    "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  set -e
  echo "$status" >"$build/$target.status"
}

# As many targets at once as there are cores, each for its full time.
slots=$(nproc 2>/dev/null || echo 1)
for target in fuzz_reader fuzz_mums fuzz_index; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait

found=0
for target in fuzz_reader fuzz_mums fuzz_index; do
  log="$build/$target.log"
  status=$(cat "$build/$target.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target: ${runs:-?} executions, exit status $status" >&2
  if [ "$status" -ne 0 ]; then
    found=1
    tail -n 40 "$log" >&2
    for artifact in fuzz/crashes/"$target"-*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "fuzz/regressions/$target/"
      echo "fuzz: kept $artifact as fuzz/regressions/$target/$(basename "$artifact")" >&2
    done
  fi
done
exit $found
