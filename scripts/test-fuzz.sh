#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs
# each for a bounded time from its seed corpus. A crash, a hang (a single input
# over 10 s) or memory past 1 GiB fails the run and leaves the input in the
# build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
seconds=${FUZZ_SECONDS:-20}
cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "$(basename "$0"): clang is needed (scripts/setup.sh installs it)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
targets=()
for src in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" --target "${targets[@]}" ${JOBS:+-j "$JOBS"}

failed=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  mkdir -p "$corpus" "$build/fuzz/crashes/$t"
  seeds=()
  [ -d "$root/tests/fuzz/corpus/$t" ] && seeds=("$root/tests/fuzz/corpus/$t")
  echo "== $t (${seconds}s)"
  if ! (cd "$build/fuzz/crashes/$t" && "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
        -max_len=70000 -print_final_stats=1 "$corpus" "${seeds[@]}" >"$build/fuzz/$t.log" 2>&1); then
    echo "$t FAILED; its log: $build/fuzz/$t.log" >&2
    tail -n 40 "$build/fuzz/$t.log" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz/$t.log" || true
  fi
done
[ "$failed" -eq 0 ] && echo "fuzzing: ${#targets[@]} targets, no crash, no hang, no memory blow-up"
exit "$failed"
