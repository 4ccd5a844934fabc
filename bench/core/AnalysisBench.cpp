// The code analysis behind the symbolic listing, on the worst input it meets:
// every word of the image written with random values.

// lib
#include "analysis/CodeAnalysis.h"
#include "image/ProgramMemory.h"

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

// Code that reaches every word: 2,048 functions of 16 words over the 32K
// words of the largest enhanced mid-range part, each selecting its own bank
// and page and calling the next one.
std::vector<std::uint32_t> FunctionChain(std::uint32_t programSize)
{
    std::vector<std::uint32_t> w(programSize, 0x0000);
    for (std::uint32_t base = 0; base + 16 <= programSize; base += 16) {
        const std::uint32_t next = base + 16;
        const std::uint32_t i = base / 16;
        w[base + 0] = 0x0020 | (i % 32); // movlb i % 32
        w[base + 1] = 0x00A0;            // movwf 0x20
        w[base + 2] = 0x1C70;            // btfss 0x70, 0
        w[base + 3] = 0x3202;            // bra +2
        if (next < programSize) {
            w[base + 4] = 0x3180 | (next >> 8);    // movlp high next
            w[base + 5] = 0x2000 | (next & 0x7FF); // call next
        }
        w[base + 6] = 0x3180 | (base >> 8);          // movlp high base
        w[base + 7] = 0x00A1;                        // movwf 0x21
        w[base + 8] = 0x0BA2;                        // decfsz 0x22, f
        w[base + 9] = 0x2800 | ((base + 8) & 0x7FF); // goto base + 8
        w[base + 10] = 0x0AA3;                       // incf 0x23, f
        w[base + 15] = 0x0008;                       // return
    }
    return w;
}

void BM_AnalyzeCodeFunctionChain(benchmark::State &state)
{
    const CoreDescription core = MakeCoreDescription(CoreKind::EnhancedMidRange, 0x8000, 32);
    const std::vector<std::uint32_t> words = FunctionChain(core.programSize);
    for (auto _ : state) {
        const CodeAnalysis analysis = AnalyzeCode(words, core);
        benchmark::DoNotOptimize(analysis.Labels().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * core.programSize));
}
BENCHMARK(BM_AnalyzeCodeFunctionChain)->Unit(benchmark::kMillisecond);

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
