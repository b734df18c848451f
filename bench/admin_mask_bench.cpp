// Masking time against text length, fitted to O(N): the patterns run in linear
// time, so the fit's RMS stays small and a 1 MiB text takes about 16 times a
// 64 KiB one.
#include <benchmark/benchmark.h>

#include <string>

#include "admin/mask.h"

namespace {

// Texts that would make a backtracking engine crawl, and ordinary ones.
std::string text(int kind, std::size_t size) {
    static const char* units[] = {
        "rtsp://admin:pw@10.0.0.9:554/live?user=bob&password=s3cr3t&fps=15 ",  // dense matches
        "passwordpasswordpasswordpass",                                       // words without '='
        "key=",                                                               // one long value
        "//a",                                                                // URLs without '@'
        "Front door camera, 1080p at 15 frames per second. ",                 // no match
    };
    std::string out;
    if (kind == 2) return "key=" + std::string(size - 4, 'v');
    while (out.size() < size) out += units[kind];
    out.resize(size);
    return out;
}

void BM_MaskString(benchmark::State& state) {
    std::string in = text(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        std::string out = sv::maskString(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
    state.SetComplexityN(state.range(1));
}

}  // namespace

BENCHMARK(BM_MaskString)->ArgNames({"kind", "bytes"})->ArgsProduct({{0}, {64 << 10, 256 << 10, 1 << 20, 4 << 20}})->Complexity(benchmark::oN);
BENCHMARK(BM_MaskString)->ArgNames({"kind", "bytes"})->ArgsProduct({{1}, {64 << 10, 256 << 10, 1 << 20, 4 << 20}})->Complexity(benchmark::oN);
BENCHMARK(BM_MaskString)->ArgNames({"kind", "bytes"})->ArgsProduct({{2}, {64 << 10, 256 << 10, 1 << 20, 4 << 20}})->Complexity(benchmark::oN);
BENCHMARK(BM_MaskString)->ArgNames({"kind", "bytes"})->ArgsProduct({{3}, {64 << 10, 256 << 10, 1 << 20, 4 << 20}})->Complexity(benchmark::oN);
BENCHMARK(BM_MaskString)->ArgNames({"kind", "bytes"})->ArgsProduct({{4}, {64 << 10, 256 << 10, 1 << 20, 4 << 20}})->Complexity(benchmark::oN);

BENCHMARK_MAIN();
