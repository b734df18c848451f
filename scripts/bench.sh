#!/usr/bin/env bash
# Runs the benchmarks and prints their figures.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target relay_bench status_page_bench
echo "== relay throughput"
"$build/bench/relay_bench"
echo "== status page"
"$build/bench/status_page_bench" --benchmark_min_time=2
echo "== overlay: connector against tailscaled (local test network, needs root)"
"$(dirname "$0")/../bench/overlay_bench.sh" "$build"
