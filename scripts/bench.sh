#!/usr/bin/env bash
# Runs the benchmarks and prints their figures.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target relay_bench status_page_bench admin_mask_bench admin_info_bench push_bench
echo "== relay throughput"
"$build/bench/relay_bench"
echo "== status page"
"$build/bench/status_page_bench" --benchmark_min_time=2
echo "== secret masking: time against text length"
"$build/bench/admin_mask_bench" --benchmark_min_time=0.2
echo "== push: matching (10,000 alerts, 50 phones of 200 cameras) and one poll from alert to push server"
"$build/bench/push_bench" --benchmark_min_time=1
echo "== admin API: GET /sorvane/v1/info, connector against nginx"
"$(dirname "$0")/../bench/admin_bench.sh" "$build"
echo "== overlay: connector against tailscaled (local test network, needs root)"
"$(dirname "$0")/../bench/overlay_bench.sh" "$build"
