// The code analysis behind the symbolic listing, on the worst input it meets:
// every word of the image written with random values.

// lib
#include "CodeAnalysis.h"
#include "ProgramMemory.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

const std::vector<std::uint32_t> &RandomImage()
{
    static const std::vector<std::uint32_t> words = [] {
        std::mt19937 random(1);
        std::vector<std::uint32_t> w(MemoryWords);
        for (std::uint32_t &word : w) {
            word = random() & 0x3FFF;
        }
        return w;
    }();
    return words;
}

// The part the listing benchmark names (8K words, 4 pages, 4 banks): only
// its program memory is analysed.
void BM_AnalyzeCode16F877A(benchmark::State &state)
{
    const auto &words = RandomImage();
    const CoreDescription core = MakeCoreDescription(CoreKind::MidRange, 0x2000, 4);
    for (auto _ : state) {
        const CodeAnalysis analysis = AnalyzeCode(words, core);
        benchmark::DoNotOptimize(analysis.Labels().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * core.programSize));
}
BENCHMARK(BM_AnalyzeCode16F877A)->Unit(benchmark::kMillisecond);

// Program memory as large as the whole image, under each core: the bound on
// what any part can cost.
void BM_AnalyzeCodeFullImage(benchmark::State &state)
{
    const auto kind = static_cast<CoreKind>(state.range(0));
    std::vector<std::uint32_t> words = RandomImage();
    if (kind == CoreKind::Baseline || kind == CoreKind::EnhancedBaseline) {
        for (std::uint32_t &word : words) {
            word &= 0xFFF;
        }
    }
    const CoreDescription core = MakeCoreDescription(kind, MemoryWords, 4);
    for (auto _ : state) {
        const CodeAnalysis analysis = AnalyzeCode(words, core);
        benchmark::DoNotOptimize(analysis.Labels().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MemoryWords));
    state.SetLabel(std::string(CoreKindName(kind)));
}
BENCHMARK(BM_AnalyzeCodeFullImage)
    ->DenseRange(static_cast<int>(CoreKind::Baseline), static_cast<int>(CoreKind::EnhancedBaseline))
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
