// Identification as the command line runs it: the database opened afresh
// (the linker scripts of every part, or their cache), the image ranked for every family and
// placed in every part's map, and the headers of the best-fitting parts read
// for their config settings.

// lib
#include "TestSupport.h"
#include "analysis/Identification.h"
#include "commands/ProcessorValidation.h"
#include "processor/ProcessorDatabase.h"

// Google Benchmark
#include <benchmark/benchmark.h>

// Std
#include <cstdint>
#include <memory>

namespace orvane {
namespace {

// A mid-range image: code in the first programWords words, config, ID and
// EEPROM. 8K words fit few parts; 64 words fit nearly every mid-range part,
// whose headers identification then reads.
std::unique_ptr<ProgramMemory> FirmwareImage(std::uint32_t programWords = 0x2000)
{
    auto memory = std::make_unique<ProgramMemory>();
    for (std::uint32_t a = 0; a < programWords; ++a) {
        // GOTO, CALL, MOVLW and MOVWF in turn.
        static constexpr std::uint32_t Opcodes[] = {0x2800, 0x2000, 0x3000, 0x0080};
        memory->words[a] = Opcodes[a % 4] | (a & 0x7F);
    }
    for (std::uint32_t a = 0x2000; a < 0x2004; ++a) {
        memory->words[a] = 0x000F;
    }
    memory->words[0x2007] = 0x3F72;
    for (std::uint32_t a = 0x2100; a < 0x2180; ++a) {
        memory->words[a] = a & 0xFF;
    }
    memory->usedCount = 0x2180;
    return memory;
}

void BM_IdentifyFreshDatabase(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    const auto memory = FirmwareImage(state.range(0) == 0 ? 0x2000 : 64);
    std::size_t candidates = 0;
    for (auto _ : state) {
        const auto database = ProcessorDatabase::Open(paths);
        const Identification found = Identify(*memory, *database);
        candidates = found.processors.size();
        benchmark::DoNotOptimize(found.families.data());
    }
    state.counters["candidate lines"] = static_cast<double>(candidates);
}
BENCHMARK(BM_IdentifyFreshDatabase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The command line's usual case: a fresh database whose maps come from the
// cache an earlier run left (the data files unchanged).
void BM_IdentifyWarmCache(benchmark::State &state)
{
    const GputilsDataPaths paths = LocateGputilsData();
    if (paths.lkrDir.empty()) {
        state.SkipWithError("gputils processor data not installed");
        return;
    }
    const test::TempDir cache;
    (void)ProcessorDatabase::Open(paths, cache.Path().string())->Processors();
    const auto memory = FirmwareImage(state.range(0) == 0 ? 0x2000 : 64);
    for (auto _ : state) {
        const auto database = ProcessorDatabase::Open(paths, cache.Path().string());
        const Identification found = Identify(*memory, *database);
        benchmark::DoNotOptimize(found.families.data());
    }
}
BENCHMARK(BM_IdentifyWarmCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The window's case: the database open and its headers read already.
void BM_IdentifyOpenDatabase(benchmark::State &state)
{
    const auto database = ProcessorDatabase::Installed();
    const auto memory = FirmwareImage();
    (void)Identify(*memory, *database);
    for (auto _ : state) {
        const Identification found = Identify(*memory, *database);
        benchmark::DoNotOptimize(found.processors.data());
    }
}
BENCHMARK(BM_IdentifyOpenDatabase)->Unit(benchmark::kMillisecond);

// Symbolic validation of the full image against one part's map.
void BM_CountByRegionFullImage(benchmark::State &state)
{
    BuildInstructionSets();
    auto memory = std::make_unique<ProgramMemory>();
    for (std::uint32_t a = 0; a < MemoryWords; ++a) {
        memory->words[a] = a & 0x3FFF;
    }
    memory->usedCount = MemoryWords;
    const InstructionSet &set = InstructionSetOf(Family::Pic16xx14Bit);
    const MemoryMap map = ValidationTargetFor(*ProcessorDatabase::Installed(), "", set)->map;
    for (auto _ : state) {
        const RegionCounts counts = CountByRegion(set, *memory, map);
        benchmark::DoNotOptimize(counts.outside);
    }
}
BENCHMARK(BM_CountByRegionFullImage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
